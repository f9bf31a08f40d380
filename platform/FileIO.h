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

// Writes the bytes to `stagingPath`, then renames it over `path`, so a
// reader sees either the old file or the new one. With `commit` both the
// file and the rename reach the disk. On failure the staging file is removed;
// `path` keeps its old bytes unless only the last step, the folder sync,
// failed.
bool ReplaceFileDurably(char const* path, char const* stagingPath, void const* data, size_t length, bool commit);

// Test seam: makes the calls above fail the way a full or faulty disk does,
// until cleared with FileFault::None. ShortWrite stores at most `count`
// bytes of each file written; FailedRename lets `count` renames succeed,
// fails the next one and then clears itself; KilledAtRename lets `count`
// renames succeed and fails every later one, leaving the files as a process
// killed at that rename would.
enum class FileFault
{
    None,
    ShortWrite,
    FailedSync,
    FailedRename,
    KilledAtRename,
};
void InjectFileFault(FileFault fault, size_t count = 0);

} // namespace GAME
