#include "core/FileUtils.h"

#include "core/PathUtils.h"
#include "platform/SystemInfo.h"

#include <zlib.h>

#include <cstdio>
#include <limits>
#include <memory>

namespace GAME {

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenForReading(std::string const& path)
{
    return FileHandle(std::fopen(ToNativePath(path).c_str(), "rb"));
}

} // namespace

bool ReadWholeFile(std::string const& path, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    FileHandle file = OpenForReading(path);
    if (!file)
        return false;
    // Read to the end rather than trusting a size taken first: the file may
    // change meanwhile, and some files report no size at all.
    uint8_t block[65536];
    for (;;) {
        size_t const got = std::fread(block, 1, sizeof(block), file.get());
        bytes.insert(bytes.end(), block, block + got);
        if (got < sizeof(block))
            break;
    }
    if (std::ferror(file.get())) {
        bytes.clear();
        return false;
    }
    return true;
}

uint32_t GetFileAdler32(std::string const& path)
{
    FileHandle file = OpenForReading(path);
    if (!file)
        return 0;
    uLong checksum = adler32(0, Z_NULL, 0);
    Bytef block[65536];
    for (;;) {
        size_t const got = std::fread(block, 1, sizeof(block), file.get());
        checksum = adler32(checksum, block, static_cast<uInt>(got));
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
