/*
 * Drives region streaming through gtest: which regions a viewer's spheres and frustums cause to be
 * queued or loaded, when idle levels unload, and how often a level updates. Each test builds a
 * fresh StreamingFixture holding the world and a logging engine, so most outcomes are read from
 * region state and log lines. Where a RecordingLoadQueue is attached, load requests are captured
 * for inspection; the last test leaves it out and goes through the real loading thread. Frames
 * advance explicitly, by NextFrame, by usage updates or by whole engine updates, so the expected
 * counts are exact.
 */
#include "core/Frustum.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "tests/support/StreamingFixture.h"
#include "tests/support/TimeOut.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <thread>

namespace GAME {
namespace {

using GAME::Test::CounterProp;
using GAME::Test::RecordingLoadQueue;
using GAME::Test::StreamingFixture;

// The box of that centre and half size as a view volume.
Frustum BoxFrustum(Vec3 const& centre, float half)
{
    return GetBoxFrustum(ABBox(centre, Vec3(half, half, half)));
}

// Table-driven: each row moves the box or changes the sphere or viewers, then checks the returned
// flags, the queued request and any forced load together. The gaps 35, 25, 15 and 5 step through
// the decisions from nothing at all to a forced load.
TEST(WorldStreaming, VisitDecisionsFollowTheViewersFrustumsAndSpheres)
{
    // The viewer stands in region "eye" (offset 0) and sees the box
    // [-50, 50]^3; the region under test lies at offset (100, 0, 0) with a box
    // of half size 5 whose near face is `gap` beyond the frustum's face at
    // x = 50 (negative: inside).
    enum Sphere_ : int
    {
        kWide,
        // Centred exactly on the box, so only its zero radius can make the region count as unseen.
        kZeroAtBox,
        kFar,
    };
    struct Case
    {
        char const* name;
        float gap;
        Sphere_ sphere;
        // Puts a frustum that misses the box ahead of the one that sees it, so the first-viewer
        // flags must stay false while the region is still loaded, without render data.
        bool secondViewerOnly;
        World::RegionView view;
        int queued;        // -1 none, else the render-data flag
        bool forced;       // a level forced on the main thread
        bool renderForced; // ... with its render data
    };
    Case const cases[] = {
        {"35 outside: beyond every test", 35, kWide, false, {true, false, false, false, false}, -1, false, false},
        {"25 outside: level data queued", 25, kWide, false, {true, true, false, false, false}, 0, false, false},
        {"15 outside: render data queued", 15, kWide, false, {true, true, false, true, false}, 1, false, false},
        {"5 outside: forced on the main thread", 5, kWide, false, {true, true, true, true, false}, 1, true, false},
        {"inside: render data forced", -20, kWide, false, {true, true, true, true, true}, 1, true, true},
        {"a sphere of radius 0 at the box", -20, kZeroAtBox, false, {}, -1, false, false},
        {"a sphere that does not reach", -20, kFar, false, {}, -1, false, false},
        {"the second viewer alone", -20, kWide, true, {true, true, true, false, false}, 0, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so a level, request or log line from an earlier row cannot
        // satisfy a later one.
        StreamingFixture fixture;
        RecordingLoadQueue queue;
        fixture.world.SetLevelLoadQueue(&queue);
        fixture.WriteLevel("levels/seen.lvl", {"records/stream/rock.dbr"});
        Region* const eye = fixture.AddRegion("levels/eye.lvl");
        // The box is given in the region's own space. With a gap of 25 its centre is -20, which
        // the offset of 100 turns into 80 in eye's space; less the half size of 5, the near face
        // is at 75, 25 past the frustum's face at 50.
        int const index = fixture.world.AddRegion("levels/seen.lvl", IntVec3(100, 0, 0),
                                                  ABBox(Vec3(c.gap - 45.0f, 0, 0), Vec3(5, 5, 5)), RegionId());
        Region* const seen = fixture.world.GetRegion(index);
        fixture.NextFrame();

        mem::vector<Sphere> spheres;
        Vec3 const boxCentre(c.gap + 55.0f, 0, 0);
        spheres.push_back(c.sphere == kWide        ? Sphere(Vec3(), 1000.0f)
                          : c.sphere == kZeroAtBox ? Sphere(boxCentre, 0.0f)
                                                   : Sphere(Vec3(0, 5000, 0), 100.0f));
        mem::vector<WorldFrustum> frustums;
        // Order matters: the frustum pushed first is the first viewer. This one is centred at y =
        // 3000 and cannot reach the box.
        if (c.secondViewerOnly)
            frustums.push_back(WorldFrustum(eye, BoxFrustum(Vec3(0, 3000, 0), 50.0f)));
        frustums.push_back(WorldFrustum(eye, BoxFrustum(Vec3(), 50.0f)));
        mem::vector<Frustum> scratch;
        World::RegionView const view = fixture.world.VisitRegion(*seen, spheres, frustums, scratch, 16);

        EXPECT_EQ(view.tested, c.view.tested);
        EXPECT_EQ(view.anyView, c.view.anyView);
        EXPECT_EQ(view.nearView, c.view.nearView);
        EXPECT_EQ(view.firstViewerWide, c.view.firstViewerWide);
        EXPECT_EQ(view.firstViewerExact, c.view.firstViewerExact);
        if (c.queued < 0) {
            EXPECT_TRUE(queue.requests.empty());
        } else {
            // Guards the indexing below. A failed ASSERT returns from the whole test, so the
            // remaining rows would not run. Forced rows expect a request here too: forcing comes
            // on top of queuing.
            ASSERT_EQ(queue.requests.size(), 1u);
            EXPECT_EQ(queue.requests[0].region, seen);
            EXPECT_EQ(queue.requests[0].renderData, c.queued == 1);
        }
        EXPECT_EQ(fixture.engine.Logged("Forcing load of level levels/seen.lvl in main thread."), c.forced);
        Level const* const level = seen->GetLevelPtr();
        // The recording queue loads nothing by itself, so a level can only be present here if it
        // was forced.
        EXPECT_EQ(level != nullptr, c.forced);
        if (level != nullptr) {
            EXPECT_TRUE(seen->IsLevelLoaded());
            EXPECT_EQ(level->HasLoadedRenderData(), c.renderForced);
        }
        // The frustums were re-based into the region and widened by 10.
        ASSERT_EQ(scratch.size(), frustums.size());
        // The last frustum is the origin-centred box in every row. Its face at x = 50 lies at 50 -
        // 100 = -50 in the region's space, and widening by 10 gives -40. The check also covers the
        // rows whose sphere rejects the region.
        EXPECT_FLOAT_EQ(scratch.back().planes[1].d, 50.0f - 100.0f * 1.0f + 10.0f + 0.0f * 0);
    }
}

// A world of six regions in a row, each with a post-loaded level.
struct IdleWorld
{
    IdleWorld()
    {
        fixture.world.SetLevelLoadQueue(&queue);
        fixture.WriteLevel("levels/idle.lvl", {"records/stream/counter.dbr"});
        for (int i = 0; i < 6; ++i) {
            regions.push_back(fixture.AddRegion("levels/idle.lvl", IntVec3(200 * i, 0, 0)));
            // Loaded directly, not through the queue, so the levels are ready when the constructor
            // returns.
            EXPECT_TRUE(regions.back()->LoadLevel(false, false));
        }
    }

    StreamingFixture fixture;
    RecordingLoadQueue queue;
    // Plain pointers to regions of the fixture's world; the vector does not own them. The position
    // here is the index the stagger tests rely on.
    std::vector<Region*> regions;
};

TEST(WorldStreaming, IdleLevelsUnloadAfterTheirStaggeredLimit)
{
    IdleWorld idle;
    World& world = idle.fixture.world;
    // 600 + (index * 7 mod 23): the count must exceed it.
    uint32_t const limits[] = {600, 607, 614, 621, 605, 612};
    for (size_t i = 0; i < idle.regions.size(); ++i)
        EXPECT_EQ(idle.regions[i]->GetIdleLimit(), limits[i]) << i;

    // Nobody looks any more: each goes 2 + stagger frames later.
    world.UnloadExtraRegions(false);
    // Zero means still loaded; the first frame without a level is recorded and then kept.
    std::vector<int> unloadedAt(idle.regions.size(), 0);
    for (int frame = 1; frame <= 30; ++frame) {
        world.UpdateRegionUsage(nullptr);
        for (size_t i = 0; i < idle.regions.size(); ++i) {
            if (unloadedAt[i] == 0 && idle.regions[i]->GetLevelPtr() == nullptr)
                unloadedAt[i] = frame;
        }
    }
    // The idle count starts from 599 and a level goes once it exceeds its limit. Region 0 reaches
    // 601 on frame 2; region 3, with limit 621, reaches 622 on frame 23, well within the 30 frames
    // run.
    EXPECT_EQ(unloadedAt, (std::vector<int>{2, 9, 16, 23, 7, 14}));
    EXPECT_TRUE(world.GetLoadedRegions().empty());
    // Each kept its state for the next load.
    for (Region* region : idle.regions)
        EXPECT_TRUE(region->HasSavedState());
}

TEST(WorldStreaming, RegionFiveStaysAtIdleCount612AndGoesAt613)
{
    IdleWorld idle;
    Region* const region = idle.regions[5];
    region->PrepareUnload(false);
    // 599 + 13 = 612, equal to the limit of region 5 (5 * 7 mod 23 = 12). Equality must not
    // unload; the next update must.
    for (int i = 0; i < 13; ++i)
        region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetFramesNotUpdated(), 612u);
    EXPECT_TRUE(region->IsLevelLoaded());
    region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_TRUE(idle.fixture.engine.Logged("Unloading level levels/idle.lvl"));

    // Without a level nothing is counted.
    uint32_t const count = region->GetFramesNotUpdated();
    region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetFramesNotUpdated(), count);
}

TEST(WorldStreaming, ARegionWhoseLockIsHeldElsewhereStaysThatFrame)
{
    IdleWorld idle;
    Region* const region = idle.regions[0];
    region->PrepareUnload(false);
    region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetFramesNotUpdated(), 600u);

    Event held;
    Event release;
    std::thread holder([&] {
        // Held by a separate thread, since a lock that its owner may enter again would not block
        // the update.
        CriticalSectionLock hold(region->GetLock());
        held.SetSignaled();
        release.Wait(Event::kInfinite);
    });
    // Without this wait the update could run before the lock is taken and unload the level.
    GAME::Test::RunWithTimeOut("the other thread taking the lock", [&] { held.Wait(Event::kInfinite); });
    GAME::Test::RunWithTimeOut("a usage update that must not wait", [&] { region->UpdateUsage(nullptr); });
    EXPECT_TRUE(region->IsLevelLoaded());
    // The count passes the limit of 600 even though the unload is put off, so the next update can
    // finish the job.
    EXPECT_EQ(region->GetFramesNotUpdated(), 601u);
    release.SetSignaled();
    // Joining after the release ensures the lock has been given up before the next update; joining
    // first would wait forever.
    holder.join();

    region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
}

TEST(WorldStreaming, ARegionUpdatesItsLevelOnceAFrame)
{
    IdleWorld idle;
    Region* const region = idle.regions[0];
    // The entities join the world with the post-load pass.
    idle.fixture.NextFrame();
    auto* const counter = idle.fixture.Find<CounterProp>(region->GetLevelPtr());
    ASSERT_NE(counter, nullptr);
    ASSERT_EQ(counter->addedToWorld, 1);
    // Raises the idle count, so the later check for 0 shows that updating resets it.
    region->PrepareUnload(false);

    Frustum const all = region->GetEnclosingFrustum();
    region->Update(16, &all, 1, true, true, true, true, 0);
    region->Update(16, &all, 1, true, true, true, true, 0);
    // Third call in the same frame, in the other form: both forms share the once-a-frame limit.
    region->Update(16);
    EXPECT_EQ(counter->updates, 1);
    EXPECT_TRUE(region->IsUpdating());
    EXPECT_EQ(region->GetFramesNotUpdated(), 0u);

    idle.fixture.NextFrame();
    EXPECT_FALSE(region->IsUpdating());
    // The order is swapped from the first frame, so here the whole-region form does the update and
    // the frustum form must add nothing.
    region->Update(16);
    region->Update(16, &all, 1, true, true, true, true, 0);
    EXPECT_EQ(counter->updates, 2);
    // The whole-region form asks for the render data.
    EXPECT_TRUE(region->GetLevelPtr()->HasLoadedRenderData());
}

TEST(WorldStreaming, TheEngineFrameStreamsASeenRegionInOnTheLoadingThread)
{
    // No recording queue is set here, so requests reach the real loading thread.
    StreamingFixture fixture;
    fixture.WriteLevel("levels/far.lvl", {"records/stream/counter.dbr"});
    Region* const eye = fixture.AddRegion("levels/eye.lvl");
    int const index = fixture.world.AddRegion("levels/far.lvl", IntVec3(100, 0, 0),
                                              ABBox(Vec3(-20, 0, 0), Vec3(5, 5, 5)), RegionId());
    Region* const far = fixture.world.GetRegion(index);
    // 25 beyond the view: queued, never forced.
    Sphere const sphere(Vec3(), 1000.0f);
    WorldFrustum const frustum(eye, BoxFrustum(Vec3(), 50.0f));
    fixture.engine.Update(&sphere, &frustum, true, nullptr);
    EXPECT_TRUE(fixture.engine.Logged("Queuing load of level data for region levels/far.lvl"));
    EXPECT_FALSE(fixture.engine.Logged("Forcing load of level levels/far.lvl"));
    GAME::Test::RunWithTimeOut("the loading thread going idle",
                               [] { Singleton<LevelLoadingThread>::Get()->WaitForIdle(); });
    // An idle loading thread does not yet mean a loaded region: further engine frames may be
    // needed to finish it. The bound of 4 turns a stuck load into a failed check, not an endless
    // loop.
    for (int frame = 0; frame < 4 && !far->IsLevelLoaded(); ++frame)
        fixture.engine.Update(&sphere, &frustum, true, nullptr);
    EXPECT_TRUE(far->IsLevelLoaded());
    EXPECT_EQ(fixture.Find<CounterProp>(far->GetLevelPtr())->addedToWorld, 1);
    // Only the far region counts; the viewer's own region adds no loaded level.
    EXPECT_EQ(fixture.world.GetNumLevelsLoaded(), 1);
    // Seen this frame, then counted once by the frame's usage update.
    EXPECT_EQ(far->GetFramesNotUpdated(), 1u);
}

} // namespace
} // namespace GAME
