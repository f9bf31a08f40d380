#include "platform/FileIO.h"

#include "platform/PosixFileStatus.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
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
    bool noHardLinks = false;
    std::vector<std::string>* record = nullptr;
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
    Link,
};

char const* StepName(Step step)
{
    switch (step) {
    case Step::Make:
        return "make ";
    case Step::Write:
        return "write ";
    case Step::Sync:
        return "sync ";
    case Step::Rename:
        return "rename ";
    case Step::Remove:
        return "remove ";
    case Step::Link:
        return "link ";
    }
    return "";
}

size_t ShortWriteLimit()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    return s_fault.fault == FileFault::ShortWrite ? s_fault.count : SIZE_MAX;
}

bool HardLinksFail()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    return s_fault.noHardLinks;
}

// True when the injected fault hits this step on `path` (and `other`, the
// second path of a rename or link); errno is then EIO. Counts down the steps
// allowed to succeed first, and records the step for a test that asked.
bool StepFails(Step step, char const* path, char const* other = nullptr)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    InjectedFault& injected = s_fault;
    if (injected.record != nullptr)
        injected.record->push_back(StepName(step) + std::string(path) + (other != nullptr ? " " : "") +
                                   (other != nullptr ? other : ""));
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

// Writes all the bytes at `position` of the file `path` names; `stored` counts the bytes this file
// has taken so far, for the injected short write.
bool WriteAll(int fd, char const* path, uint8_t const* bytes, size_t length, uint64_t position, uint64_t& stored)
{
    if (StepFails(Step::Write, path))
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

bool Sync(int fd, char const* path)
{
    return !StepFails(Step::Sync, path) && fsync(fd) == 0;
}

// Opens a file for writing, made if missing and emptied.
int OpenForWriting(char const* path)
{
    if (StepFails(Step::Make, path))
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
    if (!WriteAll(fd, path, static_cast<uint8_t const*>(data), length, kSequential, stored) ||
        (commit && !Sync(fd, path))) {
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
    return !StepFails(Step::Remove, path) && (unlink(path) == 0 || errno == ENOENT);
}

bool RenameFile(char const* from, char const* to)
{
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    return !StepFails(Step::Rename, from, to) && std::rename(from, to) == 0;
}

bool SyncFolderOf(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string const folder = FolderOf(path);
    int const fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const synced = Sync(fd, folder.c_str());
    if (!synced) {
        CloseKeepingErrno(fd);
        return false;
    }
    close(fd);
    return true;
}

std::string ResolveFileLinks(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return std::string();
    }
    // As many links as the kernel follows before it gives up.
    constexpr int kMostLinks = 40;
    std::string resolved(path);
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat info;
        if (lstat(resolved.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return resolved;
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        ssize_t const length = readlink(resolved.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size())
            return resolved;
        target.resize(static_cast<size_t>(length));
        // A relative link is relative to the folder that holds it.
        bool const local = resolved.find('/') == std::string::npos;
        resolved = target.front() == '/' || local ? target : FolderOf(resolved.c_str()) + "/" + target;
    }
    errno = ELOOP;
    return std::string();
}

namespace {

constexpr size_t kTagLength = 10;
constexpr char kTagLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// A tag no other replacement is likely to have drawn; a clash only makes the
// exclusive creation try another.
std::string NewTag()
{
    uint8_t bytes[kTagLength];
    if (!FillSecureRandomBytes(bytes, sizeof(bytes))) {
        static std::atomic<uint64_t> s_counter{0};
        uint64_t const mixed = (static_cast<uint64_t>(getpid()) << 32) ^ ++s_counter ^
                               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        for (size_t i = 0; i < kTagLength; ++i)
            bytes[i] = static_cast<uint8_t>(mixed >> (i * 6));
    }
    std::string tag(kTagLength, '0');
    for (size_t i = 0; i < kTagLength; ++i)
        tag[i] = kTagLetters[bytes[i] % (sizeof(kTagLetters) - 1)];
    return tag;
}

bool IsTag(std::string_view text)
{
    return text.size() == kTagLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
           });
}

// The name of a replacement's file beside `path`: the path, the tag and the
// suffix; without a tag, the name the engine staged in before tags.
std::string TaggedPath(std::string const& path, std::string const& tag, char const* suffix)
{
    return tag.empty() ? path + suffix : path + "." + tag + suffix;
}

// Takes a staging file's lock at once, without waiting: false while another
// handle holds it (a live replacement, or a clean-up looking at it).
bool LockExclusively(int fd)
{
    int result;
    do
        result = flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Makes a new file at a name of `path` with a fresh tag and `suffix`, never
// through a link, and locks it: a clean-up that took the name between its
// creation and the lock has removed it, and another name is tried. The file
// handle, or -1 with errno.
int MakeStagingFile(std::string const& path, char const* suffix, std::string& tag, std::string& stagingPath)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tag = NewTag();
        stagingPath = TaggedPath(path, tag, suffix);
        if (StepFails(Step::Make, stagingPath.c_str()))
            return -1;
        int const fd = open(stagingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        // A file system without locks (ENOLCK, EOPNOTSUPP) still takes the
        // save; its clean-ups then leave every staging file alone.
        struct stat info;
        bool const held = LockExclusively(fd) || errno != EWOULDBLOCK;
        if (held && fstat(fd, &info) == 0 && info.st_nlink > 0)
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Errors of a link that say the file system makes none here; a copy does.
bool LinksUnsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV || error == ENOSYS;
}

// Links `from` at the new name `to`, or, where the file system has no hard
// links, copies it there in a new file that reaches the disk. ENOENT when
// `from` is missing; a part-made `to` is removed.
bool LinkOrCopy(char const* from, char const* to)
{
    bool const unsupported = HardLinksFail();
    if (!unsupported && StepFails(Step::Link, from, to))
        return false;
    if (!unsupported && link(from, to) == 0)
        return true;
    if (!unsupported && !LinksUnsupported(errno))
        return false;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    if (!ReadWholeFile(from, bytes, length))
        return false;
    if (StepFails(Step::Make, to))
        return false;
    int const fd = open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    uint64_t stored = 0;
    bool const written = WriteAll(fd, to, bytes.get(), length, 0, stored) && Sync(fd, to);
    bool const closed = written ? close(fd) == 0 : (CloseKeepingErrno(fd), false);
    if (!closed) {
        int const saved = errno;
        unlink(to);
        errno = saved;
    }
    return closed;
}

// Whether the folder entry `entry` is a name that a replacement of the file
// `name` made with `suffix`: true with its tag, or with an empty one for the
// name an earlier version staged in.
bool StagedTag(std::string_view entry, std::string_view name, std::string_view suffix, std::string& tag)
{
    if (entry.size() < name.size() + suffix.size() || entry.substr(0, name.size()) != name ||
        entry.substr(entry.size() - suffix.size()) != suffix)
        return false;
    std::string_view const middle = entry.substr(name.size(), entry.size() - name.size() - suffix.size());
    if (middle.empty()) {
        tag.clear();
        return true;
    }
    if (middle.front() != '.' || !IsTag(middle.substr(1)))
        return false;
    tag = middle.substr(1);
    return true;
}

// The names in the folder of `path` that replacements of it made with
// `suffix`, with their tags.
std::vector<std::pair<std::string, std::string>> StagedNames(std::string const& path, char const* suffix)
{
    std::vector<std::pair<std::string, std::string>> found;
    size_t const slash = path.find_last_of('/');
    std::string const name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string const folder = FolderOf(path.c_str());
    std::string const prefix = slash == std::string::npos ? std::string() : folder + "/";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string tag;
        std::string const entry = it->path().filename().string();
        if (StagedTag(entry, name, suffix, tag))
            found.emplace_back(prefix + entry, std::move(tag));
    }
    return found;
}

// A file that is neither a link nor a folder nor a device.
bool IsPlainFile(std::string const& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Runs `removal` while the staging file at `stagingPath` is locked by no live
// replacement (or is gone), holding its lock meanwhile; a link there is none
// of a replacement's, and nothing is done.
template <class Removal> void WhileUnheld(std::string const& stagingPath, Removal const& removal)
{
    int const fd = open(stagingPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            removal();
        return;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && LockExclusively(fd))
        removal();
    close(fd);
}

} // namespace

FileReplacement::~FileReplacement()
{
    Abandon();
}

bool FileReplacement::Begin(char const* path, char const* stagingSuffix)
{
    Abandon();
    if (path == nullptr || stagingSuffix == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string const target = ResolveFileLinks(path);
    if (target.empty())
        return false;
    // The file in place is opened as a writer in place would open it (which
    // refuses a folder or a read-only file), not blocking on a pipe, and left
    // as it is.
    mode_t permissions = 0;
    int const existing = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (existing >= 0) {
        struct stat info;
        if (fstat(existing, &info) != 0) {
            CloseKeepingErrno(existing);
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            fcntl(existing, F_SETFL, fcntl(existing, F_GETFL) & ~O_NONBLOCK);
            m_handle = existing;
            m_inPlace = true;
            m_spoiled = false;
            m_stored = 0;
            m_path = target;
            return true;
        }
        permissions = info.st_mode & 07777;
        close(existing);
    } else if (errno != ENOENT) {
        return false;
    }
    m_path = target;
    m_stagingSuffix = stagingSuffix;
    int const handle = MakeStagingFile(target, stagingSuffix, m_tag, m_stagingPath);
    if (handle < 0)
        return false;
    if (permissions != 0)
        fchmod(handle, permissions);
    // The lock lives on in a handle of its own, so that the close that may
    // report a deferred write error does not end it before the rename.
    m_lock = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0) {
        int const saved = errno;
        close(handle);
        unlink(m_stagingPath.c_str());
        errno = saved;
        return false;
    }
    m_handle = handle;
    m_staged = true;
    m_spoiled = false;
    m_failure = 0;
    m_stored = 0;
    return true;
}

bool FileReplacement::WriteAt(uint64_t position, void const* data, size_t length)
{
    if (m_handle < 0 || m_spoiled || (data == nullptr && length > 0)) {
        errno = m_handle < 0 ? EBADF : m_spoiled ? m_failure : EINVAL;
        if (!m_spoiled)
            m_failure = errno;
        m_spoiled = true;
        return false;
    }
    char const* const written = m_inPlace ? m_path.c_str() : m_stagingPath.c_str();
    if (!WriteAll(m_handle, written, static_cast<uint8_t const*>(data), length, position, m_stored)) {
        m_failure = errno;
        m_spoiled = true;
        return false;
    }
    return true;
}

bool FileReplacement::Seal(bool durable)
{
    if (m_handle < 0 || m_spoiled) {
        int const reason = m_handle < 0 ? EBADF : m_failure != 0 ? m_failure : EIO;
        Abandon();
        errno = reason;
        return false;
    }
    bool const synced = !durable || Sync(m_handle, m_stagingPath.c_str());
    int const handle = m_handle;
    m_handle = -1;
    // A deferred write error (network or full disk) may surface only at the
    // close.
    bool const closed = synced ? close(handle) == 0 : (CloseKeepingErrno(handle), false);
    if (!closed)
        Abandon();
    return closed;
}

bool FileReplacement::CloseInPlace()
{
    int const handle = m_handle;
    bool const spoiled = m_spoiled;
    m_handle = -1;
    m_inPlace = false;
    if (spoiled || handle < 0) {
        if (handle >= 0)
            close(handle);
        errno = handle < 0 ? EBADF : m_failure;
        return false;
    }
    return close(handle) == 0;
}

bool FileReplacement::KeepPrevious(char const* backupSuffix)
{
    std::string const backup = m_path + backupSuffix;
    // Named with this replacement's tag, so that a clean-up leaves it while
    // the staging file's lock says the replacement lives.
    std::string const staging = TaggedPath(backup, m_tag, m_stagingSuffix.c_str());
    if (!LinkOrCopy(m_path.c_str(), staging.c_str()))
        return errno == ENOENT;
    bool const renamed = RenameFile(staging.c_str(), backup.c_str());
    // A rename between two links of one file does nothing: the backup was
    // that file already (another save linked it there), and the link made
    // here goes.
    if (renamed && !IsPlainFile(staging))
        return true;
    int const saved = errno;
    RemoveFileIfPresent(staging.c_str());
    errno = saved;
    return renamed;
}

bool FileReplacement::Commit(bool durable, char const* backupSuffix)
{
    if (m_inPlace)
        return CloseInPlace();
    if (!Seal(durable))
        return false;
    if ((backupSuffix != nullptr && !KeepPrevious(backupSuffix)) ||
        !RenameFile(m_stagingPath.c_str(), m_path.c_str())) {
        Abandon();
        return false;
    }
    m_staged = false;
    Unlock();
    return !durable || SyncFolderOf(m_path.c_str());
}

// A pair commit, with F for `first`, L for `last`, their staging files F.tmp
// and L.tmp and the ready file L.new (each named with its tag; the ready
// file with F's). A kill leaves one of these states, which recovery settles:
//
//   left on disk           | state                      | recovery
//   F.tmp and/or L.tmp     | staging; nothing decided   | remove them: previous pair
//   F.tmp whole and L.new  | both whole, F not in place | remove L.new, then F.tmp: previous pair
//   L.new, no F.tmp        | F in place: decided        | rename L.new over L: new pair
//   neither                | previous pair, or new pair | nothing
//
// L.new without its F.tmp must mean that F is in place, so an undo removes
// L.new before F.tmp: a kill between the two leaves F.tmp alone, which is
// staging again; and the ready file bears F's tag, so that a staging file an
// earlier save left is never taken for this one's. Both staging files' names,
// then each rename and an undo's removal of L.new, reach the disk (with
// `durable`) before the next step, so that a power cut cannot keep a later
// step without an earlier one. A step that fails undoes the pair until F is
// in place, and after that leaves L.new for recovery to finish.
bool FileReplacement::CommitPair(FileReplacement& first, FileReplacement& last, char const* readySuffix, bool durable)
{
    if (first.m_inPlace || last.m_inPlace)
        return first.Commit(durable) && last.Commit(durable);
    if (readySuffix == nullptr || !first.Seal(durable) || !last.Seal(durable) ||
        (durable && !SyncFolderOf(first.m_stagingPath.c_str())) ||
        (durable && FolderOf(first.m_stagingPath.c_str()) != FolderOf(last.m_stagingPath.c_str()) &&
         !SyncFolderOf(last.m_stagingPath.c_str()))) {
        int const reason = readySuffix == nullptr ? EINVAL : errno;
        first.Abandon();
        last.Abandon();
        errno = reason;
        return false;
    }
    std::string const readyPath = TaggedPath(last.m_path, first.m_tag, readySuffix);
    if (!RenameFile(last.m_stagingPath.c_str(), readyPath.c_str())) {
        first.Abandon();
        last.Abandon();
        return false;
    }
    last.m_staged = false;
    last.Unlock();
    if ((durable && !SyncFolderOf(readyPath.c_str())) ||
        !RenameFile(first.m_stagingPath.c_str(), first.m_path.c_str())) {
        int const reason = errno;
        if (RemoveFileIfPresent(readyPath.c_str()) && (!durable || SyncFolderOf(readyPath.c_str())))
            first.Abandon();
        else
            first.m_staged = false;
        first.Unlock();
        errno = reason;
        return false;
    }
    first.m_staged = false;
    first.Unlock();
    return (!durable || SyncFolderOf(first.m_path.c_str())) && RenameFile(readyPath.c_str(), last.m_path.c_str()) &&
           (!durable || SyncFolderOf(last.m_path.c_str()));
}

void FileReplacement::Abandon()
{
    if (m_handle < 0 && !m_staged && m_lock < 0) {
        m_inPlace = false;
        return;
    }
    int const saved = errno;
    if (m_handle >= 0)
        close(m_handle);
    m_handle = -1;
    m_inPlace = false;
    if (m_staged)
        RemoveFileIfPresent(m_stagingPath.c_str());
    m_staged = false;
    Unlock();
    errno = saved;
}

void FileReplacement::Unlock()
{
    if (m_lock >= 0)
        close(m_lock);
    m_lock = -1;
}

void RemoveStagedFiles(char const* path, char const* stagingSuffix, char const* backupSuffix)
{
    if (path == nullptr || stagingSuffix == nullptr)
        return;
    std::string const target = ResolveFileLinks(path);
    if (target.empty())
        return;
    for (auto const& staged : StagedNames(target, stagingSuffix)) {
        std::string const& name = staged.first;
        WhileUnheld(name, [&] { RemoveFileIfPresent(name.c_str()); });
    }
    if (backupSuffix == nullptr)
        return;
    // A staged backup lives as long as the staging file of its tag.
    for (auto const& staged : StagedNames(target + backupSuffix, stagingSuffix)) {
        std::string const& name = staged.first;
        if (!staged.second.empty())
            WhileUnheld(TaggedPath(target, staged.second, stagingSuffix), [&] { RemoveFileIfPresent(name.c_str()); });
    }
}

bool RecoverReplacementPair(char const* firstPath, char const* lastPath, char const* stagingSuffix,
                            char const* readySuffix)
{
    if (firstPath == nullptr || lastPath == nullptr || stagingSuffix == nullptr || readySuffix == nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string const first = ResolveFileLinks(firstPath);
    std::string const last = ResolveFileLinks(lastPath);
    if (first.empty() || last.empty())
        return false;
    // The states are those of the table above CommitPair. Only what is
    // there is removed: a pair that needs nothing takes no step.
    for (auto const& [ready, tag] : StagedNames(last, readySuffix)) {
        if (!IsPlainFile(TaggedPath(first, tag, stagingSuffix))) {
            if (!RenameFile(ready.c_str(), last.c_str()))
                return false;
            SyncFolderOf(last.c_str());
            continue;
        }
        // Both files keep their previous versions either way; F.tmp stays
        // until L.new is gone for good.
        if (!RemoveFileIfPresent(ready.c_str()) || !SyncFolderOf(ready.c_str()))
            return true;
    }
    RemoveStagedFiles(first.c_str(), stagingSuffix);
    RemoveStagedFiles(last.c_str(), stagingSuffix);
    return true;
}

bool ReplaceFileDurably(char const* path, char const* stagingSuffix, void const* data, size_t length, bool commit)
{
    FileReplacement replacement;
    return replacement.Begin(path, stagingSuffix) && replacement.WriteAt(0, data, length) && replacement.Commit(commit);
}

void InjectFileFault(FileFault fault, size_t count)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.fault = fault;
    s_fault.count = count;
    s_fault.killed = false;
}

void InjectNoHardLinks(bool none)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.noHardLinks = none;
}

void RecordFileSteps(std::vector<std::string>* steps)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.record = steps;
}

} // namespace GAME
