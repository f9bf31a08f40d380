#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

namespace GAME {

// What the plain file calls (FileIO.cpp) and atomic replacement
// (FileReplacement.cpp) share: the steps the fault seam counts, and the
// checked writes and syncs both make. For platform/ sources only.

// The kinds of step that change files, as the fault seam counts them.
enum class FileStep
{
    Make,
    Write,
    Sync,
    Rename,
    Remove,
    Link,
    Lock,
};

// True when the injected fault hits this step on `path` (and `other`, the
// second path of a rename or link); errno is then EIO. Counts down the steps
// allowed to succeed first, records the step for a test that asked, and
// calls the step hook first.
bool FileStepFails(FileStep step, char const* path, char const* other = nullptr);

// For WriteAllBytes: the bytes go where the file's own position is, as they
// do for a pipe.
inline constexpr uint64_t kSequentialWrite = UINT64_MAX;

// Writes all the bytes at `position` of the file `path` names; `stored`
// counts the bytes this file has taken so far, for the injected short write.
bool WriteAllBytes(int fd, char const* path, uint8_t const* bytes, size_t length, uint64_t position, uint64_t& stored);

// fsync, a step of the fault seam.
bool SyncFile(int fd, char const* path);

// Closes without disturbing the errno of the failure being reported.
void CloseKeepingErrno(int fd);

// The folder that holds `path`: "." for a bare name, "/" at the root.
std::string FolderOf(char const* path);

// Whether every account may write `folder` and it keeps each entry to its
// owner (the sticky bit, as the system's temporary folder): a folder where
// another account may put a file or a link at any name that is free. `owner`
// is then the folder's owner, or the one a test set (SetFileAccounts).
bool IsStickySharedFolder(std::string const& folder, uid_t& owner);

// The account the rules of a folder every account may write compare the
// owner of what is at `entry` with: this process's effective one, or the one
// a test set for it (SetFileAccounts).
uid_t ThisFileAccount(char const* entry);

// Whether the file, link or folder of `owner` at `entry` is another
// account's in a folder every account may write: neither this account's nor
// that folder's owner's, so that nothing of the player's may go into it or
// come from it. `folderOwner`, when given, is then the folder's owner.
bool IsStrangersEntry(uid_t owner, char const* entry, uid_t* folderOwner = nullptr);

// Says that `path` is not used because another account made it in a folder
// every account may write; errno is then EACCES.
void RefuseStrangers(std::string const& path);

// Opens `path` for a load (`flags` added to reading, without waiting, as a
// pipe with no writer would make an open wait): only where the folders on
// the way below `root` allow it (CheckFoldersOnTheWay), the links at its
// name lead (ResolveFileLinks; with O_NOFOLLOW none is looked at), and only
// a file that is not another account's in a folder every account may write
// (EACCES, said in one line). The handle, with its status in `info`, or -1
// with errno; the kind of file is the caller's to check.
int OpenForLoad(char const* path, char const* root, int flags, struct stat& info);

// Says `line` through the file notice sink (SetFileNoticeSink); errno stays
// as it was.
void SayFileNotice(std::string const& line);

} // namespace GAME
