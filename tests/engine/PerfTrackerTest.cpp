/*
 * Checks how frame measurements become a grid of cells per region and then a text file. Frames are
 * fed in with a position and a duration; once more than a second has gathered, a sample goes into
 * the cell under that position, and a cell keeps its lowest frame rate. The later tests write the
 * cells out, with the region's name and world offset taken from the world passed in. The last one
 * follows the same path through the engine, where unloading the world triggers the write and the
 * reset.
 */
#include "engine/PerfTracker.h"

#include "core/ABBox.h"
#include "core/RegionId.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace GAME::Test {
namespace {

// A world of two regions: "a" 100 by 40 units from (0, 0) at world offset
// (1000, 0, 2000), and "b".
class PerfTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_world.AddRegion("levels/a.lvl", IntVec3(1000, 0, 2000), ABBox(Vec3(50, 0, 20), Vec3(50, 10, 20)), RegionId());
        m_world.AddRegion("levels/b.lvl", IntVec3(), ABBox(Vec3(), Vec3(30, 10, 30)), RegionId());
        m_region = m_world.GetRegion(0);
        ASSERT_NE(m_region, nullptr);
    }
    // `frames` frames of `ms` at (x, z) of region a.
    void Frames(int frames, int ms, float x, float z, PerfFrameStats const& stats = PerfTrackerTest::Load())
    {
        for (int i = 0; i < frames; ++i)
            m_tracker.Update(m_world, WorldVec3(m_region, Vec3(x, 0, z)), ms, stats, 512u << 20);
    }
    static PerfFrameStats Load()
    {
        // The values differ from one another, so a swapped column shows in the written line.
        // Memory is given in bytes and comes back from the cells in megabytes.
        PerfFrameStats stats;
        stats.faces = 1000;
        stats.drawCalls = 12;
        stats.lights = 3;
        stats.shadowedLights = 1;
        stats.reflections = 2;
        stats.objects = 40;
        stats.processMemory = 300u << 20;
        stats.freeVideoMemory = 256u << 20;
        return stats;
    }
    // Reads region a only, row by row: with 10 columns, column 0 of row 1 is entry 10. The cells
    // must exist already, which takes one finished sample.
    PerfTracker::Cell const& CellAt(unsigned column, unsigned row) const
    {
        PerfTracker::RegionGrid const& grid = m_tracker.GetRegions()[0];
        return grid.cells[row * grid.columns + column];
    }

    World m_world;
    Region* m_region = nullptr;
    PerfTracker m_tracker;
};

TEST_F(PerfTrackerTest, ASampleTakesMoreThanASecondOfFrames)
{
    Frames(100, 10, 0, 0);
    ASSERT_EQ(m_tracker.GetRegions().size(), 2u);
    EXPECT_TRUE(m_tracker.GetRegions()[0].cells.empty()) << "exactly 1000 ms is not yet a sample";
    // The 101st frame brings the total to 1010 ms, and 101 frames in that time make 100 a second.
    Frames(1, 10, 0, 0);
    PerfTracker::RegionGrid const& grid = m_tracker.GetRegions()[0];
    EXPECT_EQ(grid.columns, 10u);
    EXPECT_EQ(grid.rows, 4u);
    PerfTracker::Cell const& cell = CellAt(0, 0);
    EXPECT_EQ(cell.framesPerSecond, 100);
    EXPECT_EQ(cell.drawCalls, 12u);
    EXPECT_EQ(cell.freeVideoMemoryMB, 256);
    EXPECT_EQ(cell.processMemoryMB, 300);
}

TEST_F(PerfTrackerTest, IgnoredFramesGatherNothing)
{
    PerfTracker fresh;
    EXPECT_FALSE(fresh.Update(m_world, WorldVec3(m_region, Vec3()), 300, Load(), 0)) << "over 250 ms";
    EXPECT_TRUE(fresh.GetRegions().empty());
    EXPECT_FALSE(fresh.Update(m_world, WorldVec3(nullptr, Vec3()), 10, Load(), 0)) << "no region";
    // A long frame does not count toward the second either.
    Frames(1, 300, 0, 0);
    // These frames add up to exactly 1000 ms. Had the 300 ms frame counted, the total would be
    // 1300 and a sample would exist.
    Frames(100, 10, 0, 0);
    EXPECT_TRUE(m_tracker.GetRegions()[0].cells.empty());
}

TEST_F(PerfTrackerTest, CellColumnsAreTheCeilingOfATenth)
{
    struct Case
    {
        float offset;
        int index;
    };
    // A tenth of the offset, rounded up: 10 gives 1 but 10.5 gives 2, and -3 gives 0 because -0.3
    // rounds up to zero. 95 gives 10, one past the last of the columns 0 to 9.
    Case const cases[] = {{0, 0}, {5, 1}, {10, 1}, {10.5f, 2}, {-3, 0}, {-10.5f, -1}, {95, 10}};
    for (Case const& c : cases)
        EXPECT_EQ(PerfTracker::GridIndex(c.offset), c.index) << c.offset;

    // The last 10 units of the region's 100 map past its 10 columns.
    Frames(101, 10, 95, 0);
    // The sample did create the grid, but its column lies outside, so the cells must all have
    // stayed empty instead of a neighbour being written.
    ASSERT_FALSE(m_tracker.GetRegions()[0].cells.empty());
    for (PerfTracker::Cell const& cell : m_tracker.GetRegions()[0].cells)
        EXPECT_EQ(cell.drawCalls, 0u);
    Frames(101, 10, 5, 0);
    EXPECT_EQ(CellAt(1, 0).drawCalls, 12u);
    EXPECT_EQ(CellAt(1, 0).x, 5);
}

TEST_F(PerfTrackerTest, AFastFrameRateSaturatesInsteadOfWrapping)
{
    // 401 frames in 1001 ms: 400 a second, which would wrap to 144 in a byte.
    Frames(400, 2, 0, 0);
    // Brings 800 ms to 1001 in one step, while staying under the 250 ms above which a frame is
    // ignored.
    Frames(1, 201, 0, 0);
    ASSERT_FALSE(m_tracker.GetRegions()[0].cells.empty());
    EXPECT_EQ(CellAt(0, 0).framesPerSecond, 255);
    // A later slow second lowers the minimum.
    Frames(21, 50, 0, 0);
    EXPECT_EQ(CellAt(0, 0).framesPerSecond, 20);
}

TEST_F(PerfTrackerTest, TheFileNamesTheMapVersionAndLocalTime)
{
    std::tm moment = {};
    moment.tm_year = 2024 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 3;
    moment.tm_hour = 14;
    moment.tm_min = 5;
    moment.tm_sec = 9;
    // Leaves it to mktime whether summer time applies, so the local time in the expected name
    // holds in whichever zone the test runs.
    moment.tm_isdst = -1;
    std::time_t const when = std::mktime(&moment);
    EXPECT_EQ(PerfTracker::StatsFilePath("/base", "maps/world001.map", when),
              "/base/PerfStats/world001_v1.1.9.3_03-03-24_14-05-09.csv");
    std::string const longBase(300, 'd');
    EXPECT_EQ(PerfTracker::StatsFilePath(longBase, "world001.map", when).size(),
              longBase.size() + std::string("/PerfStats/world001_v1.1.9.3_03-03-24_14-05-09.csv").size())
        << "no length limit";
}

TEST_F(PerfTrackerTest, OnlyCellsWithDrawCallsAreWritten)
{
    PerfFrameStats idle = Load();
    idle.drawCalls = 0;
    Frames(101, 10, 25, 15, idle);
    // This sample and the next fall into the same cell, column 5 of row 1. The first runs at 100
    // frames a second, the second at 51 frames in 1020 ms, which is 50. The written line has the
    // slower one's rate and place: 41.9 and 8.5 cut to 41 and 8, plus the offset of 1000 and 2000.
    Frames(101, 10, 41, 7);
    Frames(51, 20, 41.9f, 8.5f);
    // A single 10 ms frame completes no sample, so region b adds no line to the file.
    m_tracker.Update(m_world, WorldVec3(m_world.GetRegion(1), Vec3(1, 0, 1)), 10, Load(), 0);
    TempDir dir;
    std::string const path = dir.File("stats.csv");
    ASSERT_TRUE(m_tracker.Write(path, &m_world));
    std::string const golden =
        "Location, Region, Minimum FPS, Draw Calls, Faces, Lights, Shadowed Lights, Reflections, Objects, "
        "Free Video Memory (MB), System Memory (MB) \r\n"
        "<1041 0 2008>, levels/a.lvl, 50, 12, 1000, 3, 1, 2, 40, 256, 300 \r\n";
    EXPECT_EQ(ReadFileContents(path).value_or(""), golden);

    // A region the world no longer lists keeps its cells without a name.
    World smaller;
    EXPECT_TRUE(m_tracker.Write(path, &smaller));
    EXPECT_NE(ReadFileContents(path).value_or("").find("<41 0 8>, , 50,"), std::string::npos);

    // In a folder every account may write, another account's link at the
    // name, leading to a file of the player's, is not followed.
    // Refused in one line, the file calls' own with the reason.
    {
        RecordingEngine engine;
        GAME::Test::StrangersFolder shared(dir.Path().string());
        ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("stats.csv")));
        EXPECT_FALSE(m_tracker.Write(shared.File("stats.csv"), &m_world));
        EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
        EXPECT_EQ(engine.CountLogged(shared.File("stats.csv")), 1u);
    }
    m_tracker.Reset();
    EXPECT_FALSE(m_tracker.Write(path, &m_world)) << "nothing gathered";
}

TEST(PerfTrackerEngine, UnloadingTheWorldWritesTheFileAndResets)
{
    TempDir dir;
    RecordingEngine engine;
    engine.SetBaseUserPath(dir.Path().string());
    World* world = engine.MakeWorld();
    ASSERT_NE(world, nullptr);
    world->SetFileName("maps/world001.map");
    world->AddRegion("levels/a.lvl", IntVec3(), ABBox(Vec3(50, 0, 50), Vec3(50, 10, 50)), RegionId());
    std::time_t when = 1709474709;
    // The fixed clock lets the test work out the same file name afterwards that the engine used
    // while unloading.
    engine.GetPerfTracker().SetClock([when] { return when; });
    // Off: the engine reports nothing to the tracker.
    engine.UpdatePerfTracker(WorldVec3(world->GetRegion(0), Vec3(5, 0, 5)), 10);
    EXPECT_TRUE(engine.GetPerfTracker().GetRegions().empty());
    PerfFrameStats stats;
    stats.drawCalls = 7;
    // Fed to the tracker directly, since the engine passes nothing on while tracking is off.
    for (int i = 0; i < 101; ++i)
        engine.GetPerfTracker().Update(*world, WorldVec3(world->GetRegion(0), Vec3(5, 0, 5)), 10, stats, 0);
    engine.UnloadWorld();
    std::string const path = PerfTracker::StatsFilePath(dir.Path().string(), "maps/world001.map", when);
    std::string const written = ReadFileContents(path).value_or("");
    EXPECT_NE(written.find("<5 0 5>, levels/a.lvl, 100, 7, "), std::string::npos) << path;
    EXPECT_TRUE(engine.GetPerfTracker().GetRegions().empty()) << "reset after writing";
    engine.Shutdown();
}

} // namespace
} // namespace GAME::Test
