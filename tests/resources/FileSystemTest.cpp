/*
 * Exercises a FileSystem that serves files from folders and archives attached to numbered
 * partitions: search order, reading, whole-file replacement on write, recovery of file pairs,
 * listing and path rules. A typical test fills a TempDir, attaches sources to its own FileSystem,
 * then goes through open, Lock or Write, optional Commit and CloseFile, and compares the result
 * with what lies on disk. Faults, lock failures and step recording are switched on through free
 * functions that act beyond one object, so a test that turns one on has to turn it off again
 * before later checks. Log output is gathered by a RecordingEngine that has to exist before the
 * calls whose messages are checked.
 */
#include "resources/FileSystem.h"

#include "core/AsciiCase.h"
#include "platform/FileIO.h"
#include "platform/FileReplacement.h"
#include "resources/FileSource.h"
#include "resources/FileTime.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

using GAME::Test::ArchiveWriter;
using GAME::Test::MakeCompressibleData;
using GAME::Test::MakeRandomData;
using GAME::Test::ReadFileContents;
using GAME::Test::RecordingEngine;
using GAME::Test::TempDir;
using GAME::Test::WriteFileContents;

// Attaches a folder as a plain source: no subfolder is given and the three flags stay false. The
// result is passed on unchanged, so a caller can check refusals too, such as a partition number of
// 3 or a folder that does not exist.
bool AddFolder(FileSystem& fileSystem, int partition, std::string const& folder)
{
    return fileSystem.AddSource(partition, folder.c_str(), nullptr, false, false, false);
}

// The whole file through the engine's usual pattern; empty when it cannot be
// opened or locked.
std::string ReadAll(FileSystem& fileSystem, char const* path)
{
    File* file = fileSystem.OpenFile(path, FILE_MODE_READ);
    // An empty result stands for a missing file as well as for an empty one, so a test that must
    // tell them apart has to look at the open itself.
    if (!file)
        return std::string();
    std::string bytes;
    // The bytes are copied out before Unlock, since the pointer from Lock is not to be used after
    // it. The length is passed explicitly so that zero bytes inside the data survive.
    if (void const* data = file->Lock())
        bytes.assign(static_cast<char const*>(data), file->GetLength());
    // Unlock is called even when Lock gave null, so each open that succeeds runs through the same
    // Lock, Unlock, CloseFile sequence.
    file->Unlock();
    fileSystem.CloseFile(file);
    return bytes;
}

TEST(FileSystem, ArchiveEntriesReadBackByteIdentical)
{
    TempDir dir;
    ArchiveWriter writer;
    std::vector<uint8_t> const raw = MakeRandomData(70000, 5);
    // The data spans three parts: one full part of random bytes, then a full part and 12345 bytes
    // of compressible text. Storing the first raw and the others as LZ4 makes one read cross both
    // kinds of storage and end in a part that is not full.
    std::vector<uint8_t> parted = MakeRandomData(ArchiveWriter::kPartSize, 6);
    std::vector<uint8_t> const text = MakeCompressibleData(ArchiveWriter::kPartSize + 12345, 7);
    parted.insert(parted.end(), text.begin(), text.end());
    writer.AddRaw("maps/world.map", raw);
    ASSERT_TRUE(writer.AddParted("maps/world.lvl", parted,
                                 {ArchiveWriter::PART_RAW, ArchiveWriter::PART_LZ4, ArchiveWriter::PART_LZ4}));
    ASSERT_TRUE(writer.Write(dir.File("Levels.arc")));

    FileSystem fileSystem;
    ASSERT_TRUE(fileSystem.AddSourceArchive(FileSystem::PARTITION_MAIN, dir.File("Levels.arc").c_str(), nullptr, true));
    // Entries are found under the archive's file name without its extension, so maps/world.map in
    // Levels.arc is asked for as levels/maps/world.map. Case and the kind of slash do not matter,
    // as the next read shows.
    EXPECT_EQ(ReadAll(fileSystem, "levels/maps/world.map"), std::string(raw.begin(), raw.end()));
    EXPECT_EQ(ReadAll(fileSystem, "Levels\\Maps\\World.LVL"), std::string(parted.begin(), parted.end()));
    EXPECT_EQ(fileSystem.GetFileSize("levels/maps/world.lvl"), int(parted.size()));
    EXPECT_TRUE(fileSystem.DoesFileExist("levels/maps/world.map"));
    EXPECT_FALSE(fileSystem.DoesFileExist("levels/maps/none.map"));
    // A missing file has size 0, the same as an empty one; DoesFileExist is what separates the
    // two.
    EXPECT_EQ(fileSystem.GetFileSize("levels/maps/none.map"), 0);

    // A ranged lock across parts 1 and 2 through the File.
    File* file = fileSystem.OpenFile("levels/maps/world.lvl", FILE_MODE_READ);
    ASSERT_NE(file, nullptr);
    // Parts count from 0, so part 2 begins at 2 * kPartSize. Starting 5 bytes before that and
    // locking 10 takes the last 5 bytes of part 1 and the first 5 of part 2, which have to be
    // joined in one buffer.
    uint32_t const start = 2 * ArchiveWriter::kPartSize - 5;
    auto const* bytes = static_cast<uint8_t const*>(file->Lock(start, 10));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, parted.data() + start, 10), 0);
    file->Unlock();
    fileSystem.CloseFile(file);
    // CloseFile takes the pointer by reference and clears it, which is why tests can close the
    // same variable again without harm.
    EXPECT_EQ(file, nullptr);
}

// The search goes through partition 0, then the mod partition, then the main one, and within a
// partition in the order of attachment. Each file's text names its origin, so the string read
// tells which source answered.
TEST(FileSystem, ModPartitionAndEarlierSourcesWin)
{
    TempDir dir;
    WriteFileContents(dir.File("main/data/who.txt"), "main");
    WriteFileContents(dir.File("main2/data/who.txt"), "main2");
    WriteFileContents(dir.File("main2/data/only2.txt"), "only2");
    WriteFileContents(dir.File("mod/data/who.txt"), "mod");
    ArchiveWriter writer;
    // The entry has no folder of its own: the archive's name, data, supplies it, so this entry
    // competes with data/who.txt in the folders.
    writer.AddRaw("who.txt", {'a', 'r', 'c'});
    ASSERT_TRUE(writer.Write(dir.File("data.arc")));

    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("main")));
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("main2")));
    EXPECT_EQ(ReadAll(fileSystem, "data/who.txt"), "main");
    // A file missing from the first folder is still found in the second: precedence is decided per
    // file, not per source.
    EXPECT_EQ(ReadAll(fileSystem, "data/only2.txt"), "only2");

    ASSERT_TRUE(fileSystem.AddSourceArchive(FileSystem::PARTITION_MOD, dir.File("data.arc").c_str(), nullptr, false));
    // The archive was attached last of the three but wins at once, because its partition is
    // searched before the main one.
    EXPECT_EQ(ReadAll(fileSystem, "data/who.txt"), "arc");
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MOD, dir.File("mod")));
    // Within the mod partition the archive was attached first, so the folder added after it does
    // not take over.
    EXPECT_EQ(ReadAll(fileSystem, "data/who.txt"), "arc");
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_0, dir.File("mod")));
    // The same folder that lost inside the mod partition wins from partition 0, so it is the
    // partition that decides here and not the folder.
    EXPECT_EQ(ReadAll(fileSystem, "data/who.txt"), "mod");

    fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
    fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_MOD);
    // Once both partitions are emptied the main sources answer again, so removal must also drop
    // whatever the lookup remembers of the removed sources.
    EXPECT_EQ(ReadAll(fileSystem, "data/who.txt"), "main");
    EXPECT_TRUE(fileSystem.GetSources(FileSystem::PARTITION_MOD).empty());
    EXPECT_FALSE(AddFolder(fileSystem, 3, dir.File("mod")));
    EXPECT_FALSE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("none")));
    // The refused attachments leave nothing behind: the main partition still holds just the two
    // folders added at the start.
    EXPECT_EQ(fileSystem.GetSources(FileSystem::PARTITION_MAIN).size(), 2u);
}

// A pair that File::CommitPair puts in place is recovered, held and read in
// one source: the first in search order that has its last file (an archive
// too) once a commit cut short there is finished, else the first that writes
// it; a source with the first file alone is recovered and passed over. A
// file opened from a source comes from it or not at all.
TEST(FileSystem, APairIsRecoveredHeldAndReadInOneSource)
{
    TempDir dir;
    // Each file in b holds "b:" and its own name, and those in a start with "a:", so the bytes
    // read show both which file and which source they came from.
    for (char const* name : {"both.sd", "both.wrl", "first.sd", "first.wrl", "second.wrl", "cut.sd", "cut.wrl",
                             "packed/x.sd", "packed/x.wrl"})
        WriteFileContents(dir.File(std::string("b/") + name), std::string("b:") + name);
    WriteFileContents(dir.File("a/first.sd"), "a:first.sd");
    ArchiveWriter writer;
    // The archive holds just the last file of the pair packed/x, while folder b holds both. A
    // lookup that searched for each file separately would mix "arc" with b's packed/x.sd.
    writer.AddRaw("x.wrl", {'a', 'r', 'c'});
    ASSERT_TRUE(writer.Write(dir.File("packed.arc")));

    FileSystem fileSystem;
    // The search order is a, the archive, then b, because of their partitions and not the order of
    // these calls.
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_0, dir.File("a")));
    ASSERT_TRUE(fileSystem.AddSourceArchive(FileSystem::PARTITION_MOD, dir.File("packed.arc").c_str(), nullptr, false));
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("b")));
    FileSource* const a = fileSystem.GetSources(FileSystem::PARTITION_0)[0];
    FileSource* const archive = fileSystem.GetSources(FileSystem::PARTITION_MOD)[0];
    FileSource* const b = fileSystem.GetSources(FileSystem::PARTITION_MAIN)[0];

    // A commit of "cut" in the first folder, killed once its first file is
    // in place and its last made ready: after the rename that tries the
    // file system's times, the ready rename and the first file's.
    File* cutFirst = fileSystem.OpenFileFrom(a, "cut.sd", FILE_MODE_WRITE);
    File* cutLast = fileSystem.OpenFileFrom(a, "cut.wrl", FILE_MODE_WRITE);
    ASSERT_NE(cutFirst, nullptr);
    ASSERT_NE(cutLast, nullptr);
    EXPECT_TRUE(cutFirst->Write(0, "a:cut.sd", 8));
    EXPECT_TRUE(cutLast->Write(0, "a:cut.wrl", 9));
    // Three renames are let through and the fourth, the one that would put cut.wrl in place, is
    // where the process counts as dead.
    InjectFileFault(FileFault::KilledAtRename, 3);
    EXPECT_FALSE(cutLast->CommitPair(*cutFirst));
    // Both files are closed while the fault is still on, so the closes run as part of the killed
    // process. Clearing it first could let a close finish the work that the recovery below is
    // meant to find undone.
    fileSystem.CloseFile(cutFirst);
    fileSystem.CloseFile(cutLast);
    InjectFileFault(FileFault::None);
    // The case "a commit cut short in an earlier source" depends on this state: with cut.wrl
    // already in place there would be nothing left to finish.
    ASSERT_FALSE(std::filesystem::exists(dir.File("a/cut.wrl")));

    struct Case
    {
        char const* what;
        char const* first;
        char const* last;
        // The source expected back from RecoverFilePairToRead. When neither file exists it is a,
        // the first folder that can write the pair; when the path leaves the folders it is null.
        FileSource* source;
        // The folders locked in turn (each once however often its recovery
        // takes its lock), the last held.
        std::vector<FileSource*> locked;
        // What each file reads from the source ("" for none).
        char const* firstBytes;
        char const* lastBytes;
    } const cases[] = {
        {"in no source", "none.sd", "none.wrl", a, {a}, "", ""},
        {"both files in the last source", "Both.SD", "BOTH.wrl", b, {b}, "b:both.sd", "b:both.wrl"},
        {"the first file alone in an earlier source", "first.sd", "first.wrl", b, {a, b}, "b:first.sd", "b:first.wrl"},
        {"the last file alone", "second.sd", "second.wrl", b, {b}, "", "b:second.wrl"},
        {"a commit cut short in an earlier source", "cut.sd", "cut.wrl", a, {a}, "a:cut.sd", "a:cut.wrl"},
        {"the last file in an archive before", "packed/x.sd", "packed/x.wrl", archive, {}, "", "arc"},
        {"a path that leaves every folder", "../out.sd", "../out.wrl", nullptr, {}, "", ""},
    };
    // Reads a file from one given source and gives its bytes, "" when the source does not have it,
    // or "refused" when the open failed for a reason other than ENOENT. Telling those apart keeps
    // a refusal from passing as an absent file.
    auto const read = [&](FileSource* source, char const* path) {
        File* file = fileSystem.OpenFileFrom(source, path, FILE_MODE_READ);
        // errno is copied straight after the open, before a later call can change it. It means
        // something only when the open gave null.
        int const reason = errno;
        if (file == nullptr)
            return std::string(reason == ENOENT ? "" : "refused");
        std::string bytes;
        if (void const* data = file->Lock())
            bytes.assign(static_cast<char const*>(data), file->GetLength());
        file->Unlock();
        EXPECT_EQ(file->GetSource(), source);
        fileSystem.CloseFile(file);
        return bytes;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> steps;
        RecordFileSteps(&steps);
        // The lock object lives inside the loop body, so its lock is let go at the end of each
        // case and the next case starts with no lock held. It does stay alive during the two reads
        // below.
        ReplacementPairLock held;
        // Starts as a non-null source so that the case expecting null proves the call wrote to it.
        FileSource* source = a;
        bool const recovered = fileSystem.RecoverFilePairToRead(c.first, c.last, held, source);
        // Recording stops before the checks, so the reads below add no steps to the list.
        RecordFileSteps(nullptr);
        // True is expected in each case, including the pair that is nowhere and the path that
        // leaves every folder: nothing to recover is not a failure.
        EXPECT_TRUE(recovered);
        EXPECT_EQ(source, c.source);
        std::vector<std::string> locks;
        std::copy_if(steps.begin(), steps.end(), std::back_inserter(locks),
                     [](std::string const& step) { return step.compare(0, 5, "lock ") == 0; });
        // Only neighbouring repeats are merged. Locks taken as a, a, b become a, b, but a, b, a
        // would keep three entries and fail the count, so going back to an earlier folder is
        // noticed.
        locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
        ASSERT_EQ(locks.size(), c.locked.size());
        for (size_t i = 0; i < locks.size(); ++i) {
            std::string const root = c.locked[i]->GetFullPath();
            // A folder source's full path ends in a separator and the recorded step names the
            // folder without one, so the last character is cut off.
            EXPECT_EQ(locks[i], "lock " + root.substr(0, root.size() - 1));
        }
        // A lock is held at the end exactly when some folder was locked. The archive case holds
        // none, since no folder was chosen, and neither does the path outside the folders.
        EXPECT_EQ(held.IsHeld(), !c.locked.empty());
        // For the archive case this expects "" although folder b has packed/x.sd: opening from a
        // given source must not fall through to another one.
        EXPECT_EQ(read(source, c.first), c.firstBytes);
        EXPECT_EQ(read(source, c.last), c.lastBytes);
    }
    EXPECT_EQ(fileSystem.OpenFileFrom(a, nullptr, FILE_MODE_READ), nullptr);
    EXPECT_EQ(fileSystem.OpenFileFrom(nullptr, "both.wrl", FILE_MODE_READ), nullptr);
    EXPECT_EQ(errno, ENOENT);
    ReplacementPairLock held;
    FileSource* source = a;
    EXPECT_FALSE(fileSystem.RecoverFilePairToRead("both.sd", nullptr, held, source));
    // On a failed call the caller's source is cleared, so the value it held before cannot be
    // mistaken for an answer.
    EXPECT_EQ(source, nullptr);
    EXPECT_FALSE(fileSystem.RecoverFilePair(b, nullptr, "both.wrl"));
    // With no source there is nothing to recover, which counts as success, whereas the missing
    // file name above counts as failure.
    EXPECT_TRUE(fileSystem.RecoverFilePair(nullptr, "both.sd", "both.wrl"));
}

// On a file system that takes no locks, a pair is recovered, read and
// saved unlocked, and every use says so in one warning with the system's
// reason; one whose lock fails otherwise is refused with its reason.
TEST(FileSystem, APairUsedWithoutItsLockSaysSoInOneWarning)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path().string()));
    FileSource* const source = fileSystem.GetSources(FileSystem::PARTITION_MAIN).front();
    ASSERT_TRUE(WriteFileContents(dir.File("p.sd"), "sectors"));
    ASSERT_TRUE(WriteFileContents(dir.File("p.wrl"), "world"));
    // The message names the last file before the first, with full paths, so the expected text is
    // built in that order.
    std::string const names = "'" + dir.File("p.wrl") + "' and '" + dir.File("p.sd") + "'";
    struct Case
    {
        int error;
        // ENOLCK and EOPNOTSUPP mean that the file system offers no locks, so the pair is used all
        // the same. EIO is a real failure to take the lock and stops the use.
        bool used;
    } const cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {EIO, false}};
    RecordingEngine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(std::strerror(c.error));
        engine.ClearMessages();
        // The failure stays on for both calls, the plain recovery and the one for reading, so both
        // take the same path. It is cleared with 0 before the checks.
        InjectPairLockFailure(c.error);
        bool const recovered = fileSystem.RecoverFilePair(source, "p.sd", "p.wrl");
        ReplacementPairLock held;
        FileSource* readFrom = nullptr;
        bool const toRead = fileSystem.RecoverFilePairToRead("p.sd", "p.wrl", held, readFrom);
        InjectPairLockFailure(0);
        EXPECT_EQ(recovered, c.used);
        EXPECT_EQ(toRead, c.used);
        // Even when the pair may be used, the caller's lock object reports that it holds nothing.
        EXPECT_FALSE(held.IsHeld());
        std::vector<RecordingEngine::Message> const lines = engine.Messages();
        // Two uses give two lines, one for each call. The message is not held back after the first
        // time, nor repeated within one use.
        ASSERT_EQ(lines.size(), 2u);
        for (RecordingEngine::Message const& line : lines) {
            EXPECT_EQ(line.priority, c.used ? LOG_WARNING : LOG_ERROR);
            std::string const said =
                c.used ? names + " are used without their lock, which their file system does not take: "
                       : names + " are left alone: the lock on their folder cannot be taken: ";
            EXPECT_EQ(line.text, said + std::strerror(c.error));
        }
    }
}

// DebugLog writes one line per partition in search order, each followed by its sources, indented
// by four spaces. An empty partition is still listed, as partition 0 shows.
TEST(FileSystem, DebugLogListsPartitionsThenTheirSources)
{
    TempDir dir;
    WriteFileContents(dir.File("main/a.txt"), "a");
    WriteFileContents(dir.File("mod/b.txt"), "b");
    RecordingEngine engine;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("main")));
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MOD, dir.File("mod")));
    fileSystem.DebugLog();

    std::vector<std::string> const expected = {
        "Partition 0 (?)",
        "Partition 1 (mod)",
        "    " + fileSystem.GetSources(FileSystem::PARTITION_MOD)[0]->GetFullPath(),
        "Partition 2 (main)",
        "    " + fileSystem.GetSources(FileSystem::PARTITION_MAIN)[0]->GetFullPath(),
    };
    EXPECT_EQ(engine.StatisticLines(), expected);
}

TEST(FileSystem, PathsIgnoreCaseAndSeparatorsAlsoOnDisk)
{
    TempDir dir;
    WriteFileContents(dir.File("root/dir/file.txt"), "lower");
    WriteFileContents(dir.File("root/Mixed/Case File.TXT"), "mixed");
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("root")));
    // The folder is spelled in lower case on disk and in mixed case here; the reads of Mixed/Case
    // File.TXT go the other way. Neither direction may rely on the file system itself ignoring
    // case.
    EXPECT_EQ(ReadAll(fileSystem, "Dir\\File.TXT"), "lower");
    EXPECT_EQ(ReadAll(fileSystem, "dir/file.txt"), "lower");
    EXPECT_EQ(ReadAll(fileSystem, "mixed/case file.txt"), "mixed");
    EXPECT_EQ(ReadAll(fileSystem, "MIXED\\CASE FILE.txt"), "mixed");

    // Made after the source was attached, in a mixed-case folder.
    WriteFileContents(dir.File("root/Mixed/Later.Txt"), "later");
    // Opening has to look at the disk as it is now: a file that appeared after the source was
    // attached is found, even through a folder whose case differs.
    EXPECT_EQ(ReadAll(fileSystem, "mixed/later.txt"), "later");
    FileTime time;
    EXPECT_TRUE(fileSystem.GetFileTime("Mixed\\Later.txt", time));
    // The high half of a present-day time is not zero, so this shows that the time was filled in.
    EXPECT_NE(time.high, 0u);

    std::string fullPath;
    ASSERT_TRUE(fileSystem.FindFullFilePath("MIXED/Case File.txt", fullPath));
    // The full path comes back in lower case throughout, root included, so the expected value
    // lowers the whole path and not just the part below the root.
    std::string const expected = ToLowerAscii(dir.File("root/mixed/case file.txt"));
    EXPECT_EQ(fullPath, expected);
    EXPECT_FALSE(fileSystem.FindFullFilePath("mixed/later.txt", fullPath)); // not listed at attach
}

// Each path in the list is tried through reading, streaming, the writeable check, the time query
// and writing, because each is a separate way in that has to apply the same containment.
TEST(FileSystem, PathsNeverLeaveAFolderSource)
{
    TempDir dir;
    WriteFileContents(dir.File("secret.txt"), "secret");
    WriteFileContents(dir.File("root/inside.txt"), "inside");
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("root")));
    std::string const absolute = dir.File("secret.txt");
    // The list covers both slash kinds, an absolute path, a bare "..", a climb through a folder
    // that does not exist and one through a file. In sub/../../secret.txt the first ".." only
    // cancels sub and the second one leaves the root, so a check of the first component alone
    // would miss it.
    for (char const* path : {"../secret.txt", "..\\secret.txt", "sub/../../secret.txt", absolute.c_str(), "..",
                             "inside.txt/../../secret.txt"}) {
        EXPECT_EQ(fileSystem.OpenFile(path, FILE_MODE_READ), nullptr) << path;
        EXPECT_EQ(fileSystem.OpenFileStream(path), nullptr) << path;
        EXPECT_FALSE(fileSystem.IsFileWriteable(path)) << path;
        FileTime time;
        EXPECT_FALSE(fileSystem.GetFileTime(path, time)) << path;
        File* file = fileSystem.OpenFile(path, FILE_MODE_WRITE);
        EXPECT_EQ(file, nullptr) << path;
        // Closing a null pointer is allowed, so the call is made whether or not the open was
        // refused.
        fileSystem.CloseFile(file);
    }
    // The targets above exist already; this one does not, so the check after it shows that a
    // refused write creates nothing outside the root either.
    EXPECT_EQ(fileSystem.OpenFile("../escaped.txt", FILE_MODE_WRITE), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir.File("escaped.txt")));
    EXPECT_EQ(fileSystem.OpenFullFilePath(absolute.c_str(), FILE_MODE_READ), nullptr);
    // The text of this path begins with the root, but its ".." leads out again. Comparing prefixes
    // alone would accept it.
    std::string const sneaky = dir.File("root/../secret.txt");
    EXPECT_EQ(fileSystem.OpenFullFilePath(sneaky.c_str(), FILE_MODE_READ), nullptr);
    // A "." component stays inside the root and is accepted, so the rule is about where a path
    // leads and not about dots as such.
    EXPECT_EQ(ReadAll(fileSystem, "./inside.txt"), "inside");

    // A source without a root serves the current folder, still contained.
    FileSystem unrooted;
    ASSERT_TRUE(unrooted.AddSource(FileSystem::PARTITION_MAIN, "", nullptr, false, false, false));
    EXPECT_EQ(unrooted.OpenFile(absolute.c_str(), FILE_MODE_READ), nullptr);
    EXPECT_EQ(unrooted.OpenFullFilePath(absolute.c_str(), FILE_MODE_READ), nullptr);
}

TEST(FileSystem, WritesThroughAFolderSource)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("root"));
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("root")));
    // The folder Saves does not exist yet. A path counts as writeable all the same, and the write
    // creates the folder.
    EXPECT_TRUE(fileSystem.IsFileWriteable("Saves/Slot1.sav"));
    File* file = fileSystem.OpenFile("Saves/Slot1.sav", FILE_MODE_WRITE);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetLength(), 0u);
    // A file opened for writing starts at length 0 and gives no data to lock; its contents can be
    // read once it is closed and opened again.
    EXPECT_EQ(file->Lock(), nullptr);
    // The writes show that offsets are free: "hello" becomes "hELlo" when two bytes at offset 1
    // are overwritten, then "!" at offset 7 leaves offsets 5 and 6 unwritten, and they read back
    // as zeros.
    EXPECT_TRUE(file->Write(0, "hello", 5));
    EXPECT_TRUE(file->Write(1, "EL", 2));
    EXPECT_TRUE(file->Write(7, "!", 1));
    EXPECT_TRUE(file->Commit());
    fileSystem.CloseFile(file);
    // The length 8 is given because the expected text holds two zero bytes; built from the literal
    // alone, the string would end after "hELlo".
    EXPECT_EQ(ReadAll(fileSystem, "saves/slot1.sav"), std::string("hELlo\0\0!", 8));
}

// A folder source's file opened for writing replaces the file on disk only
// when every write succeeded, at the commit or, without one, at the close: a
// writer that fails or dies part-way leaves the previous version whole.
TEST(FileSystem, AWriteReplacesTheFileOnlyWhenWrittenWhole)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::string const path = dir.File("world.wrl");
    struct Case
    {
        char const* what;
        FileFault fault;
        // How many operations pass before a failing one: with FailedWrite, 0 fails the first write
        // and 1 lets one through and fails the next.
        size_t count;
        bool commit;
        bool replaced;
    } const cases[] = {
        {"committed", FileFault::None, 0, true, true},
        {"closed without a commit", FileFault::None, 0, false, true},
        {"the first write fails", FileFault::FailedWrite, 0, true, false},
        {"a later write fails", FileFault::FailedWrite, 1, true, false},
        {"a later write fails, closed without a commit", FileFault::FailedWrite, 1, false, false},
        {"a short write", FileFault::ShortWrite, 5, true, false},
        {"the flush fails", FileFault::FailedSync, 0, true, false},
        {"the flush fails at the close", FileFault::FailedSync, 0, false, false},
        {"the rename fails", FileFault::FailedRename, 0, true, false},
        {"killed at the rename", FileFault::KilledAtRename, 0, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileContents(path, "the previous world"));
        // The mode is set to owner read and write plus group read, so that the check at the end
        // can tell a carried-over mode from one given to a newly created file.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
        RecordingEngine engine;
        // The fault is set before the open, so the whole sequence of open, writes, commit and
        // close runs under it. It is cleared only after the close, because without a commit it is
        // the close that flushes and renames.
        InjectFileFault(c.fault, c.count);
        File* file = fileSystem.OpenFile("World.wrl", FILE_MODE_WRITE);
        EXPECT_NE(file, nullptr);
        // The && chain stops at the first failure: when the first write fails, the second is not
        // tried, and the file must still be left as it was.
        bool const written = file != nullptr && file->Write(0, "the new", 7) && file->Write(7, " world", 6);
        bool const committed = file != nullptr && c.commit && file->Commit();
        fileSystem.CloseFile(file);
        InjectFileFault(FileFault::None);
        // Without a commit no return value tells whether the file was replaced, so those cases
        // rely on the contents and the log checked below.
        if (c.commit) {
            EXPECT_EQ(written && committed, c.replaced);
        }
        EXPECT_EQ(ReadAll(fileSystem, "world.wrl"), c.replaced ? "the new world" : "the previous world");
        // Only a killed process leaves its staging file.
        EXPECT_EQ(GAME::Test::ListFolder(dir.Path()).size(), c.fault == FileFault::KilledAtRename ? 2u : 1u);
        // One line for a version not put in place, from the commit or the
        // close, with the file and the reason.
        std::vector<std::string> const errors = engine.ErrorLines();
        // This has to be an ASSERT, since errors[0] is read next and would not exist in an empty
        // list.
        ASSERT_EQ(errors.size(), c.replaced ? 0u : 1u);
        if (!c.replaced) {
            EXPECT_NE(errors[0].find(path + "' is not replaced: "), std::string::npos) << errors[0];
        }
        // The new version keeps the permissions of the file it replaced.
        EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write |
                                                                   std::filesystem::perms::group_read);
        // Clears what a killed case leaves behind, so the folder count of 1 or 2 holds for each
        // case wherever it stands in the table.
        RemoveStagedFiles(path.c_str(), ".tmp");
    }
}

// A host's write and close, failing or killed at any step: the file holds
// the old version or the new one whole, and one write after the kills takes
// every staging file they left, so crashes during saves do not fill the
// folder.
TEST(FileSystem, AWriteKilledAtAnyStepIsWholeAndTheNextWriteTakesWhatItLeft)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::string const replacement(5000, 'n');
    // The helper is given the path, the old and the new contents and the operation, which it runs
    // with failures and kills at different steps. The operation returns whether the new version
    // was fully in place.
    EXPECT_TRUE(GAME::Test::ReplacesWholeAtEveryStep(dir.File("save.dat"), "the old save", replacement, [&] {
        File* file = fileSystem.OpenFile("save.dat", FILE_MODE_WRITE);
        if (file == nullptr)
            return false;
        // The result of Write is dropped on purpose, as a host that does not check it would do.
        // Success is judged from the contents on disk after the close.
        file->Write(0, replacement.data(), static_cast<uint32_t>(replacement.size()));
        fileSystem.CloseFile(file);
        return ReadFileContents(dir.File("save.dat")) == replacement;
    }));
}

// A host that writes files as it always did (open for writing, Write, close)
// finds them in place, new or replaced, whole; one that commits before the
// close has them put in place once.
TEST(FileSystem, AFileWrittenAndClosedIsInPlaceWhole)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    ASSERT_TRUE(WriteFileContents(dir.File("existing.cfg"), "the old settings, longer than the new"));
    std::string const bytes(9000, 's');
    struct Case
    {
        char const* path;
        bool commit;
    } const cases[] = {{"new.cfg", false}, {"existing.cfg", false}, {"committed.cfg", true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingEngine engine;
        std::vector<std::string> steps;
        File* file = nullptr;
        {
            // The recorder lives in its own block, so recording ends right after the close and the
            // comparisons below are not recorded.
            GAME::Test::RecordedFileSteps const recorded(steps);
            file = fileSystem.OpenFile(c.path, FILE_MODE_WRITE);
            ASSERT_NE(file, nullptr);
            // The two writes join without a gap, 5000 bytes and then 4000 from offset 5000, and
            // make up the 9000 bytes expected.
            EXPECT_TRUE(file->Write(0, bytes.data(), 5000));
            EXPECT_TRUE(file->Write(5000, bytes.data() + 5000, 4000));
            // The commit runs only for the case that asks for it; for the others the left side is
            // already true and Commit is not called.
            EXPECT_TRUE(!c.commit || file->Commit());
            fileSystem.CloseFile(file);
        }
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(GAME::Test::ReadFileContents(dir.File(c.path)), bytes);
        // Exactly one rename is expected in each case. For committed.cfg this means that the close
        // after a successful commit must not put the file in place a second time.
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                                [](std::string const& step) { return step.compare(0, 7, "rename ") == 0; }),
                  1);
        EXPECT_TRUE(engine.ErrorLines().empty());
    }
    // Only the three files remain, so no staging file outlives a normal close.
    EXPECT_EQ(GAME::Test::ListFolder(dir.Path()),
              (std::vector<std::string>{"committed.cfg", "existing.cfg", "new.cfg"}));
}

// A version whose write failed, or that the writer abandoned, is not put in
// place at the close: the previous one stays. The failure says which file
// and why, once; an abandon says nothing.
TEST(FileSystem, AFailedOrAbandonedWriteLeavesThePreviousVersion)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::string const path = dir.File("slot.sav");
    struct Case
    {
        char const* what;
        FileFault fault;
        size_t count;
        bool abandon;
        // The system's text expected in the error line, or null when no line may be logged.
        char const* reason;
    } const cases[] = {
        {"a full disk", FileFault::ShortWrite, 2, false, "No space left on device"},
        {"a failed write", FileFault::FailedWrite, 0, false, "Input/output error"},
        {"abandoned", FileFault::None, 0, true, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileContents(path, "previous"));
        RecordingEngine engine;
        File* file = fileSystem.OpenFile("slot.sav", FILE_MODE_WRITE);
        ASSERT_NE(file, nullptr);
        // The fault comes after the open here, so it hits the write and not the creation of the
        // staging file.
        InjectFileFault(c.fault, c.count);
        EXPECT_EQ(file->Write(0, "the new save", 12), c.fault == FileFault::None);
        // The fault is lifted before the close, so flush and rename would now work. That the old
        // version stays shows that the file remembers the failed write and does not rely on a
        // second failure.
        InjectFileFault(FileFault::None);
        if (c.abandon)
            file->Abandon();
        fileSystem.CloseFile(file);
        EXPECT_EQ(GAME::Test::ReadFileContents(path), "previous");
        EXPECT_EQ(GAME::Test::ListFolder(dir.Path()), std::vector<std::string>{"slot.sav"});
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), c.reason != nullptr ? 1u : 0u);
        if (c.reason != nullptr) {
            EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        }
    }
}

// A link left at the name the staging file once had is not written through;
// a file that is a link is replaced where it leads, and the link stays.
TEST(FileSystem, AWriteFollowsNoLinkItDidNotMakeAndKeepsALinkedFile)
{
    TempDir dir;
    FileSystem fileSystem;
    std::filesystem::create_directory(dir.File("root"));
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("root")));
    ASSERT_TRUE(WriteFileContents(dir.File("victim.txt"), "victim"));
    ASSERT_TRUE(WriteFileContents(dir.File("shared/b.lvl"), "old level"));
    // The link sits at the target's name with ".tmp" added and points to a file outside the root.
    // Opening that name for staging without care would overwrite victim.txt.
    std::filesystem::create_symlink(dir.File("victim.txt"), dir.File("root/a.lvl.tmp"));
    std::filesystem::create_symlink(dir.File("shared/b.lvl"), dir.File("root/b.lvl"));
    for (char const* name : {"a.lvl", "b.lvl"}) {
        File* file = fileSystem.OpenFile(name, FILE_MODE_WRITE);
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Write(0, "new level", 9));
        fileSystem.CloseFile(file);
    }
    EXPECT_EQ(GAME::Test::ReadFileContents(dir.File("victim.txt")), "victim");
    EXPECT_EQ(GAME::Test::ReadFileContents(dir.File("root/a.lvl")), "new level");
    // Renaming onto root/b.lvl itself would have turned the link into a regular file. The new
    // version has to go to where the link leads, in shared, and the folder check below shows that
    // no staging file is left there.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("root/b.lvl")));
    EXPECT_EQ(GAME::Test::ReadFileContents(dir.File("shared/b.lvl")), "new level");
    EXPECT_EQ(GAME::Test::ListFolder(dir.File("shared")), std::vector<std::string>{"b.lvl"});
}

// What could not be written in place is not replaced either.
TEST(FileSystem, AWriteRefusesWhatItCouldNotWriteInPlace)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::filesystem::create_directory(dir.File("folder.wrl"));
    ASSERT_TRUE(WriteFileContents(dir.File("locked.wrl"), "locked"));
    // Replacing a file by a rename depends on rights to its folder and not to the file, so without
    // an explicit check a read-only file would be replaced.
    std::filesystem::permissions(dir.File("locked.wrl"), std::filesystem::perms::owner_read);
    struct Case
    {
        char const* path;
        int error;
    } const cases[] = {{"folder.wrl", EISDIR}, {"locked.wrl", EACCES}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.path);
        File* file;
        int error;
        {
            // A process running as root ignores file permissions, and the read-only case would
            // then open. The guard covers the open alone; the folder is listed and the file read
            // back outside it.
            GAME::Test::UnprivilegedFiles const unprivileged;
            errno = 0;
            file = fileSystem.OpenFile(c.path, FILE_MODE_WRITE);
            // errno is copied inside the block, because ending the guard may make system calls
            // that change it.
            error = errno;
        }
        EXPECT_EQ(file, nullptr);
        fileSystem.CloseFile(file);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(GAME::Test::ListFolder(dir.Path()), (std::vector<std::string>{"folder.wrl", "locked.wrl"}));
    }
    EXPECT_EQ(ReadAll(fileSystem, "locked.wrl"), "locked");
}

// A named pipe at the target, which another program reads, takes the bytes
// in order as they are written, a gap as zeros; a write that would go back
// is refused and said, with the file and why, at the commit (a pipe cannot
// take back what it passed on). A pipe nothing reads is refused at the open.
TEST(FileSystem, APipeAtTheTargetTakesItsBytesInOrder)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::string const path = dir.File("out.pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    struct Write
    {
        uint32_t offset;
        std::string bytes;
    };
    struct Case
    {
        char const* what;
        std::vector<Write> writes;
        bool committed;
        std::string read;
    } const cases[] = {
        {"in order", {{0, "first "}, {6, "second"}}, true, "first second"},
        {"with a gap", {{0, "ab"}, {4, "cd"}}, true, std::string("ab\0\0cd", 6)},
        {"going back", {{4, "cd"}, {0, "ab"}}, false, std::string("\0\0\0\0cd", 6)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The reading end is opened first and without blocking. A non-blocking open for reading
        // succeeds with no writer present, and the open for writing below needs a reader to be
        // there.
        int const reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        RecordingEngine engine;
        File* file = fileSystem.OpenFile("out.pipe", FILE_MODE_WRITE);
        ASSERT_NE(file, nullptr);
        bool written = true;
        for (Write const& w : c.writes)
            written = file->Write(w.offset, w.bytes.data(), static_cast<uint32_t>(w.bytes.size())) && written;
        bool const committed = file->Commit();
        fileSystem.CloseFile(file);
        EXPECT_EQ(written && committed, c.committed);
        // The buffer is filled with 'x', so bytes that were not read cannot pass for the zeros of
        // a gap. The longest case is 12 bytes, well below 64.
        std::string got(64, 'x');
        ssize_t const length = read(reader, got.data(), got.size());
        // A failed read gives -1 and an empty pipe 0. Both become an empty string instead of a
        // huge size from a negative length.
        got.resize(length > 0 ? static_cast<size_t>(length) : 0);
        close(reader);
        EXPECT_EQ(got, c.read);
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), c.committed ? 0u : 1u);
        if (!c.committed) {
            EXPECT_NE(errors[0].find(path + "' is not replaced"), std::string::npos) << errors[0];
            EXPECT_NE(errors[0].find("only in order"), std::string::npos) << errors[0];
        }
    }
    errno = 0;
    // The last reader was closed in the loop, so the pipe now has none. A blocking open would wait
    // here for a reader; ENXIO is what a non-blocking one reports.
    EXPECT_EQ(fileSystem.OpenFile("out.pipe", FILE_MODE_WRITE), nullptr);
    EXPECT_EQ(errno, ENXIO);
    // The pipe is still there under its name with no staging file beside it: it was written to
    // directly and not replaced by a regular file.
    EXPECT_EQ(GAME::Test::ListFolder(dir.Path()), std::vector<std::string>{"out.pipe"});
}

// A file's length is 32 bits through the file system: a write that would
// end past what that holds is refused, and the commit says so with the file
// and why, the previous version kept; one that ends at the last byte it
// holds is taken.
TEST(FileSystem, AWriteEndingPastWhatAFileLengthHoldsIsRefused)
{
    TempDir dir;
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.Path()));
    std::string const path = dir.File("big.dat");
    ASSERT_TRUE(WriteFileContents(path, "previous"));
    std::vector<uint8_t> const bytes(0x200, 7);
    struct Case
    {
        uint32_t offset;
        uint32_t length;
        bool taken;
    } const cases[] = {{0xffffff00u, 0x200u, false}, {UINT32_MAX, 1, false}, {UINT32_MAX - 1, 1, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.offset);
        RecordingEngine engine;
        File* file = fileSystem.OpenFile("big.dat", FILE_MODE_WRITE);
        ASSERT_NE(file, nullptr);
        errno = 0;
        EXPECT_EQ(file->Write(c.offset, bytes.data(), c.length), c.taken);
        if (c.taken) {
            // The accepted write is abandoned, so no file of almost 4 GiB is put in place and the
            // previous contents can be checked the same way in all three cases.
            file->Abandon();
        } else {
            EXPECT_EQ(errno, EFBIG);
            // The writer may have ignored the refused Write, so the commit has to fail as well;
            // this also produces the single error line checked below.
            EXPECT_FALSE(file->Commit());
        }
        fileSystem.CloseFile(file);
        EXPECT_EQ(GAME::Test::ReadFileContents(path), "previous");
        EXPECT_EQ(GAME::Test::ListFolder(dir.Path()), std::vector<std::string>{"big.dat"});
        std::vector<std::string> const errors = engine.ErrorLines();
        ASSERT_EQ(errors.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_NE(errors[0].find(path + "' is not replaced: it would be longer than a file can be"),
                      std::string::npos)
                << errors[0];
        }
    }
}

TEST(FileSystem, ListsMatchesInOrderEachOnce)
{
    TempDir dir;
    WriteFileContents(dir.File("one/b.tex"), "");
    WriteFileContents(dir.File("one/a.tex"), "");
    WriteFileContents(dir.File("two/b.tex"), "");
    WriteFileContents(dir.File("two/c.dds"), "");
    ArchiveWriter writer;
    writer.AddRaw("z.tex", {});
    writer.AddRaw("b.tex", {});
    ASSERT_TRUE(writer.Write(dir.File("Pack.arc")));
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("two")));
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("one")));
    ASSERT_TRUE(fileSystem.AddSourceArchive(FileSystem::PARTITION_MOD, dir.File("Pack.arc").c_str(), nullptr, false));

    // Without sorting, first occurrences in search order: b, a, b gives b, a.
    std::vector<std::string> files{"b.tex"};
    fileSystem.GetMatchingFiles("", "*.tex", false, files, false);
    // Pack comes first because its partition is searched before the main one, and its entries keep
    // their order in the archive. The b.tex of both folders is already in the list, so only a.tex
    // is added from them.
    EXPECT_EQ(files, (std::vector<std::string>{"b.tex", "Pack/z.tex", "Pack/b.tex", "a.tex"}));
    // With both flags set the new names come in lower case and the whole list is sorted.
    // Duplicates are compared with case, so Pack/b.tex and pack/b.tex both stay, and capitals sort
    // before small letters.
    fileSystem.GetMatchingFiles("", "*.tex", true, files, true);
    EXPECT_EQ(files,
              (std::vector<std::string>{"Pack/b.tex", "Pack/z.tex", "a.tex", "b.tex", "pack/b.tex", "pack/z.tex"}));

    files.clear();
    // The folder is matched without regard to case, while the names returned keep the archive's
    // own spelling.
    fileSystem.GetMatchingFiles("pack", "*", false, files, false);
    EXPECT_EQ(files, (std::vector<std::string>{"Pack/z.tex", "Pack/b.tex"}));
    files.clear();
    std::string const two = fileSystem.GetSources(FileSystem::PARTITION_MAIN).at(0)->GetName();
    // The name of a source is accepted as the folder and does not appear in the results, and the
    // pattern may be a bare extension: "dds" finds c.dds but not b.tex.
    fileSystem.GetMatchingFiles(two.c_str(), "dds", false, files, false);
    EXPECT_EQ(files, (std::vector<std::string>{"c.dds"}));

    files.clear();
    fileSystem.GetFileList(files);
    // The full list is sorted, keeps the original case and names b.tex once although both folders
    // have it.
    EXPECT_EQ(files, (std::vector<std::string>{"Pack/b.tex", "Pack/z.tex", "a.tex", "b.tex", "c.dds"}));
}

TEST(FileSystem, TimesChecksAndNames)
{
    TempDir dir;
    WriteFileContents(dir.File("root/old.txt"), "old");
    WriteFileContents(dir.File("root/new.txt"), "new");
    // An hour lies between the two files, since files written one after the other could carry the
    // same time on a file system with coarse times.
    std::filesystem::last_write_time(dir.File("root/old.txt"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    FileSystem fileSystem;
    ASSERT_TRUE(AddFolder(fileSystem, FileSystem::PARTITION_MAIN, dir.File("root")));

    // The odd start values show that a failed query leaves the caller's time as it was.
    FileTime time{11, 22};
    EXPECT_FALSE(fileSystem.GetFileTime("missing.txt", time));
    EXPECT_EQ(time.low, 11u);
    EXPECT_EQ(time.high, 22u);
    EXPECT_EQ(fileSystem.CompareFileTimes("old.txt", "new.txt"), -1);
    EXPECT_EQ(fileSystem.CompareFileTimes("new.txt", "old.txt"), 1);
    EXPECT_EQ(fileSystem.CompareFileTimes("new.txt", "new.txt"), 0);
    // A file that does not exist compares as 0, so 0 means either equal times or that no
    // comparison was possible.
    EXPECT_EQ(fileSystem.CompareFileTimes("missing.txt", FileTime{}), 0);

    std::string const check = ToLowerAscii(dir.File("root/new.txt"));
    File* file = fileSystem.OpenFileWithCheck("NEW.txt", check.c_str(), FILE_MODE_READ);
    EXPECT_NE(file, nullptr);
    fileSystem.CloseFile(file);
    // old.txt exists and would open by itself. It is refused because its full path differs from
    // the one given, so the check ties a relative name to one particular file.
    EXPECT_EQ(fileSystem.OpenFileWithCheck("old.txt", check.c_str(), FILE_MODE_READ), nullptr);
    file = fileSystem.OpenFullFilePath(check.c_str(), FILE_MODE_READ);
    EXPECT_NE(file, nullptr);
    fileSystem.CloseFile(file);
    EXPECT_EQ(fileSystem.OpenFile(nullptr, FILE_MODE_READ), nullptr);
    EXPECT_EQ(fileSystem.OpenFileStream(nullptr), nullptr);
    EXPECT_EQ(fileSystem.OpenFullFilePath(nullptr, FILE_MODE_READ), nullptr);
    // The pointer was already cleared by the close above, so this is a close of null, which has to
    // do nothing.
    fileSystem.CloseFile(file);

    // A valid name is in the normal form, with small letters and forward slashes. A single capital
    // or a backslash makes it invalid, and the empty name passes.
    EXPECT_TRUE(FileSystem::ValidateFileName(""));
    EXPECT_TRUE(FileSystem::ValidateFileName("records/items/sword.dbr"));
    EXPECT_FALSE(FileSystem::ValidateFileName("records/Items/sword.dbr"));
    EXPECT_FALSE(FileSystem::ValidateFileName("records\\items"));
}

TEST(FileSystem, AddsEveryArchiveOfAFolderAndSkipsBadOnes)
{
    RecordingEngine engine;
    TempDir dir;
    std::filesystem::create_directories(dir.File("game/resources/none"));
    ArchiveWriter writer;
    writer.AddRaw("a.txt", {'a'});
    ASSERT_TRUE(writer.Write(dir.File("game/resources/Alpha.arc")));
    // The same contents are written under a second name with the extension in capitals, so
    // extensions must be matched without regard to case.
    ASSERT_TRUE(writer.Write(dir.File("game/resources/beta.ARC")));
    WriteFileContents(dir.File("game/resources/broken.arc"), "not an archive");
    WriteFileContents(dir.File("game/resources/notes.txt"), "");

    FileSystem fileSystem;
    // A folder that exists but holds no archives is a success that attaches nothing.
    EXPECT_TRUE(fileSystem.AddSource(FileSystem::PARTITION_MAIN, dir.File("game").c_str(), "resources/none", false,
                                     true, false));
    EXPECT_TRUE(fileSystem.GetSources(FileSystem::PARTITION_MAIN).empty());
    EXPECT_TRUE(
        fileSystem.AddSource(FileSystem::PARTITION_MAIN, dir.File("game").c_str(), "resources", false, true, true));
    auto const sources = fileSystem.GetSources(FileSystem::PARTITION_MAIN);
    // Of the four files two are attached: notes.txt has another extension, and broken.arc is
    // logged and skipped without making the whole call fail.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]->GetName(), "Alpha");
    EXPECT_EQ(sources[1]->GetName(), "beta");
    EXPECT_TRUE(engine.Logged("Unable to open archive file"));
    EXPECT_TRUE(engine.Logged("broken.arc"));
    // The same kind of entry is reached with the archive folder's name in front, as here, and
    // without it, as in the next line.
    EXPECT_EQ(ReadAll(fileSystem, "resources/beta/a.txt"), "a");
    EXPECT_EQ(ReadAll(fileSystem, "alpha/a.txt"), "a");
}

// A folder of archives is listed only where the walk of the way to it goes:
// what another account put in a folder every account may write, at a name
// there, at the folder or on the way to it, and the player's folder its
// link leads to, is never listed, opened or said.
TEST(FileSystem, ArchivesAreListedOnlyWhereTheWayToTheirFolderIsWalked)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::TempDir dir;
    EXPECT_EQ(GAME::Test::ListingFaults(dir.Path().string(), "x.arc",
                                        [](std::string const& folder) {
                                            // Each call gets a new FileSystem, so the count
                                            // returned covers the archives found in that one
                                            // folder and nothing from an earlier call. An empty
                                            // string from the helper means that it found no fault.
                                            FileSystem fileSystem;
                                            fileSystem.AddSource(FileSystem::PARTITION_MAIN, folder.c_str(), nullptr,
                                                                 false, true, false);
                                            return fileSystem.GetSources(FileSystem::PARTITION_MAIN).size();
                                        }),
              "");
    // An archive that is found but cannot be opened would be named in the log, as broken.arc is in
    // the test before. Its absence there shows that it was not even tried.
    EXPECT_FALSE(engine.Logged("x.arc"));
}

} // namespace
} // namespace GAME
