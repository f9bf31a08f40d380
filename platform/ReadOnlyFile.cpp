/*
 * Owns one file descriptor, with -1 for closed, and the status taken when it was opened. Open
 * closes the earlier file first, so a failed Open leaves the object closed. ReadAt uses pread,
 * which moves no shared file position, so parallel reads do not disturb each other.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/FileSteps.h"
#include "platform/PosixFileStatus.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace GAME {

ReadOnlyFile::~ReadOnlyFile()
{
    Close();
}

// The source is left at -1, so its destructor does not close the descriptor taken here.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_status(std::exchange(other.m_status, FileStatus()))
{}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
        m_status = std::exchange(other.m_status, FileStatus());
    }
    return *this;
}

bool ReadOnlyFile::Open(char const* path, char const* root)
{
    Close();
    if (path == nullptr)
        return false;
    struct stat info;
    // The caller reports why: a folder or a device is no file to read.
    int const handle = OpenPlainFileForLoad(path, root, 0, info);
    if (handle < 0)
        return false;
    m_handle = handle;
    m_status = FileStatusOf(info);
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_handle >= 0)
        close(m_handle);
    m_handle = -1;
    m_status = FileStatus();
}

bool ReadOnlyFile::GetCurrentStatus(FileStatus& status) const
{
    struct stat info;
    if (m_handle < 0 || fstat(m_handle, &info) != 0)
        return false;
    status = FileStatusOf(info);
    return true;
}

size_t ReadOnlyFile::ReadAt(uint64_t position, void* buffer, size_t count, bool* failed) const
{
    size_t done = 0;
    // A closed file or a zero count reads nothing and is not an error: the result is 0 and
    // `failed` false.
    bool error = m_handle >= 0 && count > 0 && FileStepFails(FileStep::Read, "");
    while (!error && m_handle >= 0 && done < count) {
        // If 100 bytes are asked and 60 arrive, the next round asks for 40 at position + 60.
        ssize_t const got =
            pread(m_handle, static_cast<uint8_t*>(buffer) + done, count - done, static_cast<off_t>(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = true;
        // Zero is the end of the file: the bytes so far are returned with no error.
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    if (failed != nullptr)
        *failed = error;
    return done;
}

} // namespace GAME
