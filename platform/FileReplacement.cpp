#include "platform/FileReplacement.h"

#include "platform/FileIO.h"
#include "platform/FileSteps.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

std::atomic<uint32_t> s_pairPatience{kDefaultPairPatienceMilliseconds};
std::atomic<bool> s_noHardLinks{false};
std::atomic<int> s_pairLockFailure{0};
std::atomic<uint64_t> s_refusedPairLockTries{0};
std::atomic<int> s_writeTimeKeeping{static_cast<int>(WriteTimeKeeping::Exact)};
std::atomic<int64_t> s_latestWriteTime{0};
// DatedAnewAtRename: the renames still to keep a file's time, and the write
// time each file made meanwhile had when it was made.
std::atomic<int64_t> s_keptRenames{0};
// Below which folder the seam stands in for the file system; empty for
// everywhere. Set only while no other thread makes file calls.
std::string s_keepingWithin;
std::mutex s_madeTimesMutex;
std::map<std::pair<dev_t, ino_t>, timespec> s_madeTimes;
std::mutex s_clockMutex;
PairClock s_clock = nullptr;
void* s_clockContext = nullptr;

// The PairPatience scopes alive on this thread, and what the waits for a
// pair's lock made within the outermost have waited so far, in
// milliseconds.
struct ThreadPatience
{
    unsigned scopes = 0;
    uint64_t waited = 0;
};
thread_local ThreadPatience t_patience;

bool HardLinksFail()
{
    return s_noHardLinks.load();
}

} // namespace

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

} // namespace

std::string NewFileTag()
{
    return NewTag();
}

namespace {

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

// The last name of `path`: what a name in its folder's handle is called.
std::string FileNameOf(std::string const& path)
{
    size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the test seam stands for the file system of the file at `path`.
bool KeepingStandsIn(std::string const& path)
{
    return s_keepingWithin.empty() || (path.starts_with(s_keepingWithin) &&
                                       (path.size() == s_keepingWithin.size() || path[s_keepingWithin.size()] == '/'));
}

// Makes the new file `path`, a name in `folder` (the handle the look opened
// on the folder it walked to), never through a link: a step of the fault
// seam, as every file made is. The handle, or -1 with errno.
int MakeWithin(int folder, std::string const& path, mode_t permissions)
{
    if (FileStepFails(FileStep::Make, path.c_str()))
        return -1;
    int const fd =
        openat(folder, FileNameOf(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    struct stat info;
    if (fd >= 0 && static_cast<WriteTimeKeeping>(s_writeTimeKeeping.load()) == WriteTimeKeeping::DatedAnewAtRename &&
        fstat(fd, &info) == 0) {
        std::lock_guard<std::mutex> guard(s_madeTimesMutex);
        s_madeTimes[{info.st_dev, info.st_ino}] = info.st_mtim;
    }
    return fd;
}

// What the test seam's file system that dates a renamed file anew
// (InjectWriteTimeKeeping) does after a rename to `path`, the name `name` in
// `folder`: gives the file the write time it was made with.
void DateAnewAfterRename(int folder, std::string const& name, std::string const& path)
{
    if (static_cast<WriteTimeKeeping>(s_writeTimeKeeping.load()) != WriteTimeKeeping::DatedAnewAtRename ||
        !KeepingStandsIn(path))
        return;
    if (s_keptRenames.load() > 0) {
        --s_keptRenames;
        return;
    }
    struct stat info;
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    std::lock_guard<std::mutex> guard(s_madeTimesMutex);
    auto const made = s_madeTimes.find({info.st_dev, info.st_ino});
    if (made == s_madeTimes.end())
        return;
    timespec const times[2] = {info.st_atim, made->second};
    utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// renameat of `origin` to `target` in `folder`; with `fresh` never over a
// file at `target` (EEXIST).
bool RenameTo(int folder, std::string const& origin, std::string const& target, bool fresh)
{
    if (!fresh)
        return renameat(folder, origin.c_str(), folder, target.c_str()) == 0;
    if (renameat2(folder, origin.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system that cannot refuse in the rename itself (FUSE without
    // it): the name is looked at first, and a clash of fresh tags is all
    // that could take it between.
    struct stat info;
    if (fstatat(folder, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && renameat(folder, origin.c_str(), folder, target.c_str()) == 0;
}

// Renames `from` to `to`, both names in `folder`, whatever has taken a name
// on the way to it since: a step of the fault seam, as RenameFile is. With
// `fresh`, nothing at `to` is replaced (EEXIST), even where the file system
// cannot say so in the rename itself.
bool RenameWithin(int folder, std::string const& from, std::string const& to, bool fresh = false)
{
    if (FileStepFails(FileStep::Rename, from.c_str(), to.c_str()))
        return false;
    std::string const origin = FileNameOf(from);
    std::string const target = FileNameOf(to);
    if (!RenameTo(folder, origin, target, fresh))
        return false;
    DateAnewAfterRename(folder, target, to);
    return true;
}

// Removes the name `path` in `folder`; one not there is no error. A step of
// the fault seam, as RemoveFileIfPresent is.
bool RemoveWithin(int folder, std::string const& path)
{
    return !FileStepFails(FileStep::Remove, path.c_str()) &&
           (unlinkat(folder, FileNameOf(path).c_str(), 0) == 0 || errno == ENOENT);
}

// Makes a new file at a name of `path` with a fresh tag and `suffix`, in
// `folder` (the folder of `path` the look opened), never through a link, and
// locks it: a clean-up that took the name between its creation and the lock
// has removed it, and another name is tried. The file handle, or -1 with
// errno.
int MakeStagingFile(int folder, std::string const& path, char const* suffix, std::string& tag, std::string& stagingPath)
{
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        tag = NewTag();
        stagingPath = TaggedPath(path, tag, suffix);
        int const fd = MakeWithin(folder, stagingPath, 0666);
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

// Links the file `held` stands for (OpenHeld, at `from`) at the new name
// `to`, both names in `folder` (the handle of the folder the look walked
// to), or, where the file system has no hard links, copies it there in a new
// file that reaches the disk; only that very file, never one moved to `from`
// since. A part-made `to` is removed.
bool LinkOrCopy(int held, struct stat const& heldInfo, char const* from, int folder, std::string const& to)
{
    bool const unsupported = HardLinksFail();
    if (!unsupported && FileStepFails(FileStep::Link, from, to.c_str()))
        return false;
    if (!unsupported && LinkHeld(held, folder, FileNameOf(to).c_str()))
        return true;
    if (!unsupported && !LinksUnsupported(errno) && errno != ENOSYS)
        return false;
    int const source = ReopenHeld(held, heldInfo, folder, FileNameOf(from), O_RDONLY | O_NONBLOCK);
    if (source < 0)
        return false;
    struct stat info;
    bool const sized = fstat(source, &info) == 0;
    size_t const length = sized ? static_cast<size_t>(info.st_size) : 0;
    std::unique_ptr<uint8_t[]> bytes(length > 0 ? new uint8_t[length] : nullptr);
    bool const read = sized && ReadExactly(source, bytes.get(), length);
    CloseKeepingErrno(source);
    if (!read)
        return false;
    int const fd = MakeWithin(folder, to, 0666);
    if (fd < 0)
        return false;
    uint64_t stored = 0;
    bool const written = WriteAllBytes(fd, to.c_str(), bytes.get(), length, 0, stored) && SyncFile(fd, to.c_str());
    bool const closed = written ? close(fd) == 0 : (CloseKeepingErrno(fd), false);
    if (!closed) {
        int const saved = errno;
        unlinkat(folder, FileNameOf(to).c_str(), 0);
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

// The names in a folder a walk reached, read through its handle.
struct FolderEntries
{
    FolderAt const* folder = nullptr;
    std::vector<std::string> names;
};

FolderEntries ListFolder(FolderAt const& folder)
{
    FolderEntries entries;
    entries.folder = &folder;
    int const fd = OpenFolderToRead(folder.handle);
    if (fd < 0)
        return entries;
    DIR* const dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return entries;
    }
    while (dirent const* const item = readdir(dir)) {
        std::string_view const name(item->d_name);
        if (name != "." && name != "..")
            entries.names.emplace_back(name);
    }
    closedir(dir);
    return entries;
}

// The names among `entries` that replacements of the file `name` made with
// `suffix`, with their tags.
std::vector<std::pair<std::string, std::string>> StagedNames(FolderEntries const& entries, std::string const& name,
                                                             char const* suffix)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (std::string const& entry : entries.names) {
        std::string tag;
        if (StagedTag(entry, name, suffix, tag))
            found.emplace_back(entry, std::move(tag));
    }
    return found;
}

// What is at `name` in `folder`, a link there itself: false, errno saying
// why, when nothing is.
bool LookAt(FolderAt const& folder, std::string const& name, struct stat& info)
{
    return fstatat(folder.handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool HasReplacementsOwner(FolderAt const& folder, std::string const& name, struct stat const& info,
                          std::string const& replaced);

// RemoveStagedFiles beside the file `name` in `folder`, which a walk
// reached: nothing on its way is looked at again.
void RemoveStagedBeside(FolderAt const& folder, std::string const& name, char const* stagingSuffix,
                        char const* backupSuffix = nullptr);

// The tags that entries other than staging files bear (".<tag>" at their end
// or before a further '.'): a ready file bears the tag of the first file of
// its pair, whose staging file says, as long as it is there, that the pair's
// first file is not in place. Only an entry that may be a replacement's
// beside `replaced` by its owner (HasReplacementsOwner) bears one: a name
// another account put there keeps no staging file from its clean-up.
std::unordered_set<std::string> TagsBorneBesideStaging(FolderEntries const& entries, std::string_view stagingSuffix,
                                                       std::string const& replaced)
{
    std::unordered_set<std::string> tags;
    for (std::string_view entry : entries.names) {
        if (entry.size() >= stagingSuffix.size() && entry.substr(entry.size() - stagingSuffix.size()) == stagingSuffix)
            continue;
        std::vector<std::string_view> borne;
        for (size_t dot = entry.find('.'); dot != std::string_view::npos; dot = entry.find('.', dot + 1)) {
            size_t const end = dot + 1 + kTagLength;
            if (end <= entry.size() && (end == entry.size() || entry[end] == '.') &&
                IsTag(entry.substr(dot + 1, kTagLength)))
                borne.push_back(entry.substr(dot + 1, kTagLength));
        }
        std::string const name(entry);
        struct stat info;
        if (borne.empty() || !LookAt(*entries.folder, name, info) ||
            !HasReplacementsOwner(*entries.folder, name, info, replaced))
            continue;
        for (std::string_view tag : borne)
            tags.emplace(tag);
    }
    return tags;
}

// A file at the name `path` in `folder` that is neither a link nor a folder
// nor a device.
bool IsFileNotLink(int folder, std::string const& path)
{
    struct stat info;
    return fstatat(folder, FileNameOf(path).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// The folder a replacement's look opened (`handle`), which holds `path`.
FolderAt FolderOfTarget(int handle, std::string const& path)
{
    FolderAt folder;
    folder.handle = handle;
    folder.path = FolderOf(path.c_str());
    // A folder that cannot be looked at again counts as one no other
    // account may add names to: its calls then fail on their own.
    DescribeFolder(handle, folder.path, folder);
    return folder;
}

// Why a file at the name of a replacement's own files is left alone, though
// it is there.
enum class Stranger
{
    // Another account put it there.
    Account,
    // A file last written no later than the one it would replace: another
    // name of an earlier version, or of the version in place, since a commit
    // stamps each new version after the one it replaces.
    Older,
    // A file with another name that no commit stamped as its own: a second
    // name of a file elsewhere.
    Names,
    // A pipe, device, link or folder: a replacement's files are plain files.
    Kind,
    // A file of a commit cut short that cannot be told from one that is none
    // of it: the pair is neither finished nor undone on a guess.
    Undecided,
};

// The files at the names of a replacement's own files that the clean-up,
// recovery or commit under way on this thread leaves alone: said in one
// line for each reason when the outermost of them ends, however many times
// each was met.
class LeftAlone
{
public:
    LeftAlone()
    {
        if (t_leftAlone == nullptr)
            t_leftAlone = this;
    }
    ~LeftAlone()
    {
        if (t_leftAlone != this)
            return;
        t_leftAlone = nullptr;
        Say(m_reasons[0], "another account put it there, in a folder every account may write",
            "other accounts put them there, in a folder every account may write");
        Say(m_reasons[1], "it is older than the file it would replace, or as old, so no save cut short left it",
            "they are older than the files they would replace, or as old, so no save cut short left them");
        Say(m_reasons[2], "it has another name too", "they have other names too");
        Say(m_reasons[3], "it is no plain file, as a save's own files are",
            "they are no plain files, as a save's own files are");
        Say(m_reasons[4],
            "it cannot be told from a file of the save cut short beside it, so that save is neither finished nor "
            "undone",
            "they cannot be told from files of the saves cut short beside them, so those saves are neither "
            "finished nor undone");
    }
    LeftAlone(LeftAlone const&) = delete;
    LeftAlone& operator=(LeftAlone const&) = delete;

    static void Note(std::string const& path, Stranger why)
    {
        LeftAlone alone;
        Found& found = t_leftAlone->m_reasons[static_cast<size_t>(why)];
        if (found.paths.insert(path).second && found.paths.size() == 1)
            found.first = path;
    }

    // Whether a line of the outermost scope on this thread will say that the
    // file at `path` is left alone: nothing removes it then.
    static bool IsNoted(std::string const& path)
    {
        if (t_leftAlone == nullptr)
            return false;
        return std::any_of(std::begin(t_leftAlone->m_reasons), std::end(t_leftAlone->m_reasons),
                           [&](Found const& found) { return found.paths.count(path) > 0; });
    }

private:
    struct Found
    {
        // No more than the names the folder's listing held.
        std::unordered_set<std::string> paths;
        std::string first;
    };

    static void Say(Found const& found, char const* one, char const* more)
    {
        if (found.paths.size() == 1)
            SayFileNotice("'" + found.first + "' is left alone: " + one);
        else if (found.paths.size() > 1)
            SayFileNotice("'" + found.first + "' and " + std::to_string(found.paths.size() - 1) +
                          " more are left alone: " + more);
    }

    static thread_local LeftAlone* t_leftAlone;
    Found m_reasons[5];
};

thread_local LeftAlone* LeftAlone::t_leftAlone = nullptr;

// Whether the file `info` tells of, at `name` in `folder`, a name a
// replacement of `replaced` (a name beside it) gives its own files, may be
// one of a replacement's by its owner: anywhere but in a sticky folder every
// account may write, any; there only one of this process's account or of
// `replaced`'s owner, since any account may put a file at a free name there.
bool HasReplacementsOwner(FolderAt const& folder, std::string const& name, struct stat const& info,
                          std::string const& replaced)
{
    if (!folder.shared)
        return true;
    // No file has the owner (uid_t)-1: with nothing in place only this
    // account's own files count.
    struct stat target;
    uid_t const replacedOwner = LookAt(folder, replaced, target) ? target.st_uid : static_cast<uid_t>(-1);
    return !IsStrangersOwner(info.st_uid, folder.PathOf(name).c_str(), true, replacedOwner);
}

// HasReplacementsOwner, noting what another account put there.
bool CountsBeside(FolderAt const& folder, std::string const& name, struct stat const& info, std::string const& replaced)
{
    if (HasReplacementsOwner(folder, name, info, replaced))
        return true;
    LeftAlone::Note(folder.PathOf(name), Stranger::Account);
    return false;
}

// Whether the write time `a` is later than `b`.
bool IsLater(timespec const& a, timespec const& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

bool IsSameTime(timespec const& a, timespec const& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// futimens, the write time of the file at `path` kept as the file system
// the test seam stands for keeps it (InjectWriteTimeKeeping).
int SetFileTimes(int fd, std::string const& path, timespec const (&times)[2])
{
    timespec write = times[1];
    timespec const latest{static_cast<time_t>(s_latestWriteTime.load()), 0};
    auto const keeping =
        KeepingStandsIn(path) ? static_cast<WriteTimeKeeping>(s_writeTimeKeeping.load()) : WriteTimeKeeping::Exact;
    switch (keeping) {
    case WriteTimeKeeping::Exact:
        break;
    case WriteTimeKeeping::EvenSeconds:
        write = {write.tv_sec & ~static_cast<time_t>(1), 0};
        break;
    case WriteTimeKeeping::DroppedAlone:
        if (times[0].tv_nsec == UTIME_OMIT)
            return 0;
        break;
    case WriteTimeKeeping::UpTo:
        if (IsLater(write, latest))
            write = latest;
        break;
    case WriteTimeKeeping::DatedAnewAtRename:
        break;
    }
    timespec const passed[2] = {times[0], write};
    return futimens(fd, passed);
}

// Sets the write time of the file `fd`, at `path`, and reads back what the
// file system kept of it; false, errno saying why, when a call fails. A
// step of the fault seam. The access time is given as the file has it,
// never left as it is (UTIME_OMIT): two FUSE file systems (FAT, exFAT)
// answer a write time set alone with success and change nothing.
bool SetWriteTime(int fd, std::string const& path, timespec const& write, timespec& kept)
{
    struct stat info;
    if (FileStepFails(FileStep::Stamp, path.c_str()) || fstat(fd, &info) != 0)
        return false;
    timespec const times[2] = {info.st_atim, write};
    if (SetFileTimes(fd, path, times) != 0 || fstat(fd, &info) != 0)
        return false;
    kept = info.st_mtim;
    return true;
}

// A write time as the player reads it, in UTC.
std::string DescribeWriteTime(timespec const& when)
{
    time_t const seconds = when.tv_sec;
    struct tm parts;
    char text[64];
    if (gmtime_r(&seconds, &parts) == nullptr || strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
        return std::to_string(static_cast<long long>(seconds)) + " s";
    return text;
}

// Says why a pair is not put in place: its file system gives its new
// versions no one write time that tells them from the versions in place.
// errno is then EOVERFLOW.
void RefuseUnstamped(std::string const (&replaced)[2], std::string const& why)
{
    SayFileNotice("'" + replaced[0] + "' and '" + replaced[1] + "' are not saved: " + why +
                  ", by which a save cut short is told; the previous pair stays as it was");
    errno = EOVERFLOW;
}

// The two files of a pair as a commit or a recovery reached them: each name
// in the folder its walk reached, first then last.
struct PairAt
{
    FolderAt folders[2];
    std::string names[2];

    std::string PathOf(size_t file) const { return folders[file].PathOf(names[file]); }
};

// The paths of a pair's files, for lines.
struct PairPaths
{
    std::string paths[2];
    explicit PairPaths(PairAt const& pair) : paths{pair.PathOf(0), pair.PathOf(1)} {}
};

// Stamps the staging files of a pair (`handles`, at `staged`) with one write
// time, later than that of the versions in place in `pair`: a file at a
// ready or staging name no later than the file it would replace is then
// always an earlier version (or the version in place), never one a commit
// made; and a commit's ready file is told by the stamp it shares with its
// first file, staged or in place, whatever other names either has. The
// stamp is the files' own time where that is later; else it steps from the
// latest version in place by each tick a file system keeps: a nanosecond, a
// second (whole seconds), two (FAT's every other second). Each try is read
// back, and only a time read back later than both versions in place, which
// the second file reads back too, counts. False, errno saying why, said in
// one line, where the file system keeps none (a version in place at the
// latest time it keeps, or no write time that is given): EOVERFLOW. Nothing
// else is changed then, for the commit to abandon both staging files.
bool StampPair(int const (&handles)[2], std::string const (&staged)[2], PairAt const& pair, timespec& kept)
{
    PairPaths const replaced(pair);
    timespec own{0, 0};
    for (int handle : handles) {
        struct stat info;
        if (fstat(handle, &info) == 0 && IsLater(info.st_mtim, own))
            own = info.st_mtim;
    }
    bool anyInPlace = false;
    timespec latest{0, 0};
    for (size_t file = 0; file < 2; ++file) {
        struct stat info;
        if (LookAt(pair.folders[file], pair.names[file], info) && (!anyInPlace || IsLater(info.st_mtim, latest))) {
            latest = info.st_mtim;
            anyInPlace = true;
        }
    }
    std::vector<timespec> tries{own};
    if (anyInPlace) {
        if (!IsLater(own, latest))
            tries.clear();
        if (latest.tv_nsec < 999999999L)
            tries.push_back({latest.tv_sec, latest.tv_nsec + 1});
        tries.push_back({latest.tv_sec + 1, 0});
        tries.push_back({latest.tv_sec + 2, 0});
    }
    bool later = false;
    for (size_t i = 0; i < tries.size() && !later; ++i) {
        if (!SetWriteTime(handles[0], staged[0], tries[i], kept)) {
            RefuseUnstamped(replaced.paths, std::string("their file system gives their new versions no write time (") +
                                                std::strerror(errno) + ")");
            return false;
        }
        later = !anyInPlace || IsLater(kept, latest);
    }
    if (!later) {
        RefuseUnstamped(replaced.paths,
                        "their file system keeps no write time later than that of the versions in place (" +
                            DescribeWriteTime(latest) + ")");
        return false;
    }
    timespec second{0, 0};
    if (!SetWriteTime(handles[1], staged[1], kept, second) || !IsSameTime(second, kept)) {
        RefuseUnstamped(replaced.paths,
                        "their file system does not keep the one write time given to both new versions");
        return false;
    }
    return true;
}

// A write time no commit gives and no clock near today reads: the first
// second of 2000, which every file system keeps (FAT's even seconds too).
constexpr timespec kRenameProbeTime{946684800, 0};

// Whether the pair's file system keeps the write time of a file it renames,
// tried on the last file's staging file (`handle`, at `staged` in `folder`),
// renamed to a staging name of a new tag (`tag` and `staged` then say it):
// one that gives a renamed file the time it was made (fusefat) or the time
// of the rename dates a ready file anew at every rename, and a commit cut
// between a rename and the stamp set again after it leaves files that can
// be told from none of a commit's, so that recovery would mix or refuse the
// pair. Such a pair is refused here, before any rename recovery judges: said
// in one line, errno EOVERFLOW. The probe's time never coincides with what
// such a file system gives (the time of the rename, or when the file was
// made, which a clock near today never reads). False, errno saying why,
// also when the probe itself fails.
bool KeepsTimeThroughRename(int handle, FolderAt const& folder, std::string& staged, std::string& tag,
                            std::string const& path, std::string const& suffix, PairAt const& pair)
{
    timespec kept{0, 0};
    if (!SetWriteTime(handle, staged, kRenameProbeTime, kept))
        return false;
    if (!IsSameTime(kept, kRenameProbeTime)) {
        RefuseUnstamped(PairPaths(pair).paths, "their file system does not keep a write time it is given");
        return false;
    }
    std::string const newTag = NewTag();
    std::string const moved = TaggedPath(path, newTag, suffix.c_str());
    if (!RenameWithin(folder.handle, staged, moved, true))
        return false;
    staged = moved;
    tag = newTag;
    struct stat info;
    if (!LookAt(folder, FileNameOf(moved), info))
        return false;
    if (!IsSameTime(info.st_mtim, kRenameProbeTime)) {
        RefuseUnstamped(PairPaths(pair).paths, "their file system dates a file anew when it is renamed");
        return false;
    }
    return true;
}

// Whether the file a pair's commit just renamed to `path` in `folder`, whose
// handle is `handle`, still has the pair's `stamp`, set again where it lost
// it, as a file system that dates a renamed file anew (which the commit's
// probe refuses) would leave it. The write time is read back at the name.
bool KeepsStamp(int handle, FolderAt const& folder, std::string const& path, timespec const& stamp)
{
    struct stat info;
    std::string const name = FileNameOf(path);
    if (LookAt(folder, name, info) && IsSameTime(info.st_mtim, stamp))
        return true;
    timespec kept{0, 0};
    return SetWriteTime(handle, path, stamp, kept) && LookAt(folder, name, info) && IsSameTime(info.st_mtim, stamp);
}

// How a ready file, and the staging file of the first file that bears its
// tag, settle a pair cut short (the table above CommitPair).
enum class Settle
{
    // None of a commit's: left alone.
    Nothing,
    // The first file is in place: the ready file is renamed over the last.
    Finish,
    // The first file is staged: the ready file is removed, then its staging
    // file.
    Undo,
    // Which cannot be told: the pair is left as it is and refused.
    Undecided,
};

// Whether the file at `name` in `folder`, a name of a replacement's own
// files beside `replaced`, is a plain file of an owner a replacement has
// (CountsBeside), its look in `info`; anything else there is noted and
// counts for nothing.
bool IsPlainOfOwner(FolderAt const& folder, std::string const& name, std::string const& replaced, struct stat& info)
{
    if (!LookAt(folder, name, info))
        return false;
    if (!S_ISREG(info.st_mode)) {
        LeftAlone::Note(folder.PathOf(name), Stranger::Kind);
        return false;
    }
    return CountsBeside(folder, name, info, replaced);
}

// What the ready file `ready` beside the pair's last file, bearing the tag
// `tag`, settles of the pair (see the table above CommitPair). A commit's
// ready file is a plain file of an owner a replacement of the last file
// has, later than the file it would replace (StampPair), and it shares its
// write time with the first file's staging file while that is there
// (undone) and with the first file in place after (finished), whatever
// other names any of them has. Without that stamp it is none this engine's
// commits leave: with another name it is a second name of a file
// elsewhere, left alone; with its one name it cannot be told from a ready
// file of a commit cut short (one given a second name, which has since lost
// its first), so the pair is settled on no guess and refused, wherever its
// folder is.
Settle JudgeReady(PairAt const& pair, std::string const& ready, std::string const& tag, char const* stagingSuffix)
{
    FolderAt const& last = pair.folders[1];
    struct stat readyInfo;
    if (!IsPlainOfOwner(last, ready, pair.names[1], readyInfo))
        return Settle::Nothing;
    struct stat inPlace;
    if (LookAt(last, pair.names[1], inPlace) &&
        ((readyInfo.st_dev == inPlace.st_dev && readyInfo.st_ino == inPlace.st_ino) ||
         !IsLater(readyInfo.st_mtim, inPlace.st_mtim))) {
        LeftAlone::Note(last.PathOf(ready), Stranger::Older);
        return Settle::Nothing;
    }
    FolderAt const& first = pair.folders[0];
    std::string const staged = TaggedPath(pair.names[0], tag, stagingSuffix);
    struct stat stagedInfo;
    bool const stagedCounts = IsPlainOfOwner(first, staged, pair.names[0], stagedInfo);
    struct stat firstInfo;
    bool const firstThere = LookAt(first, pair.names[0], firstInfo) && S_ISREG(firstInfo.st_mode);
    if (stagedCounts && IsSameTime(stagedInfo.st_mtim, readyInfo.st_mtim) &&
        (!firstThere || IsLater(stagedInfo.st_mtim, firstInfo.st_mtim)))
        return Settle::Undo;
    if (firstThere && IsSameTime(firstInfo.st_mtim, readyInfo.st_mtim))
        return Settle::Finish;
    if (readyInfo.st_nlink != 1) {
        LeftAlone::Note(last.PathOf(ready), Stranger::Names);
        return Settle::Nothing;
    }
    LeftAlone::Note(last.PathOf(ready), Stranger::Undecided);
    return Settle::Undecided;
}

// What WhileUnheld takes for a replacement's file: a staging file has one
// name; a staged backup is a second name of a previous version, which may
// still have its first.
enum class Names
{
    One,
    Any,
};

// The staging files with another name that clean-ups in this process have
// said are left alone: what a killed save left and a hard-link backup or
// snapshot still names is said once per process, not at every load. A path
// is forgotten when a clean-up finds nothing there or removes what is, so
// that a file put there later is said again. At most kMost paths are kept
// (some 1 MiB at the longest paths): when that many are and another comes,
// all are forgotten first, so each may be said once more. Any thread.
class SaidOncePerProcess
{
public:
    static constexpr size_t kMost = 256;

    // True the first time `path` is met since it was last forgotten.
    static bool First(std::string const& path)
    {
        State& state = Get();
        std::lock_guard<std::mutex> guard(state.mutex);
        if (state.paths.count(path) > 0)
            return false;
        if (state.paths.size() >= kMost)
            state.paths.clear();
        state.paths.insert(path);
        return true;
    }

    static void Forget(std::string const& path)
    {
        State& state = Get();
        std::lock_guard<std::mutex> guard(state.mutex);
        state.paths.erase(path);
    }

private:
    struct State
    {
        std::mutex mutex;
        std::unordered_set<std::string> paths;
    };
    // Never ended: a clean-up on another thread may still run while the
    // process ends.
    static State& Get()
    {
        static State* const s_state = new State;
        return *s_state;
    }
};

// Runs `removal` while the file at `staging` in `folder`, which would replace
// `replaced` beside it, is locked by no live replacement (or is gone), holding its
// lock meanwhile; a link or pipe there, or one of an owner no replacement
// of `replaced` has (CountsBeside), is none of a replacement's, and nothing
// is done but say so; nor for a file a line already says is left alone. A
// file a live replacement holds is its own, whatever other names a backup
// gave it meanwhile, and nothing is said of it; one no live replacement
// holds with more `names` than a replacement's has is a second name of a
// file elsewhere, or what a killed save left that a backup still names:
// left alone, said once per process (SaidOncePerProcess).
template <class Removal>
void WhileUnheld(FolderAt const& folder, std::string const& staging, std::string const& replaced, Names names,
                 Removal const& removal)
{
    std::string const stagingPath = folder.PathOf(staging);
    struct stat info;
    int const held = OpenHeld(folder.handle, staging, info);
    if (held < 0) {
        if (errno == ENOENT) {
            SaidOncePerProcess::Forget(stagingPath);
            removal();
        }
        return;
    }
    // Judged before it is opened: a device another account put at the name
    // may act on an open. What a line says is left alone stays.
    if (!S_ISREG(info.st_mode)) {
        LeftAlone::Note(stagingPath, Stranger::Kind);
    } else if (CountsBeside(folder, staging, info, replaced) && !LeftAlone::IsNoted(stagingPath)) {
        int const fd = ReopenHeld(held, info, folder.handle, staging, O_RDONLY | O_NONBLOCK);
        bool const unheld = fd >= 0 && LockExclusively(fd);
        if (names == Names::One && info.st_nlink != 1 && (unheld || fd < 0)) {
            if (SaidOncePerProcess::First(stagingPath))
                LeftAlone::Note(stagingPath, Stranger::Names);
        } else if (unheld) {
            SaidOncePerProcess::Forget(stagingPath);
            removal();
        }
        if (fd >= 0)
            close(fd);
    }
    close(held);
}

// Takes a shared lock at once, without waiting; false while another handle
// holds it exclusively.
bool LockShared(int fd)
{
    int result;
    do
        result = flock(fd, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// The previous version of a file, linked (or copied) under a staging name
// before the new version's rename and renamed to the backup's name after
// it. From its staging file's rename to its own it is held by a shared lock
// of its own, which a clean-up (wanting it exclusively) respects; two saves
// that linked one previous version both hold it. Removed when not placed.
class StagedBackup
{
public:
    StagedBackup() = default;
    ~StagedBackup() { Drop(); }
    StagedBackup(StagedBackup const&) = delete;
    StagedBackup& operator=(StagedBackup const&) = delete;

    // False, errno saying why, when the previous version `path` has cannot
    // be staged at `staging`, a name in `at` (the folder the look walked
    // to, which the backup's names are made and renamed in); true without
    // a backup when there is none.
    bool Stage(FolderAt const& at, std::string const& path, std::string const& staging)
    {
        int const folder = at.handle;
        // The version in place is decided on what is opened there: a file
        // another account moved to a name that was free is none of this
        // account's versions, and no name of it is made.
        struct stat info;
        int const held = OpenHeld(folder, FileNameOf(path), info);
        if (held < 0)
            return errno == ENOENT;
        bool const previous =
            S_ISREG(info.st_mode) && !IsStrangersOwner(info.st_uid, path.c_str(), at.shared, at.owner);
        bool const linked = previous && LinkOrCopy(held, info, path.c_str(), folder, staging);
        CloseKeepingErrno(held);
        if (!linked)
            return !previous || errno == ENOENT;
        m_folder = folder;
        m_staging = staging;
        // Locked after it is made: a clean-up between the two finds the
        // staging file of its tag still there and held.
        m_lock = openat(folder, FileNameOf(staging).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (m_lock >= 0 && !LockShared(m_lock)) {
            // Another replacement holds this file whole, just renamed into
            // place: a clean-up in the moment before the rename below may
            // take the staged name, which then only leaves the earlier backup.
            close(m_lock);
            m_lock = -1;
        }
        return true;
    }

    // Renames the staged backup to `backup`; true also when there is none,
    // or a clean-up took it while it could not be locked.
    bool Place(std::string const& backup)
    {
        if (m_staging.empty())
            return true;
        bool const renamed = RenameWithin(m_folder, m_staging, backup);
        int const reason = errno;
        // A rename between two links of one file does nothing: the backup
        // was that file already (another save linked it there), and the link
        // made here goes.
        if (!renamed || IsFileNotLink(m_folder, m_staging))
            RemoveWithin(m_folder, m_staging);
        m_staging.clear();
        Unlock();
        errno = reason;
        return renamed || reason == ENOENT;
    }

    void Drop()
    {
        if (m_staging.empty()) {
            Unlock();
            return;
        }
        int const saved = errno;
        RemoveWithin(m_folder, m_staging);
        m_staging.clear();
        Unlock();
        errno = saved;
    }

private:
    void Unlock()
    {
        if (m_lock >= 0)
            close(m_lock);
        m_lock = -1;
    }

    // The folder of the replacement it belongs to, not its own to close.
    int m_folder = -1;
    std::string m_staging;
    int m_lock = -1;
};

// The pair's states as the table above CommitPair has them, settled with the
// pair's lock held: no commit is then between its ready rename and its last,
// so every ready file is one a commit that died or failed left, or none of
// a commit's (JudgeReady). Only what is there is removed: a pair that needs
// nothing takes no step. False, errno saying why: ENOTUNIQ where a file
// cannot be told from one of a commit cut short, and the pair is left as it
// is.
bool SettlePair(PairAt const& pair, char const* stagingSuffix, char const* readySuffix)
{
    FolderAt const& last = pair.folders[1];
    // Each judged on the files as the commits cut short left them: an undo
    // that removes a ready file leaves another name of it that file's only
    // one, which only the next recovery judges so.
    std::vector<std::pair<std::string, Settle>> settles;
    bool undecided = false;
    for (auto const& [ready, tag] : StagedNames(ListFolder(last), pair.names[1], readySuffix)) {
        Settle const settle = JudgeReady(pair, ready, tag, stagingSuffix);
        undecided = undecided || settle == Settle::Undecided;
        if (settle != Settle::Nothing)
            settles.emplace_back(ready, settle);
    }
    if (undecided) {
        // Left as it was cut; what killed saves staged since, and no ready
        // file bears the tag of, still goes, so that nothing piles up while
        // the pair waits. A first file's staging files are told from a
        // ready file's only in the ready file's folder.
        if (pair.folders[0].path == last.path)
            RemoveStagedBeside(pair.folders[0], pair.names[0], stagingSuffix);
        RemoveStagedBeside(last, pair.names[1], stagingSuffix);
        errno = ENOTUNIQ;
        return false;
    }
    for (auto const& [ready, settle] : settles) {
        std::string const readyPath = last.PathOf(ready);
        if (settle == Settle::Finish) {
            if (!RenameWithin(last.handle, readyPath, pair.PathOf(1)))
                return false;
            SyncFolder(last);
        } else if (!RemoveWithin(last.handle, readyPath) || !SyncFolder(last)) {
            // An undo: both files keep their previous versions either way;
            // F.tmp stays until L.new is gone for good.
            return true;
        }
    }
    RemoveStagedBeside(pair.folders[0], pair.names[0], stagingSuffix);
    RemoveStagedBeside(last, pair.names[1], stagingSuffix);
    return true;
}

// Milliseconds on the clock the pair's patience is measured by: the steady
// clock, or the one a test set.
uint64_t PairClockNow()
{
    PairClock clock = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(s_clockMutex);
        clock = s_clock;
        context = s_clockContext;
    }
    if (clock != nullptr)
        return clock(context);
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on the folder's handle,
// waiting while another holds it against that, at most what is left of the
// patience: of the thread's PairPatience where one lives, which what this
// waits is then taken from. 0, or the errno: EBUSY past the patience.
int LockFolder(int fd, int operation)
{
    uint64_t const patience = s_pairPatience.load();
    uint64_t const before = t_patience.scopes > 0 ? t_patience.waited : 0;
    uint64_t const left = patience > before ? patience - before : 0;
    uint64_t const start = PairClockNow();
    auto const spentSince = [start] {
        uint64_t const now = PairClockNow();
        return now > start ? now - start : 0;
    };
    bool waited = false;
    auto backoff = std::chrono::milliseconds(1);
    int failure = 0;
    for (;;) {
        if (int const injected = s_pairLockFailure.load(); injected != 0) {
            failure = injected;
            break;
        }
        if (flock(fd, operation | LOCK_NB) == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            failure = errno;
            break;
        }
        s_refusedPairLockTries.fetch_add(1);
        waited = true;
        uint64_t const spent = spentSince();
        if (spent >= left) {
            failure = EBUSY;
            break;
        }
        std::this_thread::sleep_for(std::min(backoff, std::chrono::milliseconds(left - spent)));
        backoff = std::min(backoff * 2, std::chrono::milliseconds(20));
    }
    // The whole wait counts, up to the moment it ended.
    if (t_patience.scopes > 0 && waited)
        t_patience.waited += spentSince();
    return failure;
}

} // namespace

PairPatience::PairPatience()
{
    if (t_patience.scopes++ == 0)
        t_patience.waited = 0;
}

PairPatience::~PairPatience()
{
    --t_patience.scopes;
}

ReplacementPairLock::~ReplacementPairLock()
{
    Release();
}

bool ReplacementPairLock::Acquire(char const* lastPath, Use use, char const* root)
{
    Release();
    if (lastPath == nullptr) {
        errno = EINVAL;
        return false;
    }
    WalkedFolder folder;
    if (!folder.Open(lastPath, root))
        // No folder, no pair: nothing there is being put in place, and
        // nothing that takes its name later is locked.
        return errno == ENOENT || errno == ENOTDIR;
    return AcquireAt(folder.At(), use);
}

bool ReplacementPairLock::AcquireAt(FolderAt const& folder, Use use)
{
    Release();
    if (FileStepFails(FileStep::Lock, folder.path.c_str()))
        return false;
    // Reading is all a lock of the folder needs: every account that can list
    // the pair can take it, and nothing is made.
    int const fd = OpenFolderToRead(folder.handle);
    if (fd < 0)
        return false;
    int const failure = LockFolder(fd, use == Use::Read ? LOCK_SH : LOCK_EX);
    if (failure == 0) {
        m_handle = fd;
        return true;
    }
    close(fd);
    // A file system without locks holds nothing, as it holds no staging
    // file.
    if (failure == ENOLCK || failure == EOPNOTSUPP || failure == ENOSYS || failure == EINVAL || failure == EBADF) {
        m_unlocked = failure;
        return true;
    }
    errno = failure;
    return false;
}

void ReplacementPairLock::Release()
{
    m_unlocked = 0;
    if (m_handle < 0)
        return;
    // Unlocked before the close: a child forked without exec while the lock
    // was held shares the handle, and the close alone would leave the folder
    // locked for as long as that child lives. Nothing else was made.
    int const saved = errno;
    flock(m_handle, LOCK_UN);
    close(m_handle);
    errno = saved;
    m_handle = -1;
}

FileReplacement::~FileReplacement()
{
    Abandon();
}

namespace {

// What is at a replacement's target, decided on what was opened there.
struct Target
{
    // Where the path leads (WalkFileWay).
    std::string path;
    // The folder that holds it, as the walk looked at it (OpenWalkedFolder):
    // what the staging file is made and renamed in.
    int folder = -1;
    // A device of this account's (or the folder owner's) there, opened for
    // writing where it is.
    int device = -1;
    // The permissions the new version takes: those of this account's file
    // in place, or none.
    mode_t permissions = 0;
};

// Judges what `held` (OpenHeld at the way's last name) stands for: this
// account's (or the folder owner's) file, opened as a writer in place would
// open it (which refuses a folder or a read-only file) without blocking on
// a pipe, and left as it is; or a plain file of another account's in a
// folder every account may write, replaced as if it were not there, never
// opened nor its permissions taken. False, errno saying why, for anything
// else of another account there, and for its file this account may not
// rename over (in such a folder only the folder's owner, or a process of the
// system's administrator, may).
bool JudgeTarget(int folder, int held, struct stat const& info, FileWay const& way, Target& target)
{
    if (IsStrangersAt(way, info)) {
        uid_t const account = ThisFileAccount(way.path.c_str());
        if (S_ISREG(info.st_mode) && (account == 0 || way.folderOwner == account))
            return true;
        RefuseStrangers(way.path);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    int const fd = ReopenHeld(held, info, folder, FileNameOf(way.path), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        target.device = fd;
        return true;
    }
    target.permissions = info.st_mode & 07777;
    close(fd);
    return true;
}

void CloseTarget(Target& target)
{
    for (int* fd : {&target.folder, &target.device}) {
        if (*fd >= 0)
            CloseKeepingErrno(*fd);
        *fd = -1;
    }
}

// Looks at a replacement's target where `path` leads below `root`, and
// keeps the folder that holds it, the very one the walk looked at. A folder
// on the way that is not there ends the look (ENOENT): one another account
// puts at that name later is never gone through, as the staging file is
// made in the folder kept here, not by its path. A link, or another
// account's file, put at a name that was free after the walk looked at it,
// or another folder at the name of one on the way, sends the look round
// again, to be judged as what it is.
bool LookAtTarget(char const* path, char const* root, Target& target)
{
    // Decided: the folder the staging file goes in is kept, unless the bytes
    // go to a device where it is.
    auto const inFolder = [&](int folder) {
        if (target.device >= 0)
            return AtName::Done;
        target.folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
        return target.folder >= 0 ? AtName::Done : AtName::Failed;
    };
    auto const onWay = [&](FileWay const& way, int folder) {
        CloseTarget(target);
        target = Target();
        target.path = way.path;
        // A free name: nothing there is opened, whatever takes it later.
        return way.found ? AtName::Hold : inFolder(folder);
    };
    auto const onHeld = [&](FileWay const& way, int folder, int held, struct stat const& info) {
        if (JudgeTarget(folder, held, info, way, target))
            return inFolder(folder);
        return errno == EAGAIN ? AtName::Again : AtName::Failed;
    };
    if (DecideAtName(path, root, WayEnd::Follow, onWay, onHeld))
        return true;
    CloseTarget(target);
    return false;
}

} // namespace

bool FileReplacement::Begin(char const* path, char const* stagingSuffix, char const* root)
{
    Abandon();
    m_putInPlace = false;
    if (path == nullptr || stagingSuffix == nullptr) {
        errno = EINVAL;
        return false;
    }
    Target target;
    if (!LookAtTarget(path, root, target))
        return false;
    if (target.device >= 0) {
        m_handle = target.device;
        m_inPlace = true;
        // A pipe takes bytes where it is; the writes must come in order.
        fcntl(m_handle, F_SETFL, fcntl(m_handle, F_GETFL) & ~O_NONBLOCK);
        m_sequential = lseek(m_handle, 0, SEEK_CUR) < 0 && errno == ESPIPE;
        m_spoiled = false;
        m_failure = 0;
        m_stored = 0;
        m_path = target.path;
        return true;
    }
    mode_t const permissions = target.permissions;
    m_path = target.path;
    m_folder = target.folder;
    m_stagingSuffix = stagingSuffix;
    int const handle = MakeStagingFile(m_folder, m_path, stagingSuffix, m_tag, m_stagingPath);
    if (handle < 0) {
        CloseFolder();
        return false;
    }
    if (permissions != 0)
        fchmod(handle, permissions);
    // The lock lives on in a handle of its own, so that the close that may
    // report a deferred write error does not end it before the rename.
    m_lock = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (m_lock < 0) {
        int const saved = errno;
        close(handle);
        unlinkat(m_folder, FileNameOf(m_stagingPath).c_str(), 0);
        CloseFolder();
        errno = saved;
        return false;
    }
    m_handle = handle;
    m_staged = true;
    m_sequential = false;
    m_spoiled = false;
    m_failure = 0;
    m_stored = 0;
    return true;
}

void FileReplacement::Spoil(int error)
{
    if (!m_spoiled)
        m_failure = error;
    m_spoiled = true;
}

bool FileReplacement::WriteAt(uint64_t position, void const* data, size_t length)
{
    if (m_handle < 0 || m_spoiled || (data == nullptr && length > 0) || (m_sequential && position < m_stored)) {
        errno = m_handle < 0 ? EBADF : m_spoiled ? m_failure : data == nullptr && length > 0 ? EINVAL : ESPIPE;
        Spoil(errno);
        return false;
    }
    char const* const written = m_inPlace ? m_path.c_str() : m_stagingPath.c_str();
    auto const bytes = static_cast<uint8_t const*>(data);
    bool stored = true;
    if (m_sequential) {
        // A gap reads as zeros, as it would from a file that seeks.
        static uint8_t const kZeros[4096] = {};
        while (stored && m_stored < position)
            stored = WriteAllBytes(m_handle, written, kZeros, std::min<uint64_t>(sizeof(kZeros), position - m_stored),
                                   kSequentialWrite, m_stored);
        stored = stored && WriteAllBytes(m_handle, written, bytes, length, kSequentialWrite, m_stored);
    } else {
        stored = WriteAllBytes(m_handle, written, bytes, length, position, m_stored);
    }
    if (!stored) {
        Spoil(errno);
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
    bool const synced = !durable || SyncFile(m_handle, m_stagingPath.c_str());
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
    m_sequential = false;
    if (spoiled || handle < 0) {
        if (handle >= 0)
            close(handle);
        errno = handle < 0 ? EBADF : m_failure;
        return false;
    }
    m_putInPlace = close(handle) == 0;
    return m_putInPlace;
}

bool FileReplacement::Commit(bool durable, char const* backupSuffix)
{
    m_putInPlace = false;
    m_backupBehind = false;
    if (m_inPlace)
        return CloseInPlace();
    if (!Seal(durable))
        return false;
    // Named with this replacement's tag, so that a clean-up leaves it while
    // the staging file's lock says the replacement lives, and its own lock
    // after that.
    FolderAt const folder = FolderOfTarget(m_folder, m_path);
    StagedBackup backup;
    if (backupSuffix != nullptr &&
        !backup.Stage(folder, m_path, TaggedPath(m_path + backupSuffix, m_tag, m_stagingSuffix.c_str()))) {
        Abandon();
        return false;
    }
    if (!RenameWithin(m_folder, m_stagingPath, m_path)) {
        int const reason = errno;
        backup.Drop();
        Abandon();
        errno = reason;
        return false;
    }
    m_staged = false;
    m_putInPlace = true;
    Unlock();
    // The new version's rename reaches the disk before the backup's: a power
    // cut between the two leaves the earlier backup, never the previous
    // version in both places.
    bool const synced = !durable || SyncFolder(folder);
    int reason = errno;
    bool const backedUp = backupSuffix == nullptr || backup.Place(m_path + backupSuffix);
    m_backupBehind = synced && !backedUp;
    if (m_backupBehind)
        reason = errno;
    RemoveStagedBeside(folder, FileNameOf(m_path), m_stagingSuffix.c_str(), backupSuffix);
    CloseFolder();
    errno = reason;
    return synced && backedUp;
}

int FileReplacement::PutInPlaceAndKeepWriting()
{
    m_putInPlace = false;
    m_backupBehind = false;
    if (m_handle < 0 || m_spoiled) {
        int const reason = m_handle < 0 ? EBADF : m_failure != 0 ? m_failure : EIO;
        Abandon();
        errno = reason;
        return -1;
    }
    if (!m_inPlace) {
        if (!RenameWithin(m_folder, m_stagingPath, m_path)) {
            Abandon();
            return -1;
        }
        m_staged = false;
        Unlock();
        // The handle shares the staging file's lock, which says nothing once
        // the file is in place: the file is let go for as long as it is
        // written.
        flock(m_handle, LOCK_UN);
        RemoveStagedBeside(FolderOfTarget(m_folder, m_path), FileNameOf(m_path), m_stagingSuffix.c_str());
        CloseFolder();
    }
    int const handle = m_handle;
    m_handle = -1;
    m_inPlace = false;
    m_sequential = false;
    m_putInPlace = true;
    return handle;
}

// A pair commit, with F for `first`, L for `last`, their staging files F.tmp
// and L.tmp and the ready file L.new (each named with its tag; the ready
// file with F's). A kill leaves one of these states, which recovery settles:
//
//   left on disk           | state                      | recovery
//   F.tmp and/or L.tmp     | staging; nothing decided   | remove them: previous pair
//   (L.tmp under either of its two tags: the commit moves it to another
//   staging name first, to see whether the file system keeps a renamed
//   file's time)
//   F.tmp whole and L.new  | both whole, F not in place | remove L.new, then F.tmp: previous pair
//   L.new, no F.tmp        | F in place: decided        | rename L.new over L: new pair
//   neither                | previous pair, or new pair | nothing
//
// Both staging files carry one write time, given under the lock before the
// ready rename and read back later than either version in place (StampPair;
// where the file system keeps no such time, the pair is abandoned before
// any rename): L.new is
// one commit's with the F.tmp that shares it (undone) or with the F in
// place that does (finished), whatever other names any of them has, and a
// file no later than the one it would replace is an earlier version.
// L.new without its F.tmp must mean that F is in place, so an undo removes
// L.new before F.tmp: a kill between the two leaves F.tmp alone, which is
// staging again; the ready file bears F's tag, so that a staging file an
// earlier save left is never taken for this one's, and a clean-up of F's
// staging files leaves F.tmp while a file bearing its tag is there. Both
// staging files' names, then each rename and an undo's removal of L.new,
// reach the disk (with `durable`) before the next step, so that a power cut
// cannot keep a later step without an earlier one. A step that fails undoes
// the pair until F is in place, and after that leaves L.new for recovery to
// finish. The pair's lock is held from before L.new is made until L.new is
// gone, and recovery takes it too: recovery never meets a live commit's
// L.new, and what it settles before a commit cannot mix with that commit.
bool FileReplacement::CommitPair(FileReplacement& first, FileReplacement& last, char const* readySuffix, bool durable)
{
    first.m_putInPlace = false;
    last.m_putInPlace = false;
    if (first.m_inPlace || last.m_inPlace)
        return first.Commit(durable) && last.Commit(durable);
    // Both folders are let go on every way out: a ready file left behind is
    // recovery's, which walks to it afresh.
    struct FoldersClosed
    {
        FileReplacement& one;
        FileReplacement& other;
        ~FoldersClosed()
        {
            one.CloseFolder();
            other.CloseFolder();
        }
    } const closed{first, last};
    PairAt const at{{FolderOfTarget(first.m_folder, first.m_path), FolderOfTarget(last.m_folder, last.m_path)},
                    {FileNameOf(first.m_path), FileNameOf(last.m_path)}};
    bool const oneFolder = at.folders[0].path == at.folders[1].path;
    if (readySuffix == nullptr || !first.Seal(durable) || !last.Seal(durable) ||
        (durable && !SyncFolder(at.folders[0])) || (durable && !oneFolder && !SyncFolder(at.folders[1]))) {
        int const reason = readySuffix == nullptr ? EINVAL : errno;
        first.Abandon();
        last.Abandon();
        errno = reason;
        return false;
    }
    LeftAlone const alone;
    ReplacementPairLock pair;
    bool const settled = pair.AcquireAt(at.folders[1], ReplacementPairLock::Use::Change) &&
                         SettlePair(at, first.m_stagingSuffix.c_str(), readySuffix);
    // Stamped under the lock, against the versions in place that no other
    // commit changes meanwhile: a pair recovery could not tell from them is
    // never put in place, nor one whose file system would date its files
    // anew at the renames to come.
    timespec stamp{0, 0};
    std::string const readyPath = TaggedPath(last.m_path, first.m_tag, readySuffix);
    if (!settled ||
        !KeepsTimeThroughRename(last.m_lock, at.folders[1], last.m_stagingPath, last.m_tag, last.m_path,
                                last.m_stagingSuffix, at) ||
        !StampPair({first.m_lock, last.m_lock}, {first.m_stagingPath, last.m_stagingPath}, at, stamp) ||
        !RenameWithin(last.m_folder, last.m_stagingPath, readyPath)) {
        int const reason = errno;
        first.Abandon();
        last.Abandon();
        errno = reason;
        return false;
    }
    last.m_staged = false;
    // A ready file that lost its stamp could not be told after a kill: the
    // pair is undone instead.
    bool const readyKept = KeepsStamp(last.m_lock, at.folders[1], readyPath, stamp);
    if (!readyKept)
        RefuseUnstamped(PairPaths(at).paths, "their file system does not keep a file's write time through a rename");
    last.Unlock();
    if (!readyKept || (durable && !SyncFolder(at.folders[1])) ||
        !RenameWithin(first.m_folder, first.m_stagingPath, first.m_path)) {
        int const reason = errno;
        if (RemoveWithin(last.m_folder, readyPath) && (!durable || SyncFolder(at.folders[1])))
            first.Abandon();
        else
            first.m_staged = false;
        first.Unlock();
        errno = reason;
        return false;
    }
    first.m_staged = false;
    first.m_putInPlace = true;
    // Only a kill before the ready file's rename needs it now; the pair goes
    // on either way.
    KeepsStamp(first.m_lock, at.folders[0], first.m_path, stamp);
    first.Unlock();
    if ((durable && !SyncFolder(at.folders[0])) || !RenameWithin(last.m_folder, readyPath, last.m_path))
        return false;
    last.m_putInPlace = true;
    return !durable || SyncFolder(at.folders[1]);
}

void FileReplacement::Abandon()
{
    if (m_handle < 0 && !m_staged && m_lock < 0 && m_folder < 0) {
        m_inPlace = false;
        m_sequential = false;
        return;
    }
    int const saved = errno;
    if (m_handle >= 0)
        close(m_handle);
    m_handle = -1;
    m_inPlace = false;
    m_sequential = false;
    if (m_staged)
        RemoveWithin(m_folder, m_stagingPath);
    m_staged = false;
    Unlock();
    CloseFolder();
    errno = saved;
}

void FileReplacement::CloseFolder()
{
    if (m_folder >= 0)
        close(m_folder);
    m_folder = -1;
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
    WalkedFolder folder;
    if (folder.Open(path, nullptr))
        RemoveStagedBeside(folder.At(), folder.Name(), stagingSuffix, backupSuffix);
}

namespace {

void RemoveStagedBeside(FolderAt const& folder, std::string const& name, char const* stagingSuffix,
                        char const* backupSuffix)
{
    LeftAlone const alone;
    FolderEntries const entries = ListFolder(folder);
    std::unordered_set<std::string> const paired = TagsBorneBesideStaging(entries, stagingSuffix, name);
    auto const remove = [&](std::string const& staged) { RemoveWithin(folder.handle, folder.PathOf(staged)); };
    for (auto const& named : StagedNames(entries, name, stagingSuffix)) {
        std::string const& staged = named.first;
        if (named.second.empty() || paired.count(named.second) == 0)
            WhileUnheld(folder, staged, name, Names::One, [&] { remove(staged); });
    }
    if (backupSuffix == nullptr)
        return;
    // A staged backup lives as long as the staging file of its tag, and
    // after that as long as its own lock.
    std::string const backup = name + backupSuffix;
    for (auto const& named : StagedNames(entries, backup, stagingSuffix)) {
        std::string const& staged = named.first;
        if (!named.second.empty())
            WhileUnheld(folder, TaggedPath(name, named.second, stagingSuffix), name, Names::One,
                        [&] { WhileUnheld(folder, staged, backup, Names::Any, [&] { remove(staged); }); });
    }
}

} // namespace

PairRecovery RecoverReplacementPair(char const* firstPath, char const* lastPath, char const* stagingSuffix,
                                    char const* readySuffix, ReplacementPairLock* keep, char const* root)
{
    if (firstPath == nullptr || lastPath == nullptr || stagingSuffix == nullptr || readySuffix == nullptr) {
        errno = EINVAL;
        return PairRecovery::NotLocked;
    }
    ReplacementPairLock own;
    ReplacementPairLock& pair = keep != nullptr ? *keep : own;
    pair.Release();
    // The first name that cannot be followed says why: looking at the other
    // would put its own errno in place of that reason. Both are looked at
    // and settled only in the folders their walks reached.
    WalkedFolder firstFolder;
    WalkedFolder lastFolder;
    if (!firstFolder.Open(firstPath, root) || !lastFolder.Open(lastPath, root))
        // A folder that is not there holds no pair, whatever takes its name
        // after the look: nothing there is looked at, and a load finds no
        // file.
        return errno == ENOENT || errno == ENOTDIR ? PairRecovery::Whole : PairRecovery::NotFollowed;
    PairAt const at{{firstFolder.At(), lastFolder.At()}, {firstFolder.Name(), lastFolder.Name()}};
    // The shared take and the exclusive one after it wait one patience.
    PairPatience const patience;
    LeftAlone const alone;
    if (!pair.AcquireAt(at.folders[1], ReplacementPairLock::Use::Read))
        return PairRecovery::NotLocked;
    // No commit is between its ready rename and its last while the lock is
    // held, so a ready file is one a commit that died or failed left: only
    // it needs the pair to itself. Letting go of the shared lock before
    // taking it exclusively keeps two readers that both found one from
    // waiting for each other.
    auto const ready = StagedNames(ListFolder(at.folders[1]), at.names[1], readySuffix);
    if (std::any_of(ready.begin(), ready.end(), [&](auto const& named) {
            return JudgeReady(at, named.first, named.second, stagingSuffix) != Settle::Nothing;
        })) {
        if (!pair.AcquireAt(at.folders[1], ReplacementPairLock::Use::Change))
            return PairRecovery::NotLocked;
        if (!SettlePair(at, stagingSuffix, readySuffix)) {
            pair.Release();
            return PairRecovery::NotFinished;
        }
        return PairRecovery::Whole;
    }
    RemoveStagedBeside(at.folders[0], at.names[0], stagingSuffix);
    RemoveStagedBeside(at.folders[1], at.names[1], stagingSuffix);
    return PairRecovery::Whole;
}

bool MayBeReplacementFile(char const* path, char const* replaced)
{
    if (path == nullptr || replaced == nullptr) {
        errno = EINVAL;
        return false;
    }
    WalkedFolder folder;
    struct stat info;
    if (!folder.Open(path, nullptr, WayEnd::Keep) || !LookAt(folder.At(), folder.Name(), info))
        return false;
    if (HasReplacementsOwner(folder.At(), folder.Name(), info, FileNameOf(replaced)))
        return true;
    errno = EPERM;
    return false;
}

bool ReplaceFileDurably(char const* path, char const* stagingSuffix, void const* data, size_t length, bool commit)
{
    FileReplacement replacement;
    return replacement.Begin(path, stagingSuffix) && replacement.WriteAt(0, data, length) && replacement.Commit(commit);
}

void InjectNoHardLinks(bool none)
{
    s_noHardLinks.store(none);
}

void InjectWriteTimeKeeping(WriteTimeKeeping keeping, int64_t latest, size_t keptRenames, char const* within)
{
    {
        std::lock_guard<std::mutex> guard(s_madeTimesMutex);
        s_madeTimes.clear();
    }
    s_keepingWithin = within == nullptr ? std::string() : std::string(within);
    while (s_keepingWithin.size() > 1 && s_keepingWithin.back() == '/')
        s_keepingWithin.pop_back();
    s_latestWriteTime.store(latest);
    s_keptRenames.store(static_cast<int64_t>(keptRenames));
    s_writeTimeKeeping.store(static_cast<int>(keeping));
}

void SetReplacementPairPatience(uint32_t milliseconds)
{
    s_pairPatience.store(milliseconds);
}

void InjectPairLockFailure(int error)
{
    s_pairLockFailure.store(error);
}

uint64_t CountRefusedPairLockTries()
{
    return s_refusedPairLockTries.load();
}

void SetReplacementPairClock(PairClock clock, void* context)
{
    std::lock_guard<std::mutex> guard(s_clockMutex);
    s_clock = clock;
    s_clockContext = context;
}

} // namespace GAME
