/*
 * Checks path text functions against tables and the folder functions against a real temporary
 * directory. In-place conversions share one template helper, while functions that return a new
 * string are called through a function pointer held in the table. The folder tests look at the
 * disk as well as at the return value, because a call may report false and still have created part
 * of the tree. Both slash kinds occur throughout, since the functions must treat them alike.
 */
#include "core/PathUtils.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace GAME {
namespace {

struct PathCase
{
    std::string in;
    std::string out;
};

// Runs a function that rewrites its argument on a copy of each input. The table stays unchanged,
// so the original text can be printed when a case fails.
template <class Function> void ExpectInPlace(PathCase const* cases, size_t count, Function function)
{
    for (size_t i = 0; i < count; ++i) {
        std::string path = cases[i].in;
        function(path);
        EXPECT_EQ(path, cases[i].out) << cases[i].in;
    }
}

TEST(PathUtils, NormalizeFileName)
{
    // Backslashes become slashes and letters become lower case, byte by byte. In the last row T is
    // no hex digit, so the escape ends before it and the T is a letter of its own.
    PathCase const cases[] = {
        {"", ""},
        {"Data\\Levels/Map.LVL", "data/levels/map.lvl"},
        {"a\\\\b//c", "a//b//c"},   // nothing collapsed
        {"..\\Up", "../up"},        // nothing removed
        {"\xC9T\xC9", "\xC9t\xC9"}, // bytes from 0x80 up are kept
    };
    ExpectInPlace(cases, std::size(cases), NormalizeFileName);
}

TEST(PathUtils, SlashConversionsKeepCase)
{
    // The third row of each table is already converted and must come back the same.
    PathCase const forward[] = {{"A\\b\\C.x", "A/b/C.x"}, {"", ""}, {"a/b", "a/b"}};
    ExpectInPlace(forward, std::size(forward), ToForwardSlashes);
    PathCase const back[] = {{"A/b/C.x", "A\\b\\C.x"}, {"", ""}, {"a\\b", "a\\b"}};
    ExpectInPlace(back, std::size(back), ToBackslashes);
}

TEST(PathUtils, PathCopies)
{
    struct Case
    {
        std::string (*function)(std::string const&);
        std::string in;
        std::string out;
    };
    Case const cases[] = {
        {ToLowerBackslashPath, "Data/Sub\\File.TXT", "data\\sub\\file.txt"},
        {ToLowerBackslashPath, "", ""},
        {GetFileBaseName, "c:\\folder\\sub/name.tar.gz", "name.tar"},
        {GetFileBaseName, "folder/sub\\name.tar.gz", "name.tar"},
        {GetFileBaseName, "name", "name"},
        {GetFileBaseName, "dir.d/name", "name"},
        {GetFileBaseName, ".hidden", ""},
        {GetFileBaseName, "", ""},
        {ToLongPathName, "\\\\server\\share\\file", "\\\\?\\UNC\\server\\share\\file"},
        {ToLongPathName, "\\\\", "\\\\"},
        {ToLongPathName, "c:\\name", "c:\\name"},
        {ToLongPathName, "/usr/share", "/usr/share"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.function(c.in), c.out) << c.in;
}

// A path from outside data is resolved inside its folder only.
TEST(PathUtils, ContainedPaths)
{
    // The check goes by the text alone. A leading separator or a component that is exactly two
    // dots is refused, even in a/../b, which would end up inside again. Dots that are part of a
    // longer name, as in ..a, are allowed, and so is a single dot.
    struct Case
    {
        char const* path;
        bool contained;
    };
    Case const cases[] = {
        {"", true},         {"a/b.txt", true}, {"a\\b\\c", true}, {"..a/b..", true},   {"/etc/passwd", false},
        {"\\share", false}, {"..", false},     {"a/../b", false}, {"a\\..\\b", false}, {"a/..", false},
        {"a/./b", true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(IsContainedPath(c.path), c.contained) << c.path;
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator('\\'));
    EXPECT_FALSE(IsPathSeparator(':'));
    // The star and its dot are dropped, and a star left as the extension becomes empty. Text
    // without the prefix is returned as it is.
    EXPECT_EQ(StripPatternPrefix("*.tga"), "tga");
    EXPECT_EQ(StripPatternPrefix("*.*"), "");
    EXPECT_EQ(StripPatternPrefix("name.txt"), "name.txt");
}

TEST(PathUtils, TempDirectoryIsAFolderEndingInASlash)
{
    std::string const folder = GetTempDirectory();
    // Must stop the test here on failure, as back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(IsDirectory(folder));
}

TEST(PathUtils, CreateDirectoryTree)
{
    GAME::Test::TempDir temp;
    std::string const root = temp.Path().string();

    // Without a closing separator the last part is not created: the folders above it appear, yet
    // the result is false because the full path is no folder. With the separator, or when the
    // folder already exists, the result is true.
    EXPECT_FALSE(CreateDirectoryTree(root + "/a/b/c/file.txt"));
    EXPECT_TRUE(IsDirectory(root + "/a"));
    EXPECT_TRUE(IsDirectory(root + "/a/b"));
    EXPECT_TRUE(IsDirectory(root + "/a/b/c"));
    EXPECT_FALSE(std::filesystem::exists(root + "/a/b/c/file.txt"));

    EXPECT_TRUE(CreateDirectoryTree(root + "/a/b/c/"));
    EXPECT_TRUE(CreateDirectoryTree(root + "\\x\\y\\")); // the engine's separators
    // Looks the folder up with forward slashes, which shows that the backslashes split the path
    // instead of becoming part of one name.
    EXPECT_TRUE(std::filesystem::is_directory(root + "/x/y"));
    EXPECT_TRUE(CreateDirectoryTree(root + "/x/y"));
}

// In a folder every account may write, another account's link on the way,
// leading to a folder of the player's, is not followed: nothing is made in
// the player's folder.
TEST(PathUtils, FoldersAreNeverMadeThroughAnotherAccountsLink)
{
    GAME::Test::TempDir temp;
    GAME::Test::StrangersFolder shared(temp.Path().string());
    // Without the link both calls below could fail merely because the parent is missing, and would
    // prove nothing.
    ASSERT_TRUE(shared.LinkToPlayersFolder(shared.File("link")));
    EXPECT_FALSE(MakeDirectory(shared.File("link/one")));
    EXPECT_FALSE(CreateDirectoryTree(shared.File("link/two/three/")));
    // A false result alone does not rule out a folder made on the way, so the target is compared
    // too.
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
}

TEST(PathUtils, MakeDirectoryAndIsDirectory)
{
    GAME::Test::TempDir temp;
    std::string const root = temp.Path().string();
    EXPECT_TRUE(MakeDirectory(root + "/one"));
    EXPECT_FALSE(MakeDirectory(root + "/one")); // exists already
    // Makes a single level only; a missing parent is an error, unlike in CreateDirectoryTree.
    EXPECT_FALSE(MakeDirectory(root + "/missing/two"));
    EXPECT_TRUE(IsDirectory(root + "\\one"));

    // The temporary stream closes at the end of the statement, so the file exists before the next
    // check.
    std::ofstream(root + "/file.txt") << "x";
    EXPECT_FALSE(IsDirectory(root + "/file.txt"));
    EXPECT_FALSE(IsDirectory(root + "/nothing"));
    EXPECT_FALSE(IsDirectory(""));

    // A write-protected folder is still a folder.
    std::filesystem::permissions(root + "/one", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_TRUE(IsDirectory(root + "/one"));
    std::filesystem::permissions(root + "/one", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

} // namespace
} // namespace GAME
