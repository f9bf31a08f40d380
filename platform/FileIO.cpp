#include "platform/FileIO.h"

#include "platform/PosixFileStatus.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

struct InjectedFault
{
    FileFault fault = FileFault::None;
    size_t count = 0;
};

std::mutex s_faultMutex;
InjectedFault s_fault;

FileFault CurrentFault(size_t* count = nullptr)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    if (count != nullptr)
        *count = s_fault.count;
    return s_fault.fault;
}

// True when the injected rename failure is due now: counts down the renames
// allowed to succeed first, then fails one and clears itself, or fails every
// later one for a killed process.
bool RenameShouldFail()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    if (s_fault.fault != FileFault::FailedRename && s_fault.fault != FileFault::KilledAtRename)
        return false;
    if (s_fault.count > 0) {
        --s_fault.count;
        return false;
    }
    if (s_fault.fault == FileFault::FailedRename)
        s_fault.fault = FileFault::None;
    return true;
}

// Closes without disturbing the errno of the failure being reported.
void CloseKeepingErrno(int fd)
{
    int const saved = errno;
    close(fd);
    errno = saved;
}

bool WriteAll(int fd, uint8_t const* bytes, size_t length)
{
    size_t shortLimit = SIZE_MAX;
    if (CurrentFault(&shortLimit) != FileFault::ShortWrite)
        shortLimit = SIZE_MAX;
    size_t written = 0;
    while (written < length) {
        size_t const allowed = shortLimit == SIZE_MAX ? length - written : shortLimit - written;
        if (allowed == 0) {
            errno = ENOSPC;
            return false;
        }
        size_t const chunk = std::min(length - written, allowed);
        ssize_t const result = write(fd, bytes + written, chunk);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (result == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(result);
    }
    return true;
}

bool Sync(int fd)
{
    if (CurrentFault() == FileFault::FailedSync) {
        errno = EIO;
        return false;
    }
    return fsync(fd) == 0;
}

std::string FolderOf(char const* path)
{
    std::string folder(path);
    size_t const slash = folder.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    folder.resize(slash);
    return folder;
}

} // namespace

char const* DescribeOpenError(int error)
{
    switch (error) {
    case 0:
    case ENOENT:
    case ENOTDIR:
        return "file not found";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "not a file";
    case EMFILE:
    case ENFILE:
        return "too many open files";
    default:
        return std::strerror(error);
    }
}

bool IsExistingFile(char const* path)
{
    FileStatus ignored;
    return GetFileStatus(path, ignored);
}

bool GetFileStatus(char const* path, FileStatus& status)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    status = FileStatusOf(info);
    return true;
}

std::string CreateMemoryFile(char const* name)
{
    int const handle = memfd_create(name != nullptr ? name : "", 0);
    if (handle < 0)
        return std::string();
    return "/proc/self/fd/" + std::to_string(handle);
}

bool SetFileModifiedTime(char const* path, int64_t seconds)
{
    timespec const times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    return path != nullptr && utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool WriteWholeFile(char const* path, void const* data, size_t length, bool commit)
{
    if (path == nullptr || (data == nullptr && length > 0)) {
        errno = EINVAL;
        return false;
    }
    int const fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (!WriteAll(fd, static_cast<uint8_t const*>(data), length) || (commit && !Sync(fd))) {
        CloseKeepingErrno(fd);
        return false;
    }
    // A deferred write error (network or full disk) may surface only here.
    return close(fd) == 0;
}

bool ReadWholeFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength)
{
    data.reset();
    length = 0;
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Not blocking: opening a pipe would wait for a writer before the check
    // below could refuse it. Reads of a regular file are not affected.
    int const fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        CloseKeepingErrno(fd);
        return false;
    }
    if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxLength) {
        close(fd);
        errno = S_ISREG(info.st_mode) ? EFBIG : EISDIR;
        return false;
    }
    size_t const size = static_cast<size_t>(info.st_size);
    std::unique_ptr<uint8_t[]> block(size > 0 ? new uint8_t[size] : nullptr);
    size_t done = 0;
    while (done < size) {
        ssize_t const result = read(fd, block.get() + done, size - done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            // A file that shrank while being read is as unusable as an error.
            if (result == 0)
                errno = EIO;
            CloseKeepingErrno(fd);
            return false;
        }
        done += static_cast<size_t>(result);
    }
    close(fd);
    data = std::move(block);
    length = size;
    return true;
}

bool RemoveFileIfPresent(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    return unlink(path) == 0 || errno == ENOENT;
}

bool RenameFile(char const* from, char const* to)
{
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    if (RenameShouldFail()) {
        errno = EIO;
        return false;
    }
    return std::rename(from, to) == 0;
}

bool SyncFolderOf(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    int const fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const synced = Sync(fd);
    if (!synced) {
        CloseKeepingErrno(fd);
        return false;
    }
    close(fd);
    return true;
}

bool ReplaceFileDurably(char const* path, char const* stagingPath, void const* data, size_t length, bool commit)
{
    if (!WriteWholeFile(stagingPath, data, length, commit) || !RenameFile(stagingPath, path) ||
        (commit && !SyncFolderOf(path))) {
        int const saved = errno;
        // After a failed folder sync the rename has happened; the staging name
        // is then already gone and removing it does nothing.
        RemoveFileIfPresent(stagingPath);
        errno = saved;
        return false;
    }
    return true;
}

void InjectFileFault(FileFault fault, size_t count)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.fault = fault;
    s_fault.count = count;
}

} // namespace GAME
