/*
 * Stops the level loading thread at known points to check its queue, its waits and its shutdown.
 * Three of the tests hold a region's lock before queueing it, so that the loader gets stuck there,
 * and release it once the requests or the shutdown are in place. The other two go through the
 * regions themselves, to check a failed load and the choice between map data and a level file. A
 * held lock must be released before a wait for idle, or neither thread can go on.
 */
#include "world/LevelLoadingThread.h"

#include "core/Thread.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/StreamingFixture.h"
#include "tests/support/Threads.h"
#include "tests/support/TimeOut.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <thread>

namespace GAME {
namespace {

using GAME::Test::CounterProp;

class LevelLoadingThreadTest : public ::testing::Test
{
protected:
    LevelLoadingThreadTest()
    {
        fixture.WriteLevel("levels/a.lvl", {"records/stream/counter.dbr"});
        // b.lvl names counter.dbr once and a.lvl holds a single entity; the counts expected in the
        // tests below rely on this.
        fixture.WriteLevel("levels/b.lvl", {"records/stream/counter.dbr", "records/stream/rock.dbr"});
        fixture.WriteLevel("levels/c.lvl", {"records/stream/rock.dbr"});
    }

    // The last test destroys the singleton, so it is fetched on each use; a reference kept across
    // that would dangle.
    static LevelLoadingThread& Thread() { return *Singleton<LevelLoadingThread>::Get(); }
    static void WaitForIdle()
    {
        GAME::Test::RunWithTimeOut("the loading thread going idle", [] { Thread().WaitForIdle(); });
    }

    GAME::Test::StreamingFixture fixture;
};

TEST_F(LevelLoadingThreadTest, ASecondRequestForAQueuedRegionIsDroppedAndTheFlagStaysUntilTheLoadIsDone)
{
    Region* const held = fixture.AddRegion("levels/a.lvl");
    Region* const region = fixture.AddRegion("levels/b.lvl");
    // The thread takes the first region and waits for its lock.
    held->GetLock().Enter();
    // With the lock already held, the loader cannot finish this region before the checks below;
    // locking after queueing would leave them to chance.
    Thread().QueueLevelLoad({held, false});
    Thread().QueueLevelLoad({region, false});
    // Whatever its render-data flag, the second request for the region goes.
    Thread().QueueLevelLoad({region, true});
    EXPECT_TRUE(held->IsLevelLoading());
    EXPECT_TRUE(region->IsLevelLoading());
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    held->GetLock().Exit();

    WaitForIdle();
    EXPECT_FALSE(held->IsLevelLoading());
    EXPECT_FALSE(region->IsLevelLoading());
    ASSERT_NE(region->GetLevelPtr(), nullptr);
    // The first request asked for no render data and the dropped one did, so false here shows that
    // the two were not merged.
    EXPECT_FALSE(region->GetLevelPtr()->HasLoadedRenderData());
    EXPECT_EQ(fixture.CountOfClass(region->GetLevelPtr(), CounterProp::GetStaticClassInfo()), 1u);
    EXPECT_TRUE(fixture.world.IsRegionInPostLoadList(region));
}

TEST_F(LevelLoadingThreadTest, WaitForIdleReturnsOnlyAfterTheLastLoadOfTheQueue)
{
    Region* const regions[] = {fixture.AddRegion("levels/a.lvl"), fixture.AddRegion("levels/b.lvl"),
                               fixture.AddRegion("levels/c.lvl")};
    regions[0]->GetLock().Enter();
    // The loader is stuck on the first region meanwhile, so the other two are still waiting when
    // the lock is released.
    for (Region* region : regions)
        Thread().QueueLevelLoad({region, true});
    regions[0]->GetLock().Exit();

    WaitForIdle();
    for (Region* region : regions) {
        EXPECT_FALSE(region->IsLevelLoading()) << region->GetName();
        ASSERT_NE(region->GetLevelPtr(), nullptr) << region->GetName();
        EXPECT_TRUE(region->GetLevelPtr()->IsLoaded()) << region->GetName();
        EXPECT_TRUE(region->GetLevelPtr()->HasLoadedRenderData()) << region->GetName();
    }
    // A second wait with nothing queued returns as well.
    WaitForIdle();
}

TEST_F(LevelLoadingThreadTest, AFailedLoadLeavesNoLevelAndClearsTheMarks)
{
    Region* const region = fixture.AddRegion("levels/missing.lvl");
    fixture.world.SetLevelLoadQueue(nullptr);
    region->BackgroundLoadLevel(false);
    WaitForIdle();
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_FALSE(region->IsLoadingMarked());
    EXPECT_FALSE(region->IsLevelLoading());
    EXPECT_FALSE(fixture.world.IsRegionInPostLoadList(region));
    EXPECT_TRUE(fixture.engine.Logged("Couldn't load levels/missing.lvl"));
    // The next sight of it queues it again.
    region->BackgroundLoadLevel(false);
    // One line for each of the two calls: the second can come only if the failed load left the
    // region free to be queued again.
    EXPECT_TRUE(fixture.engine.CountLogged("Queuing load of level data for region levels/missing.lvl") == 2);
    WaitForIdle();
}

TEST_F(LevelLoadingThreadTest, LevelsComeFromTheMapFileRangeOrElseFromTheLevelFile)
{
    GAME::Test::LevelFileWriter level;
    // Two entities here against the one in a.lvl, so the entity counts tell which source a level
    // was read from.
    level.Entity("records/stream/counter.dbr", Coords()).Entity("records/stream/rock.dbr", Coords());
    GAME::Test::MapFileWriter map;
    map.AddRegion("levels/mapped.lvl", IntVec3(0, 0, 0), RegionId{1, 0, 0, 0}).level = level.Build();
    // No range in the map: the level file of the region's name.
    map.AddRegion("levels/a.lvl", IntVec3(1024, 0, 0), RegionId{2, 0, 0, 0});
    ASSERT_TRUE(GAME::Test::WriteFileContents(fixture.folder.File("maps/test.map"), map.Build()));
    ASSERT_TRUE(fixture.world.Load("maps/test.map", false, false));
    Region* const mapped = fixture.world.GetRegion(0);
    Region* const filed = fixture.world.GetRegion(1);
    ASSERT_NE(mapped->GetLevelDataOffset(), 0u);
    ASSERT_EQ(filed->GetLevelDataOffset(), 0u);

    mapped->BackgroundLoadLevel(false);
    filed->BackgroundLoadLevel(false);
    WaitForIdle();
    ASSERT_NE(mapped->GetLevelPtr(), nullptr);
    ASSERT_NE(filed->GetLevelPtr(), nullptr);
    EXPECT_EQ(mapped->GetLevelPtr()->GetNumEntities(), 2u);
    EXPECT_EQ(filed->GetLevelPtr()->GetNumEntities(), 1u);
    for (char const* step :
         {"Begin Loading Level", "After Lock For Level", "After Load For Level", "End Loading Level"}) {
        // These four lines are expected for the mapped region alone, so they too show which path
        // the loader took.
        EXPECT_EQ(fixture.engine.CountLogged(std::string(step) + " levels/mapped.lvl"), 1u) << step;
        EXPECT_EQ(fixture.engine.CountLogged(std::string(step) + " levels/a.lvl"), 0u) << step;
    }
    // Both wait for the post-load pass, and then the world holds them.
    for (int pass = 0; pass < 4; ++pass)
        fixture.world.PostLoadPass();
    EXPECT_EQ(fixture.world.GetNumLevelsLoaded(), 2);
}

TEST_F(LevelLoadingThreadTest, DestructionJoinsTheThreadAndUnqueuesWhatItNeverTook)
{
    // Taken before anything is queued, since the thread is expected to count as one more after the
    // requests. Comparing with this base leaves other threads of the process out.
    int const threadsBefore = GetUnjoinedThreadCount();
    Region* const held = fixture.AddRegion("levels/a.lvl");
    Region* const waiting = fixture.AddRegion("levels/b.lvl");
    held->GetLock().Enter();
    Thread().QueueLevelLoad({held, false});
    Thread().QueueLevelLoad({waiting, false});
    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore + 1);
    // The destructor waits for the load the thread is in, which waits for
    // the lock this thread holds.
    std::thread destroyer([] { Singleton<LevelLoadingThread>::Destroy(); });
    // Once the singleton is gone from view its destruction has begun. Releasing the lock earlier
    // could let the loader finish both regions before it is told to quit.
    EXPECT_TRUE(GAME::Test::WaitUntil([] { return !Singleton<LevelLoadingThread>::HasInstantiated(); }));
    held->GetLock().Exit();
    // The join must come before destroyer leaves its scope, since destroying a joinable
    // std::thread ends the program.
    GAME::Test::RunWithTimeOut("the loading thread's destruction", [&] { destroyer.join(); });

    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore);
    EXPECT_FALSE(GAME::Test::HasThreadNamed("LevelLoadingThr"));
    EXPECT_FALSE(held->IsLevelLoading());
    // Taken or not before the quit, the second region is queued no more, so
    // that deleting it does not wait for ever.
    EXPECT_FALSE(waiting->IsLevelLoading());
}

} // namespace
} // namespace GAME
