/*
 * Rewrites path strings and makes or checks folders on disk. The string helpers change separators
 * and case or cut parts off without looking at the disk. MakeDirectory and IsDirectory pass their
 * path through ToNativePath first, and CreateDirectoryTree is built on these two. Failed folder
 * queries end in a fallback, an empty string or false, not in a filesystem exception.
 */
#include "core/PathUtils.h"

#include "core/AsciiCase.h"
#include "platform/FileIO.h"

#include <filesystem>
#include <system_error>

namespace GAME {

namespace {

void Replace(std::string& text, char from, char to)
{
    for (char& c : text) {
        if (c == from)
            c = to;
    }
}

// The part of `path` that CreateDirectoryTree keeps as it is: "\\\\server"
// of a network path, "X:" of a drive path, nothing otherwise.
size_t RootLength(std::string const& path)
{
    // For \\server\share the search starts behind the two leading backslashes and stops at index
    // 8, the separator after the server name.
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        size_t const end = path.find_first_of("/\\", 2);
        return end == std::string::npos ? path.size() : end;
    }
    if (path.size() >= 2 && path[1] == ':')
        return 2;
    return 0;
}

} // namespace

void NormalizeFileName(std::string& path)
{
    for (char& c : path)
        c = c == '\\' ? '/' : ToLowerAscii(c);
}

void ToForwardSlashes(std::string& path)
{
    Replace(path, '\\', '/');
}

void ToBackslashes(std::string& path)
{
    Replace(path, '/', '\\');
}

std::string ToLowerBackslashPath(std::string const& path)
{
    std::string result = path;
    for (char& c : result)
        c = ToLowerAscii(c);
    ToBackslashes(result);
    return result;
}

std::string GetFileBaseName(std::string const& path)
{
    std::string result = path;
    // Cutting at the last '/' and then at the last remaining backslash leaves what follows the
    // last separator of either kind.
    size_t const slash = result.rfind('/');
    if (slash != std::string::npos)
        result.erase(0, slash + 1);
    size_t const backslash = result.rfind('\\');
    if (backslash != std::string::npos)
        result.erase(0, backslash + 1);
    // Searched after the folders are gone, so a dot in a folder name does not count: "a.b/c" gives
    // "c", while ".cfg" gives an empty name.
    size_t const dot = result.rfind('.');
    if (dot != std::string::npos)
        result.erase(dot);
    return result;
}

std::string ToLongPathName(std::string const& path)
{
    // The prefix brings its own backslashes, so the two leading ones are dropped: \\server\share
    // becomes \\?\UNC\server\share.
    if (path.size() > 2 && path[0] == '\\' && path[1] == '\\')
        return "\\\\?\\UNC\\" + path.substr(2);
    return path;
}

std::string ToNativePath(std::string const& path)
{
    std::string result = path;
    ToForwardSlashes(result);
    return result;
}

std::string_view StripPatternPrefix(std::string_view pattern)
{
    // "*.tar.gz" leaves "tar.gz"; "*.*" leaves nothing.
    size_t const start = pattern.find_first_not_of("*.");
    return start == std::string_view::npos ? std::string_view() : pattern.substr(start);
}

bool IsContainedPath(std::string_view path)
{
    if (path.empty())
        return true;
    if (IsPathSeparator(path.front()))
        return false;
    size_t start = 0;
    // Compares whole components, so "a/..b" passes but "a/../b" fails even though it leads back
    // inside. After the last component start is size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end]))
            ++end;
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string GetTempDirectory()
{
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    // The fallback also ensures that back() below has a character to read.
    if (error || folder.empty())
        folder = "/tmp";
    if (folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string GetWorkingDirectory()
{
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    return error ? std::string() : folder;
}

bool MakeDirectory(std::string const& path)
{
    return MakeFolder(ToNativePath(path).c_str(), false);
}

bool CreateDirectoryTree(std::string const& path)
{
    size_t const root = RootLength(path);
    // Parents come before children. "a/b/c" tries "a/" and "a/b/" but not "c"; only "a/b/c/" makes
    // all three.
    for (size_t i = root; i < path.size(); ++i) {
        // Folders that exist already fail here, which is fine.
        if (IsPathSeparator(path[i]))
            MakeDirectory(path.substr(0, i + 1));
    }
    std::string whole = path;
    // Drops one trailing separator, but keeps "/" whole.
    if (whole.size() > 1 && whole.size() > root && IsPathSeparator(whole.back()))
        whole.pop_back();
    return IsDirectory(whole);
}

bool IsDirectory(std::string const& path)
{
    // A folder with extra attributes (read-only, a link to it) is still a
    // folder: the data path and the options' folders must not be refused
    // for being write-protected.
    if (path.empty())
        return false;
    std::error_code error;
    // With the error code a missing path gives false instead of throwing.
    return std::filesystem::is_directory(ToNativePath(path), error);
}

} // namespace GAME
