#pragma once

// Atomic replacement, which most writers of files use beside these calls.
#include "platform/FileReplacement.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// Whole-file reads and writes over the operating system's files, with every
// step checked, for the parts of the engine that must not lose what they
// write (saves, backups, the Steam stand-in's remote storage); replacing a
// file whole, or two as a pair, is FileReplacement.h's. Any thread may call
// them; on failure errno says why.

// True when the path can be looked at and is not a folder.
bool IsExistingFile(char const* path);

// Why an open failed, in a few words for a log line, from the errno value it
// left: "file not found", "permission denied", "not a file", or the system's
// own text for anything rarer.
char const* DescribeOpenError(int error);

// Why a replacement (FileReplacement.h) failed, for a log line: the system's own text,
// except for the errno values these calls give a meaning of their own (a
// pair held by another save, a target that takes its bytes only in order, a
// write that would end past the length a file can have, a pipe that nothing
// reads, a pair cut short left undecided, a pair whose file system keeps no
// write time later than its versions in place).
char const* DescribeFileError(int error);

// Size and last write time (seconds since 1970, and the nanoseconds within
// that second) of a file that is not a folder, and whether anybody may write
// it (Windows' read-only attribute is the opposite).
struct FileStatus
{
    uint64_t size = 0;
    int64_t modifiedTime = 0;
    uint32_t modifiedNanoseconds = 0;
    bool writable = false;
};
// False, leaving `status` as it was, when the path is missing or a folder.
bool GetFileStatus(char const* path, FileStatus& status);

// Replaces the file with `length` bytes, as a save is (FileReplacement, its
// staging file beside it named with kWrittenFileStagingSuffix): walked where
// it really goes, never into another account's folder nor through its link,
// never waiting on a pipe. With `commit` the bytes and the rename reach the
// disk before it returns. False, errno saying why, when any step fails; the
// file is then as it was.
bool WriteWholeFile(char const* path, void const* data, size_t length, bool commit);

// The files the library opens or makes by a path for itself (its logs, its
// dumps, its pictures, the files a caller names and reads whole, its
// folders, its temporary files) go these ways, never a plain open: each way
// is walked where it really goes (WalkFileWay), what is at the name is
// decided on a handle that opens nothing, nothing is opened through another
// account's link nor in its folder in a folder every account may write, and
// no open waits on a pipe (one with nothing at its other end is refused at
// once, ENXIO). What is refused for another account's sake is said in one
// line (SetFileNoticeSink); every failure leaves errno saying why, for the
// caller to say in one line, where no such line said why, and go on without
// the file (FileNoticeWatch).

// The staging files of WriteWholeFile and OpenFileToWrite.
inline constexpr char kWrittenFileStagingSuffix[] = ".tmp";

// Opens a plain file to read, as a load does (OpenForLoad): null, errno
// saying why, for anything else (EISDIR for a folder, pipe or device).
std::FILE* OpenFileToRead(char const* path);

// Opens a file to write as it goes (a log, a dump): a new, empty version
// made afresh beside it, put in place at once (the player's own pipe or
// device written where it is, as FileReplacement does), then written
// through the handle returned; the caller closes it. Null, errno saying
// why, when it is refused or cannot be made.
std::FILE* OpenFileToWrite(char const* path);

// Makes the folder `path`, the folders on the way to it too with `parents`
// (MakeFoldersOnTheWay's way). True when it is there as a folder, made now
// or, with `parents`, before; without `parents` false, errno EEXIST, when
// anything was at the name already.
bool MakeFolder(char const* path, bool parents);

// Makes a new file in `folder` of a name no other file had ("<prefix>" and
// a random tag), never through a link and never an existing one (O_EXCL),
// readable by this account only, holding `length` bytes. `folder` itself is
// walked as a folder on the way (another account's in a folder every account
// may write is refused, EACCES, said in one line), and the file is made in
// the very folder the walk reached (OpenWalkedFolder). Its path, or an
// empty string, errno saying why (nothing is then left behind).
std::string MakeNewFile(char const* folder, char const* prefix, void const* data, size_t length);

// Reads the whole file, never waiting for it to open (a pipe is refused at
// once). An empty file gives true with a null block. False when it cannot
// be opened or read in full, is no plain file (EISDIR), holds more than
// `maxLength` bytes, or is what a load must not use in a folder every
// account may write (EACCES: ReadOnlyFile::Open's rule, on the whole path);
// `data` and `length` are then null and 0.
bool ReadWholeFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength = SIZE_MAX);
// As ReadWholeFile, but only a plain file that has no other name: never
// through a link (ELOOP), nor a file that another name also leads to, a hard
// link (EMLINK), nor a folder or device (EISDIR).
bool ReadSoleFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength = SIZE_MAX);

// A new file that lives in memory only, for the life of the process, and the
// path that opens it; empty when the system cannot make one. For fuzz targets
// and tests that hand bytes to code that opens files by path.
std::string CreateMemoryFile(char const* name);
// Sets the file's access and last write times to `seconds` since 1970, so
// that what reads the file's time (an archive that checks for a rebuild) sees
// no clock: a seeded fuzz run then repeats exactly.
bool SetFileModifiedTime(char const* path, int64_t seconds);

// Removes the file at `path`'s last name as RemoveFileOnTheWay does; a
// file that is not there, or a folder on the way that is not, is no error.
bool RemoveFileIfPresent(char const* path);
// Removes what is at `path`'s last name (a link there itself, never where
// it leads) from the very folder the walk of the whole way reached
// (WalkFileWay): nothing is removed through another account's folder or
// link on the way, nor its entry at the name in a folder every account may
// write (EACCES, said in one line). False, errno saying why: ENOENT for a
// name or folder not there, EISDIR for a folder. A path that ends in "/",
// "." or ".." names a folder and removes nothing: EISDIR, or ENOTDIR where
// it leads to anything else.
bool RemoveFileOnTheWay(char const* path);
// Renames what is at `from`'s last name to `to`'s, each name in the folder
// the walk of its whole way reached (renameat), never by a path again.
bool RenameFile(char const* from, char const* to);
// Makes a rename or creation in the folder that holds `path`, as the walk
// reached it, durable.
bool SyncFolderOf(char const* path);

// Where `path` leads: the path with every link on it followed, at its end
// too (the file a link that leads nowhere yet would make), so that no name
// in it is a link. Empty, errno ELOOP, for links in a loop, and ENOENT where
// a folder on the way is not there: it holds nothing, and whatever takes its
// name after the look is never looked at. The way is looked at where it
// really goes: every folder and link it passes through, on the path as
// written and wherever a link leads, is taken only where the kernel's guard
// for shared folders (protected_symlinks) would take it, whatever the
// system sets: in a folder every account may write that keeps each entry to
// its owner (the sticky bit, as the system's temporary folder), only one of
// this process's account or of the folder's owner; another is not used
// (empty, errno EACCES), said in one line (SetFileNoticeSink): "not
// followed" for a link at the end, "not used" for anything on the way.
std::string ResolveFileLinks(char const* path, char const* root = nullptr);

// Whether the two paths lead, through the links at their ends
// (ResolveFileLinks), to one name in one folder: one file, or the one file a
// link that leads nowhere yet would make. Two names of one file (a hard
// link) are two: each is replaced on its own. False when either cannot be
// followed.
bool LeadToOneName(char const* first, char const* second, char const* root = nullptr);

// Whether a save or load may go the way to `path`'s last name below `root`
// (a folder the caller trusts that `path` starts with, as a folder source's
// root; null, or no folder `path` starts with: the whole way), following
// links where they lead as ResolveFileLinks does: false, errno EACCES, said
// in one line (SetFileNoticeSink), when a folder or a link it passes
// through is one that another account made in a folder every account may
// write that keeps each entry to its owner (neither this process's account
// nor that folder's owner), so that nothing is put into that account's
// folder or read from it. A name not there yet ends the look: a save makes
// what follows as this account (MakeFoldersOnTheWay).
bool CheckFoldersOnTheWay(char const* path, char const* root);

// Makes the folders on the way to `path` that are not there yet, as this
// account, after CheckFoldersOnTheWay's look: nothing is made below a folder
// or link that look refuses (false, errno EACCES, said in one line), and a
// folder another account made at a name first is judged as anything else
// on the way. False, errno saying why, when a folder cannot be made.
bool MakeFoldersOnTheWay(char const* path, char const* root);

// Gives the owner read and write permission on its own file at `path`,
// where its links lead, so that a file left read-only can be replaced. Only
// on a plain file of this account's, reached the way ResolveFileLinks takes,
// and on the very file looked at: nothing another account made or moved
// there is changed. A missing file, one it may not change, or a failure is
// passed over quietly: the save that follows says why it is refused.
void MakeFileWritable(char const* path);

// Where the file calls say, one line each, what they leave alone that
// another account put beside a file in a folder every account may write:
// the library's log, which installs itself here; null drops the lines. The
// sink before is returned. Called on the thread that met the file.
using FileNoticeSink = void (*)(char const* line);
FileNoticeSink SetFileNoticeSink(FileNoticeSink sink);
// How many such lines the file calls have said on this thread so far,
// whether or not a sink took them: a caller that met a refusal says it
// only where no line said why.
uint64_t CountFileNotices();
// The last line said through the sink on this thread since the last call,
// sink or none, then forgotten: for a caller that says in one line of its own
// why a file it could not open was refused. Empty when none was said.
std::string TakeLastFileNotice();
// Whether the file calls said a line on this thread since it was made: a
// caller whose file call failed says its own line only where none did, so
// that each refusal is said exactly once.
class FileNoticeWatch
{
public:
    bool NoneSaid() const { return CountFileNotices() == m_before; }

private:
    uint64_t m_before = CountFileNotices();
};

// Test seam: makes the calls here and in FileReplacement.h fail the way a
// full or faulty disk, or a process killed at that moment, does, until
// cleared with FileFault::None.
// ShortWrite stores at most `count` bytes of each file written; FailedWrite
// lets `count` writes succeed, fails the next one and then clears itself;
// FailedSync fails every sync; FailedFolderSync every sync of a folder (the
// one after a rename); FailedRename lets `count` renames succeed,
// fails the next one and then clears itself, and FailedStamp so the write
// times a pair's commit gives its files. KilledAtRename lets `count`
// renames succeed and KilledAtStep lets `count` steps succeed (each file
// made or linked, write, sync, rename and removal is a step); the step
// after and every later one fails, leaving the files as a process killed
// there would (each write time given is a step too). FailedRead lets
// `count` reads succeed (each whole-file read
// and each range a file opened for reading gives), fails the next one, as a
// disk that cannot give a sector back does, and then clears itself; reads
// are no steps of the other faults, of the record or of the hook below.
enum class FileFault
{
    None,
    ShortWrite,
    FailedWrite,
    FailedSync,
    FailedFolderSync,
    FailedRename,
    FailedStamp,
    KilledAtRename,
    KilledAtStep,
    FailedRead,
};
void InjectFileFault(FileFault fault, size_t count = 0);
// Test seam: while `steps` is set, each step the fault seam counts appends a
// line to it: "make P", "write P", "sync P" (P a file or folder), "rename A B",
// "remove P", "link A B" or "lock P" (P a pair's folder, its lock about to be taken). Null stops the
// record.
void RecordFileSteps(std::vector<std::string>* steps);
// Test seam: while set, `hook` is called with each step's line (as recorded
// above) and `context` before the step is taken, on the thread taking it, so
// that a test can hold a save at a step of its choice. Null stops it.
using FileStepHook = void (*)(char const* step, void* context);
void SetFileStepHook(FileStepHook hook, void* context);
// Test seam: while set, `hook` is called with the path each walk of a way
// reached (WalkFileWay: with every link followed, as far as the walk went)
// and `context`, once the walk has looked and before anything acts on what
// it found, on the walking thread: a test puts there what another account
// would put at a free name exactly then (a folder on the way that was not
// there). Every call that reads, writes, makes, lists, removes, locks or
// recovers a file by a path walks first. Null stops it.
using FileWalkHook = void (*)(char const* reached, void* context);
void SetFileWalkHook(FileWalkHook hook, void* context);
// Test seam: the accounts the rules of a folder every account may write
// compare a file's owner with, so that a test without root can check them:
// `account` stands for this process's account and `folderOwner` for the
// owner of every such folder, each until set to kRealFileAccount again. The
// test's own files then count as another account's where neither is the
// test's. With `within`, only at and below that folder: the folders above
// it (the system's temporary folder and the test's own in it) keep their
// real owners. `within` may also name one entry of a folder: only that
// entry then counts as another account's.
inline constexpr int64_t kRealFileAccount = -1;
void SetFileAccounts(int64_t account, int64_t folderOwner, char const* within = nullptr);
// A thread's loads keep the handles of the last four folders they loaded a
// file from, each used again only for that very folder, so that small files
// loaded one after another open only themselves; the one reached longest
// ago is closed when a fifth comes, and all of a thread's when it ends or
// calls ReleaseKeptFolders. While kept, a folder's file system stays busy:
// the engine's threads let theirs go when they go idle (the main thread at
// each frame, a loader with nothing queued), so that a drive they loaded
// from can be let go.
void ReleaseKeptFolders();
// How many such handles the threads keep so far, for tests of their life.
size_t CountKeptFolderHandles();
// Test seam: while `hidden`, the calls here and in FileReplacement.h act as
// on a system that shows no process's own handles (no /proc): a file looked
// at is opened again by its name, and only when it is still that file; a
// backup is a copy, not a second name.
void HideProcessHandles(bool hidden);

} // namespace GAME
