#include "platform/FolderListing.h"

#include "platform/FileIO.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace GAME {
namespace {

namespace fs = std::filesystem;

// One entry as a row expects it: name, kind, another account's, a link to a
// folder.
std::string Describe(FolderEntry const& entry)
{
    char const* const kinds[] = {"file", "folder", "link", "other"};
    return entry.name + " " + kinds[static_cast<int>(entry.kind)] + (entry.strangers ? " theirs" : "") +
           (entry.leadsToFolder ? " to a folder" : "");
}

std::vector<std::string> Described(std::vector<FolderEntry> const& entries)
{
    std::vector<std::string> described;
    for (FolderEntry const& entry : entries)
        described.push_back(Describe(entry));
    std::sort(described.begin(), described.end());
    return described;
}

// A folder is read only where a load may go, below the trusted root: in a
// folder with the sticky bit that every account may write, another
// account's folder, or the folder its link leads to, is refused (said in one
// line where asked) and never opened; its entries there are told as its,
// and its link is not followed to tell where it leads. The entries of the
// player's own, and a folder's stamp, are as they are. Checked without root
// through the stand-in accounts: the test's entries in the shared folder are
// another account's, or the player's.
TEST(FolderListing, AnotherAccountsFolderInAFolderEveryAccountMayWriteIsNeverRead)
{
    GAME::Test::TempDir dir;
    std::string const root = dir.File("root") + "/";
    std::string const shared = root + "shared";
    std::string const elsewhere = dir.File("elsewhere");
    ASSERT_TRUE(GAME::Test::WriteFileContents(shared + "/a.txt", "a"));
    ASSERT_TRUE(GAME::Test::WriteFileContents(shared + "/dir/b.txt", "b"));
    ASSERT_TRUE(GAME::Test::WriteFileContents(elsewhere + "/c.txt", "c"));
    fs::create_directory_symlink(elsewhere, shared + "/link");
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    struct Row
    {
        char const* what;
        // The account the rules take for this one: the stand-in, so that the
        // test's entries are another account's, or the real one.
        int64_t account;
        std::vector<std::string> listed;
        // Whether the folder and the link in the shared folder are refused.
        bool refused;
    } const rows[] = {
        {"another account's entries",
         GAME::Test::kStandInAccount,
         {"a.txt file theirs", "dir folder theirs", "link link theirs"},
         true},
        {"the player's own entries", kRealFileAccount, {"a.txt file", "dir folder", "link link to a folder"}, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        GAME::Test::StandInAccounts const accounts(row.account, GAME::Test::kStandInFolderOwner, shared.c_str());
        FolderStamp stamp;
        std::vector<FolderEntry> entries;
        ASSERT_EQ(ListFolderOnTheWay((shared + "/").c_str(), root.c_str(), true, stamp, entries), FolderLook::Listed);
        EXPECT_EQ(Described(entries), row.listed);
        for (std::string const& folder : {shared + "/dir", shared + "/link/"}) {
            SCOPED_TRACE(folder);
            GAME::Test::OpenWatch watch(folder.find("link") != std::string::npos ? elsewhere : folder);
            ASSERT_TRUE(watch.IsWatching());
            for (bool const say : {true, false}) {
                GAME::Test::RecordedFileNotices notices;
                errno = 0;
                FolderLook const look = ListFolderOnTheWay(folder.c_str(), root.c_str(), say, stamp, entries);
                EXPECT_EQ(look, row.refused ? FolderLook::Refused : FolderLook::Listed);
                EXPECT_EQ(notices.Lines().size(), row.refused && say ? 1u : 0u);
                EXPECT_EQ(entries.size(), row.refused ? 0u : 1u);
                EXPECT_TRUE(!row.refused || errno == EACCES);
                EXPECT_EQ(LookAtName((folder + "/b.txt").c_str(), root.c_str()),
                          row.refused                               ? NameLook::Refused
                          : folder.find("dir") != std::string::npos ? NameLook::There
                                                                    : NameLook::Missing);
            }
            EXPECT_EQ(watch.WasOpened(), !row.refused) << "opened as the rows say";
        }
    }

    // A stamp that has not moved reads nothing again; what is no folder, or
    // not there, is missing, and a folder that may not be read says so.
    FolderStamp stamp;
    std::vector<FolderEntry> entries;
    ASSERT_EQ(ListFolderOnTheWay(elsewhere.c_str(), root.c_str(), true, stamp, entries), FolderLook::Listed);
    FolderStamp const before = stamp;
    EXPECT_EQ(ListFolderOnTheWay(elsewhere.c_str(), root.c_str(), true, stamp, entries, &before),
              FolderLook::Unchanged);
    EXPECT_EQ(ListFolderOnTheWay((shared + "/a.txt").c_str(), root.c_str(), true, stamp, entries), FolderLook::Missing);
    EXPECT_EQ(ListFolderOnTheWay((shared + "/none").c_str(), root.c_str(), true, stamp, entries), FolderLook::Missing);
    EXPECT_EQ(LookAtName((shared + "/none").c_str(), root.c_str()), NameLook::Missing);
    fs::permissions(elsewhere, fs::perms::owner_exec);
    {
        GAME::Test::UnprivilegedFiles const unprivileged;
        EXPECT_EQ(ListFolderOnTheWay(elsewhere.c_str(), root.c_str(), true, stamp, entries), FolderLook::Unreadable);
        EXPECT_EQ(LookAtName((elsewhere + "/c.txt").c_str(), root.c_str()), NameLook::There);
    }
    fs::permissions(elsewhere, fs::perms::owner_all);
}

} // namespace
} // namespace GAME
