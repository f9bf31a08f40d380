#include "resources/SaveManager.h"

#include "platform/FileIO.h"
#include "platform/SteamAPI.h"
#include "platform/SteamStandIn.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::ReadFileContents;
using GAME::Test::WriteFileContents;
namespace fs = std::filesystem;

class SaveManagerTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        InjectFileFault(FileFault::None);
        SteamStandIn::TurnOff();
    }

    // Passes the string's size without its terminating null, so the saved file holds exactly the
    // given bytes.
    static void Add(SaveManager& manager, std::string const& name, std::string const& bytes, bool toCloud = false)
    {
        manager.AddJob(name.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), toCloud, true);
    }

    // Keeps two outcomes apart: nullopt is a failed read, while an empty string is a successful
    // read of a file with no bytes.
    static std::optional<std::string> DirectRead(SaveManager& manager, std::string const& name, bool atomic,
                                                 bool fromCloud)
    {
        std::unique_ptr<uint8_t[]> data;
        // Starts at a nonzero value, so the check for 0 after a failed read proves that the call
        // reset it.
        uint32_t length = 7;
        if (!manager.DirectRead(name.c_str(), data, length, atomic, fromCloud)) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0u);
            return std::nullopt;
        }
        // On success the buffer is null exactly when the length is 0, so callers can't take a null
        // buffer as a sign of failure.
        EXPECT_EQ(data == nullptr, length == 0);
        return std::string(reinterpret_cast<char const*>(data.get()), length);
    }

    void TurnOnCloud()
    {
        SteamStandIn::TurnOn({m_dir.File("cloud")});
        ASSERT_TRUE(SteamAPI_Init());
    }

    // Both members outlive a manager made inside a test body, so one that finishes its jobs while
    // being destroyed still has its log and its folder.
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::TempDir m_dir;
};

TEST_F(SaveManagerTest, QueuedJobsAreWrittenInOrderBeforeWaitReturns)
{
    SaveManager manager;
    // The messages about added jobs and written files are looked for below. Without verbose mode a
    // successful save isn't logged.
    manager.SetVerbose(true);
    std::string const names[] = {m_dir.File("one.sav"), m_dir.File("two.sav"), m_dir.File("three.sav")};
    for (std::string const& name : names)
        Add(manager, name, "contents of " + name);
    manager.WaitForCompletion();

    std::vector<std::string> written;
    for (GAME::Test::RecordingEngine::Message const& message : m_engine.Messages()) {
        // Comparing with 0 accepts the text only at the start of a message. The matches are
        // collected in log order, which stands for the order of writing.
        if (message.text.find("SaveManager:: Wrote file '") == 0) {
            EXPECT_EQ(message.priority, LOG_DEBUG);
            written.push_back(message.text);
        }
    }
    ASSERT_EQ(written.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadFileContents(names[i]), "contents of " + names[i]);
        // Entry i must name file i, so writing the jobs out of order fails here even if all the
        // contents are right.
        EXPECT_NE(written[i].find(names[i]), std::string::npos) << written[i];
    }
    EXPECT_EQ(m_engine.CountLogged("SaveManager:: Added job, "), 3u);
}

TEST_F(SaveManagerTest, DiskJobsReplaceThroughTheBackup)
{
    SaveManager manager;
    std::string const name = m_dir.File("slot.sav");
    Add(manager, name, "first");
    // The second job finds the file left by the first. It moves "first" to the .bak name and puts
    // "second" in its place, leaving no .tmp behind.
    Add(manager, name, "second");
    manager.WaitForCompletion();
    EXPECT_EQ(ReadFileContents(name), "second");
    EXPECT_EQ(ReadFileContents(name + ".bak"), "first");
    EXPECT_FALSE(fs::exists(name + ".tmp"));
}

TEST_F(SaveManagerTest, DestroyingTheManagerWritesEveryQueuedJob)
{
    constexpr int kJobs = 40;
    {
        // The inner scope ends without WaitForCompletion, so the destructor alone has to see all
        // the queued jobs written.
        SaveManager manager;
        for (int i = 0; i < kJobs; ++i)
            Add(manager, m_dir.File("job" + std::to_string(i)), std::string(1000, static_cast<char>('a' + i % 26)));
    }
    for (int i = 0; i < kJobs; ++i)
        EXPECT_EQ(ReadFileContents(m_dir.File("job" + std::to_string(i))),
                  std::string(1000, static_cast<char>('a' + i % 26)));
}

TEST_F(SaveManagerTest, TheCallerMayFreeItsBufferRightAfterAddJob)
{
    SaveManager manager;
    std::string const name = m_dir.File("copy.sav");
    // Six bytes hold "saved" and its terminating null. The null is part of the data, which is why
    // the final comparison also uses a length of 6.
    char* buffer = new char[6];
    std::memcpy(buffer, "saved", 6);
    manager.AddJob(name.c_str(), buffer, 6, false, false);
    // Overwritten before it is freed, so a job that had kept the pointer could show up as a file
    // full of X.
    std::memset(buffer, 'X', 6);
    delete[] buffer;
    manager.WaitForCompletion();
    EXPECT_EQ(ReadFileContents(name), std::string("saved", 6));
}

TEST_F(SaveManagerTest, AFailedJobIsLoggedAndKeepsThePreviousFile)
{
    SaveManager manager;
    std::string const name = m_dir.File("slot.sav");
    ASSERT_TRUE(WriteFileContents(name, "previous"));
    InjectFileFault(FileFault::ShortWrite, 2);
    Add(manager, name, "new contents");
    // The fault has to stay set until this returns, because the write happens on the manager's
    // thread and not inside Add.
    manager.WaitForCompletion();
    InjectFileFault(FileFault::None);
    EXPECT_TRUE(m_engine.Logged("SaveManager:: Failed to write file '" + name + "' to disk"));
    EXPECT_EQ(ReadFileContents(name), "previous");

    // The next job is written as usual.
    Add(manager, name, "later");
    manager.WaitForCompletion();
    EXPECT_EQ(ReadFileContents(name), "later");
}

TEST_F(SaveManagerTest, DisabledManagerWritesNothingButStillReads)
{
    SaveManager manager;
    std::string const name = m_dir.File("slot.sav");
    ASSERT_TRUE(WriteFileContents(name, "on disk"));
    manager.SetEnabled(false);
    EXPECT_FALSE(manager.IsEnabled());
    Add(manager, name, "queued");
    manager.WaitForCompletion();
    // A disabled manager reports success for a direct write although nothing is stored, so true
    // here doesn't mean the bytes are on disk.
    EXPECT_TRUE(manager.DirectWrite(name.c_str(), "direct", 6, true, false, true));
    EXPECT_EQ(ReadFileContents(name), "on disk");
    EXPECT_EQ(DirectRead(manager, name, true, false), "on disk");
    // A replacement would have left the old file under this name, so its absence shows that none
    // was started.
    EXPECT_FALSE(fs::exists(name + ".bak"));
}

TEST_F(SaveManagerTest, DirectWriteReportsWhetherTheBytesWereStored)
{
    SaveManager manager;
    std::string const name = m_dir.File("direct.sav");
    // Covers the four combinations, since the promise below must hold for writes that are neither
    // atomic nor committed too.
    struct Case
    {
        bool atomic;
        bool commit;
    } const cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (Case const& c : cases) {
        ASSERT_TRUE(manager.DirectWrite(name.c_str(), "good", 4, c.atomic, false, c.commit));
        EXPECT_EQ(ReadFileContents(name), "good");
        // Set only after the good write, so there is a complete file that the failing write could
        // damage.
        InjectFileFault(FileFault::ShortWrite, 1);
        EXPECT_FALSE(manager.DirectWrite(name.c_str(), "bad!", 4, c.atomic, false, c.commit));
        InjectFileFault(FileFault::None);
        // Either way the file is replaced whole or kept as it was.
        EXPECT_EQ(ReadFileContents(name), "good");
    }
    {
        // In a folder every account may write, another account's link at
        // the name, leading to a file of the player's, is not followed.
        GAME::Test::StrangersFolder shared(m_dir.Path().string());
        ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("direct.sav")));
        for (Case const& c : cases) {
            m_engine.ClearMessages();
            EXPECT_FALSE(
                manager.DirectWrite(shared.File("direct.sav").c_str(), "theirs", 6, c.atomic, false, c.commit));
            EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
            // Refused in one line, the file calls' own with the reason.
            EXPECT_EQ(m_engine.CountLogged("direct.sav"), 1u);
        }
        // A queued save, on the writer's thread, is refused the same way,
        // and never said to be written.
        m_engine.ClearMessages();
        // With verbose on, a message claiming the file was written would also contain its name. A
        // count of 1 therefore leaves room for the refusal alone.
        manager.SetVerbose(true);
        Add(manager, shared.File("direct.sav"), "theirs");
        manager.WaitForCompletion();
        EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
        EXPECT_EQ(m_engine.CountLogged("direct.sav"), 1u);
    }
    // The parent in this path is a regular file, so nothing can be created below it, with or
    // without the atomic way.
    std::string const underFile = name + "/child";
    EXPECT_FALSE(manager.DirectWrite(underFile.c_str(), "x", 1, false, false, false));
    EXPECT_FALSE(manager.DirectWrite(underFile.c_str(), "x", 1, true, false, false));
    EXPECT_TRUE(m_engine.Logged("SaveManager:: Failed to write file"));
}

TEST_F(SaveManagerTest, DirectReadFromDisk)
{
    SaveManager manager;
    std::string const empty = m_dir.File("empty.sav");
    std::string const name = m_dir.File("slot.sav");
    ASSERT_TRUE(WriteFileContents(empty, ""));
    // An empty file is a successful read, unlike the missing file and the folder that follow.
    EXPECT_EQ(DirectRead(manager, empty, false, false), "");
    EXPECT_EQ(DirectRead(manager, m_dir.File("missing.sav"), false, false), std::nullopt);
    EXPECT_EQ(DirectRead(manager, m_dir.Path().string(), false, false), std::nullopt);

    // An atomic read brings back a target lost between the renames.
    ASSERT_TRUE(WriteFileContents(name + ".bak", "backup"));
    ASSERT_TRUE(WriteFileContents(name + ".tmp", "partial"));
    // Done before the atomic read, which changes the folder. A plain read looks only at the name
    // itself and leaves the backup alone.
    EXPECT_EQ(DirectRead(manager, name, false, false), std::nullopt);
    // The backup is the last complete save, so it is what comes back. The .tmp holding "partial"
    // is never returned and is removed.
    EXPECT_EQ(DirectRead(manager, name, true, false), "backup");
    EXPECT_FALSE(fs::exists(name + ".tmp"));
}

TEST_F(SaveManagerTest, CloudSavesRoundTripThroughTheStandIn)
{
    TurnOnCloud();
    SaveManager manager;
    Add(manager, "profile/queued.sav", "queued bytes", true);
    manager.WaitForCompletion();
    EXPECT_EQ(DirectRead(manager, "profile/queued.sav", false, true), "queued bytes");

    EXPECT_TRUE(manager.DirectWrite("direct.sav", "direct bytes", 12, true, true, true));
    EXPECT_EQ(DirectRead(manager, "direct.sav", false, true), "direct bytes");
    EXPECT_EQ(ReadFileContents(m_dir.File("cloud/direct.sav")), "direct bytes");

    // What the remote storage refuses is a failure, not a silent success.
    EXPECT_FALSE(manager.DirectWrite("../escape.sav", "x", 1, false, true, false));
    Add(manager, "../escape.sav", "x", true);
    manager.WaitForCompletion();
    EXPECT_TRUE(m_engine.Logged("SaveManager:: Failed to write file '../escape.sav'"));
    EXPECT_EQ(DirectRead(manager, "missing.sav", false, true), std::nullopt);
    // Verbose mode is off, so the queued save that succeeded leaves no message, while a failure
    // would have named it.
    EXPECT_FALSE(m_engine.Logged("'profile/queued.sav'"));
}

TEST_F(SaveManagerTest, CloudSavesFailCleanlyWithTheStandInOff)
{
    SaveManager manager;
    // With no remote storage a cloud write fails, even though the same bytes could have gone to
    // disk.
    EXPECT_FALSE(manager.DirectWrite("slot.sav", "bytes", 5, true, true, true));
    Add(manager, "queued.sav", "bytes", true);
    manager.WaitForCompletion();
    EXPECT_TRUE(m_engine.Logged("SaveManager:: Failed to write file 'queued.sav'"));
    EXPECT_EQ(DirectRead(manager, "slot.sav", false, true), std::nullopt);
    // These names are relative, so a fallback to disk would have put the files in the working
    // directory.
    EXPECT_FALSE(fs::exists("slot.sav"));
    EXPECT_FALSE(fs::exists("queued.sav"));
}

} // namespace
} // namespace GAME
