#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// The entries of a folder below a trusted root, read only where a load may
// go: the way there is walked name by name where it really goes (as
// ResolveFileLinks walks it), and the very folder the walk reached is read,
// never one a link or a rename put at its name since. Another account's
// folder, or one its link leads to, in a folder every account may write that
// keeps each entry to its owner, is never opened or read.

enum class FolderEntryKind : uint8_t
{
    File,
    Folder,
    Link,
    // A pipe, device or socket.
    Other,
};

struct FolderEntry
{
    std::string name;
    // What the entry itself is: a link is not followed to tell it.
    FolderEntryKind kind = FolderEntryKind::Other;
    uint32_t owner = 0;
    // Another account's entry in a folder every account may write that
    // keeps each entry to its owner (neither this account's nor the
    // folder's owner's): a load or a save refuses it.
    bool strangers = false;
    // A link, not another account's, that leads to a folder where a load
    // would follow it.
    bool leadsToFolder = false;
    // The size of a plain file as the folder was read.
    uint64_t size = 0;
};

// When a folder last changed, as its status says: a later listing whose
// stamp is the same found the same entries, once the file system's time has
// moved past it.
struct FolderStamp
{
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;

    bool operator==(FolderStamp const&) const = default;
    // Whether the file system keeps a time for the folder at all: the root
    // folder of a FAT volume has no date, and fusefat gives it the epoch
    // whatever is made or removed in it, so such a stamp says nothing.
    bool IsKept() const { return seconds > 0; }
};

enum class FolderLook
{
    // Its entries are read.
    Listed,
    // Its stamp is the one given: the entries are not read again.
    Unchanged,
    // The walk reached it, but it may not be read (it may still be passed).
    Unreadable,
    // No folder is there, or a name on the way is none.
    Missing,
    // The walk refuses the way (errno EACCES): another account's folder or
    // link on it, or the folder itself another account's; said in one line
    // (SetFileNoticeSink) with `say`.
    Refused,
};

// Reads the entries of `folder`, walked below `root` (trusted as it is; see
// CheckFoldersOnTheWay), into `entries` (in the folder's own order), and its
// stamp. With `unless`, a folder whose stamp is that is not read again.
FolderLook ListFolderOnTheWay(char const* folder, char const* root, bool say, FolderStamp& stamp,
                              std::vector<FolderEntry>& entries, FolderStamp const* unless = nullptr);

// The names of the files in `folder`, walked the whole way (a relative path
// from the working folder) as ListFolderOnTheWay walks it, a refusal said in
// one line, whose names end with `ending` in any letter case, in name order:
// plain files and the player's links that lead to no folder, never another
// account's entries, pipes or devices. Empty where the folder is not there,
// is refused or cannot be read: nothing is listed that the walk refuses.
std::vector<std::string> ListFilesOnTheWay(char const* folder, char const* ending);

enum class NameLook
{
    Missing,
    // Something is at the name (a link there is not followed).
    There,
    // The walk refuses the way to it (errno EACCES), quietly.
    Refused,
};

// Whether anything is at `path`'s last name, the way there walked below
// `root` as ListFolderOnTheWay walks it, without opening or reading any
// folder.
NameLook LookAtName(char const* path, char const* root);

} // namespace GAME
