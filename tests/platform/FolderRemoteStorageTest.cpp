#include "platform/FolderRemoteStorage.h"

#include "platform/FileIO.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace GAME {
namespace {

class FolderRemoteStorageTest : public ::testing::Test
{
protected:
    void SetUp() override { m_storage.Attach(m_dir.File("cloud"), 1000); }
    void TearDown() override { InjectFileFault(FileFault::None); }

    std::string Read(char const* name)
    {
        std::string bytes(static_cast<size_t>(m_storage.GetFileSize(name)), '\0');
        int32_t const count = m_storage.FileRead(name, bytes.data(), static_cast<int32_t>(bytes.size()));
        bytes.resize(static_cast<size_t>(count));
        return bytes;
    }

    std::vector<std::string> List()
    {
        std::vector<std::string> names;
        int32_t const count = m_storage.GetFileCount();
        for (int32_t i = 0; i < count; ++i) {
            int32_t size = -1;
            char const* name = m_storage.GetFileNameAndSize(i, &size);
            if (name != nullptr)
                names.push_back(std::string(name) + ":" + std::to_string(size));
        }
        return names;
    }

    GAME::Test::TempDir m_dir;
    FolderRemoteStorage m_storage;
};

TEST_F(FolderRemoteStorageTest, WritesReadsAndReplacesFiles)
{
    ASSERT_TRUE(m_storage.FileWrite("profile/slot1.sav", "first", 5));
    EXPECT_TRUE(m_storage.FileExists("profile/slot1.sav"));
    EXPECT_EQ(Read("profile/slot1.sav"), "first");
    EXPECT_GT(m_storage.GetFileTimestamp("profile/slot1.sav"), 0);

    SteamAPICall_t const call = m_storage.FileWriteAsync("profile/slot1.sav", "second!", 7);
    EXPECT_NE(call, k_uAPICallInvalid);
    EXPECT_NE(m_storage.FileWriteAsync("other.sav", "x", 1), call);
    EXPECT_EQ(Read("profile/slot1.sav"), "second!");

    // The stored file lies in the folder under its own name.
    EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("cloud/profile/slot1.sav")), "second!");

    // A short buffer gets the start of the file.
    char start[3] = {};
    EXPECT_EQ(m_storage.FileRead("profile/slot1.sav", start, 3), 3);
    EXPECT_EQ(std::string(start, 3), "sec");

    EXPECT_TRUE(m_storage.FileDelete("profile/slot1.sav"));
    EXPECT_FALSE(m_storage.FileDelete("profile/slot1.sav"));
    EXPECT_FALSE(m_storage.FileExists("profile/slot1.sav"));
    EXPECT_EQ(m_storage.GetFileSize("profile/slot1.sav"), 0);
    EXPECT_EQ(m_storage.GetFileTimestamp("profile/slot1.sav"), 0);
    EXPECT_EQ(m_storage.FileRead("profile/slot1.sav", start, 3), 0);
}

TEST_F(FolderRemoteStorageTest, RefusesNamesThatLeaveTheFolder)
{
    std::filesystem::create_directories(m_dir.Path() / "cloud");
    char const* const names[] = {
        "", "/etc/passwd", "../outside.sav", "a/../../outside.sav", "a//b", "./a", "a/", "\\abs", "x.standin-staging",
    };
    for (char const* name : names) {
        EXPECT_FALSE(m_storage.FileWrite(name, "x", 1)) << name;
        EXPECT_EQ(m_storage.FileWriteAsync(name, "x", 1), k_uAPICallInvalid) << name;
        EXPECT_FALSE(m_storage.FileExists(name)) << name;
    }
    EXPECT_FALSE(m_storage.FileWrite(nullptr, "x", 1));
    EXPECT_FALSE(m_storage.FileWrite(std::string(300, 'n').c_str(), "x", 1));
    EXPECT_FALSE(m_storage.FileWrite("negative.sav", "x", -1));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "outside.sav"));
    EXPECT_TRUE(List().empty());
}

TEST_F(FolderRemoteStorageTest, ListsFilesWithBackslashNamesStoredAsFolders)
{
    ASSERT_TRUE(m_storage.FileWrite("Saves\\Main\\a.sav", "12", 2));
    ASSERT_TRUE(m_storage.FileWrite("b.sav", "", 0));
    // A staging file left by an interrupted write is not a user's file.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("cloud/c.sav.standin-staging"), "zz"));
    EXPECT_EQ(List(), (std::vector<std::string>{"Saves/Main/a.sav:2", "b.sav:0"}));
    EXPECT_EQ(Read("Saves/Main/a.sav"), "12");
    int32_t size = 7;
    EXPECT_EQ(m_storage.GetFileNameAndSize(2, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(m_storage.GetFileNameAndSize(-1, &size), nullptr);
}

// In a folder every account may write, another account's link on the way,
// leading to a folder of the player's, is not followed: the storage's folder
// is not made there, nor the folders a name holds.
TEST_F(FolderRemoteStorageTest, NoFolderIsMadeThroughAnotherAccountsLink)
{
    GAME::Test::StrangersFolder shared(m_dir.Path().string());
    ASSERT_TRUE(shared.LinkToPlayersFolder(shared.File("link")));
    m_storage.Attach(shared.File("link/cloud"), 1000);
    EXPECT_FALSE(m_storage.FileWrite("Saves\\a.sav", "12", 2));
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    ASSERT_TRUE(std::filesystem::create_directory(shared.File("cloud")));
    m_storage.Attach(shared.File("cloud"), 1000);
    ASSERT_TRUE(shared.LinkToPlayersFolder(shared.File("cloud/Saves")));
    EXPECT_FALSE(m_storage.FileWrite("Saves\\Main\\a.sav", "12", 2));
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
}

// In a folder every account may write, what another account put at a
// stored name, on the way to it, or at the storage's own folder, is never
// removed, listed, counted or looked at, nor is the player's file or folder
// its link leads to: the storage's folder itself is then used by no call.
TEST(FolderRemoteStorageStrangers, WhatAnotherAccountPutIsNeitherRemovedNorListedNorLookedAt)
{
    using GAME::Test::StrangersFolder;
    // The plants at a stored name and on the way to it, in the storage's
    // folder (the shared folder itself), then at the storage's folder.
    struct Row
    {
        GAME::Test::FilePlant plant;
        // The storage's folder in the shared folder ("": the shared folder
        // itself).
        char const* storage;
    };
    std::vector<Row> rows;
    for (GAME::Test::FilePlant const& plant : GAME::Test::FilePlants())
        rows.push_back({plant, ""});
    rows.push_back({{"its link at the storage's folder, to the player's folder",
                     [](StrangersFolder& f) { return f.LinkToPlayersFolder(f.File("cloud")); }, "x"},
                    "cloud"});
    rows.push_back({{"its folder at the storage's folder, a file of its own in it",
                     [](StrangersFolder& f) {
                         return std::filesystem::create_directory(f.File("cloud")) &&
                                GAME::Test::WriteFileContents(f.File("cloud/x"), "theirs");
                     },
                     "x"},
                    "cloud"});
    struct Way
    {
        char const* what;
        // True when the storage did what it was asked with the name.
        std::function<bool(FolderRemoteStorage& storage, char const* name)> use;
    } const ways[] = {
        {"removed", [](FolderRemoteStorage& s, char const* name) { return s.FileDelete(name); }},
        {"listed", [](FolderRemoteStorage& s,
                      char const*) { return s.GetFileCount() > 0 || s.GetFileNameAndSize(0, nullptr) != nullptr; }},
        {"counted in the quota",
         [](FolderRemoteStorage& s, char const*) {
             int32_t total = 0;
             int32_t available = 0;
             return s.GetQuota(&total, &available) && available < total;
         }},
        {"looked for", [](FolderRemoteStorage& s, char const* name) { return s.FileExists(name); }},
        {"its size", [](FolderRemoteStorage& s, char const* name) { return s.GetFileSize(name) > 0; }},
        {"its time", [](FolderRemoteStorage& s, char const* name) { return s.GetFileTimestamp(name) != 0; }},
    };
    GAME::Test::TempDir dir;
    int index = 0;
    for (Row const& row : rows) {
        for (Way const& way : ways) {
            SCOPED_TRACE(std::string(row.plant.what) + "; " + way.what);
            std::string const testFolder = dir.File("row" + std::to_string(index++));
            ASSERT_TRUE(std::filesystem::create_directory(testFolder));
            StrangersFolder folder(testFolder);
            // The player's folder a link of the row leads to holds the
            // player's own file at the name.
            std::string const playersFile = testFolder + "/players/x";
            ASSERT_TRUE(GAME::Test::WriteFileContents(playersFile, "the player's"));
            ASSERT_TRUE(row.plant.make(folder));
            std::string const theirs = folder.File(*row.storage ? row.storage : row.plant.path[0] == 'd' ? "d" : "x");
            struct stat before;
            ASSERT_EQ(lstat(theirs.c_str(), &before), 0);
            GAME::Test::RecordedFileNotices const notices;
            bool used = true;
            GAME::Test::RunWithTimeOut(way.what, [&] {
                FolderRemoteStorage storage;
                storage.Attach(*row.storage ? folder.File(row.storage) : folder.Path(), 1000);
                used = way.use(storage, row.plant.path);
            });
            EXPECT_FALSE(used);
            EXPECT_EQ(GAME::Test::ReadFileContents(folder.PlayersFile()), "the player's own");
            EXPECT_EQ(GAME::Test::ReadFileContents(playersFile), "the player's");
            EXPECT_FALSE(folder.PipeGotBytes());
            struct stat after = {};
            EXPECT_EQ(lstat(theirs.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            // Each refusal is said in one line at most, the storage's folder
            // refused once for every call.
            EXPECT_LE(notices.Lines().size(), 1u);
        }
    }
}

// A stored file this account cannot read is not there for any call: neither
// listed nor counted in the quota, looked for nor sized, as a read finds
// nothing in it; the file beside it is all of those.
TEST_F(FolderRemoteStorageTest, AFileThatCannotBeReadIsNeitherListedNorLookedAt)
{
    namespace fs = std::filesystem;
    struct Row
    {
        char const* what;
        // Stored as "Saves\\<name>", listed with "/".
        char const* name;
        fs::perms perms;
    } const rows[] = {
        {"no permission at all", "none.sav", fs::perms::none},
        {"write permission only", "written.sav", fs::perms::owner_write},
    };
    ASSERT_TRUE(m_storage.FileWrite("a.sav", "mine", 4));
    char const* skipped = nullptr;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string const name = std::string("Saves/") + row.name;
        std::string const unreadable = m_dir.File("cloud/" + name);
        ASSERT_TRUE(m_storage.FileWrite(("Saves\\" + std::string(row.name)).c_str(), "not for me", 10));
        fs::permissions(unreadable, row.perms);
        GAME::Test::UnprivilegedFiles const unprivileged;
        if (std::FILE* const anyway = std::fopen(unreadable.c_str(), "rb")) {
            std::fclose(anyway);
            skipped = "this account reads a file whatever its permissions say";
            continue;
        }
        EXPECT_EQ(List(), std::vector<std::string>{"a.sav:4"});
        int32_t total = 0;
        int32_t available = 0;
        EXPECT_TRUE(m_storage.GetQuota(&total, &available));
        EXPECT_EQ(available, total - 4);
        EXPECT_FALSE(m_storage.FileExists(name.c_str()));
        EXPECT_EQ(m_storage.GetFileSize(name.c_str()), 0);
        EXPECT_EQ(m_storage.GetFileTimestamp(name.c_str()), 0);
        EXPECT_TRUE(m_storage.FileExists("a.sav"));
        EXPECT_EQ(m_storage.GetFileSize("a.sav"), 4);
    }
    if (skipped != nullptr)
        GTEST_SKIP() << skipped;
}

TEST_F(FolderRemoteStorageTest, QuotaLimitsWritesAndCountsReplacedFilesOnce)
{
    std::string const block(600, 'q');
    ASSERT_TRUE(m_storage.FileWrite("a.sav", block.data(), 600));
    int32_t total = 0;
    int32_t available = 0;
    ASSERT_TRUE(m_storage.GetQuota(&total, &available));
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 400);
    EXPECT_FALSE(m_storage.FileWrite("b.sav", block.data(), 600));
    EXPECT_EQ(m_storage.FileWriteAsync("b.sav", block.data(), 600), k_uAPICallInvalid);
    EXPECT_FALSE(m_storage.FileExists("b.sav"));
    // Replacing a.sav gives its own room back first.
    EXPECT_TRUE(m_storage.FileWrite("a.sav", block.data(), 600));
    EXPECT_FALSE(m_storage.GetQuota(nullptr, &available));
}

TEST_F(FolderRemoteStorageTest, AFailedWriteKeepsTheStoredFile)
{
    ASSERT_TRUE(m_storage.FileWrite("a.sav", "good", 4));
    InjectFileFault(FileFault::ShortWrite, 2);
    EXPECT_FALSE(m_storage.FileWrite("a.sav", "better", 6));
    EXPECT_EQ(m_storage.FileWriteAsync("a.sav", "better", 6), k_uAPICallInvalid);
    InjectFileFault(FileFault::None);
    EXPECT_EQ(Read("a.sav"), "good");
    EXPECT_EQ(List(), (std::vector<std::string>{"a.sav:4"}));
}

TEST_F(FolderRemoteStorageTest, DetachedStorageRefusesEverything)
{
    ASSERT_TRUE(m_storage.FileWrite("a.sav", "good", 4));
    m_storage.Detach();
    char buffer[4];
    int32_t total = 0;
    int32_t available = 0;
    EXPECT_FALSE(m_storage.FileWrite("a.sav", "x", 1));
    EXPECT_EQ(m_storage.FileWriteAsync("a.sav", "x", 1), k_uAPICallInvalid);
    EXPECT_EQ(m_storage.FileRead("a.sav", buffer, 4), 0);
    EXPECT_FALSE(m_storage.FileExists("a.sav"));
    EXPECT_FALSE(m_storage.FileDelete("a.sav"));
    EXPECT_EQ(m_storage.GetFileCount(), 0);
    EXPECT_FALSE(m_storage.GetQuota(&total, &available));
    EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("cloud/a.sav")), "good");
}

} // namespace
} // namespace GAME
