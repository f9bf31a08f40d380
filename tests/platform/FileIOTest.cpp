#include "platform/FileIO.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::ListFolder;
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
    };
    std::string const path = m_dir.File("f.bin");
    std::string const bytes(64, 'a');
    for (Case const& c : cases) {
        InjectFileFault(c.fault, 10);
        errno = 0;
        EXPECT_EQ(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), c.commit), c.succeeds)
            << static_cast<int>(c.fault) << " commit " << c.commit;
        if (!c.succeeds) {
            EXPECT_NE(errno, 0);
        }
        InjectFileFault(FileFault::None);
    }
    // The short write really stored only part of the bytes.
    InjectFileFault(FileFault::ShortWrite, 10);
    EXPECT_FALSE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), false));
    EXPECT_EQ(ReadFileContents(path), std::string(10, 'a'));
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
    EXPECT_EQ(ReadFileContents(a), "");

    // Made, written, synced; then the rename dies and nothing after it runs.
    InjectFileFault(FileFault::KilledAtStep, 3);
    EXPECT_TRUE(WriteWholeFile(a.c_str(), "x", 1, true));
    EXPECT_FALSE(RenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(RemoveFileIfPresent(b.c_str()));
    EXPECT_FALSE(WriteWholeFile(b.c_str(), "y", 1, false));
    EXPECT_FALSE(SyncFolderOf(a.c_str()));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(ReadFileContents(a), "x");
    EXPECT_EQ(ReadFileContents(b), "z");
}

TEST_F(FileIO, ReplaceKeepsTheOldFileWhenTheNewOneCannotBeStored)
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

// A link at the name a staging file would once have had is not written
// through, and a target that is a link is replaced where it leads: the link
// stays, and so does every file it does not lead to.
TEST_F(FileIO, LinksAreNeverWrittenThroughAndALinkedFileIsReplacedWhereItLeads)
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

// Two replacements of one file at once each stage in a file of their own:
// each puts its whole version in place.
TEST_F(FileIO, ReplacementsOfOneFileAtOnceNeverShareAStagingFile)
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
TEST_F(FileIO, TheCleanUpTakesOnlyWhatNoLiveReplacementHolds)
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
    EXPECT_EQ(ListFolder(m_dir.Path()).size(), 7u);

    RemoveStagedFiles(path.c_str(), ".tmp", ".bak");
    std::vector<std::string> expected = {"store.dat", "store.dat.0123456789.tmp", "store.dat.backup.tmp", liveName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(m_dir.Path()), expected);
    ASSERT_TRUE(live.Commit(true));
    EXPECT_EQ(ReadFileContents(path), "live");
}

// A pair's staging files are made, written and synced, and the folder that
// holds them synced, before the ready rename: a power cut can then keep the
// ready file only beside the first file's staging file.
TEST_F(FileIO, APairSyncsItsStagingFilesNamesBeforeTheReadyRename)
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
    std::ptrdiff_t const firstRename = at([&](std::string const& s) { return startsWith(s, "rename "); });
    std::ptrdiff_t const folderSync = at([&](std::string const& s) { return s == folder; });
    std::string all;
    for (std::string const& step : steps)
        all += "\n  " + step;
    EXPECT_LT(lastMade, folderSync) << all;
    EXPECT_LT(folderSync, firstRename) << all;
    EXPECT_NE(steps[static_cast<size_t>(firstRename)].find(".new"), std::string::npos) << all;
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

} // namespace
} // namespace GAME
