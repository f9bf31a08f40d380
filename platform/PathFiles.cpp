#include "platform/FileIO.h"
#include "platform/FileSteps.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

// Hands `fd` to a stream for `mode`; the handle is closed when no stream
// can be made of it.
std::FILE* StreamOf(int fd, char const* mode)
{
    if (fd < 0)
        return nullptr;
    std::FILE* const file = fdopen(fd, mode);
    if (file == nullptr)
        CloseKeepingErrno(fd);
    return file;
}

// MakeNewFile in the folder `within`, whose path is `folder`: the path of
// the file made, or empty with errno.
std::string MakeNewFileWithin(int within, std::string const& folder, char const* prefix, void const* data,
                              size_t length)
{
    std::string const folderPath = folder == "/" ? folder : folder + "/";
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string const name = prefix + NewFileTag();
        std::string const path = folderPath + name;
        if (FileStepFails(FileStep::Make, path.c_str()))
            return std::string();
        int const fd = openat(within, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return std::string();
        uint64_t stored = 0;
        bool const written = WriteAllBytes(fd, path.c_str(), static_cast<uint8_t const*>(data), length, 0, stored);
        bool const closed = written ? close(fd) == 0 : (CloseKeepingErrno(fd), false);
        if (closed)
            return path;
        int const saved = errno;
        unlinkat(within, name.c_str(), 0);
        errno = saved;
        return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// Walks the whole way to `path`, a link at its last name kept as it is;
// false, errno saying why (ENOENT for a folder on the way not there).
bool WalkToLastName(char const* path, FileWay& way)
{
    if (!WalkFileWay(path, nullptr, WayEnd::Keep, true, way))
        return false;
    if (!way.complete) {
        errno = ENOENT;
        return false;
    }
    return true;
}

// Whether `path` names a folder by its form: a "/" after its last name, or
// a last name "." or "..".
bool NamesFolderByForm(std::string_view path)
{
    if (path.back() == '/')
        return true;
    std::string_view const last = path.substr(path.find_last_of('/') + 1);
    return last == "." || last == "..";
}

// A path that names a folder by its form removes nothing, whatever is at its
// last name: false, errno EISDIR where it leads to a folder (through the
// player's own link there too, as the kernel follows it), ENOTDIR where to
// anything else, ENOENT where to nothing.
bool RefuseFolderForm(char const* path)
{
    FileWay way;
    if (!WalkFileWay(path, nullptr, WayEnd::Follow, true, way))
        return false;
    if (!way.complete || !way.found)
        errno = ENOENT;
    else
        errno = S_ISDIR(way.info.st_mode) ? EISDIR : ENOTDIR;
    return false;
}

} // namespace

std::FILE* OpenFileToRead(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat info;
    int const fd = OpenPlainFileForLoad(path, nullptr, 0, info);
    return fd < 0 ? nullptr : StreamOf(fd, "rb");
}

std::FILE* OpenFileToWrite(char const* path)
{
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // A leftover of this account's own that was left read-only is written
    // again, as it always was.
    MakeFileWritable(path);
    FileReplacement replacement;
    if (!replacement.Begin(path, kWrittenFileStagingSuffix))
        return nullptr;
    return StreamOf(replacement.PutInPlaceAndKeepWriting(), "wb");
}

bool MakeFolder(char const* path, bool parents)
{
    if (path == nullptr || *path == '\0') {
        errno = path == nullptr ? EINVAL : ENOENT;
        return false;
    }
    std::string const named(path);
    // The folder itself as a folder on the way, the way made as this account.
    std::string const within = named + "/.";
    if (parents)
        return MakeFoldersOnTheWay(within.c_str(), nullptr);
    FileWay way;
    if (!WalkToLastName(path, way))
        return false;
    // Where the walk left the name unlooked at, mkdir says whether it is
    // there (EEXIST).
    if (!way.found)
        return mkdir(way.path.c_str(), 0777) == 0;
    errno = EEXIST;
    return false;
}

std::string MakeNewFile(char const* folder, char const* prefix, void const* data, size_t length)
{
    if (folder == nullptr || prefix == nullptr || (data == nullptr && length > 0)) {
        errno = EINVAL;
        return std::string();
    }
    // The folder itself is judged as a folder on the way: another account's
    // in a folder every account may write is not made into.
    std::string const inside = std::string(folder) + "/.";
    FileWay way;
    if (!WalkFileWay(inside.c_str(), nullptr, WayEnd::Follow, true, way))
        return std::string();
    if (!way.found || !S_ISDIR(way.info.st_mode)) {
        errno = way.found ? ENOTDIR : ENOENT;
        return std::string();
    }
    // Made in the very folder the walk looked at, whatever takes a name on
    // the way to it later.
    int const within = OpenWalkedFolder(way.path, way.info, nullptr);
    if (within < 0)
        return std::string();
    std::string const made = MakeNewFileWithin(within, way.path, prefix, data, length);
    CloseKeepingErrno(within);
    return made;
}

bool RemoveFileOnTheWay(char const* path)
{
    if (path == nullptr || *path == '\0') {
        errno = path == nullptr ? EINVAL : ENOENT;
        return false;
    }
    if (NamesFolderByForm(path))
        return RefuseFolderForm(path);
    // The name is looked at and removed in the very folder the walk looked
    // at, whatever takes a name on the way to it later; another folder put
    // at the name of one on the way since is walked again.
    WalkedFolder folder;
    if (!folder.Open(path, nullptr, WayEnd::Keep))
        return false;
    FolderAt const& at = folder.At();
    struct stat info;
    if (fstatat(at.handle, folder.Name().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (IsStrangersOwner(info.st_uid, folder.Path().c_str(), at.shared, at.owner)) {
        RefuseStrangers(folder.Path());
        return false;
    }
    return !FileStepFails(FileStep::Remove, folder.Path().c_str()) &&
           unlinkat(at.handle, folder.Name().c_str(), 0) == 0;
}

} // namespace GAME
