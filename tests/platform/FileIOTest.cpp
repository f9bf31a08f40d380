#include "platform/FileIO.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/LoadAttempts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace GAME {
namespace {

using GAME::Test::ReadFileContents;
using GAME::Test::WriteFileContents;

class FileIO : public ::testing::Test
{
protected:
    void TearDown() override { InjectFileFault(FileFault::None); }

    GAME::Test::TempDir m_dir;
};

TEST_F(FileIO, WholeFileRoundTripIncludingEmpty)
{
    std::string const path = m_dir.File("data.bin");
    std::string const bytes("\0\x01\xffsave", 7);
    ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), true));
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    ASSERT_TRUE(ReadWholeFile(path.c_str(), data, length));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(data.get()), length), bytes);

    ASSERT_TRUE(WriteWholeFile(path.c_str(), nullptr, 0, false));
    ASSERT_TRUE(ReadWholeFile(path.c_str(), data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(FileIO, ReadRefusesWhatItCannotReturnWhole)
{
    std::string const big = m_dir.File("big.bin");
    ASSERT_TRUE(WriteFileContents(big, std::string(100, 'x')));
    std::filesystem::create_directory(m_dir.Path() / "folder");
    struct Case
    {
        std::string path;
        size_t maxLength;
    } const cases[] = {
        {m_dir.File("missing.bin"), SIZE_MAX},
        {m_dir.File("folder"), SIZE_MAX},
        {big, 99},
    };
    for (Case const& c : cases) {
        std::unique_ptr<uint8_t[]> data(new uint8_t[1]);
        size_t length = 5;
        EXPECT_FALSE(ReadWholeFile(c.path.c_str(), data, length, c.maxLength)) << c.path;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
    }
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    EXPECT_TRUE(ReadWholeFile(big.c_str(), data, length, 100));
}

// A load never waits for a file to open: a named pipe that nothing writes,
// at the name or where the player's own link leads, in a folder of the
// player's own or one every account may write, is refused at once as no
// plain file (EISDIR), by a whole-file read and by an open for reading
// ranges alike.
TEST_F(FileIO, ALoadNeverWaitsForAPipeToOpenEvenThroughALink)
{
    std::filesystem::create_directory(m_dir.Path() / "shared");
    std::filesystem::permissions(m_dir.Path() / "shared",
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    for (char const* folder : {"", "shared/"}) {
        std::string const pipe = m_dir.File(std::string(folder) + "pipe");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        std::filesystem::create_symlink(pipe, m_dir.File(std::string(folder) + "link"));
        for (char const* name : {"pipe", "link"}) {
            std::string const path = m_dir.File(std::string(folder) + name);
            SCOPED_TRACE(path);
            GAME::Test::RunWithTimeOut(
                "a load of a pipe that nothing writes",
                [&] { EXPECT_EQ(GAME::Test::TryLoads(path, m_dir.Path().c_str()), GAME::Test::BothRefused(EISDIR)); },
                GAME::Test::kWaitLimit);
        }
    }
}

// A sole file is a plain file read by its own name, which no other name
// leads to: a link, a hard link and a folder are refused, each with its
// errno, and what they lead to is not read.
TEST_F(FileIO, ASoleFileIsReadOnlyByItsOneName)
{
    std::string const plain = m_dir.File("plain.bin");
    std::string const victim = m_dir.File("elsewhere/victim.bin");
    ASSERT_TRUE(WriteFileContents(plain, "plain"));
    ASSERT_TRUE(WriteFileContents(victim, "victim"));
    std::filesystem::create_symlink(victim, m_dir.File("link.bin"));
    std::filesystem::create_hard_link(victim, m_dir.File("hard.bin"));
    struct Case
    {
        char const* name;
        int error;
    } const cases[] = {{"link.bin", ELOOP}, {"hard.bin", EMLINK}, {"elsewhere", EISDIR}, {"missing.bin", ENOENT}};
    for (Case const& c : cases) {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 5;
        errno = 0;
        EXPECT_FALSE(ReadSoleFile(m_dir.File(c.name).c_str(), data, length)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        std::unique_ptr<uint8_t[]> through;
        EXPECT_EQ(ReadWholeFile(m_dir.File(c.name).c_str(), through, length), c.error == ELOOP || c.error == EMLINK)
            << c.name;
    }
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    ASSERT_TRUE(ReadSoleFile(plain.c_str(), data, length));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(data.get()), length), "plain");
    EXPECT_EQ(ReadFileContents(victim), "victim");
}

TEST_F(FileIO, InjectedFaultsFailTheWriteTheyHit)
{
    struct Case
    {
        FileFault fault;
        bool commit;
        bool succeeds;
    } const cases[] = {
        {FileFault::ShortWrite, false, false},
        {FileFault::ShortWrite, true, false},
        {FileFault::FailedSync, true, false},
        // Without a commit nothing is synced, so a sync fault cannot hit.
        {FileFault::FailedSync, false, true},
        {FileFault::FailedRename, true, true},
        // The new version is put in place by a rename.
        {FileFault::FailedRename, false, false},
    };
    std::string const path = m_dir.File("f.bin");
    std::string const bytes(64, 'a');
    for (Case const& c : cases) {
        InjectFileFault(c.fault, c.fault == FileFault::FailedRename && !c.succeeds ? 0 : 10);
        errno = 0;
        EXPECT_EQ(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), c.commit), c.succeeds)
            << static_cast<int>(c.fault) << " commit " << c.commit;
        if (!c.succeeds) {
            EXPECT_NE(errno, 0);
        }
        InjectFileFault(FileFault::None);
    }
    // A write cut short leaves the file as it was, and nothing beside it.
    ASSERT_TRUE(WriteWholeFile(path.c_str(), "before", 6, false));
    InjectFileFault(FileFault::ShortWrite, 10);
    EXPECT_FALSE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), false));
    EXPECT_EQ(ReadFileContents(path), "before");
    EXPECT_EQ(GAME::Test::ListFolder(m_dir.Path()), std::vector<std::string>{"f.bin"});
}

TEST_F(FileIO, InjectedRenameFailuresHitAfterTheAllowedCount)
{
    struct Case
    {
        FileFault fault;
        // Whether the renames after the failed one fail too.
        bool sticks;
    } const cases[] = {{FileFault::FailedRename, false}, {FileFault::KilledAtRename, true}};
    std::string const a = m_dir.File("a");
    std::string const b = m_dir.File("b");
    ASSERT_TRUE(WriteFileContents(a, "x"));
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        InjectFileFault(c.fault, 1);
        EXPECT_TRUE(RenameFile(a.c_str(), b.c_str()));
        EXPECT_FALSE(RenameFile(b.c_str(), a.c_str()));
        EXPECT_EQ(RenameFile(b.c_str(), a.c_str()), !c.sticks);
        InjectFileFault(FileFault::None);
        if (c.sticks) {
            EXPECT_TRUE(RenameFile(b.c_str(), a.c_str()));
        }
        EXPECT_EQ(ReadFileContents(a), "x");
    }
}

// A failed write hits the write after the allowed count and clears itself;
// a killed process's steps all fail from the one after the allowed count on,
// whatever their kind, until the seam is cleared.
TEST_F(FileIO, InjectedWriteFailuresAndKillsHitAfterTheAllowedCount)
{
    std::string const a = m_dir.File("a");
    std::string const b = m_dir.File("b");
    InjectFileFault(FileFault::FailedWrite, 1);
    EXPECT_TRUE(WriteWholeFile(a.c_str(), "x", 1, true));
    EXPECT_FALSE(WriteWholeFile(a.c_str(), "y", 1, true));
    EXPECT_TRUE(WriteWholeFile(b.c_str(), "z", 1, true));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(ReadFileContents(a), "x");

    // Made, written, synced, renamed into place and its folder synced; then
    // the rename dies and nothing after it runs.
    InjectFileFault(FileFault::KilledAtStep, 5);
    EXPECT_TRUE(WriteWholeFile(a.c_str(), "x", 1, true));
    EXPECT_FALSE(RenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(RemoveFileIfPresent(b.c_str()));
    EXPECT_FALSE(WriteWholeFile(b.c_str(), "y", 1, false));
    EXPECT_FALSE(SyncFolderOf(a.c_str()));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(ReadFileContents(a), "x");
    EXPECT_EQ(ReadFileContents(b), "z");
}

TEST_F(FileIO, PathsThatCannotHoldAFile)
{
    std::string const plain = m_dir.File("plain");
    ASSERT_TRUE(WriteFileContents(plain, "x"));
    std::filesystem::create_directory(m_dir.Path() / "folder");
    std::string const underFile = plain + "/child";
    EXPECT_FALSE(WriteWholeFile(underFile.c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(m_dir.File("folder").c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(m_dir.File("no/such/folder/f").c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(nullptr, "y", 1, false));
    EXPECT_FALSE(IsExistingFile(m_dir.File("folder").c_str()));
    EXPECT_TRUE(IsExistingFile(plain.c_str()));
    EXPECT_TRUE(RemoveFileIfPresent(m_dir.File("missing").c_str()));
    EXPECT_TRUE(SyncFolderOf(plain.c_str()));
}

// A link at the end of a path is followed unless it is in a sticky folder
// every account may write and neither this process's account nor the
// folder's owner made it; then it is refused (EACCES) in one line. Each row
// runs without root through the stand-in accounts the rules take, the test's
// own link counting as the account's the row says; where root is there, the
// rows with another account for real run too.
TEST_F(FileIO, ALinkIsFollowedUnlessAnotherAccountPutItInAFolderEveryAccountMayWrite)
{
    namespace fs = std::filesystem;
    using GAME::Test::kOtherAccount;
    std::string const victim = m_dir.File("elsewhere/player.dat");
    ASSERT_TRUE(WriteFileContents(victim, "the player's"));
    // The other account reaches the rows' folders.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::perms const everyone = fs::perms::all | fs::perms::sticky_bit;
    fs::perms const groupSticky =
        fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid | fs::perms::sticky_bit;
    fs::perms const group = fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid;
    constexpr int64_t kReal = kRealFileAccount;
    constexpr uid_t kKeep = static_cast<uid_t>(-1);
    struct Case
    {
        char const* what;
        fs::perms mode;
        // Through the stand-ins: the accounts the rules take.
        bool standIn;
        int64_t account;
        int64_t folderOwner;
        // For real: the folder's owner and group given to the other account
        // (kKeep: the test's), and the link made by it.
        uid_t folderUser;
        uid_t folderGroup;
        bool linkOfOther;
        bool followed;
    } const cases[] = {
        {"this account's own link, in a folder every account may write that another owns", everyone, true, kReal,
         GAME::Test::kStandInFolderOwner, kKeep, kKeep, false, true},
        {"another account's link, in a folder every account may write", everyone, true, GAME::Test::kStandInAccount,
         GAME::Test::kStandInFolderOwner, kKeep, kKeep, false, false},
        {"the folder owner's link, in a folder every account may write", everyone, true, GAME::Test::kStandInAccount,
         kReal, kKeep, kKeep, false, true},
        {"another account's link, in a sticky folder only its group may write (3770)", groupSticky, true,
         GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner, kKeep, kKeep, false, true},
        {"another account's link, in a folder only its group may write (2770)", group, true,
         GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner, kKeep, kKeep, false, true},
        {"this account's own link, in a folder every account may write of another account's, for real", everyone, false,
         kReal, kReal, kOtherAccount, kOtherAccount, false, true},
        {"another account's link, in a folder every account may write, for real", everyone, false, kReal, kReal, kKeep,
         kKeep, true, false},
        {"another account's link, in a sticky folder its group may write (3770), for real", groupSticky, false, kReal,
         kReal, kKeep, kOtherAccount, true, true},
    };
    GAME::Test::RecordedFileNotices notices;
    char const* skipped = nullptr;
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const folder = m_dir.File("case" + std::to_string(index++));
        std::string const link = folder + "/options.txt";
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, c.mode);
        if (!c.standIn) {
            char const* reason = nullptr;
            if (!GAME::Test::CanBecomeOtherAccount(reason)) {
                skipped = reason;
                continue;
            }
            ASSERT_EQ(chown(folder.c_str(), c.folderUser, c.folderGroup), 0);
            // chown clears the set-group-ID bit.
            fs::permissions(folder, c.mode);
            if (!GAME::Test::OtherAccountMayWriteIn(folder, reason)) {
                skipped = reason;
                continue;
            }
        }
        if (c.linkOfOther)
            ASSERT_TRUE(GAME::Test::RunAsOtherAccount([&] { return symlink(victim.c_str(), link.c_str()) == 0; }));
        else
            fs::create_symlink(victim, link);
        notices.Clear();
        std::string resolved;
        int error = 0;
        {
            GAME::Test::StandInAccounts const accounts(c.standIn ? c.account : kReal, c.standIn ? c.folderOwner : kReal,
                                                       folder.c_str());
            errno = 0;
            resolved = ResolveFileLinks(link.c_str());
            error = errno;
        }
        if (c.followed) {
            EXPECT_EQ(resolved, victim);
            EXPECT_EQ(notices.Lines(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(resolved, "");
            EXPECT_EQ(error, EACCES);
            ASSERT_EQ(notices.Lines().size(), 1u);
            EXPECT_NE(notices.Lines()[0].find("'" + link + "' is not followed"), std::string::npos)
                << notices.Lines()[0];
        }
    }
    EXPECT_EQ(ReadFileContents(victim), "the player's");
    if (skipped != nullptr)
        GTEST_SKIP() << "the rows with another account for real did not run: " << skipped;
}

} // namespace
} // namespace GAME
