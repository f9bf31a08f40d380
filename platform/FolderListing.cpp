#include "platform/FolderListing.h"

#include "platform/FileSteps.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

std::string_view WithoutEndSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// Whether the walk reached `root` itself, which is trusted as it is given,
// a link included.
bool IsTheRoot(std::string const& reached, char const* root)
{
    return root != nullptr && WithoutEndSlashes(reached) == WithoutEndSlashes(root);
}

FolderEntryKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FolderEntryKind::File;
    if (S_ISDIR(mode))
        return FolderEntryKind::Folder;
    if (S_ISLNK(mode))
        return FolderEntryKind::Link;
    return FolderEntryKind::Other;
}

// Where the walk ends at a folder: the folder, opened for reading without
// following a link, and checked to be the one the walk looked at.
int OpenReachedFolder(FileWay const& way, char const* root, struct stat& info)
{
    // The root is trusted as given: a link there leads where it says.
    bool const trustedLink = S_ISLNK(way.info.st_mode) && IsTheRoot(way.path, root);
    if (!S_ISDIR(way.info.st_mode) && !trustedLink) {
        errno = ENOTDIR;
        return -1;
    }
    int const fd =
        open(way.path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (trustedLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return -1;
    if (fstat(fd, &info) != 0 || (!trustedLink && (info.st_dev != way.info.st_dev || info.st_ino != way.info.st_ino))) {
        // Only this account or the folder's owners can have put another
        // folder there since the walk: it is not what was looked at.
        CloseKeepingErrno(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

// Reads the entries of the open folder `fd` (whose path is `folder`, whose
// status is `info`); takes the handle. False, errno saying why, when the
// reading fails part way.
bool ReadEntries(int fd, std::string const& folder, struct stat const& info, char const* root,
                 std::vector<FolderEntry>& entries)
{
    DIR* const dir = fdopendir(fd);
    if (dir == nullptr) {
        CloseKeepingErrno(fd);
        return false;
    }
    // The rule of a folder every account may write, as the walk takes it:
    // each entry judged as the last name of a way into this folder.
    FileWay at;
    at.shared = IsStickySharedFolder(info, folder.c_str(), at.folderOwner);
    std::string const prefix = folder.back() == '/' ? folder : folder + "/";
    bool whole = true;
    for (;;) {
        errno = 0;
        dirent const* const item = readdir(dir);
        if (item == nullptr) {
            whole = errno == 0;
            break;
        }
        std::string_view const name(item->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat entryInfo;
        // One removed since the folder was read is not there.
        if (fstatat(dirfd(dir), item->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FolderEntry entry;
        entry.name = name;
        entry.kind = KindOf(entryInfo.st_mode);
        entry.owner = entryInfo.st_uid;
        if (entry.kind == FolderEntryKind::File)
            entry.size = static_cast<uint64_t>(entryInfo.st_size);
        at.path = prefix + entry.name;
        entry.strangers = IsStrangersAt(at, entryInfo);
        if (entry.kind == FolderEntryKind::Link && !entry.strangers) {
            // Where the walk would take it, quietly: what it refuses leads
            // to no folder of the player's.
            FileWay led;
            entry.leadsToFolder = WalkFileWay(at.path.c_str(), root, WayEnd::Follow, false, led) && led.found &&
                                  S_ISDIR(led.info.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    int const reason = errno;
    closedir(dir);
    errno = reason;
    return whole;
}

bool EndsWithInAnyCase(std::string_view name, std::string_view ending)
{
    auto const lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return name.size() >= ending.size() &&
           std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [&](char one, char other) { return lower(one) == lower(other); });
}

} // namespace

FolderLook ListFolderOnTheWay(char const* folder, char const* root, bool say, FolderStamp& stamp,
                              std::vector<FolderEntry>& entries, FolderStamp const* unless)
{
    entries.clear();
    FileWay way;
    if (!WalkFileWay(folder, root, WayEnd::Follow, say, way))
        return errno == EACCES ? FolderLook::Refused : FolderLook::Missing;
    if (!way.complete || !way.found)
        return FolderLook::Missing;
    // The walk judges what it passes through; the folder it ends at is
    // judged here, as what a load would go into.
    if (!IsTheRoot(way.path, root) && IsStrangersAt(way, way.info)) {
        if (say)
            RefuseStrangers(way.path);
        errno = EACCES;
        return FolderLook::Refused;
    }
    struct stat info;
    int const fd = OpenReachedFolder(way, root, info);
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? FolderLook::Unreadable : FolderLook::Missing;
    stamp.seconds = info.st_mtim.tv_sec;
    stamp.nanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    if (unless != nullptr && *unless == stamp) {
        close(fd);
        return FolderLook::Unchanged;
    }
    return ReadEntries(fd, way.path, info, root, entries) ? FolderLook::Listed : FolderLook::Unreadable;
}

std::vector<std::string> ListFilesOnTheWay(char const* folder, char const* ending)
{
    std::vector<std::string> names;
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
    if (folder == nullptr || ending == nullptr ||
        ListFolderOnTheWay(folder, nullptr, true, stamp, entries) != FolderLook::Listed)
        return names;
    for (FolderEntry& entry : entries) {
        bool const file =
            entry.kind == FolderEntryKind::File || (entry.kind == FolderEntryKind::Link && !entry.leadsToFolder);
        if (file && !entry.strangers && EndsWithInAnyCase(entry.name, ending))
            names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

NameLook LookAtName(char const* path, char const* root)
{
    FileWay way;
    if (!WalkFileWay(path, root, WayEnd::Keep, false, way))
        return errno == EACCES ? NameLook::Refused : NameLook::Missing;
    if (!way.complete)
        return NameLook::Missing;
    if (way.found)
        return NameLook::There;
    struct stat info;
    // Where no other account may add a name, the walk leaves the last one to
    // whoever opens it.
    return lstat(way.path.c_str(), &info) == 0 ? NameLook::There : NameLook::Missing;
}

} // namespace GAME
