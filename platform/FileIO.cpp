/*
 * Does checked file work on POSIX: whole reads and writes, removal, renames, syncs and status
 * looks, with failure told by a false result and errno. Writes, reads, renames and syncs first ask
 * FileStepFails, which may fail them as a test ordered and, for steps other than reads, also
 * records them and calls the test's hook. That seam's state is one struct shared by all threads
 * behind a mutex, while notices are counted per thread and handed to one process-wide sink.
 * Renames and folder syncs by path first walk to an opened folder, then act on its handle.
 */
#include "platform/FileIO.h"

#include "platform/FileSteps.h"
#include "platform/PosixFileStatus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

// The whole state of the test seam, read and changed only with s_faultMutex held.
struct InjectedFault
{
    FileFault fault = FileFault::None;
    // For ShortWrite the most bytes a file may store, never counted down; for the counted faults,
    // how many matching steps still succeed.
    size_t count = 0;
    // Set once a killed process's step has come: every later step fails.
    bool killed = false;
    // Borrowed from the caller of RecordFileSteps, so the vector must live until another call
    // replaces it.
    std::vector<std::string>* record = nullptr;
    FileStepHook hook = nullptr;
    void* hookContext = nullptr;
};

std::mutex s_faultMutex;
InjectedFault s_fault;
std::atomic<FileNoticeSink> s_noticeSink{nullptr};
// Whether a read fault waits (FailedRead): every read asks, most with none.
std::atomic<bool> s_readFault{false};
// The accounts a test has the shared-folder rules take (SetFileAccounts).
std::atomic<int64_t> s_fileAccount{kRealFileAccount};
std::atomic<int64_t> s_sharedFolderOwner{kRealFileAccount};
// Below which folder they stand in; empty for everywhere. Set only while no
// other thread makes file calls, as a test's seam is.
std::string s_standInsWithin;

// Whether the stand-in accounts answer for `path`: everywhere, or at and
// below the folder the test named, so that the folders above a test's own
// (its temporary folder in the system's) keep their real owners.
bool StandsIn(char const* path)
{
    if (s_standInsWithin.empty())
        return true;
    std::string_view const p(path);
    // The character after the prefix must end a name: with "/tmp/a" set, "/tmp/a" and "/tmp/a/f"
    // match, but "/tmp/ab" does not.
    return p.starts_with(s_standInsWithin) &&
           (p.size() == s_standInsWithin.size() || p[s_standInsWithin.size()] == '/');
}

char const* StepName(FileStep step)
{
    // Each word keeps its trailing space, so that the path can be appended directly: "sync " and
    // "P" give "sync P".
    switch (step) {
    case FileStep::Make:
        return "make ";
    case FileStep::Write:
        return "write ";
    case FileStep::Sync:
        return "sync ";
    case FileStep::Rename:
        return "rename ";
    case FileStep::Remove:
        return "remove ";
    case FileStep::Link:
        return "link ";
    case FileStep::Lock:
        return "lock ";
    case FileStep::Stamp:
        return "stamp ";
    case FileStep::Read:
        return "read ";
    }
    return "";
}

size_t ShortWriteLimit()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    // SIZE_MAX stands for no limit, so WriteAllBytes needs no separate case for it.
    return s_fault.fault == FileFault::ShortWrite ? s_fault.count : SIZE_MAX;
}

bool FolderSyncsFail()
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    return s_fault.fault == FileFault::FailedFolderSync;
}

} // namespace

// Takes a step through the seam in a fixed order: record it, run the hook, then decide whether it
// fails. A step that is made to fail is therefore in the record too. On true, errno is EIO and the
// caller must not do the real work.
bool FileStepFails(FileStep step, char const* path, char const* other)
{
    if (step == FileStep::Read) {
        // The atomic flag spares ordinary reads the mutex.
        if (!s_readFault.load())
            return false;
        std::lock_guard<std::mutex> guard(s_faultMutex);
        // Looked at again under the lock, since another thread may have used up the fault after
        // the flag was read.
        if (s_fault.fault != FileFault::FailedRead)
            return false;
        // With a count of 2, two reads pass and the third fails.
        if (s_fault.count > 0) {
            --s_fault.count;
            return false;
        }
        s_fault.fault = FileFault::None;
        s_readFault.store(false);
        errno = EIO;
        return true;
    }
    FileStepHook hook = nullptr;
    void* hookContext = nullptr;
    std::string line;
    {
        std::lock_guard<std::mutex> guard(s_faultMutex);
        // Copied under the lock because the call itself comes after it is let go.
        hook = s_fault.hook;
        hookContext = s_fault.hookContext;
        if (s_fault.record != nullptr || hook != nullptr)
            line = StepName(step) + std::string(path) + (other != nullptr ? " " : "") + (other != nullptr ? other : "");
        if (s_fault.record != nullptr)
            s_fault.record->push_back(line);
    }
    // Outside the seam's lock: a hook may hold this thread for as long as
    // its test wants, while other threads take their steps.
    if (hook != nullptr)
        hook(line.c_str(), hookContext);
    // The fault is read only now, so one that the hook injects already applies to the step the
    // hook was called for.
    std::lock_guard<std::mutex> guard(s_faultMutex);
    InjectedFault& injected = s_fault;
    // Whether this step is one the fault's count counts down.
    bool const counted = [&] {
        switch (injected.fault) {
        case FileFault::FailedWrite:
            return step == FileStep::Write;
        case FileFault::FailedRename:
        case FileFault::KilledAtRename:
            return step == FileStep::Rename;
        case FileFault::FailedStamp:
            return step == FileStep::Stamp;
        case FileFault::KilledAtStep:
            return true;
        default:
            return false;
        }
    }();
    bool fails = injected.killed || (injected.fault == FileFault::FailedSync && step == FileStep::Sync);
    if (!fails && counted) {
        // KilledAtStep with a count of 1: the first step takes the count to 0, the second fails
        // and sets `killed`, and each step after it fails through `killed`, whatever its kind. A
        // failed write, rename or stamp clears the fault instead, so the next one succeeds.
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

// For failure paths: close may set errno itself, which would hide the reason the caller is about
// to report.
void CloseKeepingErrno(int fd)
{
    int const saved = errno;
    close(fd);
    errno = saved;
}

// Writes all the bytes, in as many system calls as that takes, at `position` or, for
// kSequentialWrite, wherever the handle stands. `stored` is added to, not set: the caller keeps it
// across calls on one file, and after a failure it still counts what was written.
bool WriteAllBytes(int fd, char const* path, uint8_t const* bytes, size_t length, uint64_t position, uint64_t& stored)
{
    // Asked once per call, so a write the system splits into chunks still counts as one step.
    if (FileStepFails(FileStep::Write, path))
        return false;
    size_t const shortLimit = ShortWriteLimit();
    size_t written = 0;
    while (written < length) {
        // With a limit of 10 and 8 bytes stored, 2 more are allowed; the next round finds 0 and
        // fails as a full disk would.
        size_t const allowed = stored >= shortLimit ? 0 : shortLimit - stored;
        if (allowed == 0) {
            errno = ENOSPC;
            return false;
        }
        size_t const chunk = std::min(length - written, allowed);
        ssize_t const result = position == kSequentialWrite
                                   ? write(fd, bytes + written, chunk)
                                   : pwrite(fd, bytes + written, chunk, static_cast<off_t>(position + written));
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write of nothing sets no errno and would loop forever, so it is treated as a full
        // disk.
        if (result == 0) {
            errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(result);
        stored += static_cast<uint64_t>(result);
    }
    return true;
}

// Fills `into` with exactly `size` bytes from where the handle stands. A size of 0 succeeds
// without touching `into`, which may then be null, yet it still counts as a read for FailedRead.
bool ReadExactly(int fd, uint8_t* into, size_t size)
{
    if (FileStepFails(FileStep::Read, ""))
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t const result = read(fd, into + done, size - done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            // A file that shrank while being read is as unusable as an error.
            if (result == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(result);
    }
    return true;
}

bool SyncFile(int fd, char const* path)
{
    // An injected failure skips the real fsync.
    return !FileStepFails(FileStep::Sync, path) && fsync(fd) == 0;
}

// Works on the text alone: "a/b" gives "a", "b" gives "." and "/b" gives "/". The path must not be
// null.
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

// Both bits are needed: writable by everyone and sticky. `owner` is set only when the result is
// true.
bool IsStickySharedFolder(struct stat const& info, char const* folder, uid_t& owner)
{
    if ((info.st_mode & S_ISVTX) == 0 || (info.st_mode & S_IWOTH) == 0)
        return false;
    int64_t const standIn = s_sharedFolderOwner.load();
    owner = standIn == kRealFileAccount || !StandsIn(folder) ? info.st_uid : static_cast<uid_t>(standIn);
    return true;
}

uid_t ThisFileAccount(char const* entry)
{
    int64_t const standIn = s_fileAccount.load();
    // The effective user, since that is the one new files belong to.
    return standIn == kRealFileAccount || !StandsIn(entry) ? geteuid() : static_cast<uid_t>(standIn);
}

void SetFileAccounts(int64_t account, int64_t folderOwner, char const* within)
{
    s_standInsWithin = within == nullptr ? std::string() : std::string(within);
    // StandsIn expects the slash after the prefix, so "/tmp/t/" is kept as "/tmp/t".
    while (s_standInsWithin.size() > 1 && s_standInsWithin.back() == '/')
        s_standInsWithin.pop_back();
    s_fileAccount.store(account);
    s_sharedFolderOwner.store(folderOwner);
}

bool IsStrangersOwner(uid_t owner, char const* entry, bool shared, uid_t trusted)
{
    // Outside a shared folder no owner counts as a stranger. `trusted` is a second accepted owner
    // beside this account, such as the folder's.
    return shared && owner != ThisFileAccount(entry) && owner != trusted;
}

void RefuseStrangers(std::string const& path)
{
    SayFileNotice("'" + path + "' is not used: another account put it there, in a folder every account may write");
    errno = EACCES;
}

namespace {
// What the file calls said on this thread: how many lines, and the last
// one not yet taken.
struct SaidNotices
{
    uint64_t count = 0;
    std::string last;
};
// Kept per thread, so that a caller comparing counts around its own call never sees another
// thread's refusal.
thread_local SaidNotices t_notices;
} // namespace

uint64_t CountFileNotices()
{
    return t_notices.count;
}

std::string TakeLastFileNotice()
{
    return std::exchange(t_notices.last, std::string());
}

void SayFileNotice(std::string const& line)
{
    // Counted and kept before the sink is looked at, so CountFileNotices and TakeLastFileNotice
    // work with no sink set.
    ++t_notices.count;
    t_notices.last = line;
    FileNoticeSink const sink = s_noticeSink.load();
    if (sink == nullptr)
        return;
    // Callers report errno after the notice, and a sink that logs may change it.
    int const saved = errno;
    sink(line.c_str());
    errno = saved;
}

FileNoticeSink SetFileNoticeSink(FileNoticeSink sink)
{
    return s_noticeSink.exchange(sink);
}

char const* DescribeOpenError(int error)
{
    switch (error) {
    // Zero means no call left a reason; the system's text for it would read as success.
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

char const* DescribeFileError(int error)
{
    switch (error) {
    case EBUSY:
        return "another save or load of it is under way and did not end in time";
    case ESPIPE:
        return "it takes its bytes only in order, as a pipe does, and a write went back";
    case EFBIG:
        return "it would be longer than a file can be";
    case ENXIO:
        return "it is a pipe or device with nothing at its other end";
    case ENOTUNIQ:
        return "a file beside it may or may not be one of the save cut short, which is left as it was cut";
    case EOVERFLOW:
        return "its file system keeps no write time that tells the new versions from the ones in place";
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
    // stat follows links, so a link that leads nowhere counts as missing.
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
    // The handle stays open on purpose: the path names that handle, and closing it would make the
    // path useless.
    return "/proc/self/fd/" + std::to_string(handle);
}

bool SetFileModifiedTime(char const* path, int64_t seconds)
{
    timespec const times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    return path != nullptr && utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool WriteWholeFile(char const* path, void const* data, size_t length, bool commit)
{
    // Null data is allowed with a length of 0, which writes an empty file.
    if (path == nullptr || (data == nullptr && length > 0)) {
        errno = EINVAL;
        return false;
    }
    return ReplaceFileDurably(path, kWrittenFileStagingSuffix, data, length, commit);
}

namespace {

// ReadWholeFile, or with `sole` ReadSoleFile.
bool ReadFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength, bool sole)
{
    // Cleared before the first check, so that every failure leaves a null block and a length of 0.
    data.reset();
    length = 0;
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    struct stat info;
    int const fd = OpenPlainFileForLoad(path, nullptr, sole ? O_NOFOLLOW : 0, info);
    if (fd < 0)
        return false;
    if (static_cast<uint64_t>(info.st_size) > maxLength || (sole && info.st_nlink != 1)) {
        close(fd);
        // Set after the close, which may change errno. A file both too long and with several names
        // reports EFBIG.
        errno = static_cast<uint64_t>(info.st_size) > maxLength ? EFBIG : EMLINK;
        return false;
    }
    size_t const size = static_cast<size_t>(info.st_size);
    std::unique_ptr<uint8_t[]> block(size > 0 ? new uint8_t[size] : nullptr);
    // Reads the size seen at the open: bytes added since are left out, and a file that has shrunk
    // fails.
    if (!ReadExactly(fd, block.get(), size)) {
        CloseKeepingErrno(fd);
        return false;
    }
    close(fd);
    data = std::move(block);
    length = size;
    return true;
}

} // namespace

bool ReadWholeFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength)
{
    return ReadFile(path, data, length, maxLength, false);
}

bool ReadSoleFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength)
{
    return ReadFile(path, data, length, maxLength, true);
}

bool RemoveFileIfPresent(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    return RemoveFileOnTheWay(path) || errno == ENOENT;
}

bool RenameFile(char const* from, char const* to)
{
    if (from == nullptr || to == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Each name where the walk of its whole way reached: a link at the last
    // name is renamed itself, as rename does.
    WalkedFolder origin;
    WalkedFolder destination;
    if (!origin.Open(from, nullptr, WayEnd::Keep) || !destination.Open(to, nullptr, WayEnd::Keep))
        return false;
    // renameat works on the handles the walks opened, so a folder swapped in at either path
    // meanwhile is not used. Nothing is synced here; SyncFolderOf makes the rename durable.
    return !FileStepFails(FileStep::Rename, origin.Path().c_str(), destination.Path().c_str()) &&
           renameat(origin.At().handle, origin.Name().c_str(), destination.At().handle, destination.Name().c_str()) ==
               0;
}

bool SyncFolder(FolderAt const& folder)
{
    if (FileStepFails(FileStep::Sync, folder.path.c_str()))
        return false;
    // A handle of its own, closed here on each way out; `folder.handle` stays the caller's.
    int const fd = OpenFolderToRead(folder.handle);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    // Asked after the real fsync, and only here, so FailedFolderSync leaves syncs of files
    // working.
    if (synced && FolderSyncsFail()) {
        errno = EIO;
        synced = false;
    }
    if (!synced) {
        CloseKeepingErrno(fd);
        return false;
    }
    close(fd);
    return true;
}

bool SyncFolderOf(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    WalkedFolder folder;
    return folder.Open(path, nullptr, WayEnd::Keep) && SyncFolder(folder.At());
}

bool LeadToOneName(char const* first, char const* second, char const* root)
{
    if (first == nullptr || second == nullptr)
        return false;
    // The folders compared as opened where the walks reached them: a name
    // may reach one through another path, a link on the way or "..".
    WalkedFolder one;
    WalkedFolder other;
    if (!one.Open(first, root) || !other.Open(second, root) || one.Name() != other.Name())
        return false;
    struct stat oneFolder;
    struct stat otherFolder;
    // Inode numbers are unique only within one device, so both must match.
    return fstat(one.At().handle, &oneFolder) == 0 && fstat(other.At().handle, &otherFolder) == 0 &&
           oneFolder.st_dev == otherFolder.st_dev && oneFolder.st_ino == otherFolder.st_ino;
}

void InjectFileFault(FileFault fault, size_t count)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    s_fault.fault = fault;
    s_fault.count = count;
    // A new fault, None included, also revives a process that counted as killed.
    s_fault.killed = false;
    // Stored under the mutex, so the flag and the fault change together for whoever holds it.
    s_readFault.store(fault == FileFault::FailedRead);
}

void RecordFileSteps(std::vector<std::string>* steps)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    // Lines are appended under this same mutex, so once a call with null returns, no thread
    // touches the old vector.
    s_fault.record = steps;
}

void SetFileStepHook(FileStepHook hook, void* context)
{
    std::lock_guard<std::mutex> guard(s_faultMutex);
    // The hook runs outside the mutex, so a call begun earlier may still be running when this
    // returns; its context must outlive that call.
    s_fault.hook = hook;
    s_fault.hookContext = context;
}

} // namespace GAME
