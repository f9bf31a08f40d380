/*
 * Times nested scopes with a clock moved by hand, so the expected figures are exact. A Profile
 * object opens a scope when constructed and closes it when destroyed, and the results are read in
 * two forms: a call tree dumped as XML in seconds, and a flat table in milliseconds that is
 * emptied when read. The profiler's state is static and shared by the tests, so the fixture
 * destroys it before and after each one. Other tests cover switching off and on, worker threads,
 * full nodes and a dump path that is a link.
 */
#include "core/Profile.h"

#include "core/TestClock.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

namespace GAME {
namespace {

// Starts each test with an empty, enabled profiler inside a begun frame. TearDown runs before the
// members are destroyed, so the clock still exists when the profiler is taken down.
class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Profile::Destroy();
        Profile::Enable(true);
        Profile::BeginFrame();
    }
    void TearDown() override { Profile::Destroy(); }

    // The scope table, emptied as the display empties it.
    static mem::vector<Profile::TimeInfo> TakeTimes()
    {
        mem::vector<Profile::TimeInfo> infos;
        Profile::GetTimeInfo(infos);
        return infos;
    }

    // Writes the tree to the temporary folder and reads it back. A missing file yields a marker
    // text, so a comparison fails with a readable message.
    std::string Dump()
    {
        std::string const file = folder.File("Profile.xml");
        Profile::DumpToFile(file);
        return GAME::Test::ReadFileContents(file).value_or("<no file>");
    }

    TestClock clock;
    GAME::Test::TempDir folder;
};

// Names equal in text but at two addresses: the tree merges them by text,
// the flat table keeps them apart by address.
char const kProfileChildA[] = "Child";
// Separate arrays, not pointers to literals: a compiler may store equal literals once, and the two
// addresses would then be the same.
char const kProfileChildB[] = "Child";

// Frame lasts 2 + 3 + 1 + 4 = 10 ms, of which 4 are its own and 6 its children's. The inner braces
// close each scope before the next one opens, which makes Child and Other siblings.
void ProfileSampleFrame(TestClock& clock)
{
    Profile frame("Frame");
    {
        Profile child(kProfileChildA);
        clock.AdvanceMilliseconds(2);
    }
    {
        Profile child(kProfileChildB);
        clock.AdvanceMilliseconds(3);
    }
    {
        Profile other("Other");
        // Destroyed before the scope declared above it, so it nests inside Other and takes the
        // whole millisecond; Other's own time is 0.
        Profile nested(kProfileChildA);
        clock.AdvanceMilliseconds(1);
    }
    clock.AdvanceMilliseconds(4);
}

TEST_F(ProfileTest, DumpsTheCallTreeAsXml)
{
    ProfileSampleFrame(clock);
    // Siblings of one name share a node (calls 2); the same name under
    // another parent is a node of its own.
    EXPECT_EQ(Dump(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                      "<profile>\n"
                      "<call name=\"Frame\" selftime=\"0.004\" childrentime=\"0.006\" totaltime=\"0.01\" calls=\"1\">\n"
                      "<call name=\"Child\" selftime=\"0.005\" childrentime=\"0\" totaltime=\"0.005\" calls=\"2\">\n"
                      "</call>\n"
                      "<call name=\"Other\" selftime=\"0\" childrentime=\"0.001\" totaltime=\"0.001\" calls=\"1\">\n"
                      "<call name=\"Child\" selftime=\"0.001\" childrentime=\"0\" totaltime=\"0.001\" calls=\"1\">\n"
                      "</call>\n"
                      "</call>\n"
                      "</call>\n"
                      "</profile>\n");
}

TEST_F(ProfileTest, TimeInfoIsPerNameAddressAndTakenOnce)
{
    ProfileSampleFrame(clock);
    mem::vector<Profile::TimeInfo> const infos = TakeTimes();
    // Frame, Other and the two Child addresses make four entries.
    ASSERT_EQ(infos.size(), 4u);
    for (Profile::TimeInfo const& info : infos) {
        // Compares addresses, not text. The first Child array is used under Frame for 2 ms and
        // under Other for 1 ms, so its entry adds up to 3 ms in 2 calls, whatever the parent.
        if (info.name == kProfileChildA) {
            EXPECT_FLOAT_EQ(info.time, 3.0f);
            EXPECT_EQ(info.calls, 2u);
        } else if (info.name == kProfileChildB) {
            EXPECT_FLOAT_EQ(info.time, 3.0f);
            EXPECT_EQ(info.calls, 1u);
        } else if (std::string(info.name) == "Frame") {
            EXPECT_FLOAT_EQ(info.time, 10.0f);
        } else {
            EXPECT_STREQ(info.name, "Other");
            EXPECT_FLOAT_EQ(info.time, 1.0f);
        }
    }
    EXPECT_TRUE(TakeTimes().empty());
}

TEST_F(ProfileTest, WorkerThreadScopesRecordNothing)
{
    std::thread worker([this] {
        Profile scope("Worker");
        clock.AdvanceMilliseconds(1);
    });
    // Joined before the results are read, so the worker's scope has certainly closed by then.
    worker.join();
    EXPECT_TRUE(TakeTimes().empty());
    std::string const file = folder.File("Profile.xml");
    Profile::DumpToFile(file);
    EXPECT_FALSE(std::filesystem::exists(file));
}

// In a folder every account may write, another account's link at the dump's
// name, leading to a file of the player's, is not followed.
TEST_F(ProfileTest, AnotherAccountsLinkAtTheDumpsNameIsNotFollowed)
{
    // There must be something to dump: with no scopes recorded no file is written, and the link
    // would stay untouched for the wrong reason.
    ProfileSampleFrame(clock);
    GAME::Test::RecordingEngine engine;
    GAME::Test::StrangersFolder shared(folder.Path().string());
    ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("Profile.xml")));
    Profile::DumpToFile(shared.File("Profile.xml"));
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    // The link must still be there too, neither followed nor replaced by a new file.
    EXPECT_TRUE(std::filesystem::is_symlink(shared.File("Profile.xml")));
    // Refused in one line, the file calls' own with the reason.
    EXPECT_EQ(engine.CountLogged(shared.File("Profile.xml")), 1u);
}

TEST_F(ProfileTest, DumpBeforeAnyScopeWritesNoFile)
{
    std::string const file = folder.File("Profile.xml");
    Profile::DumpToFile(file);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ProfileTest, InactiveScopesRecordNothing)
{
    // SetUp has already begun a frame with the profiler on, so the change is followed by the
    // frame's end before the state is checked.
    Profile::Enable(false);
    Profile::EndFrame();
    EXPECT_FALSE(Profile::IsActive());
    {
        Profile scope("Off");
    }
    EXPECT_TRUE(TakeTimes().empty());
}

// Switching on clears the figures but keeps the nodes: Child is still listed under Frame, with 0
// calls and 0 time, while Frame shows just the new 7 ms.
TEST_F(ProfileTest, SwitchingOnResetsTheCounters)
{
    ProfileSampleFrame(clock);
    Profile::Enable(false);
    Profile::EndFrame();
    // Staying on keeps accumulating; only a switch-on resets.
    Profile::Enable(true);
    Profile::BeginFrame();
    {
        Profile frame("Frame");
        clock.AdvanceMilliseconds(7);
    }
    EXPECT_NE(
        Dump().find("<call name=\"Frame\" selftime=\"0.007\" childrentime=\"0\" totaltime=\"0.007\" calls=\"1\">\n"
                    "<call name=\"Child\" selftime=\"0\" childrentime=\"0\" totaltime=\"0\" calls=\"0\">\n"),
        std::string::npos)
        << Dump();
}

TEST_F(ProfileTest, ChildrenBeyondTheArrayAreNotRecorded)
{
    GAME::Test::RecordingEngine engine;
    static char const* const kNames[] = {"c00", "c01", "c02", "c03", "c04", "c05", "c06", "c07", "c08",
                                         "c09", "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17",
                                         "c18", "c19", "c20", "c21", "c22", "c23", "c24", "c25", "c26",
                                         "c27", "c28", "c29", "c30", "c31", "c32", "c33"};
    // Two names more than a node can hold. If the limit changes, the name list and the figures
    // expected below must change with it.
    static_assert(std::size(kNames) == ProfileNode::kMaxChildren + 2);
    {
        Profile parent("Parent");
        for (char const* name : kNames) {
            Profile child(name);
            // A refused scope's own scopes would be the parent's children:
            // the full parent refuses them too.
            Profile grandChild("Inner");
            clock.AdvanceMilliseconds(1);
        }
    }
    std::string const dump = Dump();
    EXPECT_NE(dump.find("name=\"c31\""), std::string::npos);
    EXPECT_EQ(dump.find("name=\"c32\""), std::string::npos);
    EXPECT_EQ(dump.find("name=\"c33\""), std::string::npos);
    // Each loop pass adds 1 ms. The 32 recorded children account for 0.032 s, and the time of the
    // two refused ones falls to the parent itself as 0.002 s.
    EXPECT_NE(dump.find("<call name=\"Parent\" selftime=\"0.002\" childrentime=\"0.032\""), std::string::npos) << dump;
    // Two children and their inner scopes are refused, but the message is logged once.
    EXPECT_EQ(engine.CountLogged("not recorded"), 1u);
}

TEST_F(ProfileTest, AScopeOverItsLimitGoesOnWithoutADebugger)
{
    {
        // The second argument is the scope's time limit. The 5 ms spent here exceed it, and the
        // scope must still close normally and be recorded in full.
        Profile slow("Slow", 1u);
        clock.AdvanceMilliseconds(5);
    }
    mem::vector<Profile::TimeInfo> const infos = TakeTimes();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_FLOAT_EQ(infos[0].time, 5.0f);
}

TEST_F(ProfileTest, CycleCountsMeasureElapsedTicks)
{
    // One variable serves both calls, and after the second it holds the ticks elapsed between
    // them.
    unsigned long long ticks = 0;
    Profile::StartCycleCount(ticks);
    clock.AdvanceTicks(1234);
    Profile::EndCycleCount(ticks);
    EXPECT_EQ(ticks, 1234u);
}

} // namespace
} // namespace GAME
