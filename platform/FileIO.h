#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// A new version of a file, written at any offsets into a staging file and
// put in place by one rename, so that whoever opens the file, and whatever
// is left after the process dies at any moment, finds the previous version
// or the new one whole: the file itself is never emptied or written in
// place. One thread uses a replacement at a time.
class FileReplacement
{
public:
    FileReplacement() = default;
    // Abandons a version not put in place.
    ~FileReplacement();
    FileReplacement(FileReplacement const&) = delete;
    FileReplacement& operator=(FileReplacement const&) = delete;

    // Opens `stagingPath` afresh for the next version of `path`. False, errno
    // saying why, when `path` is a folder (EISDIR) or a file this process
    // could not write in place (EACCES for one marked read-only), or when the
    // staging file cannot be made. The new version takes the permissions of
    // the file it replaces.
    bool Begin(char const* path, char const* stagingPath);
    // Stores the bytes at `position`, past the end too (the gap reads as
    // zeros). A write that fails spoils the version: Commit then refuses it.
    bool WriteAt(uint64_t position, void const* data, size_t length);
    // Renames the staging file over `path`. With `durable` its bytes reach
    // the disk before the rename and the rename after it. False, errno saying
    // why, when any write failed or any step fails: the staging file is then
    // removed and `path` is as it was, unless only the last step, the folder
    // sync, failed.
    bool Commit(bool durable);
    // Puts two new versions in place as a pair: after a process killed at any
    // moment, or a step that fails, RecoverReplacementPair (with the same
    // paths) leaves both files at their previous versions or both at their
    // new ones. `last`'s staging file is first renamed to `readyPath`, which
    // says from then on that `last`'s new version is whole; `first` is then
    // renamed into place, and the ready file after it. False, errno saying
    // why, when any write failed or any step fails: both files are then as
    // they were, or, once `first` is in place, the ready file is left for
    // recovery to finish the pair with.
    static bool CommitPair(FileReplacement& first, FileReplacement& last, char const* readyPath, bool durable);
    // Closes and removes the staging file of a version not put in place.
    void Abandon();

private:
    // Closes the staging file, its bytes on the disk first with `durable`;
    // abandons the version when a write failed or a step fails.
    bool Seal(bool durable);

    int m_handle = -1;
    // The staging file is there and this replacement's to remove.
    bool m_staged = false;
    bool m_spoiled = false;
    uint64_t m_stored = 0;
    std::string m_path;
    std::string m_stagingPath;
};

// Before either file of a pair that FileReplacement::CommitPair puts in place
// is read or written again: finishes the pair when an interrupted commit had
// put `first` in place, or undoes it, and removes staging files left behind.
// True when both files then hold their previous versions or both their new
// ones (the previous pair is kept also when a file left behind cannot be
// removed); false, errno saying why, when the pair could not be finished, so
// that neither file should be read or replaced.
bool RecoverReplacementPair(char const* firstStagingPath, char const* lastPath, char const* lastStagingPath,
                            char const* readyPath);

// Writes the bytes to `stagingPath`, then renames it over `path` (a
// FileReplacement), so a reader sees either the old file or the new one.
// With `commit` both the file and the rename reach the disk. On failure the
// staging file is removed; `path` keeps its old bytes unless only the last
// step, the folder sync, failed.
bool ReplaceFileDurably(char const* path, char const* stagingPath, void const* data, size_t length, bool commit);

// Copies the file at `from` to `to`, written in place there. False when
// either fails; a part-written `to` is then removed.
bool CopyWholeFile(char const* from, char const* to);

// Test seam: makes the calls above fail the way a full or faulty disk, or a
// process killed at that moment, does, until cleared with FileFault::None.
// ShortWrite stores at most `count` bytes of each file written; FailedWrite
// lets `count` writes succeed, fails the next one and then clears itself;
// FailedSync fails every sync; FailedRename lets `count` renames succeed,
// fails the next one and then clears itself. KilledAtRename lets `count`
// renames succeed and KilledAtStep lets `count` steps succeed (each file
// made, write, sync, rename and removal is a step); the step after and every
// later one fails, leaving the files as a process killed there would.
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

} // namespace GAME
