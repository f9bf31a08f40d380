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
    // Set once a killed process's step has come: every later step fails.
    bool killed = false;
};

std::mutex s_faultMutex;
InjectedFault s_fault;

// The kinds of step that change files, as the fault seam counts them.
enum class Step
{
    Make,
    Write,
    Sync,
    Rename,
    Remove,
};

size_t ShortWriteLimit()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    return s_fault.fault == FileFault::ShortWrite ? s_fault.count : SIZE_MAX;
}

// True when the injected fault hits this step; errno is then EIO. Counts
// down the steps allowed to succeed first.
bool StepFails(Step step)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    InjectedFault& injected = s_fault;
    // Whether this step is one the fault's count counts down.
    bool const counted = [&] {
        switch (injected.fault) {
        case FileFault::FailedWrite:
            return step == Step::Write;
        case FileFault::FailedRename:
        case FileFault::KilledAtRename:
            return step == Step::Rename;
        case FileFault::KilledAtStep:
            return true;
        default:
            return false;
        }
    }();
    bool fails = injected.killed || (injected.fault == FileFault::FailedSync && step == Step::Sync);
    if (!fails && counted) {
        if (injected.count > 0) {
            --injected.count;
        } else {
            fails = true;
            injected.killed = injected.fault == FileFault::KilledAtRename || injected.fault == FileFault::KilledAtStep;
            if (!injected.killed)
                injected.fault = FileFault::None;
        }
    }
    if (fails)
        errno = EIO;
    return fails;
}

// Closes without disturbing the errno of the failure being reported.
void CloseKeepingErrno(int fd)
{
    int const saved = errno;
    close(fd);
    errno = saved;
}

// For WriteAll: the bytes go where the file's own position is, as they do
// for a pipe.
constexpr uint64_t kSequential = UINT64_MAX;

// Writes all the bytes at `position`; `stored` counts the bytes this file
// has taken so far, for the injected short write.
bool WriteAll(int fd, uint8_t const* bytes, size_t length, uint64_t position, uint64_t& stored)
{
    if (StepFails(Step::Write))
        return false;
    size_t const shortLimit = ShortWriteLimit();
    size_t written = 0;
    while (written < length) {
        size_t const allowed = stored >= shortLimit ? 0 : shortLimit - stored;
        if (allowed == 0) {
            errno = ENOSPC;
            return false;
        }
        size_t const chunk = std::min(length - written, allowed);
        ssize_t const result = position == kSequential
                                   ? write(fd, bytes + written, chunk)
                                   : pwrite(fd, bytes + written, chunk, static_cast<off_t>(position + written));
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
        stored += static_cast<uint64_t>(result);
    }
    return true;
}

bool Sync(int fd)
{
    return !StepFails(Step::Sync) && fsync(fd) == 0;
}

// Opens a file for writing, made if missing and emptied.
int OpenForWriting(char const* path)
{
    if (StepFails(Step::Make))
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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
    int const fd = OpenForWriting(path);
    if (fd < 0)
        return false;
    uint64_t stored = 0;
    if (!WriteAll(fd, static_cast<uint8_t const*>(data), length, kSequential, stored) || (commit && !Sync(fd))) {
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
    return !StepFails(Step::Remove) && (unlink(path) == 0 || errno == ENOENT);
}

bool RenameFile(char const* from, char const* to)
{
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    return !StepFails(Step::Rename) && std::rename(from, to) == 0;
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

FileReplacement::~FileReplacement()
{
    Abandon();
}

bool FileReplacement::Begin(char const* path, char const* stagingPath)
{
    Abandon();
    if (path == nullptr || stagingPath == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The file in place is opened as a writer in place would open it (which
    // refuses a folder or a read-only file), not blocking on a pipe, and left
    // as it is.
    mode_t permissions = 0;
    int const existing = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (existing >= 0) {
        struct stat info;
        if (fstat(existing, &info) == 0 && S_ISREG(info.st_mode))
            permissions = info.st_mode & 07777;
        close(existing);
    } else if (errno != ENOENT) {
        return false;
    }
    m_path = path;
    m_stagingPath = stagingPath;
    int const handle = OpenForWriting(stagingPath);
    if (handle < 0)
        return false;
    if (permissions != 0)
        fchmod(handle, permissions);
    m_handle = handle;
    m_staged = true;
    m_spoiled = false;
    m_stored = 0;
    return true;
}

bool FileReplacement::WriteAt(uint64_t position, void const* data, size_t length)
{
    if (m_handle < 0 || m_spoiled || (data == nullptr && length > 0)) {
        errno = m_handle < 0 ? EBADF : m_spoiled ? EIO : EINVAL;
        m_spoiled = true;
        return false;
    }
    if (!WriteAll(m_handle, static_cast<uint8_t const*>(data), length, position, m_stored)) {
        m_spoiled = true;
        return false;
    }
    return true;
}

bool FileReplacement::Seal(bool durable)
{
    if (m_handle < 0 || m_spoiled) {
        int const reason = m_handle < 0 ? EBADF : EIO;
        Abandon();
        errno = reason;
        return false;
    }
    bool const synced = !durable || Sync(m_handle);
    int const handle = m_handle;
    m_handle = -1;
    // A deferred write error (network or full disk) may surface only at the
    // close.
    bool const closed = synced ? close(handle) == 0 : (CloseKeepingErrno(handle), false);
    if (!closed)
        Abandon();
    return closed;
}

bool FileReplacement::Commit(bool durable)
{
    if (!Seal(durable))
        return false;
    if (!RenameFile(m_stagingPath.c_str(), m_path.c_str())) {
        Abandon();
        return false;
    }
    m_staged = false;
    return !durable || SyncFolderOf(m_path.c_str());
}

// A pair commit, with F for `first`, L for `last`, their staging files F.tmp
// and L.tmp and the ready file L.ready. A kill leaves one of these states,
// which recovery settles:
//
//   left on disk            | state                      | recovery
//   F.tmp and/or L.tmp      | staging; nothing decided   | remove them: previous pair
//   F.tmp whole and L.ready | both whole, F not in place | remove L.ready, then F.tmp: previous pair
//   L.ready, no F.tmp       | F in place: decided        | rename L.ready over L: new pair
//   neither                 | previous pair, or new pair | nothing
//
// L.ready without F.tmp must mean that F is in place, so an undo removes
// L.ready before F.tmp: a kill between the two leaves F.tmp alone, which is
// staging again. Each rename, and an undo's removal of L.ready, reaches the
// disk (with `durable`) before the next step, so that a power cut cannot keep
// a later step without an earlier one. A step that fails undoes the pair
// until F is in place, and after that leaves L.ready for recovery to finish.
bool FileReplacement::CommitPair(FileReplacement& first, FileReplacement& last, char const* readyPath, bool durable)
{
    if (readyPath == nullptr || !first.Seal(durable) || !last.Seal(durable)) {
        int const reason = readyPath == nullptr ? EINVAL : errno;
        first.Abandon();
        last.Abandon();
        errno = reason;
        return false;
    }
    if (!RenameFile(last.m_stagingPath.c_str(), readyPath)) {
        first.Abandon();
        last.Abandon();
        return false;
    }
    last.m_staged = false;
    if ((durable && !SyncFolderOf(readyPath)) || !RenameFile(first.m_stagingPath.c_str(), first.m_path.c_str())) {
        int const reason = errno;
        if (RemoveFileIfPresent(readyPath) && (!durable || SyncFolderOf(readyPath)))
            first.Abandon();
        else
            first.m_staged = false;
        errno = reason;
        return false;
    }
    first.m_staged = false;
    return (!durable || SyncFolderOf(first.m_path.c_str())) && RenameFile(readyPath, last.m_path.c_str()) &&
           (!durable || SyncFolderOf(last.m_path.c_str()));
}

void FileReplacement::Abandon()
{
    if (m_handle < 0 && !m_staged)
        return;
    int const saved = errno;
    if (m_handle >= 0)
        close(m_handle);
    m_handle = -1;
    if (m_staged)
        RemoveFileIfPresent(m_stagingPath.c_str());
    m_staged = false;
    errno = saved;
}

bool RecoverReplacementPair(char const* firstStagingPath, char const* lastPath, char const* lastStagingPath,
                            char const* readyPath)
{
    if (firstStagingPath == nullptr || lastPath == nullptr || lastStagingPath == nullptr || readyPath == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The states are those of the table above CommitPair. Only what is
    // there is removed: a pair that needs nothing takes no step.
    bool const firstStaged = IsExistingFile(firstStagingPath);
    if (IsExistingFile(readyPath)) {
        if (!firstStaged) {
            if (!RenameFile(readyPath, lastPath))
                return false;
            SyncFolderOf(lastPath);
            return true;
        }
        // Both files keep their previous versions either way; F.tmp stays
        // until L.ready is gone for good.
        if (!RemoveFileIfPresent(readyPath) || !SyncFolderOf(readyPath))
            return true;
    }
    if (firstStaged)
        RemoveFileIfPresent(firstStagingPath);
    if (IsExistingFile(lastStagingPath))
        RemoveFileIfPresent(lastStagingPath);
    return true;
}

bool ReplaceFileDurably(char const* path, char const* stagingPath, void const* data, size_t length, bool commit)
{
    FileReplacement replacement;
    return replacement.Begin(path, stagingPath) && replacement.WriteAt(0, data, length) && replacement.Commit(commit);
}

bool CopyWholeFile(char const* from, char const* to)
{
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!ReadWholeFile(from, bytes, length))
        return false;
    if (WriteWholeFile(to, bytes.get(), length, false))
        return true;
    int const saved = errno;
    RemoveFileIfPresent(to);
    errno = saved;
    return false;
}

void InjectFileFault(FileFault fault, size_t count)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.fault = fault;
    s_fault.count = count;
    s_fault.killed = false;
}

} // namespace GAME
