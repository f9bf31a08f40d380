#pragma once

#include <cstddef>
#include <string>

namespace GAME {

// Safe replacement of files the user cannot afford to lose (save files,
// atomic property streams, and everything written through a folder source of
// the file system): a crash at any moment leaves the old or the new version
// whole at the file's own path. For a target P the new version is written to
// P + ".tmp" and renamed over P (a FileReplacement); WriteFileAtomic also
// keeps a copy of the previous version as P + ".bak". Works on disk paths
// directly, not through the file system. Any thread may call these, but not
// for the same path at the same time.

// Where the new version of `path` is written before it takes the path's
// place.
std::string AtomicTemporaryPath(std::string const& path);
// Where the new version of `path`, the second file of a pair put in place
// together (File::CommitPair), waits whole until the first is in place.
std::string AtomicReadyPath(std::string const& path);

// Writes the bytes as the new version of `path`, the previous one copied to
// its ".bak" first. With `commit` the data and the rename reach the disk
// before it returns. False, logged, when any step fails; `path` then holds
// the previous version, unless only the last step, the folder sync, failed.
bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit);

// Cleans up after an interrupted write before `path` is read: removes a
// left-over ".tmp" and, when `path` is missing (as an older version of this
// write could leave it), restores it from its ".bak". True when `path` then
// exists as a file.
bool PrepareAtomicRead(char const* path);

} // namespace GAME
