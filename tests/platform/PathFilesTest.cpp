#include "platform/FileIO.h"
#include "platform/FolderListing.h"

#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace GAME {
namespace {

using GAME::Test::PlantedAtFirstStep;
using GAME::Test::ReadFileContents;
using GAME::Test::StrangersFolder;

// Each way the library opens or makes a file by a path, as its callers use
// it: true when it wrote, read or made what it was asked to.
struct Way
{
    char const* what;
    std::function<bool(std::string const& path)> use;
};

Way const kWays[] = {
    {"a file written as it goes (a log, a dump)",
     [](std::string const& path) {
         std::FILE* const file = OpenFileToWrite(path.c_str());
         if (file == nullptr)
             return false;
         bool const written = std::fputs("log line\n", file) >= 0;
         return std::fclose(file) == 0 && written;
     }},
    {"a whole file written at once",
     [](std::string const& path) { return WriteWholeFile(path.c_str(), "whole\n", 6, false); }},
    {"a file read",
     [](std::string const& path) {
         std::FILE* const file = OpenFileToRead(path.c_str());
         if (file == nullptr)
             return false;
         char bytes[64];
         std::fread(bytes, 1, sizeof(bytes), file);
         std::fclose(file);
         return true;
     }},
    {"a folder made with the folders on its way",
     [](std::string const& path) { return MakeFolder(path.c_str(), true); }},
    {"a new file made in a folder",
     [](std::string const& path) { return !MakeNewFile(path.c_str(), "level.", "new", 3).empty(); }},
    {"a file replaced whole, its previous version kept as a backup (an atomic save)",
     [](std::string const& path) {
         FileReplacement replacement;
         return replacement.Begin(path.c_str(), ".tmp") && replacement.WriteAt(0, "saved\n", 6) &&
                replacement.Commit(true, ".bak");
     }},
};

// The way that makes the folders on its way, as the player's.
Way const& kMakesItsFolders = kWays[3];
// Each way the library removes or lists a name by a path: true when it
// removed the name, or listed any file in the folder that holds it.
Way const kRemovingAndListingWays[] = {
    {"a name removed", [](std::string const& path) { return RemoveFileOnTheWay(path.c_str()); }},
    {"the files of its folder listed",
     [](std::string const& path) {
         // Another account's entries in a folder that may be listed are
         // passed over quietly: nothing listed counts as none there.
         bool const listed = !ListFilesOnTheWay(path.substr(0, path.rfind('/')).c_str(), "").empty();
         if (!listed && errno == 0)
             errno = ENOENT;
         return listed;
     }},
};

// The names in the folder `folder`, or where its link leads: none where it
// is no folder.
std::set<std::string> NamesIn(std::string const& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// In a folder with the sticky bit that every account may write, what another
// account put at the name, or on the way to it, is never followed, written,
// read, made into or waited on, whichever way the library opens or makes a
// file there: the call fails at once, the player's file and folder are as
// they were, nothing reaches its pipe, and what it put there stays as it is.
// A folder on the way that is not there when the call looks is said as such
// (ENOENT), and what that account puts at its name after the look, before
// anything is made, is never gone through: nothing is made in its folder,
// nor through its link in the player's.
TEST(PathFiles, WhatAnotherAccountPutAtOrOnTheWayToTheNameRefusesEveryWay)
{
    struct Row
    {
        char const* what;
        // What the test, counting as another account, puts in the folder
        // (the row's name "x" or its folder "d"); the path the way is asked
        // for.
        std::function<bool(StrangersFolder& folder)> make;
        char const* path;
        // Put there only once the call has looked at the way, at its first
        // step (PlantedAtFirstStep), the folder "d" not there before; after
        // the call where no step came.
        bool late = false;
    } const rows[] = {
        {"its link at the name, to the player's file",
         [](StrangersFolder& f) { return f.LinkToPlayersFile(f.File("x")); }, "x"},
        {"its pipe at the name, every account may write", [](StrangersFolder& f) { return f.MakePipe(f.File("x")); },
         "x"},
        {"its plain file at the name",
         [](StrangersFolder& f) { return GAME::Test::WriteFileContents(f.File("x"), "theirs"); }, "x"},
        {"its folder on the way, a file of its own in it",
         [](StrangersFolder& f) {
             return std::filesystem::create_directory(f.File("d")) &&
                    GAME::Test::WriteFileContents(f.File("d/x"), "theirs");
         },
         "d/x"},
        {"its link on the way, to the player's folder",
         [](StrangersFolder& f) { return f.LinkToPlayersFolder(f.File("d")); }, "d/x"},
        {"its folder, the very folder asked for",
         [](StrangersFolder& f) { return std::filesystem::create_directory(f.File("d")); }, "d"},
        {"its folder put at a folder's name on the way after the look",
         [](StrangersFolder& f) { return std::filesystem::create_directory(f.File("d")); }, "d/x", true},
        {"its link to the player's folder put at a folder's name on the way after the look",
         [](StrangersFolder& f) { return f.LinkToPlayersFolder(f.File("d")); }, "d/x", true},
    };
    std::vector<Way> ways(std::begin(kWays), std::end(kWays));
    ways.insert(ways.end(), std::begin(kRemovingAndListingWays), std::end(kRemovingAndListingWays));
    GAME::Test::TempDir dir;
    int index = 0;
    for (Row const& row : rows) {
        for (Way const& way : ways) {
            SCOPED_TRACE(std::string(row.what) + "; " + way.what);
            std::string const testFolder = dir.File("row" + std::to_string(index++));
            ASSERT_TRUE(std::filesystem::create_directory(testFolder));
            // The player's own way makes a folder missing on it before any
            // step: what is put there later is on the way to nothing of its.
            if (row.late && way.what == kMakesItsFolders.what)
                continue;
            StrangersFolder folder(testFolder);
            std::string const path = folder.File(row.path);
            std::string const entry = folder.File(row.path[0] == 'd' ? "d" : "x");
            std::optional<PlantedAtFirstStep> racing;
            if (row.late)
                racing.emplace([&] { return row.make(folder); });
            else
                ASSERT_TRUE(row.make(folder));
            // What the folder at "d" (or where its link leads) holds before
            // the call: a folder planted late holds nothing then.
            std::set<std::string> const namesBefore = row.late ? std::set<std::string>() : NamesIn(entry);
            struct stat before;
            ASSERT_EQ(row.late ? 0 : lstat(entry.c_str(), &before), 0);
            GAME::Test::RecordedFileNotices const notices;
            errno = 0;
            bool used = true;
            int error = 0;
            GAME::Test::RunWithTimeOut(way.what, [&] {
                used = way.use(path);
                error = errno;
            });
            if (row.late) {
                bool const came = racing->StepCame();
                EXPECT_EQ(racing->Planted(), came);
                racing.reset();
                ASSERT_TRUE(came || row.make(folder));
                ASSERT_EQ(lstat(entry.c_str(), &before), 0);
                EXPECT_TRUE(came || error == ENOENT) << "errno " << error;
            }
            EXPECT_FALSE(used);
            EXPECT_NE(error, 0);
            EXPECT_TRUE(folder.PlayersFilesAreAsTheyWere());
            EXPECT_FALSE(folder.PipeGotBytes());
            if (row.path[0] == 'd') {
                EXPECT_EQ(NamesIn(entry), namesBefore) << "something was made in 'd'";
            }
            struct stat after;
            ASSERT_EQ(lstat(entry.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            if (std::string(row.what).find("plain file") != std::string::npos) {
                EXPECT_EQ(ReadFileContents(path), "theirs");
            }
            // Each refusal is said in one line at most.
            EXPECT_LE(notices.Lines().size(), 1u);
        }
    }
}

// The player's own link and pipe there are used as the player's: the link
// leads to the player's file, which is written or read where it is; the pipe
// takes the bytes written where it is. Nothing is refused for being the
// player's.
TEST(PathFiles, ThePlayersOwnLinkAndPipeAreUsedWhereTheyLead)
{
    GAME::Test::TempDir dir;
    int index = 0;
    for (Way const& way : kWays) {
        SCOPED_TRACE(way.what);
        bool const folderWay = std::string(way.what).find("folder") != std::string::npos;
        std::string const testFolder = dir.File("row" + std::to_string(index++));
        ASSERT_TRUE(std::filesystem::create_directory(testFolder));
        StrangersFolder folder(testFolder, false);
        std::string const link = folder.File("x");
        ASSERT_TRUE(folderWay ? folder.LinkToPlayersFolder(link) : folder.LinkToPlayersFile(link));
        // A folder is made where the link leads; a new file in it.
        std::string const path = way.what == kWays[3].what ? link + "/made" : link;
        EXPECT_TRUE(way.use(path));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(folder.PlayersFilesAreAsTheyWere(), way.what == kWays[2].what);
        if (way.what == kWays[0].what) {
            EXPECT_EQ(ReadFileContents(folder.PlayersFile()), "log line\n");
        }
    }
    std::string const testFolder = dir.File("pipe");
    ASSERT_TRUE(std::filesystem::create_directory(testFolder));
    StrangersFolder folder(testFolder, false);
    ASSERT_TRUE(folder.MakePipe(folder.File("p")));
    EXPECT_TRUE(kWays[0].use(folder.File("p")));
    EXPECT_TRUE(folder.PipeGotBytes());
}

// The player's own link on the way is gone through, and the player's own
// link at the name is removed itself, never the file it leads to. A path
// that names a folder, by its last name or by its form (a "/" after it, or
// a last name "." or ".."), removes nothing.
TEST(PathFiles, ANameIsRemovedAndAFolderListedWhereThePlayersOwnLinksLead)
{
    namespace fs = std::filesystem;
    GAME::Test::TempDir dir;
    StrangersFolder folder(dir.Path().string(), false);
    ASSERT_TRUE(folder.LinkToPlayersFolder(folder.File("d")));
    ASSERT_TRUE(GAME::Test::WriteFileContents(folder.File("d/a.arc"), "the player's"));
    ASSERT_TRUE(GAME::Test::WriteFileContents(folder.File("d/b.txt"), "the player's"));
    EXPECT_EQ(ListFilesOnTheWay(folder.File("d").c_str(), ".ARC"), std::vector<std::string>{"a.arc"});
    EXPECT_TRUE(RemoveFileOnTheWay(folder.File("d/a.arc").c_str()));
    EXPECT_EQ(ListFilesOnTheWay(folder.File("d").c_str(), ""), std::vector<std::string>{"b.txt"});
    errno = 0;
    EXPECT_FALSE(RemoveFileOnTheWay(folder.File("d/a.arc").c_str()));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_TRUE(fs::create_directories(folder.File("f/g")));
    ASSERT_TRUE(folder.LinkToPlayersFile(folder.File("x")));
    struct FolderRow
    {
        char const* path;
        int error;
    } const folderRows[] = {
        {"f", EISDIR},  {"f/.", EISDIR},       {"f/..", EISDIR}, {"f/g/..", EISDIR},
        {"d/", EISDIR}, {"d/b.txt/", ENOTDIR}, {"x/", ENOTDIR},
    };
    for (FolderRow const& row : folderRows) {
        SCOPED_TRACE(row.path);
        errno = 0;
        EXPECT_FALSE(RemoveFileOnTheWay(folder.File(row.path).c_str()));
        EXPECT_EQ(errno, row.error);
        EXPECT_TRUE(fs::is_directory(folder.File("f/g")));
        EXPECT_TRUE(fs::is_symlink(folder.File("d")));
        EXPECT_EQ(ReadFileContents(folder.File("d/b.txt")), "the player's");
        EXPECT_TRUE(fs::is_symlink(folder.File("x")));
    }
    EXPECT_TRUE(RemoveFileOnTheWay(folder.File("x").c_str()));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.File("x")));
    EXPECT_EQ(ReadFileContents(folder.PlayersFile()), "the player's own");
}

// A folder on the way that a call looked at, swapped after the look for
// another at its name (the player's own renamed away, and a folder every
// account may write put there, holding another account's file at the
// name): the call never goes through the folder put there, but looks again
// and judges it as what it is. The load and the removal are refused, and
// that account's file stays, unread.
TEST(PathFiles, AFolderSwappedOnTheWayAfterTheLookIsLookedAtAgain)
{
    Way const ways[] = {
        kWays[2],
        {"a whole file read",
         [](std::string const& path) {
             std::unique_ptr<uint8_t[]> bytes;
             size_t length = 0;
             return ReadWholeFile(path.c_str(), bytes, length);
         }},
        kRemovingAndListingWays[0],
    };
    GAME::Test::TempDir dir;
    int index = 0;
    for (Way const& way : ways) {
        SCOPED_TRACE(way.what);
        std::string const row = dir.File("row" + std::to_string(index++));
        std::string const looked = row + "/d";
        std::string const moved = row + "/moved";
        std::string const theirs = looked + "/x";
        ASSERT_TRUE(std::filesystem::create_directories(looked));
        // What is made at and below "d" counts as another account's; the
        // player's own "d" keeps every entry to whoever made it.
        GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                   looked.c_str());
        bool used = true;
        int error = 0;
        {
            GAME::Test::PlantedAfterWalk const swapped(looked, 1, [&] {
                return rename(looked.c_str(), moved.c_str()) == 0 && mkdir(looked.c_str(), 0777) == 0 &&
                       chmod(looked.c_str(), 01777) == 0 && GAME::Test::MakeNewFile(theirs, "theirs");
            });
            errno = 0;
            used = way.use(theirs);
            error = errno;
            EXPECT_TRUE(swapped.Planted());
        }
        EXPECT_FALSE(used);
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(ReadFileContents(theirs), "theirs");
        EXPECT_EQ(GAME::Test::ListFolder(moved), std::vector<std::string>{});
    }
}

// A new file is made in the very folder the walk looked at: where that
// folder is renamed away and the player's link to another folder put at its
// name once the call opened it, the file is in the folder renamed, and
// nothing is made where the link leads.
TEST(PathFiles, ANewFileIsMadeInTheFolderTheWalkReachedWhateverTakesItsNameAfter)
{
    GAME::Test::TempDir dir;
    std::string const looked = dir.File("d");
    std::string const moved = dir.File("moved");
    std::string const other = dir.File("other");
    ASSERT_TRUE(std::filesystem::create_directory(looked));
    ASSERT_TRUE(std::filesystem::create_directory(other));
    std::string made;
    {
        PlantedAtFirstStep const swapped([&] {
            std::error_code error;
            std::filesystem::rename(looked, moved, error);
            return !error && symlink(other.c_str(), looked.c_str()) == 0;
        });
        made = MakeNewFile(looked.c_str(), "level.", "new", 3);
        EXPECT_TRUE(swapped.Planted());
    }
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(GAME::Test::ListFolder(other), std::vector<std::string>{});
    std::vector<std::string> const inMoved = GAME::Test::ListFolder(moved);
    ASSERT_EQ(inMoved.size(), 1u);
    EXPECT_EQ(ReadFileContents(moved + "/" + inMoved[0]), "new");
}

// A thread's loads keep the handles of the last four folders they read
// from, each of that very folder: a folder put at a kept one's name since is
// read as the folder it is, not through the handle kept. A fifth folder
// closes the one reached longest ago; the thread lets them all go when it
// says so, and its end closes the rest.
TEST(PathFiles, ALoadsKeptFoldersAreThoseVeryFoldersAndGoWithTheirThread)
{
    GAME::Test::TempDir dir;
    auto const read = [](std::string const& path) {
        std::unique_ptr<uint8_t[]> bytes;
        size_t length = 0;
        return ReadWholeFile(path.c_str(), bytes, length) ? std::string(reinterpret_cast<char*>(bytes.get()), length)
                                                          : std::string("not read");
    };
    size_t const before = CountKeptFolderHandles();
    size_t inThread = 0;
    size_t released = 0;
    std::string first;
    std::string second;
    std::thread loads([&] {
        for (int folder = 0; folder < 5; ++folder) {
            std::string const name = dir.File("f" + std::to_string(folder) + "/x");
            GAME::Test::WriteFileContents(name, "one");
            read(name);
        }
        inThread = CountKeptFolderHandles();
        // Kept, then moved away: another folder at its name holds another x.
        std::string const kept = dir.File("f4");
        first = read(kept + "/x");
        std::filesystem::rename(kept, dir.File("moved"));
        GAME::Test::WriteFileContents(kept + "/x", "two");
        second = read(kept + "/x");
        ReleaseKeptFolders();
        released = CountKeptFolderHandles();
        read(kept + "/x");
    });
    loads.join();
    EXPECT_EQ(inThread, before + 4);
    EXPECT_EQ(released, before);
    EXPECT_EQ(first, "one");
    EXPECT_EQ(second, "two");
    EXPECT_EQ(CountKeptFolderHandles(), before);
}

// The calls a host made by a path before folders were used through their
// handles do what they did: a way that reaches its folder resolves as it
// did, a name not there yet included; only one below a folder that is not
// there finds nothing (ENOENT), where it used to give the rest as written.
// Removing what is not there is no error, renames and syncs go on, and two
// names of one file's way lead to one name.
TEST(PathFiles, TheCallsByAPathDoWhatTheyDidWhereTheirFolderIsThere)
{
    GAME::Test::TempDir dir;
    std::string const a = dir.File("a.txt");
    std::string const b = dir.File("b.txt");
    ASSERT_TRUE(GAME::Test::WriteFileContents(a, "a"));
    ASSERT_EQ(symlink(a.c_str(), dir.File("link").c_str()), 0);
    EXPECT_EQ(ResolveFileLinks(a.c_str()), a);
    EXPECT_EQ(ResolveFileLinks(dir.File("link").c_str()), a);
    EXPECT_EQ(ResolveFileLinks(dir.File("new.txt").c_str()), dir.File("new.txt"));
    errno = 0;
    EXPECT_EQ(ResolveFileLinks(dir.File("gone/x.txt").c_str()), "");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(LeadToOneName(dir.File("link").c_str(), a.c_str()));
    EXPECT_FALSE(LeadToOneName(a.c_str(), b.c_str()));
    EXPECT_TRUE(RenameFile(a.c_str(), b.c_str()));
    EXPECT_EQ(ReadFileContents(b), "a");
    EXPECT_TRUE(SyncFolderOf(b.c_str()));
    EXPECT_TRUE(RemoveFileIfPresent(b.c_str()));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(RemoveFileIfPresent(b.c_str()));
    EXPECT_TRUE(RemoveFileIfPresent(dir.File("gone/x.txt").c_str()));
}

// A load goes through a folder this account may read but not write, or
// only pass through (search), as before: the folder's handle opens nothing
// and needs no permission to read it. Runs as root too: the thread gives up
// what lets it past permissions.
TEST(PathFiles, ALoadWorksWhereItsUserMayOnlyReadOrPassThrough)
{
    GAME::Test::TempDir dir;
    for (mode_t const mode : {0555, 0111}) {
        SCOPED_TRACE(mode);
        std::string const folder = dir.File("f" + std::to_string(mode));
        ASSERT_TRUE(GAME::Test::WriteFileContents(folder + "/x", "x"));
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        bool read = false;
        {
            GAME::Test::UnprivilegedFiles const bound;
            std::unique_ptr<uint8_t[]> bytes;
            size_t length = 0;
            read = ReadWholeFile((folder + "/x").c_str(), bytes, length) && length == 1;
            // Kept or not, the folder's handle serves a second load alike.
            read = read && ReadWholeFile((folder + "/x").c_str(), bytes, length) && length == 1;
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        EXPECT_TRUE(read);
    }
}

// A file the library makes for itself is a new one of a name no other had:
// two in one folder never share a name, each is this account's only, and
// one that cannot be written leaves nothing behind.
// Clears the injected fault on every way out.
class PathFilesFault : public ::testing::Test
{
protected:
    void TearDown() override { InjectFileFault(FileFault::None); }
};

TEST_F(PathFilesFault, ANewFileIsMadeAfreshUnderANameOfItsOwn)
{
    GAME::Test::TempDir dir;
    std::string const first = MakeNewFile(dir.Path().c_str(), "level.", "one", 3);
    std::string const second = MakeNewFile(dir.Path().c_str(), "level.", "two", 3);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadFileContents(first), "one");
    EXPECT_EQ(ReadFileContents(second), "two");
    struct stat info;
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    InjectFileFault(FileFault::FailedWrite, 0);
    errno = 0;
    EXPECT_TRUE(MakeNewFile(dir.Path().c_str(), "level.", "three", 5).empty());
    EXPECT_EQ(errno, EIO);
    InjectFileFault(FileFault::None);
    EXPECT_EQ(GAME::Test::ListFolder(dir.Path()).size(), 2u);
}

} // namespace
} // namespace GAME
