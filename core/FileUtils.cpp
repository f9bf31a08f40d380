/*
 * Reads files straight from disk, whole or as a checksum, and reports the process's resident
 * memory. Both file functions convert the path to native form before the platform layer opens it.
 * Nothing is kept between calls: the bytes go to the caller's vector, and the checksum runs over a
 * block on the stack.
 */
#include "core/FileUtils.h"

#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"
#include "platform/SystemInfo.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>

namespace GAME {

namespace {

struct FileCloser
{
    // A unique_ptr skips its deleter when it holds null, so a failed open never reaches fclose.
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenForReading(std::string const& path)
{
    return FileHandle(OpenFileToRead(ToNativePath(path).c_str()));
}

} // namespace

bool ReadWholeFile(std::string const& path, std::vector<uint8_t>& bytes, size_t maxLength)
{
    bytes.clear();
    std::string const native = ToNativePath(path);
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    if (!GAME::ReadWholeFile(native.c_str(), data, length, maxLength)) {
        // A missing file is for the caller to mention; these would otherwise
        // pass as an unexplained failure (or, read to the end, never end).
        if (errno == EISDIR)
            Log(LOG_ERROR, "ReadWholeFile: '%s' is not a regular file", native.c_str());
        else if (errno == EFBIG)
            Log(LOG_ERROR, "ReadWholeFile: '%s' is larger than %zu bytes", native.c_str(), maxLength);
        return false;
    }
    // An empty file arrives here with length 0 and returns true, so only the result tells it from
    // a failure.
    bytes.assign(data.get(), data.get() + length);
    return true;
}

uint32_t GetFileAdler32(std::string const& path)
{
    FileHandle file = OpenForReading(path);
    if (!file)
        return 0;
    // This gives Adler-32's starting value, 1, so an empty readable file returns 1, not 0.
    uLong checksum = adler32(0, Z_NULL, 0);
    Bytef block[65536];
    for (;;) {
        size_t const got = std::fread(block, 1, sizeof(block), file.get());
        checksum = adler32(checksum, block, static_cast<uInt>(got));
        // A short read means end of file or an error, which ferror separates below. A file of
        // exactly 65536 bytes takes a second read of 0 bytes, which leaves the checksum unchanged.
        if (got < sizeof(block))
            break;
    }
    if (std::ferror(file.get()))
        return 0;
    return static_cast<uint32_t>(checksum);
}

unsigned GetProcessMemoryUsage()
{
    size_t const bytes = GetProcessResidentBytes();
    return bytes > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                        : static_cast<unsigned>(bytes);
}

} // namespace GAME
