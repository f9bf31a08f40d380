/*
 * Loads small box worlds through a map writer and checks which regions World returns for points,
 * boxes, spheres, frustums, streaming viewers, connection steps and distances. The fixture builds
 * one four-region map and runs each of its tests twice, with and without connectivity, so the
 * answers must agree whether or not a grid narrows the search. Query positions are mostly relative
 * to a start region, so the same place has different coordinates from a and from b. Two plain
 * tests at the end cover a world too small for a grid and the plane arithmetic behind moving a
 * frustum.
 */
#include "world/World.h"

#include "core/Frustum.h"
#include "core/IntVec3.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "core/WorldVec3.h"
#include "tests/support/MappedWorld.h"
#include "tests/support/MathConstants.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/StreamingFixture.h"
#include "world/Region.h"
#include "world/WorldGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::AddBoxRegion;
using GAME::Test::MapFileWriter;
using RegionPtrs = std::vector<Region*>;
using Test::kInfinity;

// Three touching cubes a, b, c in a row along x and a fourth far off, all
// with their minimum corner well above 0, from a map loaded with or without
// connectivity (and so with or without the world grid).
class WorldRegionQueryTest : public testing::TestWithParam<bool>
{
protected:
    WorldRegionQueryTest()
    {
        MapFileWriter map;
        // The position is the box centre and 64 its half extent: a spans x 9936 to 10064 and b
        // 10064 to 10192, so neighbours share a face.
        AddBoxRegion(map, "a", IntVec3(10000, 0, 10000), 64, 1);
        AddBoxRegion(map, "b", IntVec3(10128, 0, 10000), 64, 2);
        AddBoxRegion(map, "c", IntVec3(10256, 0, 10000), 64, 3);
        AddBoxRegion(map, "far", IntVec3(12000, 0, 12000), 64, 4);
        // A constructor cannot use ASSERT macros, so a failed load does not stop here; the tests
        // check far, fetched last, before they use the pointers.
        EXPECT_TRUE(mapped.Load(map, GetParam()));
        a = world.GetRegion(0);
        b = world.GetRegion(1);
        c = world.GetRegion(2);
        far = world.GetRegion(3);
    }

    // Must stay declared before world, which is a reference into it.
    GAME::Test::MappedWorld mapped;
    World& world = mapped.world;
    Region* a = nullptr;
    Region* b = nullptr;
    Region* c = nullptr;
    Region* far = nullptr;
};

TEST_P(WorldRegionQueryTest, GridIsBuiltWithConnectivityOnly)
{
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(world.GetWorldGrid() != nullptr, GetParam());
    if (GetParam()) {
        // The span runs from a's low face, 10000 - 64 = 9936, to far's high face, 12000 + 64 =
        // 12064: 2128 units, and integer division by 64 gives 33.
        EXPECT_EQ(world.GetWorldGrid()->GetCellCount(), 2128u / 64);
    }
}

TEST_P(WorldRegionQueryTest, PointsFindTheRegionThatHoldsThem)
{
    ASSERT_NE(far, nullptr);
    struct Case
    {
        Vec3 point; // relative to a
        Region* expected;
    };
    Case const cases[] = {
        {Vec3(0, 0, 0), a},         {Vec3(64, 0, 0), a}, // shared face: the first region
        {Vec3(64.5f, 0, 0), b},     {Vec3(128, 63, -64), b},
        {Vec3(320, 0, 0), c},       {Vec3(1000, 0, 1000), nullptr}, // a cell no region's box fills
        {Vec3(2000, 0, 2000), far}, {Vec3(0, 65, 0), nullptr},
        {Vec3(-65, 0, 0), nullptr},
    };
    for (Case const& k : cases) {
        EXPECT_EQ(world.GetRegionContainingPoint(a, k.point), k.expected) << k.point.x << " " << k.point.y;
        // From another region the same place gives the same answer.
        EXPECT_EQ(world.GetRegionContainingPoint(b, k.point - Vec3(128, 0, 0)), k.expected);
    }
    EXPECT_EQ(world.GetRegionContainingXZ(a, 0, 0), a);
    // The low z face, 64 below the centre, still counts as inside.
    EXPECT_EQ(world.GetRegionContainingXZ(far, 0, -64), far);
    EXPECT_EQ(world.GetRegionContainingXZ(a, 1000, 1000), nullptr);
    // Without a start region the point is in world coordinates: 10130 is 2 past b's centre.
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(10130, 0, 10000)), b);
    EXPECT_EQ(world.GetRegionContainingPoint(IntVec3(0, 0, 0)), nullptr);
}

TEST_P(WorldRegionQueryTest, BoxesSpheresAndFrustumsListTheRegionsTheyMeet)
{
    ASSERT_NE(far, nullptr);
    // The query box is relative to start. Comparing vectors also pins the order of the results and
    // rules out duplicates.
    auto const box = [&](Region const* start, ABBox const& query) {
        RegionPtrs out;
        world.GetRegionsInBox(out, start, query);
        return out;
    };
    EXPECT_EQ(box(a, ABBox(Vec3(128, 0, 0), Vec3(10, 10, 10))), (RegionPtrs{b}));
    // Spans x 63 to 65, across the face at 64 that a and b share.
    EXPECT_EQ(box(a, ABBox(Vec3(64, 0, 0), Vec3(1, 1, 1))), (RegionPtrs{a, b}));
    // Seen from a this spans x -300 to 300 and so meets all three; the list starts with a although
    // the query starts from c.
    EXPECT_EQ(box(c, ABBox(Vec3(-256, 0, 0), Vec3(300, 1, 1))), (RegionPtrs{a, b, c}));
    EXPECT_EQ(box(a, ABBox(Vec3(1000, 0, 1000), Vec3(10, 10, 10))), RegionPtrs{});
    // Without a start region there is no origin to measure from, so even a huge box finds nothing.
    EXPECT_EQ(box(nullptr, ABBox(Vec3(), Vec3(1e6f, 1e6f, 1e6f))), RegionPtrs{});

    // Sphere centres are world coordinates. The corner case below is 8 off on two axes: each is
    // within the radius of 10, but the distance is sqrt(128), about 11.3.
    auto const sphere = [&](Sphere const& query) {
        RegionPtrs out;
        world.GetRegionsInSphere(out, query);
        return out;
    };
    EXPECT_EQ(sphere(Sphere(Vec3(12000, 0, 12000), 10)), (RegionPtrs{far}));
    EXPECT_EQ(sphere(Sphere(Vec3(10064, 0, 10000), 1)), (RegionPtrs{a, b}));
    // Near the corner of a but not touching it (the distance is to the box).
    EXPECT_EQ(sphere(Sphere(Vec3(9936 - 8, 0, 10064 + 8), 10)), RegionPtrs{});

    auto const frustum = [&](Region const* start, ABBox const& around, bool connectedOnly) {
        RegionPtrs out;
        world.GetRegionsInFrustum(out, start, GetBoxFrustum(around), connectedOnly);
        return out;
    };
    EXPECT_EQ(frustum(a, ABBox(Vec3(128, 0, 0), Vec3(20, 20, 20)), false), (RegionPtrs{b}));
    EXPECT_EQ(frustum(b, ABBox(Vec3(2000 - 128, 0, 2000), Vec3(20, 20, 20)), false), (RegionPtrs{far}));
    EXPECT_EQ(frustum(nullptr, ABBox(Vec3(), Vec3(20, 20, 20)), false), RegionPtrs{});
    // Asked only with the grid parameter, as the other load builds no connectivity to follow.
    if (GetParam()) {
        // Eight steps of connectivity reach c but never the far region.
        EXPECT_EQ(frustum(a, ABBox(Vec3(256, 0, 0), Vec3(20, 20, 20)), true), (RegionPtrs{c}));
        EXPECT_EQ(frustum(a, ABBox(Vec3(2000, 0, 2000), Vec3(20, 20, 20)), true), RegionPtrs{});
    }
    // A view from a along +x without a far plane: everything ahead of it,
    // however far.
    Frustum open;
    // A point's distance is normal · point + d, so this plane keeps x >= 1. The four side planes
    // pass through a's centre at 45 degrees; far's centre lies on the one where x equals z, so its
    // box straddles that plane and is listed.
    open.AddPlane(Plane(Vec3(1, 0, 0), -1));
    for (Vec3 const side : {Vec3(1, 0, -1), Vec3(1, 0, 1), Vec3(1, -1, 0), Vec3(1, 1, 0)})
        open.AddPlane(Plane(Normalize(side), 0));
    RegionPtrs ahead;
    world.GetRegionsInFrustum(ahead, a, open, false);
    EXPECT_EQ(ahead, (RegionPtrs{a, b, c, far}));
    std::vector<Region const*> loaded;
    // The box covers all four regions, so an empty result comes from their load state and not from
    // their position.
    world.GetLoadedRegionsInFrustum(loaded, a, GetBoxFrustum(ABBox(Vec3(), Vec3(1e5f, 1e5f, 1e5f))), false);
    EXPECT_TRUE(loaded.empty()) << "no level is loaded";
}

TEST_P(WorldRegionQueryTest, StreamingVisitsTheRegionsUnderTheViewers)
{
    ASSERT_NE(far, nullptr);
    GAME::Test::RecordingLoadQueue queue;
    world.SetLevelLoadQueue(&queue);
    Frustum everything;
    // One plane, y >= -1000000, which leaves every region of the map in view.
    everything.AddPlane(Plane(Vec3(0, 1, 0), 1e6f));
    mapped.engine.Update(nullptr, nullptr, false, nullptr);
    // The sphere reaches x = 10100, past b's low face at 10064 but short of c's at 10192, so c
    // must not be queued although the frustum sees it.
    world.Update({Sphere(Vec3(10000, 0, 10000), 100)}, {WorldFrustum(a, everything)});
    // A set, so neither the order of requests nor a repeated one matters.
    std::set<Region*> queued;
    for (auto const& request : queue.requests)
        queued.insert(request.region);
    EXPECT_EQ(queued, (std::set<Region*>{a, b}));
    // The queue is a local that dies before the fixture's world, which must not keep a pointer to
    // it.
    world.SetLevelLoadQueue(nullptr);
}

TEST_P(WorldRegionQueryTest, ConnectivityCountsSteps)
{
    ASSERT_NE(far, nullptr);
    // Connectivity without a grid too.
    if (!GetParam())
        world.BuildConnectivity();
    struct Case
    {
        Region const* from;
        Region const* to;
        int depth;
        bool connected;
    };
    // Depth is the number of steps allowed: a reaches c through b, so 1 is too few and 2 enough. A
    // region reaches itself in 0 steps, and a null on either side is never connected.
    Case const cases[] = {
        {a, b, 0, false},   {a, b, 1, true}, {b, a, 1, true},        {a, c, 1, false},       {a, c, 2, true},
        {a, far, 8, false}, {a, a, 0, true}, {nullptr, a, 8, false}, {a, nullptr, 8, false},
    };
    for (Case const& k : cases) {
        EXPECT_EQ(world.AreRegionsConnected(k.from, k.to, k.depth), k.connected)
            << world.GetRegionIndex(k.from) << " " << world.GetRegionIndex(k.to) << " " << k.depth;
    }

    std::set<Region*> set;
    world.GetConnectedRegionSet(a, set, 0);
    // Depth counts differently here: 0 already includes the direct neighbours, while
    // AreRegionsConnected needs 1 to reach b.
    EXPECT_EQ(set, (std::set<Region*>{a, b}));
    // Emptied so that regions left from the first call cannot hide ones missing from the second.
    set.clear();
    world.GetConnectedRegionSet(a, set, 1);
    EXPECT_EQ(set, (std::set<Region*>{a, b, c}));
}

TEST_P(WorldRegionQueryTest, DistancesGoThroughTheOffsetsOrAShorterPortal)
{
    ASSERT_NE(far, nullptr);
    WorldVec3 const atA(a, Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(world.GetDistanceSquared(atA, WorldVec3(b, Vec3(0, 0, 0))), 128.0f * 128.0f);
    EXPECT_FLOAT_EQ(world.GetDistance(atA, WorldVec3(a, Vec3(3, 4, 0))), 5.0f);
    // The direction is not normalized: b's offset of 128 plus 1 inside b.
    EXPECT_EQ(world.GetDirection(atA, WorldVec3(b, Vec3(1, 0, 0))), Vec3(129, 0, 0));
    EXPECT_EQ(world.GetDistanceSquared(atA, WorldVec3()), kInfinity);
    EXPECT_EQ(world.GetDistanceSquared(WorldVec3(), atA), kInfinity);

    // The portal from a at (100, 0, 0) comes out in the far region at
    // (50, 0, 50): half a unit beyond it is half a unit behind a's opening.
    GAME::Test::AddSamplePortalPair(*a, *far);
    // These checks come after the plain ones because the portal changes the shortest way. Straight
    // through the offsets the two points are about 2830 apart; through the portal, 0.5.
    WorldVec3 const nearOpening(a, Vec3(100, 0, 0));
    WorldVec3 const beyond(far, Vec3(50.5f, 0, 50));
    EXPECT_NEAR(world.GetDistanceSquared(nearOpening, beyond), 0.25f, 1e-3f);
    EXPECT_NEAR(world.GetDistance(nearOpening, beyond), 0.5f, 1e-3f);
    Vec3 const direction = world.GetDirection(nearOpening, beyond);
    // The portal turns directions too: half a unit along +x in far comes out as half a unit along
    // -z in a.
    EXPECT_NEAR(direction.z, -0.5f, 1e-3f);
    EXPECT_NEAR(direction.x, 0.0f, 1e-3f);
    // The pair links both ways, so the far side finds the short way too.
    EXPECT_NEAR(world.GetDistanceSquared(beyond, nearOpening), 0.25f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(GridAndNoGrid, WorldRegionQueryTest, testing::Bool(),
                         [](testing::TestParamInfo<bool> const& info) { return info.param ? "Grid" : "NoGrid"; });

TEST(WorldRegionQueryGridTest, ASmallWorldKeepsTestingEveryRegion)
{
    GAME::Test::MappedWorld mapped;
    MapFileWriter map;
    AddBoxRegion(map, "tiny", IntVec3(5, 0, 5), 10, 1);
    AddBoxRegion(map, "tiny2", IntVec3(25, 0, 5), 10, 2);
    ASSERT_TRUE(mapped.Load(map, true));
    // Connectivity was asked for, yet no grid exists: the boxes span only x -5 to 35. Lookups and
    // connections must work without one.
    EXPECT_EQ(mapped.world.GetWorldGrid(), nullptr);
    Region* first = mapped.world.GetRegion(0);
    EXPECT_EQ(mapped.world.GetRegionContainingPoint(first, Vec3(20, 0, 0)), mapped.world.GetRegion(1));
    EXPECT_TRUE(mapped.world.AreRegionsConnected(first, mapped.world.GetRegion(1), 1));
}

TEST(WorldRegionQueryGridTest, ShiftingAFrustumMovesItsPlanes)
{
    // Republishes the static member as public, so it can be called without a World object.
    struct Shifter : World
    {
        using World::ShiftFrustum;
    };
    Frustum source;
    source.AddPlane(Plane(Vec3(1, 0, 0), 2));
    source.AddPlane(Plane(Vec3(0, 0, -1), 5));
    Frustum out;
    // A stale count that the call must overwrite, not append to.
    out.count = 9;
    Shifter::ShiftFrustum(source, Vec3(10, 20, 30), out);
    ASSERT_EQ(out.count, 2u);
    // The new d is d - normal · shift: 2 - 10 = -8 here, and 5 + 30 = 35 for the plane facing -z.
    // Normals stay as they were.
    EXPECT_EQ(out.planes[0].d, -8.0f);
    EXPECT_EQ(out.planes[1].d, 35.0f);
    EXPECT_EQ(out.planes[1].normal, Vec3(0, 0, -1));
    // A point moved with the shift keeps its side.
    EXPECT_EQ(out.planes[0].GetDistance(Vec3(-2, 0, 0) + Vec3(10, 20, 30)),
              source.planes[0].GetDistance(Vec3(-2, 0, 0)));
}

} // namespace
} // namespace GAME
