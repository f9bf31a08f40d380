#include "platform/FileIO.h"
#include "platform/FileSteps.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace GAME {
namespace {

// As many links as the kernel follows before it gives up.
constexpr int kMostLinks = 40;

// The length of `root` that `path` starts with as a folder; 0 when it does
// not.
size_t TrustedLength(std::string_view path, char const* root)
{
    if (root == nullptr)
        return 0;
    std::string_view const trusted(root);
    bool const within = !trusted.empty() && path.substr(0, trusted.size()) == trusted &&
                        (trusted.back() == '/' || path.size() == trusted.size() || path[trusted.size()] == '/');
    return within ? trusted.size() : 0;
}

// Whether `folder` is `root` itself, as a walk below it starts there.
bool IsTrustedRoot(std::string_view folder, char const* root)
{
    if (root == nullptr)
        return false;
    std::string_view trusted(root);
    while (trusted.size() > 1 && trusted.back() == '/')
        trusted.remove_suffix(1);
    return !trusted.empty() && folder == trusted;
}

// One walk of a path (WalkFileWay): where it has come so far, link-free
// below its start, and the names still to go.
class WayWalker
{
public:
    WayWalker(char const* root, WayEnd end, bool say) : m_root(root), m_end(end), m_say(say) {}

    bool Walk(std::string_view path, FileWay& way)
    {
        way = FileWay();
        // A path by itself is walked from the root, written relative or not:
        // the working folder and every folder above it are on its way as
        // much as any other.
        std::string absolute;
        if (path.front() != '/' && TrustedLength(path, m_root) == 0) {
            if (!WorkingFolder(absolute))
                return false;
            absolute += '/';
            absolute += path;
            path = absolute;
        }
        StartAt(path);
        for (;;) {
            std::string_view name;
            bool last = false;
            if (!NextName(name, last))
                return AtFolder(way);
            if (name == "." || name == "..") {
                if (name == "..")
                    Up();
                if (last)
                    return AtFolder(way);
                continue;
            }
            std::string entry = Join(name);
            if (last && m_end != WayEnd::Follow && !LastMayBeAdded())
                return Unseen(std::move(entry), way);
            struct stat info;
            if (lstat(entry.c_str(), &info) != 0)
                return errno == ENOENT && NotThere(entry, last, way);
            // A process's handle under /proc leads where no path does (a
            // file in memory): the kernel's own open follows it.
            bool const systemLink = last && S_ISLNK(info.st_mode) && IsSystemFolder();
            bool const follow = S_ISLNK(info.st_mode) && (!last || m_end != WayEnd::Keep) && !systemLink;
            if ((follow || !last) && IsStrangers(entry, info)) {
                Refuse(entry, last && S_ISLNK(info.st_mode));
                return false;
            }
            if (follow) {
                if (!Follow(entry))
                    return false;
            } else if (last) {
                way.systemLink = systemLink;
                return Found(entry, info, way);
            } else if (!S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return false;
            } else {
                Descend(entry, info);
            }
        }
    }

private:
    // False, errno saying why, where the working folder has no path (gone,
    // or out of this process's reach).
    static bool WorkingFolder(std::string& folder)
    {
        folder.assign(static_cast<size_t>(PATH_MAX), '\0');
        if (getcwd(folder.data(), folder.size()) == nullptr || folder.front() != '/') {
            if (errno == 0)
                errno = ENOENT;
            return false;
        }
        folder.resize(std::char_traits<char>::length(folder.c_str()));
        return true;
    }

    void StartAt(std::string_view path)
    {
        m_marks.clear();
        m_folderKnown = false;
        size_t const trusted = TrustedLength(path, m_root);
        if (trusted > 0) {
            m_resolved = path.substr(0, trusted);
            while (m_resolved.size() > 1 && m_resolved.back() == '/')
                m_resolved.pop_back();
            m_rest = path.substr(trusted);
        } else if (path.front() == '/') {
            m_resolved = "/";
            m_rest = path.substr(1);
        } else {
            m_resolved.clear();
            m_rest = path;
        }
        m_next = 0;
    }

    // The next name to walk, and whether any follows it; false when none is
    // left (the path named a folder).
    bool NextName(std::string_view& name, bool& last)
    {
        m_next = m_rest.find_first_not_of('/', m_next);
        if (m_next == std::string::npos) {
            m_next = m_rest.size();
            return false;
        }
        size_t const end = std::min(m_rest.find('/', m_next), m_rest.size());
        name = std::string_view(m_rest).substr(m_next, end - m_next);
        m_next = end;
        last = m_rest.find_first_not_of('/', m_next) == std::string::npos;
        return true;
    }

    // The names after the one last taken.
    std::string Remaining() const
    {
        size_t const from = m_rest.find_first_not_of('/', m_next);
        return from == std::string::npos ? std::string() : m_rest.substr(from);
    }

    std::string Join(std::string_view name) const
    {
        std::string entry;
        entry.reserve(m_resolved.size() + 1 + name.size());
        entry += m_resolved;
        if (!entry.empty() && entry.back() != '/')
            entry += '/';
        entry += name;
        return entry;
    }

    char const* FolderPath() const { return m_resolved.empty() ? "." : m_resolved.c_str(); }

    void Descend(std::string const& entry, struct stat const& info)
    {
        m_marks.push_back(m_resolved.size());
        m_resolved = entry;
        m_folder = info;
        m_folderKnown = true;
    }

    // A folder the walk descended into is a folder, not a link, so ".."
    // takes it back as the kernel would; above the walk's start it is kept.
    void Up()
    {
        if (!m_marks.empty()) {
            m_resolved.resize(m_marks.back());
            m_marks.pop_back();
        } else if (m_resolved != "/") {
            m_resolved = Join("..");
        }
        m_folderKnown = false;
    }

    bool FolderShared(uid_t& owner)
    {
        if (!m_folderKnown) {
            if (stat(FolderPath(), &m_folder) != 0)
                return false;
            m_folderKnown = true;
        }
        return IsStickySharedFolder(m_folder, FolderPath(), owner);
    }

    bool IsSystemFolder() const
    {
        struct statfs system;
        return statfs(FolderPath(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
    }

    bool IsStrangers(std::string const& entry, struct stat const& info)
    {
        uid_t owner = 0;
        bool const shared = FolderShared(owner);
        return IsStrangersOwner(info.st_uid, entry.c_str(), shared, owner);
    }

    void Refuse(std::string const& entry, bool linkAtTheEnd)
    {
        if (m_say && linkAtTheEnd)
            SayFileNotice("'" + entry +
                          "' is not followed: it is a link another account made in a folder every account may write");
        else if (m_say)
            SayFileNotice("'" + entry +
                          "' is not used: another account put it there, in a folder every account may write");
        errno = EACCES;
    }

    // Goes on where the link at `entry`, in the folder walked so far, leads.
    bool Follow(std::string const& entry)
    {
        if (++m_links > kMostLinks) {
            errno = ELOOP;
            return false;
        }
        std::string target(static_cast<size_t>(PATH_MAX), '\0');
        ssize_t const length = readlink(entry.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            if (length >= 0)
                errno = length == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        target.resize(static_cast<size_t>(length));
        std::string const remaining = Remaining();
        std::string const rest = remaining.empty() ? target : target + "/" + remaining;
        if (target.front() == '/') {
            StartAt(rest);
        } else {
            m_rest = rest;
            m_next = 0;
        }
        return true;
    }

    bool NotThere(std::string const& entry, bool last, FileWay& way)
    {
        std::string const remaining = Remaining();
        way.path = last ? entry : entry + "/" + remaining;
        way.complete = last;
        way.missingEnd = last ? 0 : entry.size();
        if (last)
            LastNamesFolder(way);
        return true;
    }

    // Whether another account may add a name beside the last one: in a
    // folder every account may write that keeps each entry to its owner.
    bool LastMayBeAdded()
    {
        uid_t owner = 0;
        return FolderShared(owner);
    }

    // What the way says of the last name's folder, looked at once.
    void LastNamesFolder(FileWay& way)
    {
        way.shared = FolderShared(way.folderOwner);
        if (m_folderKnown)
            way.folder = m_folder;
    }

    bool Unseen(std::string&& entry, FileWay& way)
    {
        way.path = std::move(entry);
        way.complete = true;
        LastNamesFolder(way);
        return true;
    }

    bool Found(std::string const& entry, struct stat const& info, FileWay& way)
    {
        way.path = entry;
        way.complete = true;
        way.found = true;
        way.info = info;
        LastNamesFolder(way);
        return true;
    }

    // The path names a folder: the last name is the folder walked to.
    bool AtFolder(FileWay& way)
    {
        way.path = FolderPath();
        way.complete = true;
        way.atFolder = true;
        way.found = lstat(way.path.c_str(), &way.info) == 0;
        return way.found || errno == ENOENT;
    }

    char const* m_root;
    WayEnd m_end;
    bool m_say;
    std::string m_resolved;
    // Where `m_resolved` ended before each folder the walk descended into.
    std::vector<size_t> m_marks;
    std::string m_rest;
    size_t m_next = 0;
    // The status of the folder walked to, once looked at.
    bool m_folderKnown = false;
    struct stat m_folder = {};
    int m_links = 0;
};

// The process's own name for an open handle, which leads to the very file
// the handle stands for.
std::string HandlePath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// Set by a test that has the calls act as where /proc is not there.
std::atomic<bool> s_handlesHidden{false};

bool ShowsHandles()
{
    static bool const shows = access("/proc/self/fd", X_OK) == 0;
    return shows && !s_handlesHidden.load();
}

bool SameFile(struct stat const& one, struct stat const& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The test's hook after each walk (SetFileWalkHook): read at every walk, so
// the pointer alone is looked at first.
std::atomic<FileWalkHook> s_walkHook{nullptr};
std::atomic<void*> s_walkHookContext{nullptr};

void AfterWalk(FileWay const& way)
{
    FileWalkHook const hook = s_walkHook.load();
    if (hook == nullptr)
        return;
    int const saved = errno;
    hook(way.path.c_str(), s_walkHookContext.load());
    errno = saved;
}

} // namespace

bool WalkFileWay(char const* path, char const* root, WayEnd end, bool say, FileWay& way)
{
    if (path == nullptr || *path == '\0') {
        way = FileWay();
        errno = path == nullptr ? EINVAL : ENOENT;
        return false;
    }
    if (!WayWalker(root, end, say).Walk(path, way))
        return false;
    AfterWalk(way);
    return true;
}

void SetFileWalkHook(FileWalkHook hook, void* context)
{
    s_walkHookContext.store(context);
    s_walkHook.store(hook);
}

bool IsStrangersAt(FileWay const& way, struct stat const& info)
{
    return IsStrangersOwner(info.st_uid, way.path.c_str(), way.shared, way.folderOwner);
}

int OpenHeld(int folder, std::string const& name, struct stat& info)
{
    int const held = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return -1;
    if (fstat(held, &info) != 0) {
        CloseKeepingErrno(held);
        return -1;
    }
    return held;
}

int ReopenHeld(int held, struct stat const& heldInfo, int folder, std::string const& name, int access)
{
    if (ShowsHandles())
        return open(HandlePath(held).c_str(), access | O_CLOEXEC);
    int const fd = openat(folder, name.c_str(), access | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || (fstat(fd, &info) == 0 && SameFile(info, heldInfo)))
        return fd;
    close(fd);
    // Another file took the name since it was looked at.
    errno = EAGAIN;
    return -1;
}

bool LinkHeld(int held, int folder, char const* to)
{
    if (!ShowsHandles()) {
        errno = ENOSYS;
        return false;
    }
    return linkat(AT_FDCWD, HandlePath(held).c_str(), folder, to, AT_SYMLINK_FOLLOW) == 0;
}

int OpenWalkedFolder(FileWay const& way, char const* root)
{
    return OpenWalkedFolder(FolderOf(way.path.c_str()), way.folder, root);
}

int OpenWalkedFolder(std::string const& folder, struct stat const& info, char const* root)
{
    // The root a caller trusts may itself be a link, as given.
    bool const trusted = IsTrustedRoot(folder, root);
    int const fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (trusted ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        CloseKeepingErrno(fd);
        return -1;
    }
    if (SameFile(opened, info))
        return fd;
    close(fd);
    errno = EAGAIN;
    return -1;
}

std::string FolderAt::PathOf(std::string const& name) const
{
    return path == "/" ? path + name : path + "/" + name;
}

bool DescribeFolder(int handle, std::string const& path, FolderAt& folder)
{
    struct stat info;
    if (fstat(handle, &info) != 0)
        return false;
    folder.handle = handle;
    folder.path = path;
    folder.shared = IsStickySharedFolder(info, path.c_str(), folder.owner);
    return true;
}

int OpenFolderToRead(int folder)
{
    return openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

namespace {

std::atomic<size_t> s_keptFolderHandles{0};

// The folders the loads of a thread reached last, kept open: a load that
// reaches one again (the same device and inode, which the handle kept holds
// so that no other folder is given them meanwhile) opens its file through
// that handle, with no open, look and close of the folder of its own, which
// small files loaded one after another would otherwise pay each time.
// Whole life: at most kMost a thread; when all are kept and a load reaches
// another folder, the one reached longest ago is closed; all are closed
// when the thread ends. Nothing is read, written, locked or listed through
// them but by the loads that reach them again; while one is kept, its file
// system stays busy, until the thread lets them go (ReleaseKeptFolders, as
// the engine's threads do when they go idle), loads from kMost other
// folders, or ends.
class KeptFolders
{
public:
    static constexpr size_t kMost = 4;

    KeptFolders() = default;
    KeptFolders(KeptFolders const&) = delete;
    KeptFolders& operator=(KeptFolders const&) = delete;
    ~KeptFolders() { Release(); }

    void Release()
    {
        for (Kept& kept : m_kept)
            Drop(kept);
    }

    // The handle kept of the folder looked at as `info`, the thread's to
    // use and not to close; -1 when none is.
    int Find(struct stat const& info)
    {
        for (Kept& kept : m_kept) {
            if (kept.fd >= 0 && kept.dev == info.st_dev && kept.ino == info.st_ino) {
                kept.reached = ++m_reached;
                return kept.fd;
            }
        }
        return -1;
    }

    // Keeps `fd`, the handle of the folder looked at as `info`, in place of
    // the one reached longest ago when all are kept: the thread's from now.
    void Keep(int fd, struct stat const& info)
    {
        Kept* oldest = &m_kept[0];
        for (Kept& kept : m_kept) {
            if (kept.fd < 0 || kept.reached < oldest->reached)
                oldest = &kept;
            if (kept.fd < 0)
                break;
        }
        Drop(*oldest);
        *oldest = {fd, info.st_dev, info.st_ino, ++m_reached};
        s_keptFolderHandles.fetch_add(1);
    }

private:
    struct Kept
    {
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t reached = 0;
    };

    static void Drop(Kept& kept)
    {
        if (kept.fd < 0)
            return;
        CloseKeepingErrno(kept.fd);
        kept.fd = -1;
        s_keptFolderHandles.fetch_sub(1);
    }

    Kept m_kept[kMost];
    uint64_t m_reached = 0;
};

thread_local KeptFolders t_keptFolders;

// The last name of a way's path: what the folder's handle calls it.
std::string LastNameOf(std::string const& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// One look at the folder that holds `path`'s last name: the walk below
// `root` (the last name as `end` says), then that very folder opened
// (OpenWalkedFolder), or with `kept` (a load) the handle the thread keeps
// of that very folder where it keeps one (KeptFolders), else one opened and
// kept from now. The handle, `owned` saying whether the caller closes it,
// or -1 with errno: EAGAIN where another folder took its name since the
// look (walk again), ENOENT where a folder on the way is not there (it
// holds nothing), EISDIR where the path names a folder.
int WalkToFolder(char const* path, char const* root, WayEnd end, bool kept, FileWay& way, bool& owned)
{
    owned = true;
    if (!WalkFileWay(path, root, end, true, way))
        return -1;
    if (!way.complete || way.atFolder) {
        errno = way.atFolder ? EISDIR : ENOENT;
        return -1;
    }
    if (!kept || way.folder.st_ino == 0)
        return OpenWalkedFolder(way, root);
    int handle = t_keptFolders.Find(way.folder);
    if (handle < 0 && (handle = OpenWalkedFolder(way, root)) >= 0)
        t_keptFolders.Keep(handle, way.folder);
    owned = false;
    return handle;
}

} // namespace

bool WalkedFolder::Open(char const* path, char const* root, WayEnd end)
{
    Close();
    WayEnd const later = end == WayEnd::Keep ? WayEnd::Keep : WayEnd::Follow;
    for (int tries = 0; tries <= kMostLinks; ++tries) {
        FileWay way;
        bool owned = true;
        int const handle = WalkToFolder(path, root, end, false, way, owned);
        end = later;
        if (handle < 0 && errno == EAGAIN)
            continue;
        if (handle < 0)
            return false;
        if (!DescribeFolder(handle, FolderOf(way.path.c_str()), m_at)) {
            CloseKeepingErrno(handle);
            return false;
        }
        m_path = way.path;
        m_name = LastNameOf(m_path);
        return true;
    }
    errno = EAGAIN;
    return false;
}

void WalkedFolder::Close()
{
    if (m_at.handle >= 0)
        CloseKeepingErrno(m_at.handle);
    m_at = FolderAt();
    m_name.clear();
    m_path.clear();
}

bool CheckFoldersOnTheWay(char const* path, char const* root)
{
    FileWay way;
    return WalkFileWay(path, root, WayEnd::Follow, true, way);
}

std::string ResolveFileLinks(char const* path, char const* root)
{
    FileWay way;
    if (!WalkFileWay(path, root, WayEnd::Follow, true, way))
        return std::string();
    // A folder on the way that is not there holds nothing: whatever takes
    // its name after this look was never looked at.
    if (!way.complete) {
        errno = ENOENT;
        return std::string();
    }
    return way.path;
}

bool DecideAtName(char const* path, char const* root, WayEnd end, WayDecision const& onWay, HeldDecision const& onHeld,
                  bool keepFolder)
{
    WayEnd const later = end == WayEnd::Keep ? WayEnd::Keep : WayEnd::Follow;
    for (int tries = 0; tries <= kMostLinks; ++tries) {
        FileWay way;
        bool owned = true;
        int const folder = WalkToFolder(path, root, end, keepFolder, way, owned);
        end = later;
        if (folder < 0) {
            if (errno == EAGAIN)
                continue;
            return false;
        }
        AtName next = onWay(way, folder);
        if (next == AtName::Hold) {
            struct stat info;
            std::string const name = LastNameOf(way.path);
            int const held = OpenHeld(folder, name, info);
            if (held < 0) {
                // Gone since the walk: whatever takes the name is looked at
                // afresh.
                next = errno == ENOENT ? AtName::Again : AtName::Failed;
            } else {
                next = S_ISLNK(info.st_mode) && later != WayEnd::Keep ? AtName::Again : onHeld(way, folder, held, info);
                CloseKeepingErrno(held);
            }
        }
        if (owned)
            CloseKeepingErrno(folder);
        if (next == AtName::Done)
            return true;
        if (next == AtName::Failed)
            return false;
    }
    errno = ELOOP;
    return false;
}

int OpenForLoad(char const* path, char const* root, int flags, struct stat& info)
{
    bool const follow = (flags & O_NOFOLLOW) == 0;
    int const access = O_RDONLY | O_NONBLOCK | (flags & ~O_NOFOLLOW);
    int fd = -1;
    // Each decision leaves `fd` open only with Done.
    auto const opened = [&]() {
        if (fd < 0)
            return errno == EAGAIN ? AtName::Again : AtName::Failed;
        if (fstat(fd, &info) != 0) {
            CloseKeepingErrno(fd);
            fd = -1;
            return AtName::Failed;
        }
        return AtName::Done;
    };
    // Where no other account may add a name, the open itself says what is at
    // the last one, as it costs nothing more: a link there is walked again.
    // It opens the name in the folder the walk reached, never by its path.
    auto const onWay = [&](FileWay const& way, int folder) {
        if (way.shared) {
            if (way.found)
                return AtName::Hold;
            errno = ENOENT;
            return AtName::Failed;
        }
        std::string const name = LastNameOf(way.path);
        fd = openat(folder, name.c_str(), access | (way.systemLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP && follow)
            return AtName::Again;
        if (fd < 0 && errno == EAGAIN)
            return AtName::Failed;
        return opened();
    };
    // Where another account may put anything at a free name, nothing is
    // opened before what is there is known: a device may act on an open.
    auto const onHeld = [&](FileWay const& way, int folder, int held, struct stat const& heldInfo) {
        if (S_ISLNK(heldInfo.st_mode)) {
            errno = ELOOP;
            return AtName::Failed;
        }
        if (IsStrangersAt(way, heldInfo)) {
            RefuseStrangers(way.path);
            return AtName::Failed;
        }
        std::string const name = LastNameOf(way.path);
        fd = ReopenHeld(held, heldInfo, folder, name, access);
        return opened();
    };
    if (!DecideAtName(path, root, follow ? WayEnd::OpenToSee : WayEnd::Keep, onWay, onHeld, true)) {
        if (fd >= 0)
            CloseKeepingErrno(fd);
        return -1;
    }
    return fd;
}

int OpenPlainFileForLoad(char const* path, char const* root, int flags, struct stat& info)
{
    int const fd = OpenForLoad(path, root, flags, info);
    if (fd < 0 || S_ISREG(info.st_mode))
        return fd;
    close(fd);
    errno = EISDIR;
    return -1;
}

bool MakeFoldersOnTheWay(char const* path, char const* root)
{
    // Each folder made is walked again: one another account made at that
    // name first is judged as anything else on the way.
    for (int tries = 0; tries <= PATH_MAX / 2; ++tries) {
        FileWay way;
        if (!WalkFileWay(path, root, WayEnd::Follow, true, way))
            return false;
        if (way.complete)
            return true;
        std::string const folder = way.path.substr(0, way.missingEnd);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    errno = ELOOP;
    return false;
}

void MakeFileWritable(char const* path)
{
    // Quietly: the save that follows says why it is refused, once.
    FileWay way;
    if (!WalkFileWay(path, nullptr, WayEnd::Follow, false, way) || !way.complete || !way.found || way.atFolder)
        return;
    int const folder = OpenWalkedFolder(way, nullptr);
    if (folder < 0)
        return;
    std::string const name = LastNameOf(way.path);
    struct stat info;
    int const held = OpenHeld(folder, name, info);
    if (held < 0) {
        close(folder);
        return;
    }
    mode_t const wanted = (info.st_mode & 07777) | S_IRUSR | S_IWUSR;
    // Only this account's own file, never one a link or a rename put there
    // since: the permissions change on the very file looked at.
    if (S_ISREG(info.st_mode) && info.st_uid == ThisFileAccount(way.path.c_str()) && (info.st_mode & 07777) != wanted) {
        if (ShowsHandles()) {
            chmod(HandlePath(held).c_str(), wanted);
        } else {
            // Opened again by its name, only while it is still that file,
            // as far as its permissions let its owner open it.
            int const fd = ReopenHeld(held, info, folder, name,
                                      O_NONBLOCK | ((info.st_mode & S_IRUSR) != 0 ? O_RDONLY : O_WRONLY));
            if (fd >= 0) {
                fchmod(fd, wanted);
                close(fd);
            }
        }
    }
    close(held);
    close(folder);
}

void ReleaseKeptFolders()
{
    t_keptFolders.Release();
}

size_t CountKeptFolderHandles()
{
    return s_keptFolderHandles.load();
}

void HideProcessHandles(bool hidden)
{
    s_handlesHidden.store(hidden);
}

} // namespace GAME
