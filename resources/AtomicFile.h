#pragma once

#include <cstddef>

namespace GAME {

// Safe replacement of files the user cannot afford to lose (save files,
// atomic property streams): a crash at any moment leaves the old or the new
// version on disk. For a target P the new version is written to P + ".tmp"
// and the previous one is kept as P + ".bak". Works on disk paths directly,
// not through the file system. Any thread may call these, but not for the
// same path at the same time.

// Writes the bytes as the new version of `path`. With `commit` the data and
// the renames reach the disk before it returns. False when any step fails;
// the previous version is then still at `path`, or at least in its ".bak"
// (which PrepareAtomicRead brings back).
bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit);

// Cleans up after an interrupted write before `path` is read: removes a
// left-over ".tmp" and, when `path` is missing, restores it from its ".bak".
// True when `path` then exists as a file.
bool PrepareAtomicRead(char const* path);

} // namespace GAME
