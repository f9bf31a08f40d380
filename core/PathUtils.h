#pragma once

#include <string>
#include <string_view>

namespace GAME {

// Path helpers shared by the file system, resources, options and the engine's
// folders. They work on path strings and the disk directly, never through the
// FileSystem. The engine's own paths may separate folders with '/' or a
// backslash; functions that touch the disk accept both. Any thread may call
// them.

// Both '/' and the backslash separate folders in the engine's paths.
inline bool IsPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Backslash to '/', every other byte lower-cased as in the "C" locale (A-Z
// only); nothing removed or collapsed. Applied before every lookup.
void NormalizeFileName(std::string& path);
void ToForwardSlashes(std::string& path);
void ToBackslashes(std::string& path);
// Lower-cased copy with every '/' turned into a backslash.
std::string ToLowerBackslashPath(std::string const& path);
// The name without its folders (either separator) and without its last
// extension: "a\\b/name.tar.gz" gives "name.tar".
std::string GetFileBaseName(std::string const& path);
// A network path ("\\\\server\\...") gets the "\\\\?\\UNC\\" prefix; any other
// path comes back unchanged.
std::string ToLongPathName(std::string const& path);
// What the disk functions open: backslashes become '/', the only separator
// this platform knows.
std::string ToNativePath(std::string const& path);

// A listing pattern without its leading '*' and '.' characters: what is left
// is matched as a suffix.
std::string_view StripPatternPrefix(std::string_view pattern);
// True when the path, taken relative to a folder, stays inside it: not
// absolute and no ".." component.
bool IsContainedPath(std::string_view path);

// The system's temporary folder, ending in '/'.
std::string GetTempDirectory();
// The process's current folder, without a trailing '/'; empty when the
// system cannot say.
std::string GetWorkingDirectory();
// Creates one folder; true when it was created.
bool MakeDirectory(std::string const& path);
// Creates every folder along `path` (each one ending at a separator) and
// reports whether the whole path now names a folder: false for a file path
// even though its folders were made.
bool CreateDirectoryTree(std::string const& path);
// True when `path` names a folder (read-only ones included).
bool IsDirectory(std::string const& path);

} // namespace GAME
