#include "navigation/NavManager.h"

#include "core/Color.h"
#include "core/ObjectManager.h"
#include "core/ClassInfo.h"
#include "core/Rand.h"
#include "core/Singleton.h"
#include "core/Sphere.h"
#include "core/WorldVec3.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/NavManagerImpl.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/MathExpect.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/NavWorldFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/RegionFixture.h"
#include "world/Actor.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::NavWorld;

// A prop that says whether it occludes pathing and whether it is static.
class PathBlocker : public GAME::Test::Prop
{
    RTTI_DECLARE_CLASS(PathBlocker)

public:
    bool OccludesPathing() const override { return occludes; }
    bool IsStatic() const override { return isStatic; }

    bool occludes = false;
    bool isStatic = false;
};

RTTI_DEFINE_CLASS(PathBlocker, GAME::Test::Prop)

struct PathBlockerRegistration
{
    PathBlockerRegistration() { PathBlocker::GetStaticClassInfo().Register("PathBlocker"); }
} const s_pathBlockerRegistration;

// The manager over the two-region world, made for one test and destroyed
// after it with its threads.
class NavManagerQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Singleton<NavManager>::HasInstantiated());
        nav = Singleton<NavManager>::Get();
        ASSERT_TRUE(world.Load(*nav));
    }
    void TearDown() override { Singleton<NavManager>::Destroy(); }

    static Vec3 Abs(WorldVec3 const& p) { return ToVec3(p.GetRegion()->GetOffsetFromWorld()) + p.GetRegionPosition(); }

    NavWorld world;
    NavManager* nav = nullptr;
};

TEST_F(NavManagerQueryTest, APathAcrossTheBoundaryComesBackInTheStartsRegionOnTheFloor)
{
    WorldVec3 const start = world.West(970, 16);
    WorldVec3 const goal = world.East(20, 16);
    WorldVec3 end;
    unsigned polyRef = 0;
    float length = 0.0f;
    mem::vector<WorldVec3> points{world.West(1, 1)};
    Vec3 direction;
    ASSERT_TRUE(nav->FindPath(start, goal, 1.0f, &end, &polyRef, &length, &points, &direction, false));
    EXPECT_EQ(nav->GetImpl().GetPathRequestCount(), 1);
    EXPECT_NE(polyRef, 0u);
    // A straight line over open floor: its two ends, appended.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], world.West(1, 1));
    EXPECT_EQ(points[1], start);
    // The mesh lies a little above the floor it was made of.
    EXPECT_TRUE(GAME::Test::Near(direction, Vec3(1, 0, 0), 1e-2f));
    EXPECT_NEAR(length, 74.0f, 0.1f);
    // The end left the west region's bounds, so it is the east's now.
    for (WorldVec3 const& at : {end, points[2]}) {
        EXPECT_EQ(at.GetRegion(), world.east);
        EXPECT_TRUE(GAME::Test::Near(at.GetRegionPosition(), Vec3(20, NavWorld::kGroundHeight, 16), 1e-3f));
    }

    // The goal's polygon known already: no search, only the end is written.
    WorldVec3 shortEnd;
    float untouchedLength = -1.0f;
    mem::vector<WorldVec3> untouchedPoints;
    Vec3 untouchedDirection(7, 7, 7);
    unsigned const known = polyRef;
    ASSERT_TRUE(nav->FindPath(start, goal, 1.0f, &shortEnd, &polyRef, &untouchedLength, &untouchedPoints,
                              &untouchedDirection, false));
    EXPECT_EQ(polyRef, known);
    EXPECT_EQ(nav->GetImpl().GetPathRequestCount(), 1);
    EXPECT_EQ(untouchedLength, -1.0f);
    EXPECT_TRUE(untouchedPoints.empty());
    EXPECT_EQ(untouchedDirection, Vec3(7, 7, 7));
    EXPECT_EQ(shortEnd.GetRegion(), world.east);
    EXPECT_TRUE(GAME::Test::Near(shortEnd.GetRegionPosition(), Vec3(20, NavWorld::kGroundHeight, 16), 1e-3f));

    // Every output may be left out; the count restarts each frame.
    nav->Update(16);
    EXPECT_EQ(nav->GetImpl().GetPathRequestCount(), 0);
    EXPECT_TRUE(nav->FindPath(start, goal, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, false));
}

TEST_F(NavManagerQueryTest, TheGoalMustLieWithinItsRadiusOfTheMeshInXAndZ)
{
    // The east mesh ends at x 64 (the last tile) and z 31.5 (the floor's
    // edge less the agent's radius). Past the wall every goal is partial.
    struct Case
    {
        Vec3 goal;
        float radius;
        bool found;
    };
    Case const cases[] = {
        {Vec3(20, 0, 39.5f), 10.0f, true}, // 8 beyond the edge
        {Vec3(72, 0, 40), 10.0f, false},   // in the box, 11.7 from the corner
        {Vec3(72, 0, 40), 12.0f, true},
        {Vec3(20, 0, 50), 10.0f, false}, // nothing in the box
    };
    for (Case const& c : cases) {
        WorldVec3 end;
        bool const found = nav->FindPath(world.East(10, 16), world.East(c.goal.x, c.goal.z), c.radius, &end, nullptr,
                                         nullptr, nullptr, nullptr, true);
        EXPECT_EQ(found, c.found) << c.goal.x << ", " << c.goal.z << " within " << c.radius;
    }
}

TEST_F(NavManagerQueryTest, ACorridorThatStopsShortNeedsAllowPartial)
{
    WorldVec3 const start = world.East(20, 16);
    WorldVec3 const goal = world.East(50, 16);
    unsigned polyRef = 0;
    EXPECT_FALSE(nav->FindPath(start, goal, 1.0f, nullptr, &polyRef, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(polyRef, 0u);

    WorldVec3 end;
    float length = 0.0f;
    ASSERT_TRUE(nav->FindPath(start, goal, 1.0f, &end, &polyRef, &length, nullptr, nullptr, true));
    EXPECT_NE(polyRef, 0u);
    // The last reachable point stops before the wall at x 39.
    EXPECT_EQ(end.GetRegion(), world.east);
    EXPECT_GT(end.GetRegionPosition().x, 37.5f);
    EXPECT_LT(end.GetRegionPosition().x, 39.0f);
    EXPECT_FLOAT_EQ(end.GetRegionPosition().y, NavWorld::kGroundHeight);
    EXPECT_NEAR(length, end.GetRegionPosition().x - 20.0f, 0.5f);
}

TEST_F(NavManagerQueryTest, AStraightMoveReachesTheGoalOrStopsAtAWall)
{
    WorldVec3 out = world.West(1, 1);
    // Reached: the goal as it was given, not put on the floor.
    WorldVec3 const goal = world.East(20, 16, 0.25f);
    EXPECT_EQ(nav->FindStraightMovePoint(world.West(970, 16), goal, out), NavResult::Success);
    EXPECT_EQ(out, goal);
    EXPECT_EQ(out.GetRegionPosition(), goal.GetRegionPosition());

    EXPECT_EQ(nav->FindStraightMovePoint(world.East(20, 16), world.East(50, 16), out), NavResult::Success);
    EXPECT_EQ(out.GetRegion(), world.east);
    EXPECT_GT(out.GetRegionPosition().x, 37.5f);
    EXPECT_LT(out.GetRegionPosition().x, 39.0f);
    EXPECT_FLOAT_EQ(out.GetRegionPosition().y, NavWorld::kGroundHeight);
    EXPECT_FLOAT_EQ(out.GetRegionPosition().z, 16.0f);

    // The west mesh covers x 960 to 1024 only.
    EXPECT_EQ(nav->FindStraightMovePoint(world.West(100, 16), goal, out), NavResult::StartOffMesh);
}

TEST_F(NavManagerQueryTest, PointsOnAndNearTheMesh)
{
    struct Case
    {
        WorldVec3 point;
        bool on;
    };
    Case const cases[] = {
        {world.West(970, 16), true},    {world.West(970, 16, 4.5f), true}, {world.West(970, 16, 6), false},
        {world.West(100, 16), false},   {world.East(50, 16), true},        {world.East(39.9f, 16), false},
        {world.East(20, 31.9f), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(nav->IsPointOnPathMesh(c.point), c.on)
            << c.point.GetRegion()->GetName() << " " << c.point.GetRegionPosition().x << ", "
            << c.point.GetRegionPosition().y << ", " << c.point.GetRegionPosition().z;

    WorldVec3 out;
    ASSERT_EQ(nav->FindClosestPointOnPathMesh(world.East(20, 40), out, 10.0f), NavResult::Success);
    EXPECT_EQ(out.GetRegion(), world.east);
    EXPECT_NEAR(out.GetRegionPosition().z, 31.5f, 0.3f);
    EXPECT_NEAR(out.GetRegionPosition().x, 20.0f, 1e-3f);
    EXPECT_EQ(nav->FindClosestPointOnPathMesh(world.East(20, 40), out, 1.0f), NavResult::Failure);
    // Near the boundary the west's mesh point past it is re-homed east.
    ASSERT_EQ(nav->FindClosestPointOnPathMesh(world.West(1030, 16), out, 1.0f), NavResult::Success);
    EXPECT_EQ(out.GetRegion(), world.east);
    EXPECT_NEAR(out.GetRegionPosition().x, 6.0f, 1e-3f);
}

TEST_F(NavManagerQueryTest, RandomPointsStayWithinTheRadiusAndRepeatWithTheSeed)
{
    WorldVec3 const centre = world.East(20, 16);
    WorldVec3 first;
    WorldVec3 second;
    SeedRand(5);
    ASSERT_EQ(nav->FindRandomPointInRadius(centre, 6.0f, first), NavResult::Success);
    SeedRand(5);
    ASSERT_EQ(nav->FindRandomPointInRadius(centre, 6.0f, second), NavResult::Success);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.GetRegion(), world.east);
    EXPECT_TRUE(nav->IsPointOnPathMesh(first));
    // The search reaches polygons that touch the circle, so a point may lie a
    // little past it, never far.
    Vec3 const d = Abs(first) - Abs(centre);
    EXPECT_LT(std::sqrt(d.x * d.x + d.z * d.z), 6.0f + 32.0f);
    EXPECT_EQ(nav->FindRandomPointInRadius(world.West(100, 16), 6.0f, first), NavResult::Failure);
    SeedRand(1);
}

TEST_F(NavManagerQueryTest, ASlopeWalkTakesWholeStepsAndStopsWhereTheMeshEnds)
{
    WorldVec3 out;
    // Five units in whole steps ends one beyond, on the floor.
    nav->FindStraightMovePointOnSlopes(world.West(970, 16), world.West(975, 16), out, false);
    EXPECT_EQ(out.GetRegion(), world.west);
    EXPECT_TRUE(GAME::Test::Near(out.GetRegionPosition(), Vec3(976, NavWorld::kGroundHeight, 16), 1e-3f));
    // Checking the mesh, the walk stops at the last step on it (z 31 < 31.5).
    nav->FindStraightMovePointOnSlopes(world.West(990, 28), world.West(990, 40), out, true);
    EXPECT_TRUE(GAME::Test::Near(out.GetRegionPosition(), Vec3(990, NavWorld::kGroundHeight, 31), 1e-3f));

    // An entity the step's ray meets stops the walk before it, only when it
    // both occludes pathing and is static. The box spans x 979.5 to 981.5.
    auto* const blocker = static_cast<PathBlocker*>(ObjectManager::Get()->CreateObject("PathBlocker"));
    ASSERT_NE(blocker, nullptr);
    ASSERT_TRUE(world.west->GetLevelPtr()->AddEntity(
        blocker, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(980.5f, NavWorld::kGroundHeight, 16))));
    struct Case
    {
        bool occludes;
        bool isStatic;
        float x;
    };
    Case const cases[] = {{true, true, 979}, {true, false, 991}, {false, true, 991}};
    for (Case const& c : cases) {
        blocker->occludes = c.occludes;
        blocker->isStatic = c.isStatic;
        nav->FindStraightMovePointOnSlopes(world.West(970, 16), world.West(990, 16), out, true);
        EXPECT_TRUE(GAME::Test::Near(out.GetRegionPosition(), Vec3(c.x, NavWorld::kGroundHeight, 16), 1e-3f))
            << c.occludes << c.isStatic;
    }
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

using GAME::Test::NavWorld;

class NavManagerPointBlockTest : public NavManagerQueryTest
{
protected:
    void TearDown() override
    {
        SeedRand(1);
        NavManagerQueryTest::TearDown();
    }
    static float DistanceXZ(Vec3 const& a, Vec3 const& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(NavManagerPointBlockTest, ASpotIsBlockedOnceUntilTheBlocksAreCleared)
{
    EXPECT_TRUE(nav->BlockPoint(world.West(970, 16), 1.0f));
    // Blocks compare in x and z only: the height of the second asks nothing.
    EXPECT_FALSE(nav->BlockPoint(world.West(970, 16, 5), 1.0f));
    EXPECT_FALSE(nav->BlockPoint(world.West(971.8f, 16), 0.9f)) << "radii add up";
    EXPECT_TRUE(nav->BlockPoint(world.West(972.1f, 16), 0.9f));
    // The same spot named from the other region.
    EXPECT_FALSE(nav->BlockPoint(WorldVec3(world.east, Vec3(970 - 1024, 0, 16)), 0.5f));
    EXPECT_EQ(nav->GetNumBlockedPoints(), 2u);
    nav->ClearRequestPointData();
    EXPECT_EQ(nav->GetNumBlockedPoints(), 0u);
    EXPECT_TRUE(nav->BlockPoint(world.West(970, 16), 1.0f));
}

TEST_F(NavManagerPointBlockTest, TheSpiralNeedsARadiusAndTriesTheCentreFirst)
{
    WorldVec3 out = world.West(1, 1);
    for (float const radius : {0.0f, -1.0f})
        EXPECT_FALSE(nav->RequestAndBlockNearPoint(world.West(970, 16), radius, out, 0.5f)) << radius;
    EXPECT_EQ(out, world.West(1, 1));
    EXPECT_EQ(nav->GetNumBlockedPoints(), 0u);

    // Just above 0 only the centre is tried: free once, then blocked.
    WorldVec3 const centre = world.West(970, 16, 3);
    ASSERT_TRUE(nav->RequestAndBlockNearPoint(centre, 0.01f, out, 0.5f));
    EXPECT_EQ(out.GetRegion(), world.west);
    EXPECT_TRUE(GAME::Test::Near(out.GetRegionPosition(), Vec3(970, NavWorld::kGroundHeight, 16), 1e-4f));
    EXPECT_FALSE(nav->RequestAndBlockNearPoint(centre, 0.01f, out, 0.5f));
    // A wider search takes the first ring, one spacing (2 r + 0.1) out.
    ASSERT_TRUE(nav->RequestAndBlockNearPoint(centre, 3.0f, out, 0.5f));
    EXPECT_NEAR(DistanceXZ(out.GetRegionPosition(), Vec3(970, 0, 16)), 1.1f, 1e-3f);
    EXPECT_EQ(nav->GetNumBlockedPoints(), 2u);

    // Off the mesh nothing is found; a centre near the boundary hands back a
    // point in whichever region holds it.
    EXPECT_FALSE(nav->RequestAndBlockNearPoint(world.West(100, 16), 3.0f, out, 0.5f));
    ASSERT_TRUE(nav->RequestAndBlockNearPoint(world.West(1030, 16), 0.01f, out, 0.5f));
    EXPECT_EQ(out.GetRegion(), world.east);
    EXPECT_TRUE(GAME::Test::Near(out.GetRegionPosition(), Vec3(6, NavWorld::kGroundHeight, 16), 1e-3f));
}

TEST_F(NavManagerPointBlockTest, RandomRequestsRepeatWithTheSeedAndKeepApart)
{
    struct Case
    {
        bool onRadius;
        char const* name;
    };
    WorldVec3 const centre = world.East(20, 16);
    for (Case const c : {Case{false, "in"}, Case{true, "on"}}) {
        auto request = [&](WorldVec3& out) {
            return c.onRadius ? nav->RequestAndBlockRandomPointOnRadius(centre, 4.0f, out, 0.5f)
                              : nav->RequestAndBlockRandomPointInRadius(centre, 4.0f, out, 0.5f);
        };
        std::vector<WorldVec3> runs[2];
        for (auto& run : runs) {
            nav->ClearRequestPointData();
            SeedRand(9);
            for (int i = 0; i < 4; ++i) {
                WorldVec3 out;
                ASSERT_TRUE(request(out)) << c.name << " " << i;
                run.push_back(out);
            }
        }
        EXPECT_EQ(runs[0], runs[1]) << c.name;
        for (size_t i = 0; i < runs[0].size(); ++i) {
            Vec3 const p = runs[0][i].GetRegionPosition();
            EXPECT_EQ(runs[0][i].GetRegion(), world.east);
            EXPECT_FLOAT_EQ(p.y, NavWorld::kGroundHeight) << c.name;
            float const distance = DistanceXZ(p, Vec3(20, 0, 16));
            if (c.onRadius)
                EXPECT_NEAR(distance, 4.0f, 1e-3f);
            else
                EXPECT_LE(distance, 4.0f + 1e-3f);
            for (size_t k = 0; k < i; ++k)
                EXPECT_GT(DistanceXZ(p, runs[0][k].GetRegionPosition()), 1.0f) << c.name;
        }
    }
    // Wholly blocked: every try is refused.
    nav->ClearRequestPointData();
    ASSERT_TRUE(nav->BlockPoint(centre, 10.0f));
    WorldVec3 out;
    EXPECT_FALSE(nav->RequestAndBlockRandomPointInRadius(centre, 4.0f, out, 0.5f));
    EXPECT_FALSE(nav->RequestAndBlockRandomPointOnRadius(centre, 4.0f, out, 0.5f));
}

TEST_F(NavManagerPointBlockTest, APointSetIsAppendedWholeOrNotAtAll)
{
    WorldVec3 const centre = world.East(20, 16);
    mem::vector<WorldVec3> out{world.West(1, 1)};
    EXPECT_TRUE(nav->FillPointSet(out, centre, 4.0f, {}, false, false));
    EXPECT_EQ(out, (mem::vector<WorldVec3>{world.West(1, 1)}));

    struct Case
    {
        bool random;
        bool clearBlocks;
    };
    for (Case const c : {Case{false, false}, Case{true, true}}) {
        nav->ClearRequestPointData();
        out.assign(1, world.West(1, 1));
        ASSERT_TRUE(nav->FillPointSet(out, centre, 4.0f, {0.5f, 0.25f, 0.5f}, c.clearBlocks, c.random));
        ASSERT_EQ(out.size(), 4u) << c.random;
        EXPECT_EQ(nav->GetNumBlockedPoints(), c.clearBlocks ? 0u : 3u);
    }

    // The first refusal empties out; the log line only in debug.
    for (bool const debug : {false, true}) {
        nav->SetDebug(debug);
        nav->ClearRequestPointData();
        out.assign(1, world.West(1, 1));
        size_t const logged =
            world.fixture.engine.CountLogged("NavManager: RequestAndBlockPoint in FillPointSet Failed!");
        // Two radii of 3 do not both fit within a search of 1.
        EXPECT_FALSE(nav->FillPointSet(out, centre, 1.0f, {3.0f, 3.0f}, false, false));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(nav->GetNumBlockedPoints(), 1u);
        EXPECT_EQ(world.fixture.engine.CountLogged("NavManager: RequestAndBlockPoint in FillPointSet Failed!"),
                  logged + (debug ? 1 : 0));
    }
    nav->SetDebug(false);
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

using GAME::Test::NavWorld;

// Region data views, debug drawing and the obstacles of spheres and actors.
class NavManagerRegionTest : public NavManagerQueryTest
{
protected:
    void TearDown() override
    {
        Singleton<DebugRenderManager>::Destroy();
        NavManagerQueryTest::TearDown();
    }
    // A region far east of the others, without a level.
    Region* AddFarRegion()
    {
        ++m_regions;
        return world.fixture.world.GetRegion(
            GAME::Test::AddRegionRow(world.fixture.world, 1, "far" + std::to_string(m_regions), 4096 * m_regions));
    }
    // A far region whose level is loaded from the bytes.
    Region* AddLevelRegion(std::vector<uint8_t> const& bytes) { return LoadLevel(AddFarRegion(), bytes); }
    static Region* LoadLevel(Region* region, std::vector<uint8_t> const& bytes)
    {
        auto* const level = new Level(region);
        region->SetLevel(level);
        EXPECT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
        level->PostLoad(false);
        return region;
    }
    // The blob of one floor tile at the region's origin, or, misplaced, at
    // the world's.
    static std::vector<uint8_t> FloorBlob(Region const* region, bool misplaced)
    {
        Vec3 const origin = misplaced ? Vec3() : ToVec3(region->GetOffsetFromWorld());
        std::vector<NavMesh> floors;
        floors.push_back(GAME::Test::MakeNavQuad(origin, 32, 32, NavMesh::FACE_WALKABLE));
        return GAME::Test::BuildPathingData(origin, origin + Vec3(32, 0, 32), std::move(floors));
    }

private:
    int m_regions = 0;
};

TEST_F(NavManagerRegionTest, NavDataIsLoadedOnceTheCoreHasEnteredTheLevelsSection)
{
    EXPECT_FALSE(nav->IsNavDataLoaded(nullptr));
    EXPECT_TRUE(nav->IsNavDataLoaded(world.west));
    EXPECT_TRUE(nav->IsNavDataLoaded(world.east));

    Region* const bare = AddFarRegion();
    EXPECT_FALSE(nav->IsNavDataLoaded(bare)) << "no level";
    bare->SetLevel(new Level(bare));
    EXPECT_FALSE(nav->IsNavDataLoaded(bare)) << "a level not loaded yet";
    Region* const blobless = AddLevelRegion(GAME::Test::LevelFileWriter().Build());
    EXPECT_TRUE(nav->IsNavDataLoaded(blobless)) << "nothing to wait for";

    // Queued is not loaded; a refused blob counts as loaded, as the core
    // decides, so that nobody waits on it for ever.
    for (bool const misplaced : {false, true}) {
        Region* const region = AddFarRegion();
        LoadLevel(region, GAME::Test::LevelFileWriter().Chunk(28, FloorBlob(region, misplaced)).Build());
        nav->AddData(region);
        EXPECT_FALSE(nav->IsNavDataLoaded(region)) << misplaced;
        ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
        EXPECT_TRUE(nav->IsNavDataLoaded(region)) << misplaced;
        EXPECT_EQ(nav->GetImpl().IsSectionRejected(region->GetLevelPtr()->GetNavigationData()), misplaced);
    }
}

TEST_F(NavManagerRegionTest, TheDetailTrianglesOfARegionCoverItsMeshFacingOneWay)
{
    mem::vector<Vec3> triangles;
    nav->VisualizeNavData(world.west, triangles);
    ASSERT_FALSE(triangles.empty());
    ASSERT_EQ(triangles.size() % 3, 0u);
    double area = 0.0;
    for (size_t i = 0; i < triangles.size(); i += 3) {
        for (size_t k = i; k < i + 3; ++k) {
            EXPECT_GE(triangles[k].x, 928.0f);
            EXPECT_LE(triangles[k].x, 1024.0f);
            EXPECT_NEAR(triangles[k].y, 0.2f, 0.05f);
        }
        // First, third, second: every triangle turns the same way.
        Vec3 const a = triangles[i + 1] - triangles[i];
        Vec3 const b = triangles[i + 2] - triangles[i];
        float const turn = a.z * b.x - a.x * b.z;
        EXPECT_LT(turn, 0.0f) << i;
        area += 0.5 * std::fabs(turn);
    }
    // x 928.5 to 1024 by z 0.5 to 31.5: the floor less the agent's radius
    // where it ends inside the tiles.
    EXPECT_NEAR(area, 95.5 * 31.0, 95.5 * 31.0 * 0.02);

    // A section still queued is waited for.
    nav->RemoveData(world.east);
    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    nav->AddData(world.east);
    triangles.clear();
    nav->VisualizeNavData(world.east, triangles);
    ASSERT_FALSE(triangles.empty());
    for (Vec3 const& v : triangles) {
        EXPECT_GE(v.x, 1024.0f);
        EXPECT_LE(v.x, 1088.0f);
    }
}

TEST_F(NavManagerRegionTest, AWaitForASectionNeverQueuedGivesUp)
{
    Region* const region = AddFarRegion();
    LoadLevel(region, GAME::Test::LevelFileWriter().Chunk(28, FloorBlob(region, false)).Build());
    mem::vector<Vec3> triangles;
    nav->VisualizeNavData(region, triangles);
    EXPECT_TRUE(triangles.empty());
    EXPECT_TRUE(world.fixture.engine.Logged("gave up waiting for the navigation data of " + region->GetName()));
    // Nothing to wait for: no level, or no blob.
    Region* const blobless = AddLevelRegion(GAME::Test::LevelFileWriter().Build());
    size_t const logged = world.fixture.engine.CountLogged("gave up waiting");
    nav->VisualizeNavData(blobless, triangles);
    nav->VisualizeNavData(nullptr, triangles);
    EXPECT_TRUE(triangles.empty());
    EXPECT_EQ(world.fixture.engine.CountLogged("gave up waiting"), logged);
}

TEST_F(NavManagerRegionTest, AHighlightOutlinesTheNearestPolygonThenItsNeighboursInBlueInThePointsFrame)
{
    Color const red(1, 0, 0, 1);
    nav->DebugHighlightPoly(world.East(20, 16), red);
    std::vector<DebugRenderLine const*> nearest;
    std::vector<DebugRenderLine const*> blue;
    for (DebugRenderPrimitive const* primitive : Singleton<DebugRenderManager>::Get()->GetQueue()) {
        auto const* line = dynamic_cast<DebugRenderLine const*>(primitive);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->region, world.east);
        (line->color.r == 1.0f ? nearest : blue).push_back(line);
        EXPECT_EQ(line->color.b, line->color.r == 1.0f ? 0.0f : 1.0f);
    }
    ASSERT_GE(nearest.size(), 3u);
    EXPECT_GE(blue.size(), nearest.size()) << "the nearest polygon meets the box too";
    // Relative to the east region, and around the point.
    Vec3 lo(1e9f, 1e9f, 1e9f);
    Vec3 hi(-1e9f, -1e9f, -1e9f);
    for (DebugRenderLine const* line : nearest) {
        for (Vec3 const& v : {line->a, line->b}) {
            lo = Vec3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
            hi = Vec3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
        }
    }
    EXPECT_LE(lo.x, 20.0f);
    EXPECT_GE(hi.x, 20.0f);
    EXPECT_LE(lo.z, 16.0f);
    EXPECT_GE(hi.z, 16.0f);
    for (DebugRenderLine const* line : blue)
        EXPECT_LT(std::fabs(line->a.x - 20.0f), 40.0f);
}

TEST_F(NavManagerRegionTest, SphereAndActorObstaclesAreCylindersInTheWorldsFrame)
{
    uint32_t const sphere = nav->AddDynamicObstacle(world.east, Sphere(Vec3(10, 2, 20), 2.0f));
    ASSERT_NE(sphere, 0u);
    OBBox box;
    EXPECT_FALSE(nav->GetObstacleBox(sphere, box));
    EXPECT_EQ(nav->GetObstacleEntity(sphere), nullptr);

    // An actor: the radius grows with the length of its scale, the height is
    // its scaled "actorHeight" (1 unless its record says otherwise).
    auto* const actor = static_cast<Actor*>(ObjectManager::Get()->CreateObject("Actor"));
    ASSERT_NE(actor, nullptr);
    ASSERT_TRUE(world.east->GetLevelPtr()->AddEntity(
        actor, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(5, 0, 5))));
    Vec3 const scale(1, 4, 2);
    actor->SetScale(scale);
    float const extent = std::max(actor->GetExtents(), 0.5f);
    uint32_t const scaled = nav->AddDynamicObstacle(actor, 0.25f);
    ASSERT_NE(scaled, 0u);
    EXPECT_EQ(nav->GetObstacleEntity(scaled), actor);

    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    auto const shapes = nav->GetImpl().GetObstacleShapes();
    ASSERT_EQ(shapes.size(), 2u);
    // The core raises a height below 3 to 3, lowers the base by half of it
    // and makes it 1.5 times as tall.
    EXPECT_FLOAT_EQ(shapes[0].radius, 2.0f);
    EXPECT_FLOAT_EQ(shapes[0].height, 4.5f);
    EXPECT_EQ(shapes[0].position, Vec3(1034, 0.5f, 20));
    EXPECT_FLOAT_EQ(shapes[1].radius, (extent + 0.25f) * Length(scale));
    EXPECT_FLOAT_EQ(shapes[1].height, 6.0f);
    EXPECT_EQ(shapes[1].position, Vec3(1029, -2.0f, 5));
    nav->RemoveDynamicObstacle(sphere);
    nav->RemoveDynamicObstacle(scaled);
    ASSERT_TRUE(GAME::Test::PumpNavCore(nav->GetImpl()));
    EXPECT_TRUE(nav->GetImpl().GetObstacleShapes().empty());
}

} // namespace
} // namespace GAME
