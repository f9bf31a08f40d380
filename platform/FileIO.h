#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// Whole-file reads and writes over the operating system's files, with every
// step checked, for the parts of the engine that must not lose what they
// write (saves, backups, the Steam stand-in's remote storage). Any thread may
// call them; on failure errno says why.

// True when the path can be looked at and is not a folder.
bool IsExistingFile(char const* path);

// Why an open failed, in a few words for a log line, from the errno value it
// left: "file not found", "permission denied", "not a file", or the system's
// own text for anything rarer.
char const* DescribeOpenError(int error);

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

// Creates or truncates the file and writes all `length` bytes. With `commit`
// the bytes reach the disk (fsync) before it returns. False when any write,
// flush, sync or close fails; the file may then hold part of the bytes.
bool WriteWholeFile(char const* path, void const* data, size_t length, bool commit);

// Reads the whole file. An empty file gives true with a null block. False
// when it cannot be opened or read in full, or holds more than `maxLength`
// bytes; `data` and `length` are then null and 0.
bool ReadWholeFile(char const* path, std::unique_ptr<uint8_t[]>& data, size_t& length, size_t maxLength = SIZE_MAX);

// A new file that lives in memory only, for the life of the process, and the
// path that opens it; empty when the system cannot make one. For fuzz targets
// and tests that hand bytes to code that opens files by path.
std::string CreateMemoryFile(char const* name);
// Sets the file's access and last write times to `seconds` since 1970, so
// that what reads the file's time (an archive that checks for a rebuild) sees
// no clock: a seeded fuzz run then repeats exactly.
bool SetFileModifiedTime(char const* path, int64_t seconds);

// Removes a file; a file that is not there is no error.
bool RemoveFileIfPresent(char const* path);
bool RenameFile(char const* from, char const* to);
// Makes a rename or creation in the folder that holds `path` durable.
bool SyncFolderOf(char const* path);

// Where `path` leads through the links at its end: the path itself when it
// is no link, else the path the last link names (the file a link that leads
// nowhere yet would make). Empty, errno ELOOP, for links in a loop.
std::string ResolveFileLinks(char const* path);

// A new version of a file, written at any offsets into a staging file beside
// it and put in place by one rename, so that whoever opens the file, and
// whatever is left after the process dies at any moment, finds the previous
// version or the new one whole: the file itself is never emptied or written
// in place. A path that is a link is replaced where the link leads, and the
// link stays. One thread uses a replacement at a time.
//
// A replacement's files beside the file are named after it, a dot, a tag of
// the replacement's own and a suffix ("game.sav.k3j9x2m1qa.tmp"). The staging
// file is made afresh, never through a link, and locked for the replacement's
// life: replacements of one file, in one process or several, never share one,
// and RemoveStagedFiles takes only what a process that died left. A device
// (a path that is neither a plain file nor a folder) cannot be replaced: its
// bytes are written to it where it is, as they always were.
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
    // version takes the permissions of the file it replaces.
    bool Begin(char const* path, char const* stagingSuffix);
    // Stores the bytes at `position`, past the end too (the gap reads as
    // zeros). A write that fails spoils the version: Commit then refuses it,
    // with the write's errno.
    bool WriteAt(uint64_t position, void const* data, size_t length);
    // Renames the staging file over the file. With `backupSuffix` the version
    // in place first becomes the file's name and that suffix, whole or not at
    // all: a hard link to it made under a staging name and renamed there,
    // which takes no room, or where the file system has no hard links a
    // staged copy that reaches the disk first; a backup that fails leaves the
    // earlier one as it was and the file unreplaced. With `durable` the bytes
    // reach the disk before the rename and the rename after it. False, errno
    // saying why, when any write failed or any step fails: the staging file
    // is then removed and the file is as it was, unless only the last step,
    // the folder sync, failed.
    bool Commit(bool durable, char const* backupSuffix = nullptr);
    // Puts two new versions in place as a pair: after a process killed at any
    // moment, or a step that fails, RecoverReplacementPair (with the same
    // paths and suffixes) leaves both files at their previous versions or
    // both at their new ones. Once both staging files are whole and on the
    // disk, `last`'s is renamed to its ready name (`last`'s name, `first`'s
    // tag and `readySuffix`), which says from then on that `last`'s new
    // version is whole; `first` is then renamed into place, and the ready
    // file after it. False, errno saying why, when any write failed or any
    // step fails: both files are then as they were, or, once `first` is in
    // place, the ready file is left for recovery to finish the pair with.
    static bool CommitPair(FileReplacement& first, FileReplacement& last, char const* readySuffix, bool durable);
    // Closes and removes the staging file of a version not put in place.
    void Abandon();
    // A version is begun and neither put in place nor abandoned.
    bool IsPending() const { return m_staged || m_inPlace; }

private:
    // Closes the staging file, its bytes on the disk first with `durable`;
    // abandons the version when a write failed or a step fails.
    bool Seal(bool durable);
    bool KeepPrevious(char const* backupSuffix);
    bool CloseInPlace();
    void Unlock();

    int m_handle = -1;
    // Holds the staging file's lock until it is renamed or removed.
    int m_lock = -1;
    // The staging file is there and this replacement's to remove.
    bool m_staged = false;
    // A device, written where it is.
    bool m_inPlace = false;
    bool m_spoiled = false;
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
// of that name an earlier version of the engine staged in. Links are left
// alone.
void RemoveStagedFiles(char const* path, char const* stagingSuffix, char const* backupSuffix = nullptr);

// Before either file of a pair that FileReplacement::CommitPair puts in place
// is read or written again: finishes the pair when an interrupted commit had
// put `first` in place, or undoes it, and removes staging files left behind
// (RemoveStagedFiles). True when both files then hold their previous versions
// or both their new ones (the previous pair is kept also when a file left
// behind cannot be removed); false, errno saying why, when the pair could not
// be finished, so that neither file should be read or replaced.
bool RecoverReplacementPair(char const* firstPath, char const* lastPath, char const* stagingSuffix,
                            char const* readySuffix);

// Writes the bytes to a staging file named with `stagingSuffix`, then renames
// it over `path` (a FileReplacement), so a reader sees either the old file or
// the new one. With `commit` both the file and the rename reach the disk. On
// failure the staging file is removed; `path` keeps its old bytes unless only
// the last step, the folder sync, failed.
bool ReplaceFileDurably(char const* path, char const* stagingSuffix, void const* data, size_t length, bool commit);

// Test seam: makes the calls above fail the way a full or faulty disk, or a
// process killed at that moment, does, until cleared with FileFault::None.
// ShortWrite stores at most `count` bytes of each file written; FailedWrite
// lets `count` writes succeed, fails the next one and then clears itself;
// FailedSync fails every sync; FailedRename lets `count` renames succeed,
// fails the next one and then clears itself. KilledAtRename lets `count`
// renames succeed and KilledAtStep lets `count` steps succeed (each file
// made or linked, write, sync, rename and removal is a step); the step
// after and every later one fails, leaving the files as a process killed
// there would.
enum class FileFault
{
    None,
    ShortWrite,
    FailedWrite,
    FailedSync,
    FailedRename,
    KilledAtRename,
    KilledAtStep,
};
void InjectFileFault(FileFault fault, size_t count = 0);
// Test seam: hard links fail as on a file system that has none (EPERM), until
// cleared; the fault above still hits as it would.
void InjectNoHardLinks(bool none);
// Test seam: while `steps` is set, each step the fault seam counts appends a
// line to it: "make P", "write P", "sync P" (P a file or folder), "rename A B",
// "remove P" or "link A B". Null stops the record.
void RecordFileSteps(std::vector<std::string>* steps);

} // namespace GAME
