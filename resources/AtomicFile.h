#pragma once

#include <cstddef>

namespace GAME {

// Safe replacement of files the user cannot afford to lose (save files,
// atomic property streams, and everything written through a folder source of
// the file system): a crash at any moment leaves the old or the new version
// whole at the file's own path. For a target P the new version is written to
// a staging file beside it, named P, a tag of the write's own and ".tmp", and
// renamed over P (a FileReplacement); WriteFileAtomic also keeps the previous
// version as P + ".bak". A P that is a link is replaced where the link leads,
// unless another account put the link in a folder every account may write
// (see ResolveFileLinks): such a write is refused.
// Works on disk paths directly, not through the file system. Any thread may
// call these; two writes of one path at once each put a whole version in
// place.

// The suffix of the staging files of a new version.
inline constexpr char kAtomicStagingSuffix[] = ".tmp";
// The suffix of the new version of the second file of a pair put in place
// together (File::CommitPair), whole and waiting until the first is in place.
// Saves and loads of a pair meet at its lock, the second file's folder
// locked (ReplacementPairLock): no file is made for it.
inline constexpr char kAtomicReadySuffix[] = ".new";
// The suffix of the previous version WriteFileAtomic keeps.
inline constexpr char kAtomicBackupSuffix[] = ".bak";

// Writes the bytes as the new version of `path`, the previous one kept as its
// ".bak", whole, once the new one is in place. With `commit` the data and the
// rename reach the disk before it returns. False, logged with the path and
// the system's reason (errno keeps it), when any step fails; `path` and its
// ".bak" then hold what they held, unless the log line says that the new
// version is in place: only the folder sync after its rename, or the
// backup's rename after that, failed. Either way it removes the staging
// files that killed writes of `path` left.
bool WriteFileAtomic(char const* path, void const* data, size_t length, bool commit);

// Cleans up after an interrupted write before `path` is read: removes the
// staging files a killed write left and, when `path` is missing (as an older
// version of this write could leave it), restores it from its ".bak", only
// when that is a plain file with no other name (as a write leaves it) of an
// owner a write may have, never through a link, from a second name of a file
// elsewhere, nor from a file another account put in a folder every account
// may write (MayBeReplacementFile): such a backup is left as it is, `path`
// missing, and the reason logged. True when `path` then opens as a load
// opens it (a plain file, never through a link another account put there);
// false, errno ENOENT, where a folder on the way is not there: nothing is
// looked at, removed or restored below it.
bool PrepareAtomicRead(char const* path);

} // namespace GAME
