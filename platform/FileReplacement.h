#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

struct FolderAt;

// Atomic replacement of files: a new version staged beside its file and put
// in place by one rename (FileReplacement), two files put in place as a pair
// and recovered after a commit cut short (CommitPair,
// RecoverReplacementPair), under a lock of the pair's folder
// (ReplacementPairLock), and the clean-up of what killed replacements left
// (RemoveStagedFiles). The plain file calls they build on are FileIO.h's.
//
// The lock that serialises, across processes and threads, what changes a
// pair of files FileReplacement::CommitPair puts in place, and what reads
// both as one: the pair's folder itself (the folder of its last file, found
// through links as ResolveFileLinks follows them), locked with flock on a
// handle of the folder opened for reading. A reader holds it from before its
// first read to after its last, shared, or exclusively where it first had to
// finish or undo a cut commit; a commit holds it exclusively from before its
// ready rename to after its last rename, and so does a recovery that
// finishes or undoes a pair. Its whole life:
// - Made: no file is made for it, nothing is written, and no inode or name
//   length is needed; any account that can list the folder can take it,
//   whatever it may write there, so that a reader that cannot write the
//   folder is kept off a commit of its owner's, and a commit off it.
// - Ended: Release unlocks the handle, then closes it, so that a child
//   forked without exec while it was held, which shares the handle, holds
//   nothing after it. A holder that dies (killed at any moment) lets go with
//   its process, or, where it forked such a child while holding the lock
//   and the child lives on, with that child (the engine forks none). Nothing
//   is left to remove or take over. A "<last file>.lock" that an earlier
//   version of this lock left is no part of it and is left alone, whatever
//   it is.
// - Held by another: a load or a save waits for it at most the patience
//   (10 s unless a test sets another) in all, however many times it takes
//   it (PairPatience: a recovery's shared take and its exclusive one, a
//   load's recoveries in each folder it looks in, a save's recovery and its
//   commit), then gives up (EBUSY) with the pair's files as they are. Shared
//   holders do not wait for one another, and a taker that waits has no turn
//   of its own: readers that follow one another with no gap can keep a
//   commit waiting as a stranger can (a load holds it only while it reads
//   the two files: it never waits for one to open, and a pipe or device at
//   either name is refused at once).
// - A stranger that can list the folder can hold it as long as it likes:
//   shared, it makes every commit of a pair in the folder wait the patience
//   and be refused, and every load or save that must first finish or undo a
//   cut commit there; loads with nothing to settle go on beside it.
//   Exclusively, every load too. Taking and letting go fast only spreads
//   those waits. It can never make a reader read one file of one commit and
//   one of another, nor plant anything through the lock.
// - A folder this process may search but not list cannot be opened to lock:
//   Acquire fails with the reason (EACCES), and the pair is refused, since
//   nothing there could tell a reader that no commit is under way.
// - In a folder with the sticky bit that every account may write (as the
//   system's temporary folder), whatever the kernel's guards for such
//   folders (protected_symlinks, protected_hardlinks, protected_fifos,
//   protected_regular) are set to, another account (neither this one nor
//   the folder's owner) can add names, not change this account's:
//   - Its folder or link on the way to either file, on the path as written
//     or wherever this account's links lead (below the folder source's
//     root, where one is given, which is trusted as given, links and all;
//     else the whole way from the root of the file system, a relative path
//     from the working folder's own path), or its link at either name,
//     refuses the pair before the lock is taken: the way is walked name by
//     name where it really goes (ResolveFileLinks), and
//     RecoverReplacementPair gives NotFollowed, errno EACCES, said in one
//     line. Nothing is locked, settled, read, listed or made there: a
//     folder source's look-up of a name's letter case reads a folder only
//     where this walk reached it, from the folder it reached
//     (ListFolderOnTheWay).
//   - A folder on the way that is not there when the walk looks holds no
//     pair: recovery gives Whole and Acquire holds nothing, with nothing
//     looked at, listed, locked or removed there, whatever takes that
//     folder's name after the look (its folder, or its link to a folder
//     of its own, of a third account's or of this account's). Where the
//     walk reaches the pair's folder, that very folder is opened once
//     (WalkedFolder, FileSteps.h) and locked, listed and synced, and every
//     name in it looked at, renamed and removed, through its handle, never
//     by its path again.
//   - Its files at the ready and staging names count for nothing: only a
//     plain file of this account or of the replaced file's owner, written
//     later than the file it would replace, with the one write time the
//     commit gave both new versions (shared by the ready file and the first
//     file's staging file, or the first file in place), settles a pair,
//     whatever other names it has. So neither a file of its own nor
//     another name of an earlier version of this account's file, nor of
//     another of its files (which it can make where the kernel lets it link
//     others' files, protected_hardlinks at 0, or the administrator can),
//     finishes or undoes a pair: a world is never rolled back to an earlier
//     save nor replaced by another file. Each is left alone, said in one
//     line, and never removed. A ready file without that write time and
//     with no other name, here as in any folder (as a commit of an earlier
//     version of the engine left it, or another ready name the player gave
//     a cut commit's ready file, once that commit is undone), is not
//     settled on a guess: the pair is refused (NotFinished, ENOTUNIQ), said
//     in one line, until it is removed. A commit stamps that time later
//     than the versions in place whatever the clock says, and reads it back:
//     the staging files' own time where that is later, else stepped from
//     the later version in place by a nanosecond, a second (a file system
//     that keeps whole seconds), then two (FAT, which keeps every other
//     second, rounded down), set with the access time the file has (two
//     FUSE file systems, FAT's and exFAT's, drop a write time set alone);
//     so a clock set back while saving, or two saves within one tick of the
//     file system's clock, change nothing. Before its stamp, a commit
//     renames the last file's staging file to a staging name of a new tag
//     (a step of its own, whose file a clean-up takes after a kill as any
//     staging file) and reads a time it gave back at the new name: a file
//     system that dates a renamed file anew (fusefat gives it the time it
//     was made) would leave a commit cut between a rename and the stamp
//     set again after it with files no recovery can tell, so the pair is
//     refused there (EOVERFLOW), said in one line, before any rename a
//     recovery judges. Elsewhere the stamp is set again after a rename that
//     lost it, and a ready file that cannot keep it undoes the commit.
//     Where no time read back is later than both versions in place (they
//     are at the latest time the file system keeps) or the second file does not read back the first's
//     (the file system keeps no write time it is given), the commit is
//     refused before its first rename (EOVERFLOW), said in one line: both
//     staging files go, and the previous pair stays whole.
// - A file system without locks (flock failing with ENOLCK, EOPNOTSUPP,
//   ENOSYS, EINVAL or EBADF) holds nothing, as it holds no staging file either:
//   Acquire is true, IsHeld false and GetUnlockedReason the system's reason,
//   for the caller to say so. Any other failure refuses the pair with its
//   reason.
// - Pairs in one folder share it, so one thread never holds the lock of two
//   pairs in one folder at once (it would wait for itself).

// The same replacement writes every file the library writes by a path, and
// the same walk reaches every file it reads, makes or lists by one:
// - replaced whole (WriteWholeFile, WriteFileAtomic): the settings, direct
//   saves, property streams written to disk, the profiler's dump, pictures
//   and screenshots (encoded to memory first), and the Steam stand-in's
//   remote storage files; saves through a folder source and pairs as below;
// - begun and put in place at once, then written as they go (OpenFileToWrite,
//   PutInPlaceAndKeepWriting): the HTML and XML logs, the performance report,
//   the resource log, the packet statistics, the object lists and the
//   stand-in sound device's WAV. Such a file is seen at its name from its
//   first byte, keeps what was written if the process dies, and is never
//   written through what another account put at its name; the player's own
//   pipe or device there is written where it is, and refused at once when
//   nothing reads it;
// - made new under a random name (MakeNewFile): the editor's temporary
//   level file;
// - read (OpenForLoad): every file of the game's read or checksummed by a
//   path;
// - made as folders (MakeFoldersOnTheWay): the settings' folders, the
//   engine's folders and the Steam stand-in's storage;
// - listed (ListFolderOnTheWay): a folder source's look-up of a name's
//   letter case and the archives it mounts, the community language packs,
//   the additional databases, and the Steam stand-in's storage, below the
//   root the host gave it, without following a link; the remote storage
//   looks at a file's size and time on the file a read would open, removes
//   a name through RemoveFileOnTheWay, and uses a storage folder the walk
//   refuses for no call.
// The walk and the rules above hold for each of them. A file written is
// made, renamed and removed (its staging file, its ready file, its backup)
// in the folder the walk reached, through a handle of that very folder
// (OpenWalkedFolder: the one the walk looked at, opened without following a
// link), never by its path again, and so is a new file MakeNewFile makes,
// a file a load opens, and a name a clean-up removes: what takes a name on
// the way after the look is never gone through. A folder on the way that is
// not there when the walk looks holds nothing: it refuses a replacement
// (ENOENT), and a load, a clean-up, a recovery or a lock finds nothing
// there and does nothing, whatever takes that name later: only a caller
// that makes its folders first (MakeFoldersOnTheWay, as the settings do)
// writes below a folder that was missing. The kernel's own files (under
// /proc and /sys) are read as they are, and a look at whether a file is there, or at its
// size and time, elsewhere (IsExistingFile, GetFileStatus) is a plain look
// by its path that opens, lists and changes nothing.
//
// A new version of a file, written at any offsets into a staging file beside
// it and put in place by one rename, so that whoever opens the file, and
// whatever is left after the process dies at any moment, finds the previous
// version or the new one whole: the file itself is never emptied or written
// in place. A path that is a link is replaced where the link leads, and the
// link stays, but only where the way there is one the kernel's guard for
// shared folders would take (ResolveFileLinks): a folder or link another
// account put in a sticky folder every account may write, on the way or
// where a link leads, is not, and the replacement is refused (EACCES).
// What is at the name is decided on a handle that opens nothing (O_PATH)
// and used only through it: a pipe, link or file another account moves to a
// free name after the look is never written into, followed, linked as a
// backup or allowed to lend its permissions; at most the rename that puts
// the new version in place replaces it, or is refused.
// One thread uses a replacement at a time.
//
// A replacement's files beside the file are named after it, a dot, a tag of
// the replacement's own and a suffix ("game.sav.k3j9x2m1qa.tmp"). The staging
// file is made afresh, never through a link, and locked for the replacement's
// life: replacements of one file, in one process or several, never share one,
// and RemoveStagedFiles takes only what a process that died left; each
// version put in place takes what died beside its file, so that saves killed
// for years leave no more than the saves alive at once. A device (a path that
// is neither a plain file nor a folder) cannot be replaced: its bytes are
// written to it where it is, as they always were, if it is this account's
// (or, in a folder every account may write, the folder owner's); one that
// cannot seek (a pipe) takes them in order only.
class FileReplacement
{
public:
    FileReplacement() = default;
    // Abandons a version not put in place.
    ~FileReplacement();
    FileReplacement(FileReplacement const&) = delete;
    FileReplacement& operator=(FileReplacement const&) = delete;

    // Makes a new staging file for the next version of `path`, named with
    // `stagingSuffix`. False, errno saying why, when `path` is a folder
    // (EISDIR) or a file this process could not write in place (EACCES for
    // one marked read-only), or when the staging file cannot be made. The new
    // version takes the permissions of the file it replaces. In a folder
    // every account may write that keeps each entry to its owner, what
    // another account (not the folder's owner) made there is never written
    // into, followed or copied: a plain file of its at `path` is replaced
    // with this account's own permissions and no backup of it is made, where
    // this account owns the folder (or is the system's administrator); a
    // pipe, device or link of its there, its folder or link on the way
    // below `root` or where this account's links lead (CheckFoldersOnTheWay;
    // null: the whole way), or its file this account may not rename over,
    // refuses the replacement (EACCES), said in one line. A folder on the
    // way that is not there refuses it too (ENOENT): the staging file is
    // made in the folder the look walked to (see the class), never below a
    // name it found free. Decided on what is at the name when it looks,
    // never on a name looked at before: what takes a free name later is
    // never opened.
    bool Begin(char const* path, char const* stagingSuffix, char const* root = nullptr);
    // Stores the bytes at `position`, past the end too (the gap reads as
    // zeros). A write that fails spoils the version: Commit then refuses it,
    // with the write's errno. A target that cannot seek takes writes in
    // order, a gap as zeros; one that would go back fails (ESPIPE).
    bool WriteAt(uint64_t position, void const* data, size_t length);
    // Spoils the version for a reason of the caller's (errno `error`), as a
    // write that failed does.
    void Spoil(int error);
    // Renames the staging file over the file. With `backupSuffix` the version
    // in place becomes the file's name and that suffix, whole or not at all,
    // once the new one has taken its place: a hard link to it made under a
    // staging name before the rename and renamed to the backup's name after
    // it, which takes no room, or where the file system has no hard links a
    // staged copy that reaches the disk first. The version in place is the
    // file found at the name as the backup is staged, this account's (or, in
    // a folder every account may write, the folder owner's): another
    // account's file there is no previous version, and no backup is made of
    // it, nor any name of it. A backup that cannot be
    // staged leaves the earlier one as it was and the file unreplaced; one
    // killed between the two renames leaves the earlier backup. With
    // `durable` the bytes reach the disk before the rename and the rename
    // after it. False, errno saying why, when any write failed or any step
    // fails: the staging file is then removed and the file and its backup
    // are as they were, unless the new version is in place (IsInPlace) and
    // only the folder sync or the backup's rename after it failed. Then
    // takes what killed replacements of the file left (RemoveStagedFiles).
    bool Commit(bool durable, char const* backupSuffix = nullptr);
    // Puts two new versions in place as a pair: after a process killed at any
    // moment, or a step that fails, RecoverReplacementPair (with the same
    // paths and suffixes) leaves both files at their previous versions or
    // both at their new ones. Once both staging files are whole and on the
    // disk, the pair's lock is taken exclusively (ReplacementPairLock) and
    // what killed commits left is settled; `last`'s staging file is renamed
    // to another staging name and a time given it read back there, and the
    // pair refused (EOVERFLOW, said in one line) where the file system dates
    // a renamed file anew (see the head of this header); both staging files
    // are given one write time,
    // read back later than either version they replace (stepped by the file
    // system's own tick: see the head of this header), by which recovery
    // tells them from any other file, whatever other names they are given,
    // or the pair is refused (EOVERFLOW, said in one line) where the file
    // system keeps no such time; `last`'s staging file is renamed to its ready
    // name (`last`'s name, `first`'s tag and `readySuffix`), which says from
    // then on that `last`'s new version is whole; `first` is then renamed
    // into place, and the ready file after it, before the lock is let go.
    // False, errno saying why, when any write failed or any step fails (and
    // EBUSY when another holds the pair past the patience): both files
    // are then as they were, or, once `first` is in place, the ready file is
    // left for recovery to finish the pair with.
    static bool CommitPair(FileReplacement& first, FileReplacement& last, char const* readySuffix, bool durable);
    // Puts the version begun, as far as it is written, in place at once (its
    // staging file renamed over the file; a device is already where it is),
    // and hands over the handle it goes on being written through, the
    // caller's to close: a file written as it goes (a log) is then seen at
    // its name from its first byte, and a process that dies keeps what it
    // wrote. -1, errno saying why, when a write failed or the rename fails:
    // the version is then abandoned and the file is as it was.
    int PutInPlaceAndKeepWriting();
    // Closes and removes the staging file of a version not put in place.
    void Abandon();
    // A version is begun and neither put in place nor abandoned.
    bool IsPending() const { return m_staged || m_inPlace; }
    // The last Commit (or CommitPair, for `last`) put the new version in
    // place, whatever it returned: false then says that the rename may not
    // be on the disk yet, or, with IsBackupBehind, that it is but the backup
    // still holds the version before the previous one.
    bool IsInPlace() const { return m_putInPlace; }
    bool IsBackupBehind() const { return m_backupBehind; }

private:
    // Closes the staging file, its bytes on the disk first with `durable`;
    // abandons the version when a write failed or a step fails.
    bool Seal(bool durable);
    bool CloseInPlace();
    void Unlock();
    void CloseFolder();

    int m_handle = -1;
    // The folder that holds the file, opened where the look walked to: the
    // staging file is made, renamed and removed in it, never by its path.
    int m_folder = -1;
    // Holds the staging file's lock until it is renamed or removed.
    int m_lock = -1;
    // The staging file is there and this replacement's to remove.
    bool m_staged = false;
    // A device, written where it is.
    bool m_inPlace = false;
    // A device that cannot seek: bytes go in order, `m_stored` being where
    // the next must start.
    bool m_sequential = false;
    bool m_spoiled = false;
    bool m_putInPlace = false;
    bool m_backupBehind = false;
    int m_failure = 0;
    uint64_t m_stored = 0;
    std::string m_path;
    std::string m_stagingPath;
    std::string m_stagingSuffix;
    std::string m_tag;
};

// Removes what replacements of `path` staged under `stagingSuffix` (and,
// with `backupSuffix`, the staged backups of its previous versions) and no
// live replacement holds: what a process killed part-way left, and the file
// of that name an earlier version of the engine staged in. Only a plain file
// with one name, of an owner a replacement may have (MayBeReplacementFile),
// counts as a staging file: a link, pipe or device, a file with another
// name, or a file another account put there is left alone, said in one
// line, and so is a staging file whose tag another file in its folder bears
// (the ready file of a pair cut short) that may be a replacement's by its
// owner: only the pair's recovery may decide it. A live replacement's own
// staging file is never said to be left alone, whatever other names a
// backup gave it; a file with another name that none holds is said once in
// the process's life (at most 256 such paths are kept, all forgotten when
// that many are and another comes; one is forgotten when a clean-up finds
// it gone or removes it).
void RemoveStagedFiles(char const* path, char const* stagingSuffix, char const* backupSuffix = nullptr);

// Whether a file at `path`, a name a replacement of `replaced` (the file
// beside it, in the one folder) gives its own files (a staging, ready or
// backup file), may be one of them by its owner, both looked at in the
// folder the walk to `path` reached. In a folder every account may write that keeps each entry to
// its owner (the sticky bit, as the system's temporary folder), any account
// may put a file at a free name: there only a file of this process's
// account, or of `replaced`'s owner, may be (false, errno EPERM, for any
// other); anywhere else any file may. False, errno saying why, when `path`
// cannot be looked at. What the calls here leave alone for this reason is
// said in one line (SetFileNoticeSink); this call says nothing.
bool MayBeReplacementFile(char const* path, char const* replaced);

// The lock that serialises, across processes and threads, what changes a
// pair of files FileReplacement::CommitPair puts in place, and what reads
// both as one: its whole life is told at the head of this header. One thread
// uses a lock at a time.
class ReplacementPairLock
{
public:
    // Shared, by what only reads the pair; exclusive, by what changes it.
    enum class Use
    {
        Read,
        Change,
    };

    ReplacementPairLock() = default;
    ~ReplacementPairLock();
    ReplacementPairLock(ReplacementPairLock const&) = delete;
    ReplacementPairLock& operator=(ReplacementPairLock const&) = delete;

    // Lets go of what it holds, then takes the lock of the pair whose last
    // file is `lastPath` (followed through links as ResolveFileLinks walks
    // the way below `root`; null: the whole way) for `use`, waiting while
    // another holds it against that use, at most what is left of the
    // patience (see PairPatience), through the handle of the very folder
    // the walk reached. True holding nothing where the folder is not there
    // (no pair is either, whatever takes its name after the look) or takes
    // no locks. False, errno saying why: EBUSY past the patience, or why the
    // folder could not be opened or locked.
    bool Acquire(char const* lastPath, Use use, char const* root = nullptr);
    // As Acquire, the lock of the folder a walk already reached and opened
    // (FileSteps.h, for the platform's own calls): locked through its
    // handle, never its path.
    bool AcquireAt(FolderAt const& folder, Use use);
    // Lets go; errno stays as it was.
    void Release();
    bool IsHeld() const { return m_handle >= 0; }
    // After an Acquire that is true holding nothing on a file system without
    // locks: the errno flock gave; else 0.
    int GetUnlockedReason() const { return m_unlocked; }

private:
    int m_handle = -1;
    int m_unlocked = 0;
};

// One patience for every wait for a pair's lock that one load or save makes
// on the thread that makes this, for as long as it lives: each wait has only
// what the waits before it left of the patience, so that a recovery followed
// by a commit waits at most the patience in all, not the patience each. One
// made while another lives on its thread shares that one's. Made and ended
// on one thread, the last made ended first.
class PairPatience
{
public:
    PairPatience();
    ~PairPatience();
    PairPatience(PairPatience const&) = delete;
    PairPatience& operator=(PairPatience const&) = delete;
};

// What RecoverReplacementPair found; errno says why when it is not Whole.
enum class PairRecovery
{
    // Both files hold their previous versions or both their new ones.
    Whole,
    // The pair's lock could not be taken (ReplacementPairLock::Acquire):
    // neither file was looked at.
    NotLocked,
    // An interrupted commit could not be finished: the files may hold one
    // new version and one previous. ENOTUNIQ: a file at a name of its own
    // cannot be told from one that is none of it, and it is left as it was
    // cut rather than settled on a guess.
    NotFinished,
    // The way to a name of the pair cannot be followed (ResolveFileLinks):
    // a folder or link another account put in a sticky folder every account
    // may write, on it or at the name (EACCES), or links in a loop (ELOOP);
    // neither file was looked at.
    NotFollowed,
};

// Before either file of a pair that FileReplacement::CommitPair puts in place
// is read or written again: takes the pair's lock (into `keep` when given,
// held until it is released, so that both files can be read as one pair),
// shared while there is nothing to settle; where an interrupted commit left
// its ready file, exclusively, to finish the pair when the commit had put
// `first` in place (NotFinished when it cannot: EACCES for a process that
// cannot write the folder), or else undo it; the shared take and the
// exclusive one wait one patience between them (PairPatience). Either way
// removes the staging files left behind that no live replacement holds
// (RemoveStagedFiles). A commit's ready file is a plain file of an owner a
// replacement may have (MayBeReplacementFile), written later than the file
// it would replace, with the write time CommitPair gave both staging files:
// the first file's staging file shares it (the commit is undone) or the
// first file in place does (finished), whatever other names any of them
// has; every ready file is judged as the recovery found them, before any is
// settled. One without that time is never settled: with another name it is
// left alone; with one name (a commit's of an earlier version, which gave
// none, or another name of a cut commit's ready file whose first name went)
// it cannot be told, in any folder (NotFinished, ENOTUNIQ: left as it is).
// Anything else at such a name is left alone, said in one line, and nothing
// said so is removed. The
// previous pair is kept also when a file left behind cannot be removed.
// Both paths are walked below `root` as ResolveFileLinks walks them (null:
// the whole way), and each folder is then used only through the handle of
// the very folder its walk reached. Where a folder on the way is not there,
// Whole with no lock kept and nothing looked at: it holds no pair, whatever
// takes its name after the look. Unless Whole, no lock is kept and neither
// file should be read or replaced.
PairRecovery RecoverReplacementPair(char const* firstPath, char const* lastPath, char const* stagingSuffix,
                                    char const* readySuffix, ReplacementPairLock* keep = nullptr,
                                    char const* root = nullptr);

// Writes the bytes to a staging file named with `stagingSuffix`, then renames
// it over `path` (a FileReplacement), so a reader sees either the old file or
// the new one. With `commit` both the file and the rename reach the disk. On
// failure the staging file is removed; `path` keeps its old bytes unless only
// the last step, the folder sync, failed.
bool ReplaceFileDurably(char const* path, char const* stagingSuffix, void const* data, size_t length, bool commit);

// Test seam: hard links fail as on a file system that has none (EPERM), until
// cleared; the fault seam (FileIO.h) still hits as it would.
void InjectNoHardLinks(bool none);
// Test seam: how the file system keeps the write time a pair's commit gives
// its staging files, as it reads back after the commit sets it, until set to
// Exact again: EvenSeconds keeps only every other second, rounded down, as
// FAT does; DroppedAlone changes nothing when a write time is set with the
// access time left as it is (UTIME_OMIT), as two FUSE file systems do (FAT,
// exFAT), and sets it when both are given; UpTo keeps no time later than
// `latest`, and that one in place of any later, as a file system at the
// latest time it keeps does; DatedAnewAtRename gives a file, at each rename
// a replacement makes after the first `keptRenames`, the write time it had
// when it was made (files made while it is set), as fusefat does. With
// `within`, only for the write times given to files at and below that
// folder, as a second file system mounted there: elsewhere they are kept
// exactly. What the seam passes on, the real file system keeps as it always
// does.
enum class WriteTimeKeeping
{
    Exact,
    EvenSeconds,
    DroppedAlone,
    UpTo,
    DatedAnewAtRename,
};
void InjectWriteTimeKeeping(WriteTimeKeeping keeping, int64_t latest = 0, size_t keptRenames = 0,
                            char const* within = nullptr);
// Test seam: while `error` is not 0, every lock of a pair's folder fails
// with it where flock would be called, as on a file system that takes no
// locks (ENOLCK, EOPNOTSUPP); 0 clears it.
void InjectPairLockFailure(int error);
// How long ReplacementPairLock::Acquire waits for a pair another holds:
// 10 seconds unless a test sets another (0: one try).
void SetReplacementPairPatience(uint32_t milliseconds);
inline constexpr uint32_t kDefaultPairPatienceMilliseconds = 10000;
// Test seam: the clock the patience is measured by, in milliseconds, read on
// the waiting thread in place of the steady clock while set, so that a test
// moves a wait past its patience instead of waiting it out; null: the steady
// clock again. A wait still sleeps up to 20 ms between its tries.
using PairClock = uint64_t (*)(void* context);
void SetReplacementPairClock(PairClock clock, void* context);
// Test seam: how many tries to take a pair's lock found it held against
// them, in this process so far: each try of a wait counts, so the count
// goes on rising while any take waits.
uint64_t CountRefusedPairLockTries();

} // namespace GAME
