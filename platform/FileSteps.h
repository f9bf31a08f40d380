#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // A write time given to a file: a pair's stamp.
    Stamp,
    // A read of a file opened for a load: only FailedRead counts it.
    Read,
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

// Reads `size` bytes from the file's position into `into`; false, errno
// saying why (EIO for a file that ends sooner), when they do not all come.
bool ReadExactly(int fd, uint8_t* into, size_t size);

// fsync, a step of the fault seam.
bool SyncFile(int fd, char const* path);

// Closes without disturbing the errno of the failure being reported.
void CloseKeepingErrno(int fd);

// The folder that holds `path`: "." for a bare name, "/" at the root.
std::string FolderOf(char const* path);

// The account the rules of a folder every account may write compare the
// owner of what is at `entry` with: this process's effective one, or the one
// a test set for it (SetFileAccounts).
uid_t ThisFileAccount(char const* entry);

// The one rule of a folder every account may write that keeps each entry to
// its owner (`shared`): what `owner` has there at `entry` is another
// account's unless it is this account's (ThisFileAccount) or `trusted`'s,
// the one other account the caller trusts there (the folder's owner, or the
// owner of the file a replacement's own files would replace). Anywhere else
// nothing is.
bool IsStrangersOwner(uid_t owner, char const* entry, bool shared, uid_t trusted);

// Says that `path` is not used because another account made it in a folder
// every account may write; errno is then EACCES.
void RefuseStrangers(std::string const& path);

// Whether `folder`, whose status is `info` and whose path is `path`, is one
// every account may write that keeps each entry to its owner (the sticky
// bit, as the system's temporary folder): a folder where another account may
// put a file or a link at any name that is free. `owner` is then the
// folder's owner, or the one a test set (SetFileAccounts).
bool IsStickySharedFolder(struct stat const& info, char const* path, uid_t& owner);

// Where a path leads, as WalkFileWay found it.
struct FileWay
{
    // The path with every link below where the walk started followed: no
    // name in it from there on is a link, and every folder and link it went
    // through was looked at. Past a folder that is not there, the rest of the
    // names as written.
    std::string path;
    // Every folder on the way is there (the last name may not be).
    bool complete = false;
    // When not complete: the length of `path` up to the end of the first
    // folder that is not there.
    size_t missingEnd = 0;
    // The last name was looked at and is there (see WayEnd), and what lstat
    // said of it: the callers decide on what they open there, never on this
    // look, which only tells what an open must find again.
    bool found = false;
    struct stat info = {};
    // The last name is a link that only the kernel can follow (a process's
    // handle under /proc, which may lead to a file in memory): it is opened
    // through.
    bool systemLink = false;
    // The last name's folder is one every account may write that keeps each
    // entry to its owner, and that folder's owner (or the test's stand-in).
    bool shared = false;
    uid_t folderOwner = 0;
    // The last name's folder as the walk looked at it (with a last name in
    // it, complete or not there): what a handle opened on it later must
    // still be (OpenWalkedFolder). Zero where it could not be looked at.
    struct stat folder = {};
    // The path names a folder (it ends at ".", ".." or a '/'): `path` is
    // that folder and `info` what lstat said of it; it has no last name in
    // a folder, and `folder` says nothing.
    bool atFolder = false;
};

// What the walk does with the last name.
enum class WayEnd
{
    // A link there is followed where the rules allow: the last name is
    // looked at.
    Follow,
    // A link there is kept as it is. In a folder no other account may add
    // names to, the last name is not looked at (`found` false): an open that
    // follows no link tells what it is.
    Keep,
    // As Follow in a folder every account may write that keeps each entry to
    // its owner; elsewhere as Keep, a link there to be walked again with
    // Follow. For the load that opens the name at once.
    OpenToSee,
};

// Walks `path` name by name, below `root` (trusted as it is where `path`
// starts with it; null or elsewhere: from the root of the file system, a
// relative path from the working folder's path, so that the folders above
// it are looked at too; ENOENT where the working folder has none), following
// links (at the last name as `end` says) where they really lead,
// and looking at every folder and link it passes through: one that another
// account made in a folder every account may write that keeps each entry to
// its owner (neither this account nor that folder's owner) ends the walk,
// false with errno EACCES, said in one line with `say` ("not followed" for
// a link at the last name, "not used" for anything on the way). False with
// errno for links in a loop (ELOOP), a name on the way that is no folder
// (ENOTDIR) or one that cannot be looked at. Nobody but this account and the
// folders' owners can change what the walk passed in such folders, so the
// way it gives stays as it found it; only a free name can be taken after
// it: the last one, or that of a folder on the way that was not there, which
// a caller never goes below unless it makes that folder and walks again
// (MakeFoldersOnTheWay).
bool WalkFileWay(char const* path, char const* root, WayEnd end, bool say, FileWay& way);

// Whether the entry `info` tells of at the last name of `way` is another
// account's in a folder every account may write: neither this account's nor
// that folder's owner's, so that nothing of the player's may go into it or
// come from it (IsStrangersOwner, on the folder the walk looked at).
bool IsStrangersAt(FileWay const& way, struct stat const& info);

// Opens the name `name` in `folder` (a handle as OpenWalkedFolder gives)
// without following a link or opening what is there (O_PATH): the handle to
// decide on, its status in `info`; -1 with errno.
int OpenHeld(int folder, std::string const& name, struct stat& info);
// Opens for `access` (open flags) the very file `held` (OpenHeld) stands
// for, through the process's own handle of it, so that nothing moved to its
// name meanwhile is opened; where the system shows no such handles, by its
// name `name` in `folder`, never through a link, and only when it is still
// that file. -1 with errno.
int ReopenHeld(int held, struct stat const& heldInfo, int folder, std::string const& name, int access);
// As ReopenHeld, a hard link `to` (a name in `folder`, a handle as
// OpenWalkedFolder gives, or AT_FDCWD) of the very file `held` stands for.
// False with errno; ENOSYS where the system shows no handles to link from.
bool LinkHeld(int held, int folder, char const* to);

// Opens the folder that holds the last name of `way`, to make, rename and
// remove names in it relative to that handle (openat, renameat, unlinkat):
// by the path the walk gave, in which no name below `root` is a link, the
// folder itself not followed either (but for `root` itself, trusted as it
// is), and only while it is still the very folder the walk looked at (same
// device and inode), so that nothing put at a name on the way after the
// look is ever gone through. A handle that opens nothing (O_PATH), or -1
// with errno: EAGAIN when another folder took the name since the look.
int OpenWalkedFolder(FileWay const& way, char const* root);
// As OpenWalkedFolder, the folder `folder` itself, which the walk looked at
// as `info` (a walk that ended at a folder).
int OpenWalkedFolder(std::string const& folder, struct stat const& info, char const* root);

// A folder a walk reached, opened where it looked (OpenWalkedFolder): every
// name in it is looked at, opened, made, renamed and removed through
// `handle`, never by its path again. Owns nothing.
struct FolderAt
{
    int handle = -1;
    // Its path as the walk gave it: for lines and the fault seam's steps.
    std::string path;
    // One every account may write that keeps each entry to its owner, and
    // that folder's owner (or the test's stand-in).
    bool shared = false;
    uid_t owner = 0;

    // The path of the name `name` in it, for lines and steps.
    std::string PathOf(std::string const& name) const;
};

// The folder that holds the last name of `path`, walked below `root` (the
// last name as `end` says), opened (OpenWalkedFolder), and walked again
// while another folder took its name since the look. A folder on the way
// that is not there ends it, ENOENT: nothing there is looked at, whatever
// takes that name later. Owns its handle. One thread uses it at a time.
class WalkedFolder
{
public:
    WalkedFolder() = default;
    ~WalkedFolder() { Close(); }
    WalkedFolder(WalkedFolder const&) = delete;
    WalkedFolder& operator=(WalkedFolder const&) = delete;

    // False, errno saying why: ENOENT for a folder on the way not there (or
    // ENOTDIR for a name on it that is no folder), EISDIR for a path that
    // names a folder, EACCES for a way the walk refuses (said in one line),
    // ELOOP, or why the folder cannot be opened.
    bool Open(char const* path, char const* root, WayEnd end = WayEnd::Follow);
    void Close();

    FolderAt const& At() const { return m_at; }
    // The last name, and its path as the walk gave it.
    std::string const& Name() const { return m_name; }
    std::string const& Path() const { return m_path; }

private:
    FolderAt m_at;
    std::string m_name;
    std::string m_path;
};

// What the rules of a folder every account may write say of the folder
// open at `handle`, whose path is `path`, looked at on that handle.
bool DescribeFolder(int handle, std::string const& path, FolderAt& folder);

// Opens the folder `folder` stands for again, to read its entries, lock it
// or sync it (a handle opened only to find names cannot): "." through its
// handle, never its path. The handle, or -1 with errno.
int OpenFolderToRead(int folder);

// Makes the names made, renamed and removed in the folder durable (fsync), a
// step of the fault seam ("sync <its path>"), as SyncFolderOf is.
bool SyncFolder(FolderAt const& folder);

// What a look at the last name of a way (DecideAtName) does next.
enum class AtName
{
    // Decided: the look succeeds.
    Done,
    // Refused or failed, errno saying why.
    Failed,
    // What is at the name changed since the walk looked at it: walk again.
    Again,
    // From the look at the way alone: hold what is at the name, to decide on
    // that handle.
    Hold,
};
// `folder` is the handle of the folder that holds the last name (see
// DecideAtName), for the decision to open or make names through; it lives
// only as long as the decision.
using WayDecision = std::function<AtName(FileWay const& way, int folder)>;
using HeldDecision = std::function<AtName(FileWay const& way, int folder, int held, struct stat const& info)>;

// The one way every call that opens or replaces a file by a path decides on
// what is at its last name: walks the way below `root` (WalkFileWay, the
// last name as `end` says on the first walk, followed after), opens the
// folder the walk reached (OpenWalkedFolder: where another folder took its
// name since, the look goes round again), lets `onWay` decide on the way
// alone (a name not there, a folder no other account may add names to),
// else holds what is at the name without opening it (OpenHeld, through the
// folder's handle) and lets `onHeld` decide on that handle, never on the
// name. A link found there (put at a free name since the walk looked; with
// WayEnd::Keep it is `onHeld`'s), a name gone since, or `Again` sends the
// look round again, to be judged as what it is then: at most as many rounds
// as the kernel follows links (then ELOOP). False, errno saying why, when
// the walk or a decision refuses; ENOENT, nothing decided, where a folder
// on the way is not there (whatever takes its name after the look), and
// EISDIR where the path names a folder. With `keepFolder` (a load), the
// folder's handle is the one the thread keeps of that very folder, kept for
// the thread's next loads (see CountKeptFolderHandles).
bool DecideAtName(char const* path, char const* root, WayEnd end, WayDecision const& onWay, HeldDecision const& onHeld,
                  bool keepFolder = false);

// Opens `path` for a load (`flags` added to reading, without waiting, as a
// pipe with no writer would make an open wait): only where the way there
// below `root` allows it (WalkFileWay; with O_NOFOLLOW no link at the last
// name is followed), and only a file that is not another account's in a
// folder every account may write (EACCES, said in one line), decided on
// what is at the name before anything there is opened for reading. The
// handle, with its status in `info`, or -1 with errno; the kind of file is
// the caller's to check.
int OpenForLoad(char const* path, char const* root, int flags, struct stat& info);

// A tag of letters and digits no other file beside it is likely to bear, as
// a replacement names its own files with; a clash only makes the exclusive
// creation that uses it try another.
std::string NewFileTag();

// OpenForLoad, only for a plain file: anything else there (a folder, a pipe,
// a device) is closed again, errno EISDIR.
int OpenPlainFileForLoad(char const* path, char const* root, int flags, struct stat& info);

// Says `line` through the file notice sink (SetFileNoticeSink); errno stays
// as it was.
void SayFileNotice(std::string const& line);

} // namespace GAME
