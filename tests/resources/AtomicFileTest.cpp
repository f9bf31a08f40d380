#include "resources/AtomicFile.h"

#include "platform/FileIO.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace GAME {
namespace {

using GAME::Test::ReadFileContents;
using GAME::Test::WriteFileContents;
namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test
{
protected:
    void TearDown() override { InjectFileFault(FileFault::None); }

    bool Write(std::string const& bytes, bool commit = true)
    {
        return WriteFileAtomic(m_target.c_str(), bytes.data(), bytes.size(), commit);
    }

    GAME::Test::TempDir m_dir;
    std::string const m_target = m_dir.File("game.sav");
    std::string const m_temporary = m_target + ".tmp";
    std::string const m_backup = m_target + ".bak";
};

TEST_F(AtomicFile, FirstWriteMakesNoBackupAndSecondKeepsTheFirstAsBackup)
{
    ASSERT_TRUE(Write("first", false));
    EXPECT_EQ(ReadFileContents(m_target), "first");
    EXPECT_FALSE(fs::exists(m_backup));
    EXPECT_FALSE(fs::exists(m_temporary));

    ASSERT_TRUE(Write("second"));
    EXPECT_EQ(ReadFileContents(m_target), "second");
    EXPECT_EQ(ReadFileContents(m_backup), "first");
    EXPECT_FALSE(fs::exists(m_temporary));

    ASSERT_TRUE(Write(""));
    EXPECT_EQ(ReadFileContents(m_target), "");
    EXPECT_EQ(ReadFileContents(m_backup), "second");
}

TEST_F(AtomicFile, PrepareReadRestoresAMissingTargetFromItsBackup)
{
    EXPECT_FALSE(PrepareAtomicRead(m_target.c_str()));
    ASSERT_TRUE(WriteFileContents(m_backup, "previous"));
    EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
    EXPECT_EQ(ReadFileContents(m_target), "previous");
    EXPECT_EQ(ReadFileContents(m_backup), "previous");
    EXPECT_FALSE(fs::exists(m_temporary));
}

TEST_F(AtomicFile, PrepareReadRemovesAStaleTemporaryWhateverElseExists)
{
    struct Case
    {
        bool target;
        bool backup;
        bool ready;
    } const cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (Case const& c : cases) {
        fs::remove(m_target);
        fs::remove(m_backup);
        if (c.target) {
            ASSERT_TRUE(WriteFileContents(m_target, "target"));
        }
        if (c.backup) {
            ASSERT_TRUE(WriteFileContents(m_backup, "backup"));
        }
        ASSERT_TRUE(WriteFileContents(m_temporary, "half a sa"));
        EXPECT_EQ(PrepareAtomicRead(m_target.c_str()), c.ready) << c.target << c.backup;
        EXPECT_FALSE(fs::exists(m_temporary)) << c.target << c.backup;
        if (c.ready) {
            EXPECT_EQ(ReadFileContents(m_target), c.target ? "target" : "backup");
        }
    }
}

TEST_F(AtomicFile, FailedWritesLeaveThePreviousVersionReadable)
{
    struct Case
    {
        char const* what;
        FileFault fault;
        size_t count;
    } const cases[] = {
        {"short write", FileFault::ShortWrite, 3},
        {"failed sync", FileFault::FailedSync, 0},
        {"backup cannot be written", FileFault::FailedWrite, 1},
        {"rename fails", FileFault::FailedRename, 0},
    };
    for (Case const& c : cases) {
        fs::remove(m_backup);
        ASSERT_TRUE(WriteFileContents(m_target, "precious"));
        GAME::Test::RecordingEngine engine;
        InjectFileFault(c.fault, c.count);
        EXPECT_FALSE(Write("replacement", true)) << c.what;
        InjectFileFault(FileFault::None);
        EXPECT_TRUE(engine.Logged("WriteFileAtomic")) << c.what;
        // Readable in place, before and after the read preparation.
        EXPECT_EQ(ReadFileContents(m_target), "precious") << c.what;
        EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
        EXPECT_EQ(ReadFileContents(m_target), "precious") << c.what;
    }
}

// A process killed at any step of a write leaves the target in place, the
// previous version or the new one, readable without PrepareAtomicRead; the
// read preparation then keeps it, and the next write goes through.
TEST_F(AtomicFile, AWriteKilledAtAnyStepLeavesTheTargetWhole)
{
    size_t steps = 0;
    for (;; ++steps) {
        ASSERT_LT(steps, 100u) << "the write never ends";
        ASSERT_TRUE(Write("precious"));
        InjectFileFault(FileFault::KilledAtStep, steps);
        bool const written = Write("replacement");
        InjectFileFault(FileFault::None);
        if (written)
            break;
        SCOPED_TRACE(steps);
        std::optional<std::string> const found = ReadFileContents(m_target);
        EXPECT_TRUE(found == "precious" || found == "replacement") << found.value_or("(missing)");
        EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
        EXPECT_EQ(ReadFileContents(m_target), found);
        EXPECT_FALSE(fs::exists(m_temporary));
    }
    // The temporary made, written and synced, the backup made and written,
    // the rename and the folder sync.
    EXPECT_GE(steps, 7u);
    EXPECT_EQ(ReadFileContents(m_target), "replacement");
    EXPECT_EQ(ReadFileContents(m_backup), "precious");
}

TEST_F(AtomicFile, AShortWriteNeverReplacesTheBackupOnTheNextSave)
{
    // A truncated file reported as written would become the next save's
    // backup, and the good backup would be deleted.
    ASSERT_TRUE(Write("version 1"));
    ASSERT_TRUE(Write("version 2"));
    InjectFileFault(FileFault::ShortWrite, 4);
    EXPECT_FALSE(Write("version 3"));
    InjectFileFault(FileFault::None);
    EXPECT_FALSE(fs::exists(m_temporary));
    ASSERT_TRUE(Write("version 4"));
    EXPECT_EQ(ReadFileContents(m_target), "version 4");
    EXPECT_EQ(ReadFileContents(m_backup), "version 2");
}

TEST_F(AtomicFile, AFailedFirstWriteLeavesNothingBehind)
{
    InjectFileFault(FileFault::ShortWrite, 1);
    EXPECT_FALSE(Write("new"));
    InjectFileFault(FileFault::None);
    EXPECT_FALSE(fs::exists(m_target));
    EXPECT_FALSE(fs::exists(m_temporary));
    EXPECT_FALSE(fs::exists(m_backup));
}

TEST_F(AtomicFile, AFolderAtTheTargetIsNeverMoved)
{
    fs::create_directory(m_target);
    ASSERT_TRUE(WriteFileContents(m_target + "/inside", "kept"));
    EXPECT_FALSE(Write("data"));
    EXPECT_TRUE(fs::is_directory(m_target));
    EXPECT_EQ(ReadFileContents(m_target + "/inside"), "kept");
    EXPECT_FALSE(fs::exists(m_backup));
    // Refused before anything is written.
    EXPECT_FALSE(fs::exists(m_temporary));
}

TEST_F(AtomicFile, PathsThatCannotBeWritten)
{
    ASSERT_TRUE(WriteFileContents(m_target, "file"));
    std::string const underFile = m_target + "/child.sav";
    EXPECT_FALSE(WriteFileAtomic(underFile.c_str(), "x", 1, true));
    EXPECT_FALSE(WriteFileAtomic(nullptr, "x", 1, true));
    EXPECT_FALSE(WriteFileAtomic("", "x", 1, true));
    EXPECT_FALSE(PrepareAtomicRead(nullptr));
    EXPECT_EQ(ReadFileContents(m_target), "file");
}

TEST_F(AtomicFile, ReadOnlyFolderRefusesTheWriteAndKeepsTheFile)
{
    ASSERT_TRUE(Write("kept"));
    fs::permissions(m_dir.Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    bool written;
    {
        // Permissions bind this thread even as root.
        GAME::Test::UnprivilegedFiles const unprivileged;
        written = Write("lost?");
    }
    fs::permissions(m_dir.Path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFileContents(m_target), "kept");
}

} // namespace
} // namespace GAME
