#include "resources/AtomicFile.h"

#include "platform/FileIO.h"
#include "platform/FileReplacement.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/LoadAttempts.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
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
namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InjectFileFault(FileFault::None);
        InjectNoHardLinks(false);
    }

    // The names in the test's folder: what a write left beside its target.
    std::vector<std::string> Left() const { return ListFolder(m_dir.Path()); }

    bool Write(std::string const& bytes, bool commit = true)
    {
        return WriteFileAtomic(m_target.c_str(), bytes.data(), bytes.size(), commit);
    }

    GAME::Test::TempDir m_dir;
    std::string const m_target = m_dir.File("game.sav");
    std::string const m_temporary = m_target + ".tmp";
    std::string const m_backup = m_target + ".bak";
    std::vector<std::string> const m_targetOnly = {"game.sav"};
    std::vector<std::string> const m_targetAndBackup = {"game.sav", "game.sav.bak"};
};

TEST_F(AtomicFile, FirstWriteMakesNoBackupAndSecondKeepsTheFirstAsBackup)
{
    ASSERT_TRUE(Write("first", false));
    EXPECT_EQ(ReadFileContents(m_target), "first");
    EXPECT_EQ(Left(), m_targetOnly);

    ASSERT_TRUE(Write("second"));
    EXPECT_EQ(ReadFileContents(m_target), "second");
    EXPECT_EQ(ReadFileContents(m_backup), "first");
    EXPECT_EQ(Left(), m_targetAndBackup);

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
    EXPECT_EQ(Left(), m_targetAndBackup);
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
        // What an earlier version left, and what a killed write left: its
        // staging file and its staged backup.
        ASSERT_TRUE(WriteFileContents(m_temporary, "half a sa"));
        ASSERT_TRUE(WriteFileContents(m_target + ".0123456789.tmp", "half a sa"));
        ASSERT_TRUE(WriteFileContents(m_backup + ".0123456789.tmp", "half a ba"));
        EXPECT_EQ(PrepareAtomicRead(m_target.c_str()), c.ready) << c.target << c.backup;
        EXPECT_EQ(Left(), c.backup   ? m_targetAndBackup
                          : c.target ? m_targetOnly
                                     : std::vector<std::string>{})
            << c.target << c.backup;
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
        bool noHardLinks;
    } const cases[] = {
        {"short write", FileFault::ShortWrite, 3, false},
        {"failed sync", FileFault::FailedSync, 0, false},
        {"backup cannot be written", FileFault::FailedWrite, 1, true},
        {"rename fails", FileFault::FailedRename, 0, false},
        {"rename fails, no hard links", FileFault::FailedRename, 0, true},
    };
    for (Case const& c : cases) {
        fs::remove(m_backup);
        ASSERT_TRUE(WriteFileContents(m_target, "precious"));
        GAME::Test::RecordingEngine engine;
        InjectNoHardLinks(c.noHardLinks);
        InjectFileFault(c.fault, c.count);
        EXPECT_FALSE(Write("replacement", true)) << c.what;
        InjectFileFault(FileFault::None);
        InjectNoHardLinks(false);
        EXPECT_EQ(engine.ErrorLines().size(), 1u) << c.what;
        EXPECT_TRUE(engine.Logged("WriteFileAtomic")) << c.what;
        // The backup is made only once the new version is in place.
        EXPECT_EQ(Left(), m_targetOnly) << c.what;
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
    ASSERT_TRUE(Write("precious"));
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
        std::optional<std::string> const backup = ReadFileContents(m_backup);
        EXPECT_TRUE(backup == "precious" || backup == "replacement") << backup.value_or("(missing)");
        EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
        EXPECT_EQ(ReadFileContents(m_target), found);
        EXPECT_EQ(Left(), m_targetAndBackup);
    }
    // The staging file made, written and synced, the backup linked and
    // renamed, the rename and the folder sync.
    EXPECT_GE(steps, 7u);
    EXPECT_EQ(ReadFileContents(m_target), "replacement");
    EXPECT_EQ(ReadFileContents(m_backup), "precious");
}

// The backup takes the previous version only once the new one is in place: a
// write that fails or is killed at any step leaves the file and its backup as
// they were, byte for byte, or the new version in place beside the backup as
// it was, or the new version beside the previous one as its backup; never the
// previous version in both places with the one before it gone. A failed
// rename of the new version leaves both as they were, and a failed rename of
// the backup after it says so. What the killed writes left is gone after the
// write that met no fault.
TEST_F(AtomicFile, TheBackupTakesThePreviousVersionOnlyOnceTheNewOneIsInPlace)
{
    GAME::Test::RecordingEngine engine;
    for (bool const noHardLinks : {false, true}) {
        SCOPED_TRACE(noHardLinks ? "no hard links" : "hard links");
        std::string wrong;
        GAME::Test::FailedSteps const failed = GAME::Test::ForEachFailedStep(
            [&] {
                EXPECT_TRUE(WriteFileContents(m_target, "previous"));
                EXPECT_TRUE(WriteFileContents(m_backup, "older"));
                InjectNoHardLinks(noHardLinks);
                engine.ClearMessages();
            },
            [&] { return Write("new"); },
            [&](GAME::Test::FaultAtStep const& step) {
                std::string const target = ReadFileContents(m_target).value_or("(missing)");
                std::string const backup = ReadFileContents(m_backup).value_or("(missing)");
                std::string const at = std::string(step.what) + " at step " + std::to_string(step.count);
                bool const asTheyWere = target == "previous" && backup == "older";
                bool const backupBehind = target == "new" && backup == "older";
                if (!asTheyWere && !backupBehind && !(target == "new" && backup == "previous"))
                    wrong += "\n  " + at + ": the file holds '" + target + "', the backup '" + backup + "'";
                if (step.fault != FileFault::FailedRename)
                    return;
                // The rename of the new version comes first, the backup's after it.
                if (step.count == 0 && !asTheyWere)
                    wrong += "\n  " + at + ": the file and its backup are not as they were";
                std::vector<std::string> const errors = engine.ErrorLines();
                std::string const said = errors.size() == 1 ? errors[0] : std::to_string(errors.size()) + " lines";
                if (step.count == 1 && (!backupBehind || said.find("its backup keeps") == std::string::npos))
                    wrong += "\n  " + at + ": '" + target + "' and '" + backup + "', said: " + said;
            });
        EXPECT_EQ(wrong, "");
        EXPECT_EQ(failed.renames, 2u) << "the new version's rename, then the backup's";
        // The write that ended the kills may have been killed in its
        // clean-up, after its version and backup were in place.
        EXPECT_EQ(ReadFileContents(m_target), "new");
        EXPECT_EQ(ReadFileContents(m_backup), "previous");
        ASSERT_TRUE(Write("newest"));
        InjectNoHardLinks(false);
        EXPECT_EQ(ReadFileContents(m_backup), "new");
        EXPECT_EQ(Left(), m_targetAndBackup);
    }
}

// When only the folder sync after the rename fails, the save is not known to
// be on the disk and says so, false, but the new version is in place: the
// line says that, not that the file was kept.
TEST_F(AtomicFile, AFailedFolderSyncSaysTheNewVersionIsInPlace)
{
    FileSystem fileSystem;
    ASSERT_TRUE(fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false));
    struct Case
    {
        char const* what;
        std::function<bool()> save;
        char const* said;
    } const cases[] = {
        {"WriteFileAtomic", [&] { return Write("new"); }, "is saved but may not yet be on the disk"},
        {"a file system commit",
         [&] {
             File* file = fileSystem.OpenFile("game.sav", FILE_MODE_WRITE);
             bool const saved = file != nullptr && file->Write(0, "new", 3) && file->Commit();
             fileSystem.CloseFile(file);
             return saved;
         },
         "its new version is in place but may not yet be on the disk"},
        {"a file system close",
         [&] {
             File* file = fileSystem.OpenFile("game.sav", FILE_MODE_WRITE);
             bool const written = file != nullptr && file->Write(0, "new", 3);
             fileSystem.CloseFile(file);
             return written;
         },
         "its new version is in place but may not yet be on the disk"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileContents(m_target, "previous"));
        GAME::Test::RecordingEngine engine;
        InjectFileFault(FileFault::FailedFolderSync);
        bool const saved = c.save();
        InjectFileFault(FileFault::None);
        // A close has no result to give.
        if (c.what != std::string("a file system close")) {
            EXPECT_FALSE(saved);
        }
        EXPECT_EQ(ReadFileContents(m_target), "new");
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'" + m_target + "'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.said), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find("Input/output error"), std::string::npos) << errors[0];
    }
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
    EXPECT_EQ(Left(), m_targetAndBackup);
    ASSERT_TRUE(Write("version 4"));
    EXPECT_EQ(ReadFileContents(m_target), "version 4");
    EXPECT_EQ(ReadFileContents(m_backup), "version 2");
}

TEST_F(AtomicFile, AFailedFirstWriteLeavesNothingBehind)
{
    InjectFileFault(FileFault::ShortWrite, 1);
    EXPECT_FALSE(Write("new"));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(Left(), std::vector<std::string>{});
}

TEST_F(AtomicFile, AFolderAtTheTargetIsNeverMoved)
{
    fs::create_directory(m_target);
    ASSERT_TRUE(WriteFileContents(m_target + "/inside", "kept"));
    EXPECT_FALSE(Write("data"));
    EXPECT_TRUE(fs::is_directory(m_target));
    EXPECT_EQ(ReadFileContents(m_target + "/inside"), "kept");
    // Refused before anything is written.
    EXPECT_EQ(Left(), m_targetOnly);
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

// The previous version becomes the backup without room for a copy of it: a
// disk with room for the new version alone takes the save. Where the file
// system has no hard links the copy needs that room; a copy that does not
// fit leaves the save and the earlier backup as they were, and says why.
TEST_F(AtomicFile, ASaveOnAFullDiskKeepsTheEarlierBackup)
{
    std::string const first(100, '1');
    std::string const second(9000, '2');
    std::string const third(8971, '3');
    struct Case
    {
        char const* what;
        bool noHardLinks;
        FileFault fault;
        size_t count;
        bool saved;
        char const* reason;
    } const cases[] = {
        {"room for the new version", false, FileFault::ShortWrite, 8980, true, nullptr},
        {"room for one more file", false, FileFault::FailedWrite, 1, true, nullptr},
        {"no hard links, room for the new version", true, FileFault::ShortWrite, 8980, false,
         "No space left on device"},
        {"no hard links, room for one more file", true, FileFault::FailedWrite, 1, false, "Input/output error"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_target);
        fs::remove(m_backup);
        ASSERT_TRUE(Write(first));
        ASSERT_TRUE(Write(second));
        GAME::Test::RecordingEngine engine;
        InjectNoHardLinks(c.noHardLinks);
        InjectFileFault(c.fault, c.count);
        EXPECT_EQ(Write(third), c.saved);
        InjectFileFault(FileFault::None);
        InjectNoHardLinks(false);
        EXPECT_EQ(ReadFileContents(m_target), c.saved ? third : second);
        EXPECT_EQ(ReadFileContents(m_backup), c.saved ? second : first);
        EXPECT_EQ(Left(), m_targetAndBackup);
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), c.saved ? 0u : 1u);
        if (!c.saved) {
            EXPECT_NE(errors[0].find("'" + m_target + "'"), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        }
    }
    // Without hard links and with room, the backup is a copy.
    InjectNoHardLinks(true);
    EXPECT_TRUE(Write(first));
    InjectNoHardLinks(false);
    EXPECT_EQ(ReadFileContents(m_backup), second);
    EXPECT_EQ(Left(), m_targetAndBackup);
}

// A save that fails says so in one line that names the user's file, not a
// staging file, and the system's reason, which errno keeps for the caller.
TEST_F(AtomicFile, AFailedSaveNamesTheTargetAndTheReason)
{
    ASSERT_TRUE(WriteFileContents(m_dir.File("locked.sav"), "locked"));
    fs::permissions(m_dir.File("locked.sav"), fs::perms::owner_read);
    fs::create_directory(m_dir.File("folder.sav"));
    fs::create_directory(m_dir.File("readonly"));
    fs::permissions(m_dir.File("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    struct Case
    {
        std::string path;
        FileFault fault;
        int error;
    } const cases[] = {
        {m_dir.File("locked.sav"), FileFault::None, EACCES},
        {m_dir.File("folder.sav"), FileFault::None, EISDIR},
        {m_dir.File("folder.sav/."), FileFault::None, EISDIR},
        {m_dir.File("missing/game.sav"), FileFault::None, ENOENT},
        {m_dir.File("readonly/game.sav"), FileFault::None, EACCES},
        {m_target, FileFault::ShortWrite, ENOSPC},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        GAME::Test::RecordingEngine engine;
        bool written;
        int error;
        {
            GAME::Test::UnprivilegedFiles const unprivileged;
            InjectFileFault(c.fault, 2);
            errno = 0;
            written = WriteFileAtomic(c.path.c_str(), "data", 4, true);
            error = errno;
            InjectFileFault(FileFault::None);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error, c.error);
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("'" + c.path + "'"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(std::strerror(c.error)), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find(".tmp"), std::string::npos) << errors[0];
    }
    fs::permissions(m_dir.File("readonly"), fs::perms::owner_all);
}

// A save below a folder that is not there, in a folder every account may
// write, is refused as such (ENOENT), said in one line; another account's
// folder, or its link to the player's folder, put at that name after the
// save looked, at its first step, is never gone through: nothing is made in
// it, nor in the player's folder.
TEST_F(AtomicFile, AFolderAnotherAccountPutsOnTheWayAfterTheLookTakesNothing)
{
    struct Row
    {
        char const* what;
        std::function<bool(GAME::Test::StrangersFolder& folder)> plant;
    } const rows[] = {
        {"its folder", [](GAME::Test::StrangersFolder& f) { return fs::create_directory(f.File("d")); }},
        {"its link to the player's folder",
         [](GAME::Test::StrangersFolder& f) { return f.LinkToPlayersFolder(f.File("d")); }},
    };
    int index = 0;
    for (Row const& row : rows) {
        SCOPED_TRACE(row.what);
        std::string const testFolder = m_dir.File("row" + std::to_string(index++));
        ASSERT_TRUE(fs::create_directory(testFolder));
        GAME::Test::StrangersFolder folder(testFolder);
        std::string const path = folder.File("d/game.sav");
        GAME::Test::RecordingEngine engine;
        bool saved = true;
        int error = 0;
        bool came = false;
        {
            GAME::Test::PlantedAtFirstStep const racing([&] { return row.plant(folder); });
            errno = 0;
            saved = WriteFileAtomic(path.c_str(), "saved", 5, true);
            error = errno;
            came = racing.StepCame();
            EXPECT_EQ(racing.Planted(), came);
        }
        ASSERT_TRUE(came || row.plant(folder));
        EXPECT_FALSE(saved);
        EXPECT_EQ(error, ENOENT) << std::strerror(error);
        EXPECT_EQ(engine.ErrorLines().size(), 1u);
        EXPECT_EQ(ListFolder(folder.File("d")), std::vector<std::string>{});
        EXPECT_TRUE(folder.PlayersFilesAreAsTheyWere());
    }
}

// A link at the name the staging file once had is not written through; a
// target that is a link is replaced where it leads, its backup beside it, and
// the link stays.
TEST_F(AtomicFile, LinksAreNeverWrittenThroughAndALinkedTargetKeepsItsLink)
{
    std::string const victim = m_dir.File("victim.txt");
    std::string const real = m_dir.File("real/game.sav");
    ASSERT_TRUE(WriteFileContents(victim, "victim"));
    ASSERT_TRUE(WriteFileContents(real, "saved"));
    fs::create_symlink(victim, m_temporary);
    fs::create_symlink("real/game.sav", m_target);
    ASSERT_TRUE(Write("new save"));
    EXPECT_EQ(ReadFileContents(victim), "victim");
    EXPECT_TRUE(fs::is_symlink(m_target));
    EXPECT_TRUE(fs::is_symlink(m_temporary));
    EXPECT_EQ(ReadFileContents(real), "new save");
    EXPECT_EQ(ReadFileContents(real + ".bak"), "saved");
    EXPECT_EQ(ListFolder(m_dir.File("real")), (std::vector<std::string>{"game.sav", "game.sav.bak"}));
    // A link to a file not there yet makes it; a read after it was lost
    // finds the backup beside it.
    fs::remove(real);
    fs::remove(real + ".bak");
    ASSERT_TRUE(Write("first"));
    ASSERT_TRUE(Write("second"));
    fs::remove(real);
    EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
    EXPECT_EQ(ReadFileContents(real), "first");
    EXPECT_TRUE(fs::is_symlink(m_target));
}

// A missing file is restored only from a backup a write could have left: a
// plain file of one name. A link at the backup's name (to a file elsewhere,
// or to nowhere), a second name of a file elsewhere (a hard link) or a
// folder is not read through: the file stays missing, the backup and what it
// leads to stay as they were, and a line says why.
TEST_F(AtomicFile, PrepareReadRestoresOnlyFromABackupOfOneName)
{
    std::string const victim = m_dir.File("elsewhere/secret.txt");
    ASSERT_TRUE(WriteFileContents(victim, "not the user's settings"));
    struct Case
    {
        char const* what;
        std::function<void()> make;
        char const* reason;
    } const cases[] = {
        {"a link to a file elsewhere", [&] { fs::create_symlink(victim, m_backup); }, "symbolic link"},
        {"a link to nowhere", [&] { fs::create_symlink(m_dir.File("elsewhere/none"), m_backup); }, "symbolic link"},
        {"a hard link to a file elsewhere", [&] { fs::create_hard_link(victim, m_backup); }, "hard link"},
        {"a folder", [&] { fs::create_directory(m_backup); }, "not a file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        fs::file_status const made = fs::symlink_status(m_backup);
        GAME::Test::RecordingEngine engine;
        EXPECT_FALSE(PrepareAtomicRead(m_target.c_str()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_target)));
        EXPECT_EQ(fs::symlink_status(m_backup).type(), made.type());
        EXPECT_EQ(ReadFileContents(victim), "not the user's settings");
        EXPECT_EQ(ListFolder(m_dir.File("elsewhere")), std::vector<std::string>{"secret.txt"});
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(m_backup), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        fs::remove(m_backup);
    }
    // A backup a write left is restored, as ever.
    ASSERT_TRUE(WriteFileContents(m_backup, "previous"));
    EXPECT_TRUE(PrepareAtomicRead(m_target.c_str()));
    EXPECT_EQ(ReadFileContents(m_target), "previous");
}

// The files of one case of the table below: a world pair and a settings
// file in a folder of the case's own, and a file of the player's elsewhere.
struct SharedFolderFiles
{
    explicit SharedFolderFiles(std::string const& folder)
        : folder(folder), sectors(folder + "/castle.sd"), world(folder + "/castle.wrl"),
          ready(world + ".abcdefghij" + kAtomicReadySuffix),
          sectorsStaged(sectors + ".abcdefghij" + kAtomicStagingSuffix), options(folder + "/options.txt"),
          optionsStaged(options + ".abcdefghij" + kAtomicStagingSuffix), optionsBackup(options + kAtomicBackupSuffix),
          optionsStagedBackup(optionsBackup + ".abcdefghij" + kAtomicStagingSuffix)
    {}

    bool CommitPair(std::string const& sectorBytes, std::string const& worldBytes) const
    {
        FileReplacement first;
        FileReplacement last;
        return first.Begin(sectors.c_str(), kAtomicStagingSuffix) && last.Begin(world.c_str(), kAtomicStagingSuffix) &&
               first.WriteAt(0, sectorBytes.data(), sectorBytes.size()) &&
               last.WriteAt(0, worldBytes.data(), worldBytes.size()) &&
               FileReplacement::CommitPair(first, last, kAtomicReadySuffix, true);
    }
    PairRecovery Recover() const
    {
        ReplacementPairLock held;
        return RecoverReplacementPair(sectors.c_str(), world.c_str(), kAtomicStagingSuffix, kAtomicReadySuffix, &held);
    }
    bool Holds(char const* sectorBytes, char const* worldBytes) const
    {
        return ReadFileContents(sectors) == sectorBytes && ReadFileContents(world) == worldBytes;
    }
    bool WriteOptions(std::string const& bytes) const
    {
        return WriteFileAtomic(options.c_str(), bytes.data(), bytes.size(), true);
    }

    std::string folder;
    std::string sectors;
    std::string world;
    std::string ready;
    std::string sectorsStaged;
    std::string options;
    std::string optionsStaged;
    std::string optionsBackup;
    std::string optionsStagedBackup;
};

// Whether the file or link at `path` is still the other account's, with
// `bytes` when it is a file.
bool StillPlanted(std::string const& path, char const* bytes = nullptr)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && info.st_uid == GAME::Test::kOtherAccount &&
           (bytes == nullptr || ReadFileContents(path) == bytes);
}

// In a folder with the sticky bit that every account may write, as the
// system's temporary folder, another account can put files beside a save
// though not replace its own. Plain files at the names of a pair's ready
// file or first file's staging file, of a settings file's staging file,
// staged backup or backup, and links at a world's, its sector data's or a
// settings file's name, that another account planted are left alone and said
// in one line: no save or load takes them, removes them or follows them, so
// no pair mixes and no file elsewhere is written. What the owner of the
// file they would replace planted there, a link of the folder's owner, and a
// file another account of the folder's group planted where only the group
// may write, count as ever.
TEST_F(AtomicFile, WhatAnotherAccountPutsInAFolderEveryAccountMayWriteIsLeftAlone)
{
    // The other account reaches the cases' folders.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
    ASSERT_TRUE(fs::create_directory(m_dir.File("probe")));
    fs::permissions(m_dir.File("probe"), fs::perms::all | fs::perms::sticky_bit);
    char const* reason = nullptr;
    if (!GAME::Test::OtherAccountMayWriteIn(m_dir.File("probe"), reason))
        GTEST_SKIP() << reason;
    std::string const victim = m_dir.File("elsewhere/player.dat");
    ASSERT_TRUE(WriteFileContents(victim, "the player's"));
    GAME::Test::RecordingEngine engine;
    using Files = SharedFolderFiles;
    struct Case
    {
        char const* what;
        // 01777: every account may write, the sticky bit; 02770: only the
        // owner and its group.
        fs::perms mode;
        std::function<void(Files const&)> before;
        std::function<bool(Files const&)> plant;
        std::function<void(Files const&)> check;
    };
    fs::perms const everyone = fs::perms::all | fs::perms::sticky_bit;
    fs::perms const group = fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid;
    auto const pairOf1 = [](Files const& f) { ASSERT_TRUE(f.CommitPair("sectors 1", "world 1")); };
    // A save killed once the sector data was in place, before (or after)
    // its world was made ready.
    auto const sectorsInPlace = [](Files const& f) {
        ASSERT_TRUE(f.CommitPair("sectors 1", "world 1"));
        ASSERT_TRUE(WriteFileContents(f.sectors, "sectors 2"));
    };
    // The sector data in place and the ready world of one write time, later
    // than the world in place, as the commit that put them there stamps them.
    auto const asCommitted = [](Files const& f) {
        timespec const stamp[2] = {{0, UTIME_OMIT}, {time(nullptr) + 1, 0}};
        for (std::string const& file : {f.sectors, f.ready})
            ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), stamp, AT_SYMLINK_NOFOLLOW), 0);
    };
    auto const cutSave = [&](Files const& f) {
        sectorsInPlace(f);
        ASSERT_TRUE(WriteFileContents(f.ready, "world 2"));
        asCommitted(f);
    };
    auto const leftAloneOnce = [&](std::string const& path) {
        EXPECT_EQ(engine.CountLogged("'" + path + "' is left alone"), 1u);
    };
    // A link another account put at a name of the pair: the pair is refused,
    // its recovery and its commit each saying so once, and nothing is made.
    auto const pairLinkRefused = [&](Files const& f, std::string const& link) {
        errno = 0;
        EXPECT_EQ(f.Recover(), PairRecovery::NotFollowed);
        EXPECT_EQ(errno, EACCES);
        errno = 0;
        EXPECT_FALSE(f.CommitPair("sectors 1", "world 1"));
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(engine.CountLogged("'" + link + "' is not followed"), 2u);
        EXPECT_TRUE(StillPlanted(link));
        EXPECT_EQ(ListFolder(f.folder), std::vector<std::string>{fs::path(link).filename().string()});
    };
    Case const cases[] = {
        {"a plain file at the world's ready name", everyone, pairOf1,
         [](Files const& f) { return GAME::Test::MakeNewFile(f.ready, "world 999"); },
         [&](Files const& f) {
             EXPECT_EQ(f.Recover(), PairRecovery::Whole);
             EXPECT_TRUE(f.Holds("sectors 1", "world 1"));
             leftAloneOnce(f.ready);
             EXPECT_TRUE(f.CommitPair("sectors 2", "world 2"));
             EXPECT_TRUE(f.Holds("sectors 2", "world 2"));
             EXPECT_TRUE(StillPlanted(f.ready, "world 999"));
         }},
        {"a plain file at the sector data's staging name, beside a cut save", everyone, cutSave,
         [](Files const& f) { return GAME::Test::MakeNewFile(f.sectorsStaged, "sectors 999"); },
         [&](Files const& f) {
             EXPECT_EQ(f.Recover(), PairRecovery::Whole);
             EXPECT_TRUE(f.Holds("sectors 2", "world 2"));
             leftAloneOnce(f.sectorsStaged);
             EXPECT_TRUE(StillPlanted(f.sectorsStaged, "sectors 999"));
             EXPECT_FALSE(fs::exists(f.ready));
         }},
        {"a plain file at the settings file's staging name", everyone,
         [](Files const& f) { ASSERT_TRUE(f.WriteOptions("blood 1")); },
         [](Files const& f) { return GAME::Test::MakeNewFile(f.optionsStaged, "blood 999"); },
         [&](Files const& f) {
             EXPECT_TRUE(PrepareAtomicRead(f.options.c_str()));
             leftAloneOnce(f.optionsStaged);
             EXPECT_TRUE(f.WriteOptions("blood 2"));
             EXPECT_EQ(ReadFileContents(f.options), "blood 2");
             EXPECT_TRUE(StillPlanted(f.optionsStaged, "blood 999"));
         }},
        {"a plain file at the settings file's staged backup name", everyone,
         [](Files const& f) { ASSERT_TRUE(f.WriteOptions("blood 1")); },
         [](Files const& f) { return GAME::Test::MakeNewFile(f.optionsStagedBackup, "blood 999"); },
         [&](Files const& f) {
             EXPECT_TRUE(PrepareAtomicRead(f.options.c_str()));
             leftAloneOnce(f.optionsStagedBackup);
             EXPECT_TRUE(StillPlanted(f.optionsStagedBackup, "blood 999"));
         }},
        {"an empty file bearing the tag of the player's dead staging file", everyone,
         [](Files const& f) {
             ASSERT_TRUE(f.WriteOptions("blood 1"));
             ASSERT_TRUE(WriteFileContents(f.optionsStaged, "blood dead"));
         },
         [](Files const& f) { return GAME::Test::MakeNewFile(f.folder + "/junk.abcdefghij", ""); },
         [&](Files const& f) {
             EXPECT_TRUE(f.WriteOptions("blood 2"));
             EXPECT_EQ(ReadFileContents(f.options), "blood 2");
             EXPECT_FALSE(fs::exists(fs::symlink_status(f.optionsStaged)));
             EXPECT_TRUE(StillPlanted(f.folder + "/junk.abcdefghij", ""));
         }},
        {"a plain file at the backup name of a missing settings file", everyone, nullptr,
         [](Files const& f) { return GAME::Test::MakeNewFile(f.optionsBackup, "blood 999"); },
         [&](Files const& f) {
             EXPECT_FALSE(PrepareAtomicRead(f.options.c_str()));
             EXPECT_FALSE(fs::exists(fs::symlink_status(f.options)));
             EXPECT_EQ(engine.CountLogged("another account put it there"), 1u);
             EXPECT_TRUE(StillPlanted(f.optionsBackup, "blood 999"));
         }},
        {"a link at the world's name, before its first save", everyone, nullptr,
         [&](Files const& f) { return symlink(victim.c_str(), f.world.c_str()) == 0; },
         [&](Files const& f) { pairLinkRefused(f, f.world); }},
        {"a link at the sector data's name, before its first save", everyone, nullptr,
         [&](Files const& f) { return symlink(victim.c_str(), f.sectors.c_str()) == 0; },
         [&](Files const& f) { pairLinkRefused(f, f.sectors); }},
        {"a link at the settings file's name", everyone, nullptr,
         [&](Files const& f) { return symlink(victim.c_str(), f.options.c_str()) == 0; },
         [&](Files const& f) {
             EXPECT_FALSE(PrepareAtomicRead(f.options.c_str()));
             errno = 0;
             EXPECT_FALSE(f.WriteOptions("blood 2"));
             EXPECT_EQ(errno, EACCES);
             EXPECT_EQ(engine.CountLogged("'" + f.options + "' is not followed"), 2u);
             EXPECT_TRUE(StillPlanted(f.options));
             EXPECT_EQ(ListFolder(f.folder), std::vector<std::string>{"options.txt"});
         }},
        // As ever:
        {"a ready file of the account whose pair it is", everyone,
         [&](Files const& f) {
             sectorsInPlace(f);
             for (std::string const& file : {f.sectors, f.world})
                 ASSERT_EQ(chown(file.c_str(), GAME::Test::kOtherAccount, GAME::Test::kOtherAccount), 0);
         },
         [](Files const& f) { return GAME::Test::MakeNewFile(f.ready, "world 2"); },
         [&](Files const& f) {
             asCommitted(f);
             EXPECT_EQ(f.Recover(), PairRecovery::Whole);
             EXPECT_TRUE(f.Holds("sectors 2", "world 2"));
             EXPECT_EQ(engine.CountLogged("left alone"), 0u);
         }},
        {"a link of the folder's owner at the settings file's name", everyone,
         [](Files const& f) {
             ASSERT_EQ(chown(f.folder.c_str(), GAME::Test::kOtherAccount, GAME::Test::kOtherAccount), 0);
         },
         [&](Files const& f) { return symlink(victim.c_str(), f.options.c_str()) == 0; },
         [&](Files const& f) {
             EXPECT_TRUE(f.WriteOptions("blood 2"));
             EXPECT_EQ(ReadFileContents(victim), "blood 2");
             EXPECT_TRUE(StillPlanted(f.options));
             EXPECT_EQ(ReadFileContents(victim + kAtomicBackupSuffix), "the player's");
             EXPECT_EQ(engine.CountLogged("not followed"), 0u);
             ASSERT_TRUE(WriteFileContents(victim, "the player's"));
             fs::remove(victim + kAtomicBackupSuffix);
         }},
        {"a ready file of another account of the folder's group, where only the group may write", group,
         [&](Files const& f) {
             ASSERT_EQ(chown(f.folder.c_str(), static_cast<uid_t>(-1), GAME::Test::kOtherAccount), 0);
             sectorsInPlace(f);
         },
         [](Files const& f) { return GAME::Test::MakeNewFile(f.ready, "world 2"); },
         [&](Files const& f) {
             asCommitted(f);
             EXPECT_EQ(f.Recover(), PairRecovery::Whole);
             EXPECT_TRUE(f.Holds("sectors 2", "world 2"));
             EXPECT_EQ(engine.CountLogged("left alone"), 0u);
         }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Files const files(m_dir.File("case" + std::to_string(index++)));
        ASSERT_TRUE(fs::create_directory(files.folder));
        fs::permissions(files.folder, c.mode);
        if (c.before)
            c.before(files);
        ASSERT_TRUE(GAME::Test::RunAsOtherAccount([&] { return c.plant(files); }));
        engine.ClearMessages();
        c.check(files);
        EXPECT_EQ(ReadFileContents(victim), "the player's");
        EXPECT_EQ(ListFolder(m_dir.File("elsewhere")), std::vector<std::string>{"player.dat"});
    }
}

// What another account can put in a folder every account may write before
// the player's first save, checked without root: the test's own links and
// files there count as another account's through the stand-in accounts the
// rules take. A link at a settings file's, a world's or its sector data's
// name is not followed, and the save and the load are refused (EACCES),
// each saying so once; a file at the backup name of a missing settings file
// is not taken for its backup; a link of the folder's owner is followed.
TEST_F(AtomicFile, WhatAnotherAccountPutsBeforeAFirstSaveIsLeftAloneThroughStandInAccounts)
{
    std::string const victim = m_dir.File("elsewhere/player.dat");
    ASSERT_TRUE(WriteFileContents(victim, "the player's"));
    GAME::Test::RecordingEngine engine;
    using Files = SharedFolderFiles;
    struct Case
    {
        char const* what;
        // The account the rules take for the folder's owner.
        int64_t folderOwner;
        std::function<bool(Files const&)> plant;
        std::function<void(Files const&)> check;
    };
    auto const linkAt = [&](std::string const& name) { return symlink(victim.c_str(), name.c_str()) == 0; };
    // Refused by a load and by a save of it, each saying so once.
    auto const refused = [&](Files const& f, std::string const& link, std::function<bool()> const& load,
                             std::function<bool()> const& save) {
        errno = 0;
        EXPECT_FALSE(load());
        EXPECT_EQ(errno, EACCES);
        errno = 0;
        EXPECT_FALSE(save());
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(engine.CountLogged("'" + link + "' is not followed"), 2u);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ListFolder(f.folder), std::vector<std::string>{fs::path(link).filename().string()});
    };
    auto const pairRefused = [&](Files const& f, std::string const& link) {
        refused(
            f, link, [&] { return f.Recover() == PairRecovery::Whole; },
            [&] { return f.CommitPair("sectors 1", "world 1"); });
    };
    Case const cases[] = {
        {"a link at the settings file's name", GAME::Test::kStandInFolderOwner,
         [&](Files const& f) { return linkAt(f.options); },
         [&](Files const& f) {
             refused(
                 f, f.options, [&] { return PrepareAtomicRead(f.options.c_str()); },
                 [&] { return f.WriteOptions("blood 2"); });
         }},
        {"a link at the world's name", GAME::Test::kStandInFolderOwner, [&](Files const& f) { return linkAt(f.world); },
         [&](Files const& f) { pairRefused(f, f.world); }},
        {"a link at the sector data's name", GAME::Test::kStandInFolderOwner,
         [&](Files const& f) { return linkAt(f.sectors); }, [&](Files const& f) { pairRefused(f, f.sectors); }},
        {"a file at the backup name of a missing settings file", GAME::Test::kStandInFolderOwner,
         [](Files const& f) { return WriteFileContents(f.optionsBackup, "blood 999"); },
         [&](Files const& f) {
             EXPECT_FALSE(PrepareAtomicRead(f.options.c_str()));
             EXPECT_FALSE(fs::exists(fs::symlink_status(f.options)));
             EXPECT_EQ(engine.CountLogged("another account put it there"), 1u);
             EXPECT_EQ(ReadFileContents(f.optionsBackup), "blood 999");
         }},
        {"a link of the folder's owner at the settings file's name", kRealFileAccount,
         [&](Files const& f) { return linkAt(f.options); },
         [&](Files const& f) {
             EXPECT_TRUE(f.WriteOptions("blood 2"));
             EXPECT_EQ(ReadFileContents(victim), "blood 2");
             EXPECT_TRUE(fs::is_symlink(f.options));
             EXPECT_EQ(engine.CountLogged("not followed"), 0u);
             ASSERT_TRUE(WriteFileContents(victim, "the player's"));
             fs::remove(victim + kAtomicBackupSuffix);
         }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Files const files(m_dir.File("case" + std::to_string(index++)));
        ASSERT_TRUE(fs::create_directory(files.folder));
        fs::permissions(files.folder, fs::perms::all | fs::perms::sticky_bit);
        ASSERT_TRUE(c.plant(files));
        // Only in the case's folder: its way down, through the test's own
        // folder in the system's temporary one, stays the test's.
        GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, c.folderOwner, files.folder.c_str());
        engine.ClearMessages();
        c.check(files);
        EXPECT_EQ(ReadFileContents(victim), "the player's");
        EXPECT_EQ(ListFolder(m_dir.File("elsewhere")), std::vector<std::string>{"player.dat"});
    }
}

// Everything in `folder` and below it, each entry with its kind: what a
// save or load may have added or changed there shows.
std::vector<std::string> Tree(std::string const& folder)
{
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
        std::string const kind = it->is_symlink() ? "link" : it->is_directory() ? "folder" : "file";
        entries.push_back(it->path().string() + " " + kind);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// What another account made in a folder every account may write, on the way
// to a file or at its name, or where the player's own link leads, is not
// used, checked without root: the test's own entries in the row's folder
// count as another account's through the stand-in accounts the rules take,
// and the test's entries outside it as the player's. A load (a whole-file
// read, an open for reading ranges below a folder source's root) and a save
// (a replacement, the folders a save makes) are refused (EACCES), each
// saying so once, and nothing is read from, written to or made in what that
// account made, nor opened before it is refused; nothing at all changes. A
// plain file of its at the name is replaced by a save where the player owns
// the folder, and never kept as the player's backup.
TEST_F(AtomicFile, WhatAnotherAccountMadeOnTheWayOrAtTheNameIsNeitherLoadedNorSavedThroughStandInAccounts)
{
    std::string const elsewhere = m_dir.File("elsewhere");
    std::string const victim = elsewhere + "/player.dat";
    ASSERT_TRUE(WriteFileContents(victim, "the player's"));
    GAME::Test::RecordingEngine engine;
    struct Case
    {
        char const* what;
        // Makes what the row says in the row's folder (another account's) and
        // beside it (the player's); the path a load and a save go to.
        std::function<std::string(std::string const& folder, std::string const& own)> plant;
        // The entry a refusal names, in the row's folder, and how.
        char const* refused;
        char const* said;
        // The working folder, in the row's folder, for a path written
        // relative.
        char const* workIn = nullptr;
    };
    auto const file = [](std::string const& path, char const* bytes) { ASSERT_TRUE(WriteFileContents(path, bytes)); };
    Case const cases[] = {
        {"their link at the file's name",
         [&](std::string const& f, std::string const&) {
             fs::create_symlink(victim, f + "/x.dat");
             return f + "/x.dat";
         },
         "x.dat", "is not followed"},
        {"their plain file at the file's name",
         [&](std::string const& f, std::string const&) {
             file(f + "/x.dat", "theirs");
             return f + "/x.dat";
         },
         "x.dat", "is not used"},
        {"their pipe at the file's name",
         [&](std::string const& f, std::string const&) {
             EXPECT_EQ(mkfifo((f + "/x.dat").c_str(), 0666), 0);
             return f + "/x.dat";
         },
         "x.dat", "is not used"},
        {"their folder on the way",
         [&](std::string const& f, std::string const&) {
             file(f + "/maps/x.dat", "theirs");
             return f + "/maps/x.dat";
         },
         "maps", "is not used"},
        {"their link on the way",
         [&](std::string const& f, std::string const&) {
             fs::create_directory_symlink(elsewhere, f + "/maps");
             return f + "/maps/player.dat";
         },
         "maps", "is not used"},
        {"their folder where the player's link at the file's name leads",
         [&](std::string const& f, std::string const& own) {
             file(f + "/dir/x.dat", "theirs");
             fs::create_symlink(f + "/dir/x.dat", own);
             return own;
         },
         "dir", "is not used"},
        {"their link where the player's link on the way leads",
         [&](std::string const& f, std::string const& own) {
             fs::create_directory_symlink(elsewhere, f + "/sub2");
             fs::create_directory_symlink(f + "/sub2", own);
             return own + "/player.dat";
         },
         "sub2", "is not used"},
        {"their folder around the working folder, the path written relative",
         [&](std::string const& f, std::string const&) {
             file(f + "/dir/x.dat", "theirs");
             return std::string("x.dat");
         },
         "dir", "is not used", "dir"},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const folder = m_dir.File("case" + std::to_string(index));
        std::string const own = m_dir.File("own" + std::to_string(index++));
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        std::string const path = c.plant(folder, own);
        std::string const named = folder + "/" + c.refused;
        // Whoever reads a pipe there.
        struct stat info;
        bool const pipe = lstat((folder + "/x.dat").c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
        int const reader = pipe ? open((folder + "/x.dat").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        std::vector<std::string> const before = Tree(m_dir.Path());
        engine.ClearMessages();
        // Nothing of theirs is opened, nor what their link leads to, before
        // it is refused.
        GAME::Test::OpenWatch theirs(folder + "/x.dat");
        GAME::Test::OpenWatch players(victim);
        ASSERT_TRUE(players.IsWatching());
        {
            std::optional<GAME::Test::WorkingFolder> working;
            if (c.workIn != nullptr)
                working.emplace(folder + "/" + c.workIn);
            GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                       folder.c_str());
            EXPECT_EQ(GAME::Test::TryLoads(path, m_dir.Path().c_str()), GAME::Test::BothRefused(EACCES));
            errno = 0;
            EXPECT_FALSE(WriteFileAtomic(path.c_str(), "mine", 4, true));
            EXPECT_EQ(errno, EACCES);
            errno = 0;
            EXPECT_FALSE(MakeFoldersOnTheWay((path + "/deeper/y.dat").c_str(), m_dir.Path().c_str()));
            EXPECT_EQ(errno, EACCES);
        }
        // The folders made below the file's name pass through it.
        EXPECT_EQ(engine.CountLogged("'" + named + "' " + c.said), 3u + (std::string(c.said) == "is not used"));
        EXPECT_EQ(engine.CountLogged("'" + named + "' is not used") +
                      engine.CountLogged("'" + named + "' is not followed"),
                  4u);
        EXPECT_EQ(engine.CountLogged("another account"), 4u);
        EXPECT_FALSE(theirs.WasOpened()) << "what they put at the name was opened";
        EXPECT_FALSE(players.WasOpened()) << "the file their link leads to was opened";
        EXPECT_EQ(Tree(m_dir.Path()), before);
        EXPECT_EQ(ReadFileContents(victim), "the player's");
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(read(reader, &byte, 1), 0) << "bytes of the player's went into their pipe";
            close(reader);
        }
    }
    // In a folder the player owns: their plain file at the name of a save,
    // which every account may write, is replaced with the player's own,
    // which lends none of its permissions and is not kept as the player's
    // backup; their pipe there is refused, never renamed over.
    GAME::Test::FileCreationMask const mask(022);
    for (bool const pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "their pipe, in a folder the player owns" : "their file, in a folder the player owns");
        std::string const folder = m_dir.File(pipe ? "ownedPipe" : "owned");
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        std::string const path = folder + "/x.dat";
        ASSERT_EQ(pipe ? mkfifo(path.c_str(), 0666) : WriteFileContents(path, "theirs") ? 0 : -1, 0);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        int const reader = pipe ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        bool saved;
        int error = 0;
        {
            GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInAccount,
                                                       folder.c_str());
            errno = 0;
            saved = WriteFileAtomic(path.c_str(), "mine", 4, true);
            error = errno;
        }
        EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"x.dat"}) << "their file was kept as a backup";
        if (pipe) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error, EACCES);
            EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::fifo) << "their pipe was renamed over";
            char byte = 0;
            EXPECT_LE(read(reader, &byte, 1), 0) << "bytes of the player's went into their pipe";
            close(reader);
        } else {
            EXPECT_TRUE(saved);
            EXPECT_EQ(ReadFileContents(path), "mine");
            EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_write | fs::perms::others_write),
                      fs::perms::none)
                << "the player's file took the permissions of theirs";
        }
    }
}

// What another account put at a name a save of a missing file stages in, or
// at a name bearing the tag of a staging file, in a folder every account may
// write, checked without root: only that entry counts as another account's
// through the stand-in accounts. The clean-up before a load leaves their
// file at a staging name as it is and opens nothing of theirs there (a pipe
// is never opened), and a name of theirs that bears the tag of the player's
// own staging file, left by a killed save, keeps that file from no
// clean-up.
TEST_F(AtomicFile, WhatAnotherAccountPutsAtAStagingNameOrBesideItTakesNoPartInTheCleanUpThroughStandInAccounts)
{
    GAME::Test::RecordingEngine engine;
    enum class Theirs
    {
        FileAtStaging,
        PipeAtStaging,
        TagBearer,
    };
    struct Case
    {
        char const* what;
        Theirs theirs;
    } const cases[] = {
        {"their file at a staging name", Theirs::FileAtStaging},
        {"their pipe at a staging name", Theirs::PipeAtStaging},
        {"their name bearing the tag of the player's staging file", Theirs::TagBearer},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const folder = m_dir.File("case" + std::to_string(index++));
        ASSERT_TRUE(fs::create_directory(folder));
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        std::string const path = folder + "/x.dat";
        std::string const staging = path + ".abcdefghij" + kAtomicStagingSuffix;
        std::string const theirs =
            c.theirs == Theirs::TagBearer ? folder + "/w.wrl.abcdefghij" + kAtomicReadySuffix : staging;
        ASSERT_TRUE(c.theirs == Theirs::PipeAtStaging ? mkfifo(theirs.c_str(), 0666) == 0
                                                      : WriteFileContents(theirs, "theirs"));
        ASSERT_TRUE(c.theirs != Theirs::TagBearer || WriteFileContents(staging, "cut"));
        GAME::Test::OpenWatch watch(theirs);
        ASSERT_TRUE(watch.IsWatching());
        {
            GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                       theirs.c_str());
            EXPECT_FALSE(PrepareAtomicRead(path.c_str()));
        }
        EXPECT_FALSE(watch.WasOpened()) << "what they put there was opened";
        if (c.theirs == Theirs::TagBearer) {
            EXPECT_EQ(ListFolder(folder), std::vector<std::string>{fs::path(theirs).filename().string()})
                << "the player's staging file was kept";
        } else {
            EXPECT_EQ(ListFolder(folder), std::vector<std::string>{fs::path(staging).filename().string()});
        }
        if (c.theirs != Theirs::PipeAtStaging) {
            EXPECT_EQ(ReadFileContents(theirs), "theirs");
        }
    }
}

// For the object's life, `hook` runs at every step the fault seam counts.
class StepHook
{
public:
    StepHook(FileStepHook hook, void* context) { SetFileStepHook(hook, context); }
    ~StepHook() { SetFileStepHook(nullptr, nullptr); }
    StepHook(StepHook const&) = delete;
    StepHook& operator=(StepHook const&) = delete;
};

// Where the system shows no process's own handles, the backup of a settings
// file is a copy of the previous version, and works as the link it is
// elsewhere; a file moved to the settings file's name after the save looked
// at the version in place (at the step that links it) is no backup of it.
TEST_F(AtomicFile, WhereTheSystemShowsNoProcessHandlesTheBackupIsACopyOfTheVeryVersionInPlace)
{
    GAME::Test::HiddenProcessHandles const hidden;
    std::string const backup = m_target + kAtomicBackupSuffix;
    ASSERT_TRUE(Write("version 1"));
    ASSERT_TRUE(Write("version 2"));
    EXPECT_EQ(ReadFileContents(m_target), "version 2");
    EXPECT_EQ(ReadFileContents(backup), "version 1");
    struct stat info;
    ASSERT_EQ(lstat(backup.c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
    // Another file moved to the name at the step that links the version in
    // place as the backup.
    struct Swap
    {
        std::string from;
        std::string to;
        bool swapped = false;
    } swap{m_dir.File("elsewhere.txt"), m_target};
    ASSERT_TRUE(WriteFileContents(swap.from, "swapped in"));
    {
        StepHook const hook(
            [](char const* step, void* context) {
                auto& s = *static_cast<Swap*>(context);
                if (!s.swapped && std::strncmp(step, "link ", 5) == 0)
                    s.swapped = std::rename(s.from.c_str(), s.to.c_str()) == 0;
            },
            &swap);
        Write("version 3");
    }
    ASSERT_TRUE(swap.swapped) << "no step linked the version in place";
    EXPECT_NE(ReadFileContents(backup), "swapped in") << "the file swapped in was taken for the version in place";
}

// A version of the tests' saves: its length in eight digits, a newline, and
// that many bytes of one letter, so that a cut or mixed file shows.
std::string Version(size_t length, char letter)
{
    char head[16];
    std::snprintf(head, sizeof(head), "%08zu\n", length);
    return head + std::string(length, letter);
}

bool IsWholeVersion(std::string const& bytes)
{
    if (bytes.size() < 9 || bytes[8] != '\n')
        return false;
    size_t const length = std::strtoul(bytes.substr(0, 8).c_str(), nullptr, 10);
    return bytes.size() == 9 + length && (length == 0 || bytes.find_first_not_of(bytes[9], 9) == std::string::npos);
}

// Saves the bytes; false when the save failed.
using Saver = std::function<bool(std::string const& bytes)>;

// A child process that saves versions with `save` until `deadline` (or until
// killed), each of a random length of 2 to 200 KB; it says through the pipe
// it is given the reading end of when it starts, and at its end how many
// saves it made and how many failed.
pid_t StartSaver(Saver const& save, char letter, std::chrono::steady_clock::duration running, int& fromSaver)
{
    pid_t const child = GAME::Test::ForkWithPipe(fromSaver);
    if (child != 0)
        return child;
    std::mt19937 random(static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<size_t> length(2000, 200000);
    uint32_t counts[2] = {0, 0};
    char const start = 's';
    if (write(fromSaver, &start, 1) != 1)
        _exit(1);
    auto const end = std::chrono::steady_clock::now() + running;
    while (std::chrono::steady_clock::now() < end) {
        std::string const bytes = Version(length(random), letter);
        ++counts[0];
        counts[1] += !save(bytes);
    }
    _exit(write(fromSaver, counts, sizeof(counts)) == sizeof(counts) ? 0 : 1);
}

// Starts a saver, lets it save for `moment` after it said it started, and
// kills it; whether it started. Not a bet on timing: whatever moment a kill
// meets must leave what the tests expect; the moments drawn only spread the
// kills over every step of the saves.
bool KillSaverAfter(Saver const& save, char letter, std::chrono::microseconds moment)
{
    int fromSaver = -1;
    pid_t const pid = StartSaver(save, letter, GAME::Test::kWaitLimit, fromSaver);
    if (pid < 0)
        return false;
    GAME::Test::ChildProcess saver(pid);
    bool const running = GAME::Test::ReadByte(fromSaver);
    if (running)
        std::this_thread::sleep_for(moment);
    saver.Kill();
    close(fromSaver);
    return running;
}

// Two processes save one file for seconds while this one reads it, as two
// instances of a game saving their settings at the same moment: every read
// finds a whole version, and so does the backup at the end.
TEST_F(AtomicFile, TwoProcessesSavingOneFileNeverShowACutFile)
{
    std::string const first = Version(8003, 'a');
    ASSERT_TRUE(Write(first));
    constexpr auto kRunning = std::chrono::seconds(3);
    int fromSavers[2] = {-1, -1};
    Saver const save = [&](std::string const& bytes) { return Write(bytes, false); };
    pid_t const pids[2] = {StartSaver(save, 'x', kRunning, fromSavers[0]),
                           StartSaver(save, 'y', kRunning, fromSavers[1])};
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    GAME::Test::ChildProcess savers[2] = {GAME::Test::ChildProcess(pids[0]), GAME::Test::ChildProcess(pids[1])};
    bool running = GAME::Test::ReadByte(fromSavers[0]) && GAME::Test::ReadByte(fromSavers[1]);
    size_t reads = 0;
    size_t cut = 0;
    size_t empty = 0;
    size_t missing = 0;
    auto const end = std::chrono::steady_clock::now() + kRunning;
    while (running && std::chrono::steady_clock::now() < end) {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 0;
        ++reads;
        if (!ReadWholeFile(m_target.c_str(), data, length)) {
            ++missing;
            continue;
        }
        empty += length == 0;
        cut += !IsWholeVersion(std::string(reinterpret_cast<char const*>(data.get()), length));
    }
    uint32_t counts[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        running = GAME::Test::ReadFromPipe(fromSavers[i], counts[i], sizeof(counts[i])) && running;
        close(fromSavers[i]);
        savers[i].Kill();
    }
    ASSERT_TRUE(running) << "a saving process did not run to its end";
    EXPECT_EQ(cut, 0u) << cut << " of " << reads << " reads found a cut file, " << empty << " an empty one";
    EXPECT_EQ(missing, 0u) << missing << " of " << reads << " reads found no file";
    EXPECT_GT(counts[0][0], 0u);
    EXPECT_GT(counts[1][0], 0u);
    EXPECT_TRUE(IsWholeVersion(ReadFileContents(m_target).value_or("")));
    EXPECT_TRUE(IsWholeVersion(ReadFileContents(m_backup).value_or("")));
    EXPECT_EQ(Left(), m_targetAndBackup);
    std::printf("%zu reads while two processes saved %u and %u times (%u and %u failed): %zu cut, %zu missing\n", reads,
                counts[0][0], counts[1][0], counts[0][1], counts[1][1], cut, missing);
}

// A process saving versions is killed at random moments: each of 60 kills
// leaves the file and its backup whole, and the read that follows cleans up
// what the save left.
TEST_F(AtomicFile, SavesKilledAtRandomMomentsLeaveNoCutBackup)
{
    // The kills spread over two saves' time from the child's start.
    auto const started = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Write(Version(100000, 'a')));
    auto const spread = (std::chrono::steady_clock::now() - started) / 2;
    unsigned const seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(spread).count());

    constexpr int kRounds = 60;
    int whole = 0;
    std::string wrong;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(KillSaverAfter([&](std::string const& bytes) { return Write(bytes, false); },
                                   static_cast<char>('a' + round % 26), std::chrono::microseconds(moment(random))))
            << "the saving process did not start";
        bool const target = IsWholeVersion(ReadFileContents(m_target).value_or(""));
        std::optional<std::string> const backup = ReadFileContents(m_backup);
        bool const backupWhole = !backup || IsWholeVersion(*backup);
        bool const prepared = PrepareAtomicRead(m_target.c_str());
        std::vector<std::string> const left = Left();
        bool const clean = left == m_targetAndBackup || left == m_targetOnly;
        whole += target && backupWhole && prepared && clean;
        if (!target || !backupWhole || !prepared || !clean)
            wrong += "\n  round " + std::to_string(round) + ": the file " + (target ? "whole" : "cut") +
                     ", the backup " + (backupWhole ? "whole" : "cut (" + std::to_string(backup->size()) + " bytes)") +
                     ", " + std::to_string(left.size()) + " files left";
    }
    EXPECT_EQ(whole, kRounds) << whole << " of " << kRounds << " kills left the file and its backup whole (seed "
                              << seed << "):" << wrong;
    std::printf("%d of %d killed saves left the file and its backup whole\n", whole, kRounds);
}

// Saves killed at random moments, whichever writer they went through, leave
// staging files (and staged backups); the next save of the file takes every
// one that no live save holds, without a read or a clean-up of its own in
// between: a game that crashes in its saves for years keeps one folder, not
// a file a crash. A live save's staging file stays and is put in place after.
TEST_F(AtomicFile, ASaveTakesWhatKilledSavesOfItsFileLeft)
{
    FileSystem fileSystem;
    ASSERT_TRUE(fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false));
    struct Writer
    {
        char const* what;
        Saver save;
        // What a save leaves in the folder.
        std::vector<std::string> const& left;
    } const writers[] = {
        {"WriteFileAtomic", [&](std::string const& bytes) { return Write(bytes, false); }, m_targetAndBackup},
        {"a file system write and close",
         [&](std::string const& bytes) {
             File* file = fileSystem.OpenFile("game.sav", FILE_MODE_WRITE);
             bool const written = file != nullptr && file->Write(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
             fileSystem.CloseFile(file);
             return written;
         },
         m_targetOnly},
    };
    constexpr int kKills = 20;
    unsigned const seed = std::random_device()();
    std::mt19937 random(seed);
    for (Writer const& writer : writers) {
        SCOPED_TRACE(writer.what);
        fs::remove_all(m_dir.Path());
        fs::create_directory(m_dir.Path());
        // The kills spread over two saves' time from the child's start.
        auto const started = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(writer.save(Version(100000, 'a')));
        auto const spread = (std::chrono::steady_clock::now() - started) / 2;
        std::uniform_int_distribution<int64_t> moment(
            0, std::chrono::duration_cast<std::chrono::microseconds>(spread).count());
        for (int round = 0; round < kKills; ++round) {
            ASSERT_TRUE(KillSaverAfter(writer.save, 'k', std::chrono::microseconds(moment(random))))
                << "the saving process did not start";
        }
        // Besides what the kills left, one whose leftovers the test knows.
        ASSERT_TRUE(WriteFileContents(m_target + ".0123456789.tmp", "half a save"));
        size_t const killed = Left().size() - writer.left.size();
        std::vector<std::string> const before = Left();
        FileReplacement live;
        ASSERT_TRUE(live.Begin(m_target.c_str(), kAtomicStagingSuffix));
        ASSERT_TRUE(live.WriteAt(0, "live", 4));
        std::vector<std::string> held;
        for (std::string const& name : Left()) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                held.push_back(name);
        }
        ASSERT_EQ(held.size(), 1u);

        ASSERT_TRUE(writer.save(Version(1000, 'z')));
        std::vector<std::string> expected = writer.left;
        expected.push_back(held[0]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Left(), expected) << "seed " << seed;
        ASSERT_TRUE(live.Commit(false));
        EXPECT_EQ(ReadFileContents(m_target), "live");
        EXPECT_EQ(Left(), writer.left);
        std::printf("%s, %d kills: one save took the %zu staging files left beside the file\n", writer.what, kKills,
                    killed);
    }
}

} // namespace
} // namespace GAME
