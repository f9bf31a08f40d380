#include "platform/FileIO.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/FileNotices.h"
#include "tests/support/LoadAttempts.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// The permission bits of what `path` leads to.
std::filesystem::perms PermissionsAt(std::string const& path)
{
    return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
}

// MakeFileWritable gives the owner write permission on the player's own
// read-only file, where the player's own link leads too (in a folder every
// account may write that another account owns as well), and changes
// nothing of another account's: neither its file nor what its link in a
// folder every account may write leads to. Checked without root through the
// stand-in accounts, and as on a system that shows no process's handles as
// well as on this one.
TEST_F(FileIO, MakeFileWritableChangesOnlyThePlayersOwnFileWhereThePlayersLinksLead)
{
    namespace fs = std::filesystem;
    constexpr int64_t kReal = kRealFileAccount;
    struct Case
    {
        char const* what;
        // The row's folder: one every account may write, with the sticky bit.
        bool sticky;
        // The accounts the rules take in the row's folder.
        int64_t account;
        int64_t folderOwner;
        // A link at the name, to a read-only file of the player's outside
        // the row's folder, rather than the read-only file itself.
        bool link;
        bool madeWritable;
    } const cases[] = {
        {"the player's read-only file", false, kReal, kReal, false, true},
        {"the player's link to its read-only file", false, kReal, kReal, true, true},
        {"the player's link, in a folder every account may write that another owns", true, kReal,
         GAME::Test::kStandInFolderOwner, true, true},
        {"another account's read-only file", false, GAME::Test::kStandInAccount, kReal, false, false},
        {"another account's link, in a folder every account may write", true, GAME::Test::kStandInAccount,
         GAME::Test::kStandInFolderOwner, true, false},
    };
    fs::perms const readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    int index = 0;
    for (bool const hidden : {false, true}) {
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hidden ? ", where the system shows no process's handles" : ""));
            std::string const folder = m_dir.File("case" + std::to_string(index));
            std::string const target = m_dir.File("target" + std::to_string(index++));
            std::string const path = folder + "/options.txt";
            ASSERT_TRUE(fs::create_directory(folder));
            if (c.sticky)
                fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
            std::string const file = c.link ? target : path;
            ASSERT_TRUE(WriteFileContents(file, "the player's"));
            fs::permissions(file, readOnly);
            if (c.link)
                fs::create_symlink(target, path);
            {
                GAME::Test::StandInAccounts const accounts(c.account, c.folderOwner, folder.c_str());
                std::optional<GAME::Test::HiddenProcessHandles> handles;
                if (hidden)
                    handles.emplace();
                MakeFileWritable(path.c_str());
            }
            EXPECT_EQ(PermissionsAt(file), c.madeWritable ? readOnly | fs::perms::owner_write : readOnly);
            EXPECT_EQ(fs::is_symlink(path), c.link);
            EXPECT_EQ(ReadFileContents(file), "the player's");
        }
    }
}

// A ".." on the way takes the walk back to the folder it came from, judged
// as that folder: another account's folder beside the player's own in a
// folder every account may write is not used on the way back from the
// player's ("sticky/mine/../theirs/data.dat", with another account for
// real), and a folder of the player's that no other account may write is
// no such folder on the way back from one that is ("plain/sticky/../mine"),
// the test's own folder counting as another account's there through the
// stand-in accounts.
TEST_F(FileIO, AFolderWalkedBackToByDotDotIsJudgedAsItselfNotAsTheOneLeft)
{
    namespace fs = std::filesystem;
    fs::perms const everyone = fs::perms::all | fs::perms::sticky_bit;
    // Without root: the player's own folder below one it owns, judged with
    // the stand-ins as another account's where it stood in a folder every
    // account may write.
    std::string const plain = m_dir.File("plain");
    ASSERT_TRUE(fs::create_directories(plain + "/sticky"));
    fs::permissions(plain + "/sticky", everyone);
    ASSERT_TRUE(WriteFileContents(plain + "/mine/data.dat", "the player's"));
    {
        GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                   plain.c_str());
        std::unique_ptr<uint8_t[]> data;
        size_t length = 0;
        errno = 0;
        EXPECT_TRUE(ReadWholeFile((plain + "/sticky/../mine/data.dat").c_str(), data, length)) << strerror(errno);
        EXPECT_EQ(length, 12u);
    }
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << "the row with another account for real did not run: " << reason;
    std::string const shared = m_dir.File("shared");
    ASSERT_TRUE(fs::create_directories(shared + "/mine"));
    fs::permissions(shared, everyone);
    ASSERT_TRUE(WriteFileContents(shared + "/theirs/data.dat", "theirs"));
    for (std::string const& theirs : {shared + "/theirs", shared + "/theirs/data.dat"})
        ASSERT_EQ(chown(theirs.c_str(), GAME::Test::kOtherAccount, GAME::Test::kOtherAccount), 0);
    GAME::Test::RecordedFileNotices notices;
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    errno = 0;
    EXPECT_FALSE(ReadWholeFile((shared + "/mine/../theirs/data.dat").c_str(), data, length));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(notices.Lines(), std::vector<std::string>{"'" + shared +
                                                        "/theirs' is not used: another account put it there, in a "
                                                        "folder every account may write"});
}

// While another account moves its file in and out of a name that is free in
// a folder every account may write, some 30 microseconds at a time, loads of
// that name over and over never read a byte of it (1.5 s of loads), as on a
// system that shows no process's handles as well as on this one. Checked
// without root: the test's own file counts as another account's there
// through the stand-in accounts.
TEST_F(FileIO, ALoadNeverReadsAFileAnotherAccountMovesThroughAFreeName)
{
    namespace fs = std::filesystem;
    std::string const folder = m_dir.File("shared");
    ASSERT_TRUE(fs::create_directory(folder));
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    std::string const name = folder + "/options.txt";
    std::string const hidden = m_dir.File("theirs.txt");
    ASSERT_TRUE(WriteFileContents(hidden, "theirs"));
    for (bool const handlesHidden : {false, true}) {
        SCOPED_TRACE(handlesHidden ? "where the system shows no process's handles" : "as this system is");
        std::atomic<bool> stop{false};
        std::atomic<uint32_t> moved{0};
        // Only system calls on that thread: the stand-ins are the loads'.
        std::jthread const mover([&] {
            while (!stop.load()) {
                if (rename(hidden.c_str(), name.c_str()) != 0)
                    continue;
                moved.fetch_add(1);
                for (auto const until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
                     std::chrono::steady_clock::now() < until;)
                    ;
                rename(name.c_str(), hidden.c_str());
            }
        });
        // Stops the mover on every way out, before it is joined.
        struct Stop
        {
            std::atomic<bool>& stop;
            ~Stop() { stop.store(true); }
        } const stopping{stop};
        uint32_t loads = 0;
        uint32_t theirs = 0;
        {
            GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                       folder.c_str());
            std::optional<GAME::Test::HiddenProcessHandles> handles;
            if (handlesHidden)
                handles.emplace();
            GAME::Test::RecordedFileNotices notices;
            for (auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
                 std::chrono::steady_clock::now() < end; ++loads) {
                std::unique_ptr<uint8_t[]> data;
                size_t length = 0;
                theirs += ReadWholeFile(name.c_str(), data, length);
            }
        }
        stop.store(true);
        EXPECT_EQ(theirs, 0u) << theirs << " of " << loads << " loads read the other account's file";
        if (moved.load() == 0)
            GTEST_SKIP() << "the other account never moved its file to the name: nothing was raced";
    }
}

} // namespace
} // namespace GAME
