#include "platform/FileReplacement.h"

#include "platform/FileIO.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/PairWaits.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

using GAME::Test::ListFolder;
using GAME::Test::ReadFileContents;
using GAME::Test::WriteFileContents;

class FileReplacementTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InjectFileFault(FileFault::None);
        InjectNoHardLinks(false);
    }

    GAME::Test::TempDir m_dir;
};

TEST_F(FileReplacementTest, ReplaceKeepsTheOldFileWhenTheNewOneCannotBeStored)
{
    std::string const path = m_dir.File("store.dat");
    ASSERT_TRUE(WriteFileContents(path, "old"));
    std::string const bytes = "new contents";

    FileFault const faults[] = {FileFault::ShortWrite, FileFault::FailedSync, FileFault::FailedRename};
    for (FileFault fault : faults) {
        InjectFileFault(fault, 0);
        EXPECT_FALSE(ReplaceFileDurably(path.c_str(), ".staging", bytes.data(), bytes.size(), true));
        InjectFileFault(FileFault::None);
        EXPECT_EQ(ReadFileContents(path), "old") << static_cast<int>(fault);
        EXPECT_EQ(ListFolder(m_dir.Path()), std::vector<std::string>{"store.dat"}) << static_cast<int>(fault);
    }
    ASSERT_TRUE(ReplaceFileDurably(path.c_str(), ".staging", bytes.data(), bytes.size(), true));
    EXPECT_EQ(ReadFileContents(path), bytes);
    EXPECT_EQ(ListFolder(m_dir.Path()), std::vector<std::string>{"store.dat"});
}

// Beside a file in a sticky folder every account may write, a file at a name
// a replacement gives its own files may be a replacement's only where this
// account or the replaced file's owner made it; anywhere else any may. The
// clean-up removes a dead staging file that may be one and leaves the rest.
// Runs without root: the test's own files count as the account's the row
// names, through the stand-in accounts the rules take.
TEST_F(FileReplacementTest, InAFolderEveryAccountMayWriteOnlyFilesOfThisAccountOrTheReplacedFilesOwnerAreTaken)
{
    namespace fs = std::filesystem;
    fs::perms const everyone = fs::perms::all | fs::perms::sticky_bit;
    fs::perms const groupSticky =
        fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid | fs::perms::sticky_bit;
    struct Case
    {
        char const* what;
        fs::perms mode;
        // The account the rules take for this process's.
        int64_t account;
        bool replacedThere;
        bool taken;
    } const cases[] = {
        {"another account's, beside a file not there yet, in a folder every account may write", everyone,
         GAME::Test::kStandInAccount, false, false},
        {"this account's own, beside a file not there yet, in a folder every account may write", everyone,
         kRealFileAccount, false, true},
        {"the replaced file's owner's, in a folder every account may write", everyone, GAME::Test::kStandInAccount,
         true, true},
        {"another account's, in a sticky folder only its group may write (3770)", groupSticky,
         GAME::Test::kStandInAccount, false, true},
        {"another account's, in a folder only its owner may write", fs::perms::owner_all, GAME::Test::kStandInAccount,
         false, true},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const folder = m_dir.File("case" + std::to_string(index++));
        std::string const replaced = folder + "/options.txt";
        std::string const staged = replaced + ".abcdefghij.tmp";
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, c.mode);
        if (c.replacedThere) {
            ASSERT_TRUE(WriteFileContents(replaced, "blood 1"));
        }
        ASSERT_TRUE(WriteFileContents(staged, "blood dead"));
        GAME::Test::StandInAccounts const accounts(c.account, GAME::Test::kStandInFolderOwner, folder.c_str());
        errno = 0;
        EXPECT_EQ(MayBeReplacementFile(staged.c_str(), replaced.c_str()), c.taken);
        if (!c.taken) {
            EXPECT_EQ(errno, EPERM);
        }
        RemoveStagedFiles(replaced.c_str(), ".tmp");
        EXPECT_EQ(fs::exists(staged), !c.taken);
    }
}

// A link at the name a staging file would once have had is not written
// through, and a target that is a link is replaced where it leads: the link
// stays, and so does every file it does not lead to.
TEST_F(FileReplacementTest, LinksAreNeverWrittenThroughAndALinkedFileIsReplacedWhereItLeads)
{
    std::string const victim = m_dir.File("victim.txt");
    std::string const real = m_dir.File("real/store.dat");
    ASSERT_TRUE(WriteFileContents(victim, "victim"));
    ASSERT_TRUE(WriteFileContents(real, "old"));
    std::filesystem::create_symlink(victim, m_dir.File("store.dat.tmp"));
    std::filesystem::create_symlink("real/store.dat", m_dir.File("store.dat"));
    std::string const path = m_dir.File("store.dat");
    ASSERT_TRUE(ReplaceFileDurably(path.c_str(), ".tmp", "new", 3, true));
    EXPECT_EQ(ReadFileContents(victim), "victim");
    EXPECT_EQ(ReadFileContents(real), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ResolveFileLinks(path.c_str()), m_dir.File("real/store.dat"));
    EXPECT_EQ(ListFolder(m_dir.File("real")), std::vector<std::string>{"store.dat"});

    std::filesystem::create_symlink("loop", m_dir.File("loop"));
    EXPECT_EQ(ResolveFileLinks(m_dir.File("loop").c_str()), "");
    EXPECT_FALSE(ReplaceFileDurably(m_dir.File("loop").c_str(), ".tmp", "new", 3, true));
}

// A replacement's files are made, renamed and removed in the folder the look
// walked to, never by a path gone through again: the player's folder on the
// way moved elsewhere and a link to another folder put at its name after
// the look, before the staging file is made, leaves that other folder
// untouched, and the new version (and the previous one's backup) in the
// folder looked at, under its new name.
TEST_F(FileReplacementTest, AFolderPutOnTheWayAfterTheLookIsNeverGoneThrough)
{
    struct Row
    {
        char const* what;
        // Puts "new" in place at `path` after Begin.
        std::function<bool(FileReplacement& replacement)> put;
        char const* backup;
        bool hidden;
    } const rows[] = {
        {"committed with a backup linked",
         [](FileReplacement& r) { return r.WriteAt(0, "new", 3) && r.Commit(true, ".bak"); }, ".bak", false},
        {"committed with a backup copied, where the system shows no process handles",
         [](FileReplacement& r) { return r.WriteAt(0, "new", 3) && r.Commit(true, ".bak"); }, ".bak", true},
        {"put in place at once and written as it goes",
         [](FileReplacement& r) {
             int const fd = r.PutInPlaceAndKeepWriting();
             bool const written = fd >= 0 && write(fd, "new", 3) == 3;
             return fd >= 0 && close(fd) == 0 && written;
         },
         nullptr, false},
    };
    int index = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string const base = m_dir.File("row" + std::to_string(index++));
        std::string const looked = base + "/w";
        std::string const moved = base + "/moved";
        std::string const other = base + "/other";
        ASSERT_TRUE(std::filesystem::create_directories(looked));
        ASSERT_TRUE(std::filesystem::create_directory(other));
        ASSERT_TRUE(WriteFileContents(looked + "/d.txt", "old"));
        std::optional<GAME::Test::HiddenProcessHandles> hidden;
        if (row.hidden)
            hidden.emplace();
        FileReplacement replacement;
        {
            GAME::Test::PlantedAtFirstStep const swapped([&] {
                std::error_code error;
                std::filesystem::rename(looked, moved, error);
                return !error && symlink(other.c_str(), looked.c_str()) == 0;
            });
            ASSERT_TRUE(replacement.Begin((looked + "/d.txt").c_str(), ".tmp"));
            ASSERT_TRUE(swapped.Planted());
        }
        EXPECT_TRUE(row.put(replacement));
        EXPECT_EQ(ListFolder(other), std::vector<std::string>{});
        EXPECT_EQ(ReadFileContents(moved + "/d.txt"), "new");
        std::vector<std::string> expected{"d.txt"};
        if (row.backup != nullptr) {
            EXPECT_EQ(ReadFileContents(moved + "/d.txt" + row.backup), "old");
            expected.push_back(std::string("d.txt") + row.backup);
        }
        EXPECT_EQ(ListFolder(moved), expected);
    }
}

// Two replacements of one file at once each stage in a file of their own:
// each puts its whole version in place.
TEST_F(FileReplacementTest, ReplacementsOfOneFileAtOnceNeverShareAStagingFile)
{
    std::string const path = m_dir.File("store.dat");
    std::string const first(5000, 'a');
    std::string const second(3000, 'b');
    FileReplacement one;
    FileReplacement two;
    ASSERT_TRUE(one.Begin(path.c_str(), ".tmp"));
    ASSERT_TRUE(two.Begin(path.c_str(), ".tmp"));
    ASSERT_TRUE(one.WriteAt(0, first.data(), first.size()));
    ASSERT_TRUE(two.WriteAt(0, second.data(), second.size()));
    ASSERT_TRUE(one.Commit(false));
    EXPECT_EQ(ReadFileContents(path), first);
    ASSERT_TRUE(two.Commit(false));
    EXPECT_EQ(ReadFileContents(path), second);
    EXPECT_EQ(ListFolder(m_dir.Path()), std::vector<std::string>{"store.dat"});
}

// The clean-up after a killed replacement takes its staging files and the
// name an earlier version staged in, never a live replacement's, a link, or
// a file whose name only looks alike.
TEST_F(FileReplacementTest, TheCleanUpTakesOnlyWhatNoLiveReplacementHolds)
{
    std::string const path = m_dir.File("store.dat");
    ASSERT_TRUE(WriteFileContents(path, "old"));
    FileReplacement live;
    ASSERT_TRUE(live.Begin(path.c_str(), ".tmp"));
    ASSERT_TRUE(live.WriteAt(0, "live", 4));
    std::vector<std::string> const staged = ListFolder(m_dir.Path());
    ASSERT_EQ(staged.size(), 2u);
    std::string const liveName = staged[0] == "store.dat" ? staged[1] : staged[0];
    {
        // Killed with its staging file and its staged backup made.
        FileReplacement killed;
        ASSERT_TRUE(killed.Begin(path.c_str(), ".tmp"));
        // The backup linked, and the process killed at its rename.
        InjectFileFault(FileFault::KilledAtStep, 1);
        EXPECT_FALSE(killed.Commit(false, ".bak"));
        InjectFileFault(FileFault::None);
    }
    ASSERT_TRUE(WriteFileContents(m_dir.File("store.dat.tmp"), "an earlier version's"));
    ASSERT_TRUE(WriteFileContents(m_dir.File("store.dat.backup.tmp"), "the user's"));
    std::filesystem::create_symlink("store.dat", m_dir.File("store.dat.0123456789.tmp"));
    // A second name of a user's file is none of a replacement's either.
    ASSERT_TRUE(WriteFileContents(m_dir.File("elsewhere/user.dat"), "the user's"));
    std::filesystem::create_hard_link(m_dir.File("elsewhere/user.dat"), m_dir.File("store.dat.9876543210.tmp"));
    // The first file's staging file of a pair cut short, beside the ready
    // file that bears its tag: the pair's recovery decides it.
    ASSERT_TRUE(WriteFileContents(m_dir.File("store.dat.abcdefghij.tmp"), "a pair's first"));
    ASSERT_TRUE(WriteFileContents(m_dir.File("other.dat.abcdefghij.new"), "a pair's last"));
    EXPECT_EQ(ListFolder(m_dir.Path()).size(), 11u);

    RemoveStagedFiles(path.c_str(), ".tmp", ".bak");
    std::vector<std::string> expected = {"elsewhere",
                                         "other.dat.abcdefghij.new",
                                         "store.dat",
                                         "store.dat.0123456789.tmp",
                                         "store.dat.9876543210.tmp",
                                         "store.dat.abcdefghij.tmp",
                                         "store.dat.backup.tmp",
                                         liveName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(m_dir.Path()), expected);
    EXPECT_EQ(ReadFileContents(m_dir.File("store.dat.9876543210.tmp")), "the user's");
    ASSERT_TRUE(live.Commit(true));
    EXPECT_EQ(ReadFileContents(path), "live");
}

// A pair's staging files are made, written and synced, and the folder that
// holds them synced, before the ready rename: a power cut can then keep the
// ready file only beside the first file's staging file.
TEST_F(FileReplacementTest, APairSyncsItsStagingFilesNamesBeforeTheReadyRename)
{
    std::string const first = m_dir.File("pair.sd");
    std::string const last = m_dir.File("pair.wrl");
    FileReplacement firstReplacement;
    FileReplacement lastReplacement;
    std::vector<std::string> steps;
    RecordFileSteps(&steps);
    bool const begun = firstReplacement.Begin(first.c_str(), ".tmp") && lastReplacement.Begin(last.c_str(), ".tmp") &&
                       firstReplacement.WriteAt(0, "sectors", 7) && lastReplacement.WriteAt(0, "world", 5);
    bool const committed = begun && FileReplacement::CommitPair(firstReplacement, lastReplacement, ".new", true);
    RecordFileSteps(nullptr);
    ASSERT_TRUE(committed);
    EXPECT_EQ(ReadFileContents(first), "sectors");
    EXPECT_EQ(ReadFileContents(last), "world");

    std::string const folder = "sync " + m_dir.Path().string();
    auto const at = [&](auto const& matches) {
        return std::find_if(steps.begin(), steps.end(), matches) - steps.begin();
    };
    auto const startsWith = [](std::string const& text, std::string const& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    };
    // The last step that makes or syncs a staging file.
    std::ptrdiff_t const lastMade =
        steps.rend() -
        std::find_if(steps.rbegin(), steps.rend(),
                     [&](std::string const& s) {
                         return startsWith(s, "make ") || startsWith(s, "sync " + m_dir.File("pair"));
                     }) -
        1;
    // The first rename that puts a file at a name of its own: the one before
    // it only moves the last file's staging file to another staging name.
    std::ptrdiff_t const firstRename =
        at([&](std::string const& s) { return startsWith(s, "rename ") && s.compare(s.size() - 4, 4, ".tmp") != 0; });
    std::ptrdiff_t const folderSync = at([&](std::string const& s) { return s == folder; });
    std::string all;
    for (std::string const& step : steps)
        all += "\n  " + step;
    EXPECT_LT(lastMade, folderSync) << all;
    EXPECT_LT(folderSync, firstRename) << all;
    EXPECT_NE(steps[static_cast<size_t>(firstRename)].find(".new"), std::string::npos) << all;
}

// Gives the files one write time a minute ahead, later than the versions in
// place, as a commit stamps its staging files.
void StampedAsOneCommit(std::vector<std::string> const& files)
{
    timespec const stamp[2] = {{0, UTIME_NOW}, {time(nullptr) + 60, 0}};
    for (std::string const& file : files)
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamp, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// The pair the tests below put in place: "pair.sd" first, "pair.wrl" last.
class FilePair : public FileReplacementTest
{
protected:
    void TearDown() override
    {
        SetFileStepHook(nullptr, nullptr);
        SetReplacementPairClock(nullptr, nullptr);
        InjectPairLockFailure(0);
        SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
        FileReplacementTest::TearDown();
    }

    bool Recover(ReplacementPairLock* keep = nullptr)
    {
        return RecoverReplacementPair(m_first.c_str(), m_last.c_str(), ".tmp", ".new", keep) == PairRecovery::Whole;
    }
    // Puts a new pair in place; errno says why it did not.
    bool Commit(std::string const& first, std::string const& last)
    {
        FileReplacement firstReplacement;
        FileReplacement lastReplacement;
        return firstReplacement.Begin(m_first.c_str(), ".tmp") && lastReplacement.Begin(m_last.c_str(), ".tmp") &&
               firstReplacement.WriteAt(0, first.data(), first.size()) &&
               lastReplacement.WriteAt(0, last.data(), last.size()) &&
               FileReplacement::CommitPair(firstReplacement, lastReplacement, ".new", true);
    }
    bool Holds(char const* first, char const* last) const
    {
        return ReadFileContents(m_first) == first && ReadFileContents(m_last) == last;
    }

    std::string const m_first = m_dir.File("pair.sd");
    std::string const m_last = m_dir.File("pair.wrl");
    // Where an earlier version kept the pair's lock file.
    std::string const m_oldLock = m_last + ".lock";
    std::vector<std::string> const m_pairOnly = {"pair.sd", "pair.wrl"};
};

// A pair whose files are on two file systems that keep different ticks of
// time (the last file's folder, standing for a mount of FAT, keeps every
// other second): the one write time the commit gives the first file does
// not read back on the last, so no recovery could tell the pair's ready
// file by it, and the pair is refused before any rename in one line; both
// previous versions stay and nothing of the commit is left.
TEST_F(FilePair, APairOnFileSystemsThatKeepDifferentTimesIsRefusedBeforeAnyRename)
{
    std::string const first = m_dir.File("exact/pair.sd");
    std::string const last = m_dir.File("fat/pair.wrl");
    ASSERT_TRUE(WriteFileContents(first, "sectors 1"));
    ASSERT_TRUE(WriteFileContents(last, "world 1"));
    GAME::Test::KeptWriteTimes const fat(WriteTimeKeeping::EvenSeconds, 0, 0, m_dir.File("fat").c_str());
    GAME::Test::RecordedFileNotices const notices;
    std::vector<std::string> steps;
    FileReplacement firstReplacement;
    FileReplacement lastReplacement;
    ASSERT_TRUE(firstReplacement.Begin(first.c_str(), ".tmp") && lastReplacement.Begin(last.c_str(), ".tmp") &&
                firstReplacement.WriteAt(0, "sectors 2", 9) && lastReplacement.WriteAt(0, "world 2", 7));
    {
        GAME::Test::RecordedFileSteps const recorded(steps);
        errno = 0;
        EXPECT_FALSE(FileReplacement::CommitPair(firstReplacement, lastReplacement, ".new", true));
        EXPECT_EQ(errno, EOVERFLOW);
    }
    EXPECT_EQ(ReadFileContents(first), "sectors 1");
    EXPECT_EQ(ReadFileContents(last), "world 1");
    EXPECT_EQ(ListFolder(m_dir.File("exact")), std::vector<std::string>{"pair.sd"});
    EXPECT_EQ(ListFolder(m_dir.File("fat")), std::vector<std::string>{"pair.wrl"});
    EXPECT_TRUE(std::none_of(steps.begin(), steps.end(), [](std::string const& step) {
        return step.compare(0, 7, "rename ") == 0 && step.compare(step.size() - 4, 4, ".tmp") != 0;
    })) << "a file was put at a name of the pair's own";
    ASSERT_EQ(notices.Lines().size(), 1u);
    EXPECT_NE(notices.Lines()[0].find("does not keep the one write time given to both new versions"), std::string::npos)
        << notices.Lines()[0];
}

// A child process that takes the pair's lock of `last` for `use`, as
// another account when `otherAccount`, says so through the pipe it is given
// the reading end of, and holds it until it is killed.
pid_t StartHolder(std::string const& last, ReplacementPairLock::Use use, int& fromHolder, bool otherAccount = false)
{
    pid_t const child = GAME::Test::ForkWithPipe(fromHolder);
    if (child != 0)
        return child;
    ReplacementPairLock lock;
    char const held = 'h';
    if ((otherAccount && !GAME::Test::BecomeOtherAccount()) || !lock.Acquire(last.c_str(), use) || !lock.IsHeld() ||
        write(fromHolder, &held, 1) != 1)
        _exit(1);
    for (;;)
        pause();
}

// A pair's lock is its folder, locked: no file is made for it, and none is
// left by a holder that lets go or is killed. While another process holds it
// exclusively, recovery and a commit wait for it, at most the patience, then
// refuse (EBUSY) and leave both files as they were; while one holds it
// shared (reading), another reader holds it too and a commit waits. A
// reader that cannot write the folder holds it as any reader does, and a
// commit waits for it; one that cannot list the folder cannot lock it and
// is refused with the reason.
TEST_F(FilePair, APairsLockIsItsFolderAndLeavesNothingBehind)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
    {
        ReplacementPairLock held;
        ASSERT_TRUE(Recover(&held));
        EXPECT_TRUE(held.IsHeld());
        EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
    }

    struct Holder
    {
        char const* what;
        ReplacementPairLock::Use use;
        bool readerHoldsToo;
    } const holders[] = {
        {"a holder that changes the pair", ReplacementPairLock::Use::Change, false},
        {"a reader", ReplacementPairLock::Use::Read, true},
    };
    int generation = 1;
    for (Holder const& h : holders) {
        SCOPED_TRACE(h.what);
        int fromHolder = -1;
        pid_t const pid = StartHolder(m_last, h.use, fromHolder);
        ASSERT_GT(pid, 0);
        GAME::Test::ChildProcess holder(pid);
        bool const holding = GAME::Test::ReadByte(fromHolder);
        close(fromHolder);
        SetReplacementPairPatience(0);
        ReplacementPairLock reading;
        bool const read = Recover(&reading) && reading.IsHeld();
        reading.Release();
        ReplacementPairLock changing;
        errno = 0;
        bool const changed = changing.Acquire(m_last.c_str(), ReplacementPairLock::Use::Change);
        int const changeError = errno;
        changing.Release();
        bool const committed = Commit("sectors x", "world x");
        int const commitError = errno;
        SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
        ASSERT_TRUE(holding) << "the holding process did not take the lock";
        EXPECT_EQ(read, h.readerHoldsToo);
        EXPECT_FALSE(changed);
        EXPECT_EQ(changeError, EBUSY);
        EXPECT_FALSE(committed);
        EXPECT_EQ(commitError, EBUSY);
        EXPECT_TRUE(
            Holds(("sectors " + std::to_string(generation)).c_str(), ("world " + std::to_string(generation)).c_str()));
        EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
        // Killed, it leaves nothing: the next holder takes the lock at once.
        holder.Kill();
        SetReplacementPairPatience(0);
        ++generation;
        EXPECT_TRUE(Commit("sectors " + std::to_string(generation), "world " + std::to_string(generation)));
        SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
        EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
    }
    ASSERT_TRUE(Commit("sectors 3", "world 3"));

    // One that waits gets the lock once its holder lets go.
    auto first = std::make_unique<ReplacementPairLock>();
    ASSERT_TRUE(first->Acquire(m_last.c_str(), ReplacementPairLock::Use::Change));
    bool waited = false;
    std::thread waiter([&] {
        SetReplacementPairPatience(static_cast<uint32_t>(std::chrono::milliseconds(GAME::Test::kWaitLimit).count()));
        waited = Recover();
    });
    first.reset();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);

    // A reader that cannot write the folder holds the lock all the same: a
    // commit meanwhile waits for it, and is refused past the patience.
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ReplacementPairLock readOnly;
    bool readOnlyRecovered;
    {
        GAME::Test::UnprivilegedFiles const unprivileged;
        readOnlyRecovered = Recover(&readOnly);
    }
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_TRUE(readOnlyRecovered);
    EXPECT_TRUE(readOnly.IsHeld());
    SetReplacementPairPatience(0);
    errno = 0;
    EXPECT_FALSE(Commit("sectors 4", "world 4"));
    EXPECT_EQ(errno, EBUSY);
    SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
    readOnly.Release();
    EXPECT_TRUE(Holds("sectors 3", "world 3"));

    // A folder that may be searched but not listed cannot be opened to be
    // locked: its pair is refused, with the reason, and left as it was.
    std::filesystem::permissions(m_dir.Path(),
                                 std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec);
    PairRecovery unlisted;
    int unlistedError;
    {
        GAME::Test::UnprivilegedFiles const unprivileged;
        ReplacementPairLock held;
        errno = 0;
        unlisted = RecoverReplacementPair(m_first.c_str(), m_last.c_str(), ".tmp", ".new", &held);
        unlistedError = errno;
    }
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(unlisted, PairRecovery::NotLocked);
    EXPECT_EQ(unlistedError, EACCES);
    EXPECT_TRUE(Holds("sectors 3", "world 3"));
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
}

// A reader of another account, which may read the pair's folder but not
// write it, holds the pair's lock as any reader does: while it reads, the
// owner's commit waits for it and, past the patience, is refused, its pair
// as it was; once it lets go, the commit goes in.
TEST_F(FilePair, AReaderOfAnotherAccountThatCannotWriteTheFolderHoldsThePair)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason;
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                   std::filesystem::perms::others_exec);
    int fromHolder = -1;
    pid_t const pid = StartHolder(m_last, ReplacementPairLock::Use::Read, fromHolder, true);
    ASSERT_GT(pid, 0);
    GAME::Test::ChildProcess holder(pid);
    bool const holding = GAME::Test::ReadByte(fromHolder);
    close(fromHolder);
    ASSERT_TRUE(holding) << "the other account's reader did not take the lock";
    SetReplacementPairPatience(0);
    errno = 0;
    bool const committed = Commit("sectors 2", "world 2");
    int const commitError = errno;
    SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
    EXPECT_FALSE(committed);
    EXPECT_EQ(commitError, EBUSY);
    EXPECT_TRUE(Holds("sectors 1", "world 1"));
    holder.Kill();
    ASSERT_TRUE(Commit("sectors 3", "world 3"));
    EXPECT_TRUE(Holds("sectors 3", "world 3"));
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
}

// A child forked without exec while the pair's lock was held shares the
// lock's handle, but not the lock once it is let go: the release ends it for
// every copy of the handle, and the next taker has it at once while the
// child lives on.
TEST_F(FilePair, AChildForkedWhileThePairWasHeldKeepsNoLockAfterTheRelease)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    int generation = 1;
    for (ReplacementPairLock::Use const use : {ReplacementPairLock::Use::Read, ReplacementPairLock::Use::Change}) {
        SCOPED_TRACE(use == ReplacementPairLock::Use::Read ? "held to read" : "held to change");
        ReplacementPairLock held;
        ASSERT_TRUE(held.Acquire(m_last.c_str(), use));
        ASSERT_TRUE(held.IsHeld());
        int fromChild = -1;
        pid_t const pid = GAME::Test::ForkWithPipe(fromChild);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char const started = 's';
            if (write(fromChild, &started, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        GAME::Test::ChildProcess child(pid);
        bool const started = GAME::Test::ReadByte(fromChild);
        close(fromChild);
        ASSERT_TRUE(started) << "the forked child did not start";
        held.Release();
        SetReplacementPairPatience(0);
        ReplacementPairLock next;
        errno = 0;
        EXPECT_TRUE(next.Acquire(m_last.c_str(), ReplacementPairLock::Use::Change)) << std::strerror(errno);
        next.Release();
        std::string const now = std::to_string(++generation);
        EXPECT_TRUE(Commit("sectors " + now, "world " + now)) << std::strerror(errno);
        SetReplacementPairPatience(kDefaultPairPatienceMilliseconds);
        EXPECT_TRUE(Holds(("sectors " + now).c_str(), ("world " + now).c_str()));
    }
}

// A recovery that must settle a cut commit takes the pair shared, then
// exclusively: the two takes wait one patience between them. The first,
// kept waiting 6 s of its 10 by a holder, leaves 4 s to the second, which a
// reader keeps waiting past them: the recovery gives up (EBUSY) with the
// pair and the cut commit's files as they were. The next has its own.
TEST_F(FilePair, ARecoverysTwoTakesWaitOnePatience)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    // A commit cut before its first file went in place.
    ASSERT_TRUE(WriteFileContents(m_first + ".abcdefghij.tmp", "sectors 2"));
    ASSERT_TRUE(WriteFileContents(m_last + ".abcdefghij.new", "world 2"));
    StampedAsOneCommit({m_first + ".abcdefghij.tmp", m_last + ".abcdefghij.new"});
    std::vector<std::string> const cut = ListFolder(m_dir.Path());
    GAME::Test::HeldPairClock clock;
    GAME::Test::LockStepGate gate(2);
    ReplacementPairLock holder;
    ASSERT_TRUE(holder.Acquire(m_last.c_str(), ReplacementPairLock::Use::Change));
    PairRecovery recovered = PairRecovery::Whole;
    int error = 0;
    std::thread recovery([&] {
        gate.Watch();
        errno = 0;
        recovered = RecoverReplacementPair(m_first.c_str(), m_last.c_str(), ".tmp", ".new");
        error = errno;
    });
    // The exclusive take meets a reader.
    ReplacementPairLock reader;
    bool const waited = GAME::Test::WaitTwice(
        clock, gate, recovery.get_id(), holder,
        [&] { return reader.Acquire(m_last.c_str(), ReplacementPairLock::Use::Read); }, 6000, 5000);
    reader.Release();
    recovery.join();
    ASSERT_TRUE(waited) << "the recovery did not wait where the test held it";
    EXPECT_EQ(recovered, PairRecovery::NotLocked);
    EXPECT_EQ(error, EBUSY);
    EXPECT_TRUE(Holds("sectors 1", "world 1"));
    EXPECT_EQ(ListFolder(m_dir.Path()), cut);
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 1", "world 1"));
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
}

// Two processes taking and letting go of one pair's lock to change it, each
// thousands of times, never hold it at once, and leave nothing behind.
TEST_F(FilePair, TwoProcessesNeverHoldAPairsLockAtOnce)
{
    constexpr int kRounds = 2000;
    std::string const inside = m_dir.File("inside");
    int fromChildren[2] = {-1, -1};
    std::vector<std::unique_ptr<GAME::Test::ChildProcess>> children;
    for (int i = 0; i < 2; ++i) {
        pid_t const pid = GAME::Test::ForkWithPipe(fromChildren[i]);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Counts the rounds that found the other inside, or failed.
            int32_t counts[2] = {0, 0};
            for (int round = 0; round < kRounds; ++round) {
                ReplacementPairLock lock;
                if (!lock.Acquire(m_last.c_str(), ReplacementPairLock::Use::Change)) {
                    ++counts[1];
                    continue;
                }
                int const mark = open(inside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (mark < 0) {
                    ++counts[0];
                    continue;
                }
                close(mark);
                unlink(inside.c_str());
            }
            _exit(write(fromChildren[i], counts, sizeof(counts)) == sizeof(counts) ? 0 : 1);
        }
        children.push_back(std::make_unique<GAME::Test::ChildProcess>(pid));
    }
    int32_t together = 0;
    int32_t failed = 0;
    for (int i = 0; i < 2; ++i) {
        int32_t counts[2] = {-1, -1};
        EXPECT_TRUE(GAME::Test::ReadFromPipe(fromChildren[i], counts, sizeof(counts)))
            << "process " << i << " did not finish its rounds";
        close(fromChildren[i]);
        EXPECT_EQ(children[static_cast<size_t>(i)]->Wait(), 0);
        together += counts[0];
        failed += counts[1];
    }
    EXPECT_EQ(together, 0) << "rounds that found the other process holding the lock too";
    EXPECT_EQ(failed, 0) << "rounds that could not take the lock";
    EXPECT_EQ(ListFolder(m_dir.Path()), std::vector<std::string>{});
}

// Whatever stands at the name an earlier version kept a pair's lock file at
// (the file a killed holder left, of another account and mode 600; a link,
// a hard link to a user's file, a file with bytes, a folder, a pipe) is no
// part of the lock: it is neither opened, written nor removed, and the pair
// is recovered, read and put in place as ever.
TEST_F(FilePair, WhateverStandsAtAnEarlierVersionsLockNameIsLeftAlone)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    std::string const victim = m_dir.File("elsewhere/victim.txt");
    ASSERT_TRUE(WriteFileContents(victim, "the user's"));
    struct Case
    {
        char const* what;
        std::function<void()> make;
    } const cases[] = {
        {"an empty lock file of mode 600 that another account owns",
         [&] {
             int const fd = open(m_oldLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             ASSERT_GE(fd, 0);
             // Not the test's own account where it may give it away; mode
             // 000 where not, which the test's own account may not open.
             if (fchown(fd, GAME::Test::kOtherAccount, GAME::Test::kOtherAccount) != 0)
                 fchmod(fd, 0);
             close(fd);
         }},
        {"a link to a file elsewhere", [&] { std::filesystem::create_symlink(victim, m_oldLock); }},
        {"a link to nowhere", [&] { std::filesystem::create_symlink(m_dir.File("elsewhere/none"), m_oldLock); }},
        {"a hard link to a user's file", [&] { std::filesystem::create_hard_link(victim, m_oldLock); }},
        {"a file with bytes", [&] { WriteFileContents(m_oldLock, "not a lock"); }},
        {"a folder", [&] { std::filesystem::create_directory(m_oldLock); }},
        {"a pipe", [&] { mkfifo(m_oldLock.c_str(), 0600); }},
    };
    int generation = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        struct stat made;
        ASSERT_EQ(lstat(m_oldLock.c_str(), &made), 0);
        bool recovered;
        bool held;
        bool committed;
        {
            // As the owner of the folder, not as a root that opens anything.
            GAME::Test::UnprivilegedFiles const unprivileged;
            ReplacementPairLock reading;
            recovered = Recover(&reading);
            held = reading.IsHeld();
            reading.Release();
            ++generation;
            committed = Commit("sectors " + std::to_string(generation), "world " + std::to_string(generation));
        }
        EXPECT_TRUE(recovered);
        EXPECT_TRUE(held);
        EXPECT_TRUE(committed) << std::strerror(errno);
        EXPECT_TRUE(
            Holds(("sectors " + std::to_string(generation)).c_str(), ("world " + std::to_string(generation)).c_str()));
        struct stat after;
        ASSERT_EQ(lstat(m_oldLock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, made.st_ino);
        EXPECT_EQ(after.st_mode, made.st_mode);
        EXPECT_EQ(after.st_uid, made.st_uid);
        EXPECT_EQ(after.st_size, made.st_size);
        EXPECT_EQ(ReadFileContents(victim), "the user's");
        EXPECT_EQ(ListFolder(m_dir.File("elsewhere")), std::vector<std::string>{"victim.txt"});
        EXPECT_EQ(ListFolder(m_dir.Path()),
                  (std::vector<std::string>{"elsewhere", "pair.sd", "pair.wrl", "pair.wrl.lock"}));
        std::filesystem::remove(m_oldLock);
    }
}

// Recovery takes only plain files for ready and staging files, and of a
// file with another name only one a commit stamped as its own: a link at a
// ready or staging name into another folder, a second name there of a file
// elsewhere, or a pipe there, is left alone with the file it leads to, said
// in one line by each recovery and each commit that meets it (a second name
// at a staging name once in the process), and the pair keeps its files.
TEST_F(FilePair, RecoveryLeavesALinkOrPipeAtAReadyOrStagingNameAloneInOneLine)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    std::string const victim = m_dir.File("elsewhere/other.wrl");
    ASSERT_TRUE(WriteFileContents(victim, "another world"));
    std::string const ready = m_last + ".abcdefghij.new";
    std::string const staged = m_first + ".abcdefghij.tmp";
    enum class Made
    {
        Symbolic,
        Hard,
        Pipe,
    };
    struct Case
    {
        char const* what;
        Made made;
        std::string const& at;
    } const cases[] = {
        {"a symbolic link at a ready name", Made::Symbolic, ready},
        {"a hard link at a ready name", Made::Hard, ready},
        {"a pipe at a ready name", Made::Pipe, ready},
        {"a hard link at a staging name", Made::Hard, staged},
        {"a pipe at a staging name", Made::Pipe, staged},
    };
    GAME::Test::RecordedFileNotices notices;
    // One line said that the file at `path` is left alone.
    auto const saidOnce = [&](std::string const& path) {
        std::vector<std::string> const lines = notices.Lines();
        notices.Clear();
        if (lines.size() == 1u && lines[0].find("'" + path + "' is left alone: ") != std::string::npos)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << lines.size() << " lines" << (lines.empty() ? std::string() : ", the first " + lines[0]);
    };
    int generation = 1;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        switch (c.made) {
        case Made::Symbolic:
            std::filesystem::create_symlink(victim, c.at);
            break;
        case Made::Hard:
            std::filesystem::create_hard_link(victim, c.at);
            break;
        case Made::Pipe:
            ASSERT_EQ(mkfifo(c.at.c_str(), 0600), 0);
            break;
        }
        notices.Clear();
        std::string const now = std::to_string(generation);
        EXPECT_TRUE(Recover());
        EXPECT_TRUE(saidOnce(c.at));
        EXPECT_TRUE(Holds(("sectors " + now).c_str(), ("world " + now).c_str()));
        EXPECT_FALSE(std::filesystem::is_symlink(m_last));
        EXPECT_EQ(std::filesystem::is_symlink(c.at), c.made == Made::Symbolic);
        EXPECT_EQ(std::filesystem::is_fifo(c.at), c.made == Made::Pipe);
        EXPECT_TRUE(c.made == Made::Pipe || std::filesystem::equivalent(c.at, victim));
        EXPECT_EQ(ReadFileContents(victim), "another world");
        std::string const next = std::to_string(++generation);
        ASSERT_TRUE(Commit("sectors " + next, "world " + next));
        // A second name at a staging name, which a killed save's file that a
        // backup still names looks like, is said once per process.
        if (c.made == Made::Hard && &c.at == &staged)
            EXPECT_EQ(notices.Lines(), std::vector<std::string>{});
        else
            EXPECT_TRUE(saidOnce(c.at));
        EXPECT_TRUE(Holds(("sectors " + next).c_str(), ("world " + next).c_str()));
        EXPECT_TRUE(c.made == Made::Pipe || std::filesystem::equivalent(c.at, victim));
        EXPECT_EQ(ReadFileContents(victim), "another world");
        EXPECT_EQ(ListFolder(m_dir.File("elsewhere")), std::vector<std::string>{"other.wrl"});
        std::filesystem::remove(c.at);
    }
}

// A live save's own staging files, given second names by the player's
// hard-link backup ("cp -al"), are its own: neither a load meanwhile nor the
// save itself says they are left alone, and the save puts its pair in place.
// What a killed save left that such a backup still names is left alone, said
// by the first load of the process only; once the backup's name is gone the
// next load removes it, and a file at that name with a second name again is
// said again.
TEST_F(FilePair, ABackupsSecondNamesOfAStagingFileAreSaidOnlyOfAKilledSaveAndOncePerProcess)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    std::string const backup = m_dir.File("backup");
    std::filesystem::create_directory(backup);
    GAME::Test::RecordedFileNotices notices;
    {
        FileReplacement first;
        FileReplacement last;
        ASSERT_TRUE(first.Begin(m_first.c_str(), ".tmp") && last.Begin(m_last.c_str(), ".tmp") &&
                    first.WriteAt(0, "sectors 2", 9) && last.WriteAt(0, "world 2", 7));
        int copies = 0;
        for (std::string const& name : ListFolder(m_dir.Path())) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
                ASSERT_EQ(link(m_dir.File(name).c_str(), (backup + "/" + name).c_str()), 0);
                ++copies;
            }
        }
        ASSERT_EQ(copies, 2);
        EXPECT_TRUE(Recover());
        EXPECT_EQ(notices.Lines(), std::vector<std::string>{}) << "said by a load while the save lives";
        ASSERT_TRUE(FileReplacement::CommitPair(first, last, ".new", true));
        EXPECT_EQ(notices.Lines(), std::vector<std::string>{}) << "said by the save itself";
        EXPECT_TRUE(Holds("sectors 2", "world 2"));
    }
    std::string const killed = m_first + ".abcdefghij.tmp";
    ASSERT_TRUE(WriteFileContents(killed, "sectors 3"));
    ASSERT_EQ(link(killed.c_str(), (backup + "/killed").c_str()), 0);
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        notices.Clear();
        EXPECT_TRUE(Recover());
        EXPECT_TRUE(std::filesystem::exists(killed));
        ASSERT_EQ(notices.Lines().size(), load == 0 ? 1u : 0u);
        if (load == 0) {
            EXPECT_NE(notices.Lines()[0].find("'" + killed + "' is left alone: it has another name"), std::string::npos)
                << notices.Lines()[0];
        }
    }
    std::filesystem::remove(backup + "/killed");
    notices.Clear();
    EXPECT_TRUE(Recover());
    EXPECT_EQ(notices.Lines(), std::vector<std::string>{});
    EXPECT_EQ(ListFolder(m_dir.Path()), (std::vector<std::string>{"backup", "pair.sd", "pair.wrl"}));
    ASSERT_TRUE(WriteFileContents(killed, "sectors 4"));
    ASSERT_EQ(link(killed.c_str(), (backup + "/killed").c_str()), 0);
    EXPECT_TRUE(Recover());
    EXPECT_EQ(notices.Lines().size(), 1u) << "a new file at a name said before is not said";
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
}

// Two loads at once of a pair a killed save left with its first file in
// place and its last one ready: whichever settles it holds the pair
// exclusively, so the other waits and then finds it whole; neither is told
// that it cannot be finished. The first to reach the ready rename is held
// there until the other has waited for the lock (a try of it was refused
// after the hold began), reaches that rename too, or is done.
TEST_F(FilePair, TwoLoadsAtOnceOfACutSaveBothFindItWhole)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    ASSERT_TRUE(WriteFileContents(m_first, "sectors 2"));
    std::string const ready = m_last + ".abcdefghij.new";
    ASSERT_TRUE(WriteFileContents(ready, "world 2"));
    StampedAsOneCommit({m_first, ready});
    struct Race
    {
        std::string readyRename;
        std::mutex mutex;
        std::condition_variable changed;
        std::thread::id renamer;
        std::map<std::thread::id, bool> atRename;
        std::map<std::thread::id, bool> done;

        // The renamer, held, takes no lock: a refused try since its hold
        // began is the other's.
        bool OtherWaitsOrGoes(std::thread::id self, uint64_t refusedAtHold)
        {
            if (CountRefusedPairLockTries() > refusedAtHold)
                return true;
            for (auto const* marks : {&atRename, &done})
                for (auto const& [thread, marked] : *marks)
                    if (thread != self && marked)
                        return true;
            return false;
        }
    } race;
    race.readyRename = "rename " + ready + " " + m_last;
    SetFileStepHook(
        [](char const* step, void* context) {
            auto& race = *static_cast<Race*>(context);
            if (race.readyRename != step)
                return;
            std::thread::id const self = std::this_thread::get_id();
            std::unique_lock<std::mutex> hold(race.mutex);
            race.atRename[self] = true;
            race.changed.notify_all();
            if (race.renamer != std::thread::id())
                return;
            race.renamer = self;
            uint64_t const refused = CountRefusedPairLockTries();
            // A refused try notifies nothing: looked at every few ms, as a
            // waiting take tries again within 20.
            auto const end = std::chrono::steady_clock::now() + GAME::Test::kWaitLimit;
            while (!race.OtherWaitsOrGoes(self, refused) && std::chrono::steady_clock::now() < end)
                race.changed.wait_for(hold, std::chrono::milliseconds(5));
        },
        &race);
    PairRecovery found[2] = {PairRecovery::NotLocked, PairRecovery::NotLocked};
    int errors[2] = {0, 0};
    bool read[2] = {false, false};
    auto const load = [&](int i) {
        ReplacementPairLock pair;
        errno = 0;
        found[i] = RecoverReplacementPair(m_first.c_str(), m_last.c_str(), ".tmp", ".new", &pair);
        errors[i] = errno;
        read[i] = Holds("sectors 2", "world 2");
        pair.Release();
        std::lock_guard<std::mutex> hold(race.mutex);
        race.done[std::this_thread::get_id()] = true;
        race.changed.notify_all();
    };
    std::thread first(load, 0);
    std::thread second(load, 1);
    first.join();
    second.join();
    SetFileStepHook(nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i], PairRecovery::Whole) << std::strerror(errors[i]);
        EXPECT_TRUE(read[i]);
    }
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
    EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
}

// A file system whose folders take no lock (flock failing as it does on
// some network and user-space file systems) holds nothing, as it holds no
// staging file either: the pair is recovered, put in place and read all the
// same, holding nothing, with the system's reason kept for the caller to
// say. Any other failure to lock refuses the pair, with its reason.
TEST_F(FilePair, AFileSystemWithoutLocksIsUsedUnlocked)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    struct Case
    {
        int error;
        bool used;
    } const cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true},
                       {EINVAL, true}, {EBADF, true},      {ENOMEM, false}};
    std::string held = "1";
    for (Case const& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        InjectPairLockFailure(c.error);
        ReplacementPairLock changing;
        errno = 0;
        EXPECT_EQ(changing.Acquire(m_last.c_str(), ReplacementPairLock::Use::Change), c.used);
        EXPECT_EQ(c.used ? changing.GetUnlockedReason() : errno, c.error);
        EXPECT_FALSE(changing.IsHeld());
        changing.Release();
        ReplacementPairLock reading;
        errno = 0;
        PairRecovery const recovered =
            RecoverReplacementPair(m_first.c_str(), m_last.c_str(), ".tmp", ".new", &reading);
        EXPECT_EQ(recovered, c.used ? PairRecovery::Whole : PairRecovery::NotLocked);
        EXPECT_EQ(c.used ? reading.GetUnlockedReason() : errno, c.error);
        reading.Release();
        std::string const next = std::to_string(c.error);
        errno = 0;
        bool const committed = Commit("sectors " + next, "world " + next);
        int const commitError = errno;
        InjectPairLockFailure(0);
        EXPECT_EQ(committed, c.used);
        if (committed)
            held = next;
        else
            EXPECT_EQ(commitError, c.error);
        EXPECT_TRUE(Holds(("sectors " + held).c_str(), ("world " + held).c_str()));
        EXPECT_EQ(ListFolder(m_dir.Path()), m_pairOnly);
    }
}

// Sets the file's times an hour back, as they are when it was saved an hour
// before the next save.
void SavedAnHourAgo(std::string const& path)
{
    timespec const anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0);
}

// In a folder with the sticky bit that every account may write, another
// account can give the player's file any free name there (where the system
// lets it link others' files, or through the administrator), and keep it
// until a save leaves it that file's only name. Such a name of an earlier
// version is never taken for a save cut short: at the last file's ready
// name it is left alone, said once, and the pair stays as saved (a save
// after it too); at the first file's staging name beside a save cut short
// with its first file in place, it does not undo that save, which the
// recovery finishes.
TEST_F(FilePair, AnotherNameOfAnEarlierVersionIsNeverTakenForASaveCutShort)
{
    namespace fs = std::filesystem;
    fs::permissions(m_dir.Path(), fs::perms::all | fs::perms::sticky_bit);
    GAME::Test::RecordedFileNotices notices;
    std::string const ready = m_last + ".aaaaaaaaaa.new";
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    SavedAnHourAgo(m_first);
    SavedAnHourAgo(m_last);
    ASSERT_EQ(link(m_last.c_str(), ready.c_str()), 0);
    ASSERT_TRUE(Commit("sectors 2", "world 2"));
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
    EXPECT_EQ(ReadFileContents(ready), "world 1");
    // Said by the save, where it was another name of the world in place,
    // and by the load.
    ASSERT_EQ(notices.Lines().size(), 2u);
    for (std::string const& line : notices.Lines())
        EXPECT_NE(line.find("'" + ready + "' is left alone: it is older"), std::string::npos) << line;
    ASSERT_TRUE(Commit("sectors 3", "world 3"));
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 3", "world 3"));
    fs::remove(ready);

    // A save cut short with its sector data in place and its world ready,
    // both of the one write time a commit gives them, and another name of
    // the earlier sector data at their staging name, which a save cut before
    // its sector data were in place would leave.
    SavedAnHourAgo(m_first);
    SavedAnHourAgo(m_last);
    ASSERT_EQ(link(m_first.c_str(), m_dir.File("kept").c_str()), 0);
    ASSERT_TRUE(WriteFileContents(m_dir.File("sectors"), "sectors 4"));
    ASSERT_EQ(rename(m_dir.File("sectors").c_str(), m_first.c_str()), 0);
    ASSERT_TRUE(WriteFileContents(m_last + ".tttttttttt.new", "world 4"));
    timespec const stamp[2] = {{0, UTIME_OMIT}, {time(nullptr), 0}};
    for (std::string const& file : {m_first, m_last + ".tttttttttt.new"})
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamp, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(rename(m_dir.File("kept").c_str(), (m_first + ".tttttttttt.tmp").c_str()), 0);
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 4", "world 4"));
}

// A save killed for real (SIGKILL) with its first file in place and its
// last one ready, in a folder with the sticky bit that every account may
// write, and a file another account then put at the first file's staging
// name with the ready file's tag: the next load finishes the save, leaving
// that file alone, and never undoes it to one file of each save.
TEST_F(FilePair, ASaveKilledBetweenItsRenamesIsFinishedWhateverAnotherAccountPutsBesideIt)
{
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    char const* reason = nullptr;
    if (!GAME::Test::OtherAccountMayWriteIn(m_dir.Path(), reason))
        GTEST_SKIP() << reason;
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    int fromSaver = -1;
    pid_t const pid = GAME::Test::ForkWithPipe(fromSaver);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Killed at the last rename, the ready file's over the world.
        std::string lastRename = " " + m_last;
        SetFileStepHook(
            [](char const* step, void* context) {
                std::string const& end = *static_cast<std::string const*>(context);
                std::string const line(step);
                if (line.compare(0, 7, "rename ") == 0 && line.size() > end.size() &&
                    line.compare(line.size() - end.size(), end.size(), end) == 0)
                    raise(SIGKILL);
            },
            &lastRename);
        Commit("sectors 2", "world 2");
        _exit(1);
    }
    GAME::Test::ChildProcess saver(pid);
    close(fromSaver);
    EXPECT_EQ(saver.Wait(), -1) << "the save was not killed at its last rename";
    std::string tag;
    for (std::string const& name : ListFolder(m_dir.Path()))
        if (name.size() == std::string("pair.wrl.0123456789.new").size() && name.compare(0, 9, "pair.wrl.") == 0)
            tag = name.substr(9, 10);
    ASSERT_FALSE(tag.empty()) << "the killed save left no ready file";
    ASSERT_EQ(ReadFileContents(m_first), "sectors 2");
    std::string const planted = m_first + "." + tag + ".tmp";
    ASSERT_TRUE(GAME::Test::RunAsOtherAccount([&] { return GAME::Test::MakeNewFile(planted, "sectors 999"); }));
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
    EXPECT_EQ(ReadFileContents(planted), "sectors 999");
    EXPECT_EQ(ListFolder(m_dir.Path()), (std::vector<std::string>{"pair.sd", "pair.sd." + tag + ".tmp", "pair.wrl"}));
}

// A commit paused between its ready rename and its first file's rename holds
// the pair: recovery in another thread meanwhile waits for it or is refused,
// and never undoes the commit under it.
TEST_F(FilePair, RecoveryNeverUndoesACommitUnderWay)
{
    ASSERT_TRUE(Commit("sectors 1", "world 1"));
    struct Pause
    {
        std::string firstPath;
        std::mutex mutex;
        std::condition_variable changed;
        bool paused = false;
        bool resumed = false;
    } pause;
    pause.firstPath = m_first;
    SetFileStepHook(
        [](char const* step, void* context) {
            auto& pause = *static_cast<Pause*>(context);
            std::string const line(step);
            std::string const end = " " + pause.firstPath;
            if (line.compare(0, 7, "rename ") != 0 || line.size() < end.size() ||
                line.compare(line.size() - end.size(), end.size(), end) != 0)
                return;
            std::unique_lock<std::mutex> hold(pause.mutex);
            pause.paused = true;
            pause.changed.notify_all();
            pause.changed.wait_for(hold, GAME::Test::kWaitLimit, [&] { return pause.resumed; });
        },
        &pause);
    bool committed = false;
    std::thread committer([&] { committed = Commit("sectors 2", "world 2"); });
    {
        std::unique_lock<std::mutex> hold(pause.mutex);
        EXPECT_TRUE(pause.changed.wait_for(hold, GAME::Test::kWaitLimit, [&] { return pause.paused; }));
    }
    SetReplacementPairPatience(0);
    errno = 0;
    EXPECT_FALSE(Recover());
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(Holds("sectors 1", "world 1"));
    {
        std::lock_guard<std::mutex> hold(pause.mutex);
        pause.resumed = true;
        pause.changed.notify_all();
    }
    committer.join();
    SetFileStepHook(nullptr, nullptr);
    EXPECT_TRUE(committed);
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
    EXPECT_TRUE(Recover());
    EXPECT_TRUE(Holds("sectors 2", "world 2"));
    EXPECT_EQ(ListFolder(m_dir.Path()), (std::vector<std::string>{"pair.sd", "pair.wrl"}));
}

} // namespace
} // namespace GAME
