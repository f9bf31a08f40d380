/*
 * Builds small worlds in memory and checks what the spatial queries of World and Region return for
 * spheres, boxes, cones, frustums, rays, portals, floors and collision geometry. A test adds
 * regions at integer offsets, places props in region-local coordinates, then asks from one
 * region's frame and compares entity pointers with the ones Place returned. Most comparisons are
 * between ordered lists, so the order of results is part of what is pinned down, not just their
 * membership. The regions' levels are attached and post-loaded before any query runs, and the
 * bounding box is refreshed after each change to a level's contents.
 */
#include "world/World.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Sphere.h"
#include "core/Vec2.h"
#include "core/WorldFrustum.h"
#include "core/WorldIntersection.h"
#include "core/WorldRay.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "scene/GeometryBus.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/MathConstants.h"
#include "tests/support/RegionFixture.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;
using EntityPtrs = std::vector<Entity*>;

using Test::Everything;
using Test::kInfinity;
using Test::kPi;

// A still water surface at a height: rays meet it where they cross it.
class WaterAt : public Water
{
public:
    WaterAt(Region* region, float height) : Water(region), m_height(height) {}
    // Solves origin.y + t * direction.y = height for t. From y 5 straight down to a surface at 2,
    // t = (2 - 5) / -1 = 3. On a miss the hit is left untouched, so the caller must go by the
    // return value.
    bool GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface, float maxDistance) override
    {
        // A level ray has no single crossing, and the division below would be by zero. A ray lying
        // exactly in the surface counts as a miss too.
        if (ray.direction.y == 0.0f)
            return false;
        float const distance = (m_height - ray.origin.y) / ray.direction.y;
        // A negative distance means the surface is behind the origin. A crossing at exactly
        // maxDistance still counts.
        if (distance < 0.0f || distance > maxDistance)
            return false;
        hit.distance = distance;
        hit.point = ray.GetPoint(distance);
        hit.surface = 7;
        return true;
    }

private:
    float m_height;
};

// Regions with loaded, post-loaded levels of their own, side by side along
// x, and props placed in them.
class WorldEntityQueryTest : public testing::Test
{
protected:
    // A region at the offset whose level is an empty space 1024 wide.
    Region* AddRegion(IntVec3 const& offset)
    {
        // The running count in the name keeps the regions' names apart. The box is a centre and
        // half extents, so the region spans -512 to 512 around its offset on each axis.
        int const index = world.AddRegion("query" + std::to_string(world.GetNumRegions()), offset,
                                          ABBox(Vec3(), Vec3(512, 512, 512)), RegionId());
        Region* region = world.GetRegion(index);
        // The level is given its space first, then attached to its region, and post-loaded last.
        // The region gets it as a raw pointer, and no test here deletes it.
        Level* level = new Level(region);
        level->NewSpace(Vec2(512.0f, 512.0f));
        region->SetLevel(level);
        level->PostLoad(false);
        return region;
    }
    // A region whose level is a flat terrain from (0, 0) to (64, 64).
    Region* AddTerrainRegion(IntVec3 const& offset)
    {
        // Starts from an ordinary empty region and puts ground in it. The bounding box is
        // refreshed last, once the terrain exists and the level has been updated with a frustum
        // that shuts nothing out.
        Region* region = AddRegion(offset);
        region->GetLevelPtr()->NewTerrain(64, 64);
        Frustum const all = Everything();
        region->GetLevelPtr()->Update(16, &all, 1);
        region->UpdateBoundingBox();
        return region;
    }
    // The position is in the region's own frame, not the world's: x -500 in a region at offset
    // 1024 is world x 524. The box is refreshed after the entity is added, so that it is worked
    // out with the prop in place. The returned pointer serves the tests as the prop's identity.
    Prop* Place(Region* region, Vec3 const& at, char const* record = "records/level/rock.dbr")
    {
        Prop* prop = fixture.NewProp(record);
        region->GetLevelPtr()->AddEntity(prop, Coords(at));
        region->UpdateBoundingBox();
        return prop;
    }

    GAME::Test::LevelFixture fixture;
    // Refers into the fixture above, so it has to be declared after it: members are initialised in
    // order of declaration.
    World& world = fixture.world;
};

// The regions touch at world x 512. The props stand at world x 500 and 524, each 12 from that
// border, so a query centred there must look into both regions and convert between their frames.
// The third prop, at world x 1024, is far outside.
TEST_F(WorldEntityQueryTest, SpheresAndBoxesReachAcrossRegions)
{
    Region* west = AddRegion(IntVec3(0, 0, 0));
    Region* east = AddRegion(IntVec3(1024, 0, 0));
    Prop* westProp = Place(west, Vec3(500, 0, 0));
    Prop* eastProp = Place(east, Vec3(-500, 0, 0));
    Place(east, Vec3(0, 0, 0));

    EntityPtrs sphere;
    world.GetEntitiesInSphere(sphere, west, Sphere(Vec3(512, 0, 0), 20), false, ENTITY_LIST_ALL);
    EXPECT_EQ(sphere, (EntityPtrs{westProp, eastProp}));
    EntityPtrs fromEast;
    // Local x -524 in the east region is world x 500, exactly where the west prop stands. The
    // region's own query must therefore look beyond itself, and it leaves out its own prop, which
    // is 24 away.
    east->GetEntitiesInSphere(fromEast, Sphere(Vec3(-524, 0, 0), 10), false, ENTITY_LIST_ALL);
    EXPECT_EQ(fromEast, (EntityPtrs{westProp}));

    // Both levels are loaded already, so the load argument must make no difference to the result
    // or its order.
    for (bool load : {false, true}) {
        EntityPtrs box;
        world.GetEntitiesInBox(box, ABBox(Vec3(512, 0, 0), Vec3(20, 5, 5)), west, load, false, ENTITY_LIST_ALL);
        EXPECT_EQ(box, (EntityPtrs{westProp, eastProp})) << load;
    }
    EntityPtrs none;
    // Without a region there is no frame to place the shape in, so nothing is found however large
    // it is. Both calls share one list, so an entity from either would show.
    world.GetEntitiesInSphere(none, nullptr, Sphere(Vec3(), 1e6f), false, ENTITY_LIST_ALL);
    world.GetEntitiesInBox(none, ABBox(Vec3(), Vec3(1e6f, 1e6f, 1e6f)), nullptr, true, false, ENTITY_LIST_ALL);
    EXPECT_TRUE(none.empty());
    EntityPtrs all;
    world.GetEntities(all, ENTITY_LIST_ALL);
    EXPECT_EQ(all.size(), 3u);
}

// The angle is the cone's full opening, half of it to each side of forward. Seen from the apex the
// cosines are 1 for ahead, about 0.707 for aslant, 0 for beside and -1 for behind, which is the
// order the results must have.
TEST_F(WorldEntityQueryTest, ConesKeepWhatIsInsideOrderedByTheirCosine)
{
    Region* region = AddRegion(IntVec3(0, 0, 0));
    Prop* ahead = Place(region, Vec3(0, 0, 10));
    Prop* beside = Place(region, Vec3(10, 0, 0));
    Prop* behind = Place(region, Vec3(0, 0, -10));
    Prop* aslant = Place(region, Vec3(7, 0, 7));
    // Dead ahead and at 5 well within the range of 30, so nothing but its kind can keep it out.
    Place(region, Vec3(0, 0, 5), "records/level/crate.dbr"); // static: never kept
    Place(region, Vec3(0, 0, 60));                           // out of range
    WorldVec3 const apex(region, Vec3(0, 0, 0));
    Vec3 const forward(0, 0, 1);
    struct Case
    {
        float angle;
        EntityPtrs expected;
    };
    Case const cases[] = {
        {kPi, {ahead, aslant, beside}}, // a half space: beside stays, behind goes
        {kPi * 0.5f, {ahead, aslant}},  // 45 degrees each way: the diagonal's box reaches in
        {kPi * 0.1f, {ahead}},
        {kPi * 1.5f, {ahead, aslant, beside}}, // wider: only what is deep behind goes
        {kPi * 1.99f, {ahead, aslant, beside, behind}},
    };
    for (Case const& c : cases) {
        // A fresh list for each case matters: entities left over from a wider cone would be
        // candidates for the next one.
        EntityPtrs out;
        world.GetEntitiesInCone(out, apex, forward, c.angle, 30, false, ENTITY_LIST_ALL);
        EXPECT_EQ(out, c.expected) << c.angle;
    }
    // What the list held is a candidate too.
    EntityPtrs held{behind};
    // The held prop is 30 ahead of this apex while the range is 5, so the search itself cannot
    // find it. It stays because it lies within the cone's angle. A caller who wants just what is
    // in range must pass an empty list.
    world.GetEntitiesInCone(held, WorldVec3(region, Vec3(0, 0, -40)), forward, kPi * 0.2f, 5, false, ENTITY_LIST_ALL);
    EXPECT_EQ(held, (EntityPtrs{behind}));
}

// Each prop is at right angles to the upward direction, so each cosine is 0 and the sort has
// nothing to go by. An ordering that shuffled equal keys would break the final comparison. Cosine
// 0 is also the very edge of a half space, and it is kept.
TEST_F(WorldEntityQueryTest, EqualCosinesKeepTheSphereOrder)
{
    Region* region = AddRegion(IntVec3(0, 0, 0));
    for (float x : {-30.0f, 30.0f, -20.0f, 20.0f})
        Place(region, Vec3(x, 0, 40));
    EntityPtrs sphere;
    world.GetEntitiesInSphere(sphere, region, Sphere(Vec3(0, 0, 40), 35), false, ENTITY_LIST_ALL);
    // Guards the comparison below, which two empty lists would pass.
    ASSERT_EQ(sphere.size(), 4u);
    EntityPtrs cone;
    world.GetEntitiesInCone(cone, WorldVec3(region, Vec3(0, 0, 40)), Vec3(0, 1, 0), kPi, 35, false, ENTITY_LIST_ALL);
    // All lie level with the apex, at one cosine: the sphere's order stands.
    EXPECT_EQ(cone, sphere);
}

// The regions are 2048 apart with half extents of 512, so there is a gap between them and a ray
// through both has to leave one box before it enters the other.
TEST_F(WorldEntityQueryTest, RaysPickTestAndSeeAcrossTheLoadedRegions)
{
    Region* west = AddRegion(IntVec3(0, 0, 0));
    Region* east = AddRegion(IntVec3(2048, 0, 0));
    Prop* eastProp = Place(east, Vec3(0, 0, 0));
    Prop* westProp = Place(west, Vec3(100, 0, 0));
    // Straight down onto the east prop: the west region's box is missed.
    WorldRay const down{WorldVec3(east, Vec3(0, 100, 0)), Vec3(0, -1, 0)};
    EXPECT_EQ(world.PickEntity(down), eastProp);
    EntityPtrs picked;
    world.PickEntities(down, picked);
    EXPECT_EQ(picked, (EntityPtrs{eastProp}));
    WorldIntersection hit;
    world.GetIntersection(down, hit, PHYSICS_SURFACE_NONE, false, kInfinity, false);
    // From y 100 down to the prop's top at y 1.
    EXPECT_FLOAT_EQ(hit.distance, 99.0f);
    EXPECT_EQ(hit.entity, eastProp);
    EXPECT_EQ(hit.point.GetRegion(), east);
    // The hit still holds the prop at 99 from the call before. The query has to reset it, or a
    // miss would pass for the old hit.
    world.GetIntersection(down, hit, PHYSICS_SURFACE_NONE, true, kInfinity, false);
    EXPECT_EQ(hit.distance, kInfinity) << "entities ignored and no ground";
    world.GetIntersection(down, hit, PHYSICS_SURFACE_NONE, false, 50.0f, false);
    EXPECT_EQ(hit.entity, nullptr) << "beyond the greatest distance";

    // From the west region, along x through both.
    WorldRay const along{WorldVec3(west, Vec3(0, 0, 0)), Vec3(1, 0, 0)};
    EntityPtrs all;
    // A reach of 3000 covers the east prop at 2048. Here the order of the regions and the order
    // along the ray agree.
    world.GetAllIntersections(along, all, false, 3000);
    EXPECT_EQ(all, (EntityPtrs{westProp, eastProp}));
    // Props let sight through.
    EXPECT_TRUE(world.CheckLOS(along, 3000));
    // A ray whose position has no region meets nothing, so sight counts as clear.
    EXPECT_TRUE(world.CheckLOS(WorldRay{WorldVec3(), Vec3(1, 0, 0)}, 3000));
    EntityPtrs around;
    // The ray passes 3 above the props' centres, more than the radius of 2.5, but 2 above their
    // tops. They are found, so their extent counts and not just their centre.
    world.GetEntitiesAroundRay(WorldRay{WorldVec3(west, Vec3(0, 3, 0)), Vec3(1, 0, 0)}, around, false, 3000, 2.5f);
    EXPECT_EQ(around, (EntityPtrs{westProp, eastProp}));
    EXPECT_EQ(world.PickEntity(WorldRay{WorldVec3(west, Vec3(0, 100, 0)), Vec3(0, 1, 0)}), nullptr);

    // No level has ground to pick.
    EXPECT_EQ(world.PickRegion(down), -1);
    // Starts at 0, so the infinity expected below must have been written by the trace, even though
    // it found no portal.
    float length = 0.0f;
    EXPECT_EQ(world.TraceRayAgainstPortals(along, length, true), nullptr);
    EXPECT_EQ(length, kInfinity);
}

TEST_F(WorldEntityQueryTest, PortalWalkListsEachEntityOnceRoundACycle)
{
    // Offsets of 5000 keep the regions well apart, so it is the openings and not neighbouring
    // boxes that lead the walk from one to the next.
    Region* a = AddRegion(IntVec3(0, 0, 0));
    Region* b = AddRegion(IntVec3(5000, 0, 0));
    Region* c = AddRegion(IntVec3(10000, 0, 0));
    Prop* inA = Place(a, Vec3(0, 0, 0));
    Prop* inB = Place(b, Vec3(0, 0, 0));
    Prop* inC = Place(c, Vec3(0, 0, 0));
    // a -> b -> c -> a, every opening open and in view.
    Portal* ab = GAME::Test::AddPortal(*a, Coords(Vec3(10, 0, 0)));
    Portal* ba = GAME::Test::AddPortal(*b, Coords(Vec3(-10, 0, 0)));
    Portal* bc = GAME::Test::AddPortal(*b, Coords(Vec3(10, 0, 0)));
    Portal* cb = GAME::Test::AddPortal(*c, Coords(Vec3(-10, 0, 0)));
    Portal* ca = GAME::Test::AddPortal(*c, Coords(Vec3(10, 0, 0)));
    Portal* ac = GAME::Test::AddPortal(*a, Coords(Vec3(-10, 0, 0)));
    GAME::Test::PairPortals(*ab, *ba);
    GAME::Test::PairPortals(*bc, *cb);
    GAME::Test::PairPortals(*ca, *ac);

    EntityPtrs walked;
    a->GetEntitiesInFrustum(walked, Everything(), false, ENTITY_LIST_ALL, true);
    std::vector<Entity*> sorted = walked;
    // Two openings lead out of a, and which is taken first is not fixed here. Both lists are
    // sorted by address, which still shows a missing or doubled entity. The starting region's prop
    // must come first in either case.
    std::sort(sorted.begin(), sorted.end());
    std::vector<Entity*> expected{inA, inB, inC};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_EQ(walked.front(), inA);

    EntityPtrs alone;
    a->GetEntitiesInFrustum(alone, Everything(), false, ENTITY_LIST_ALL, false);
    EXPECT_EQ(alone, (EntityPtrs{inA}));
    // Closed openings are not passed.
    ab->SetIsOpen(false);
    // Closing a's own two openings is enough to keep the walk at home, though their partners in b
    // and c are still open.
    ac->SetIsOpen(false);
    EntityPtrs closed;
    a->GetEntitiesInFrustum(closed, Everything(), false, ENTITY_LIST_ALL, true);
    EXPECT_EQ(closed, (EntityPtrs{inA}));
    // Through b only: c is reached onwards.
    ab->SetIsOpen(true);
    // With ac closed there is one way out, a to b to c, so the order is known and no sorting is
    // needed. The way from c back to a adds nothing a second time.
    EntityPtrs onwards;
    a->GetEntitiesInFrustum(onwards, Everything(), false, ENTITY_LIST_ALL, true);
    EXPECT_EQ(onwards, (EntityPtrs{inA, inB, inC}));

    // The world's form over the loaded regions, without portals.
    EntityPtrs viewed;
    world.GetEntitiesInFrustum(viewed, WorldFrustum(a, Everything()), false, ENTITY_LIST_ALL, false, false);
    EXPECT_EQ(viewed, (EntityPtrs{inA, inB, inC}));
    // Through the openings as well: each entity still once.
    EntityPtrs walkedAll;
    world.GetEntitiesInFrustum(walkedAll, WorldFrustum(a, Everything()), false, ENTITY_LIST_ALL, false, true);
    EXPECT_EQ(walkedAll, (EntityPtrs{inA, inB, inC}));
    EntityPtrs neighbours;
    // Turning on the fifth argument leaves a's prop alone in the list, even with the walk through
    // openings asked for.
    world.GetEntitiesInFrustum(neighbours, WorldFrustum(a, Everything()), false, ENTITY_LIST_ALL, true, true);
    EXPECT_EQ(neighbours, (EntityPtrs{inA}));
}

TEST_F(WorldEntityQueryTest, RaysContinueThroughTheNearestOpenPortal)
{
    // The world's own protected step, reached through a derived name.
    struct Through : World
    {
        using World::GetIntersectionThroughPortals;
    };
    Region* a = AddRegion(IntVec3(0, 0, 0));
    Region* b = AddRegion(IntVec3(5000, 0, 0));
    Prop* beyond = Place(b, Vec3(-10, 0, 5));
    // Its face is also 9 along the uncarried ray, so the distance could not tell it from the prop
    // beyond. The checks on entity and region do.
    Place(a, Vec3(10, 0, -5)); // behind a's opening: never reached
    Portal* out = GAME::Test::AddPortal(*a, Coords(Vec3(10, 0, 0)));
    Portal* in = GAME::Test::AddPortal(*b, Coords(Vec3(-10, 0, 0)));
    GAME::Test::PairPortals(*out, *in);

    // Into a's opening from its front; the carried ray starts 5 behind b's.
    Ray const ray(Vec3(10, 0, 5), Vec3(0, 0, -1));
    WorldIntersection hit;
    (world.*&Through::GetIntersectionThroughPortals)(a, ray, hit, PHYSICS_SURFACE_NONE, false);
    // It is 5 from the ray's origin to the opening and 4 from b's opening to the prop's near face
    // at z 4. Distances count from the original origin, not from the portal.
    EXPECT_FLOAT_EQ(hit.distance, 9.0f);
    EXPECT_EQ(hit.entity, beyond);
    EXPECT_EQ(hit.point.GetRegion(), b);

    // A nearer hit stays; a closed opening passes nothing.
    hit.distance = 3.0f;
    hit.entity = nullptr;
    (world.*&Through::GetIntersectionThroughPortals)(a, ray, hit, PHYSICS_SURFACE_NONE, false);
    EXPECT_EQ(hit.entity, nullptr);
    out->SetIsOpen(false);
    WorldIntersection closed;
    (world.*&Through::GetIntersectionThroughPortals)(a, ray, closed, PHYSICS_SURFACE_NONE, false);
    EXPECT_EQ(closed.distance, kInfinity);

    float length = 0.0f;
    out->SetIsOpen(true);
    EXPECT_EQ(world.TraceRayAgainstPortals(WorldRay{WorldVec3(a, ray.origin), ray.direction}, length, false), out);
    // The trace reports the opening in the asking region, not its partner, and the 5 units from z
    // 5 to z 0.
    EXPECT_FLOAT_EQ(length, 5.0f);
}

TEST_F(WorldEntityQueryTest, FloorsWaterAndCeilings)
{
    Region* ground = AddTerrainRegion(IntVec3(0, 0, 0));
    Region* bare = AddRegion(IntVec3(5000, 0, 0));
    Place(bare, Vec3(0, 10, 0), "records/level/crate.dbr"); // a box from 7 to 13

    // Starts 5 above flat ground at height 0, and the point is moved in place.
    WorldVec3 onGround(ground, Vec3(10, 5, 10));
    ASSERT_TRUE(world.PutOnFloor(onGround));
    EXPECT_FLOAT_EQ(onGround.GetRegionPosition().y, 0.0f);
    // The water stands above the ground, so from here on it is the floor of this region, for the
    // table further down as well.
    ground->GetLevelPtr()->SetWater(new WaterAt(ground, 2.0f));
    WorldVec3 overWater(ground, Vec3(10, 5, 10));
    ASSERT_TRUE(world.PutOnFloor(overWater));
    EXPECT_FLOAT_EQ(overWater.GetRegionPosition().y, 2.0f);
    EXPECT_EQ(overWater.GetRegion(), ground);

    WorldVec3 nowhere;
    EXPECT_FALSE(world.PutOnFloor(nowhere));
    // The crate's top is at 13, right below this point, yet PutOnFloor does not take it for a
    // floor. On failure the position must stay as it was.
    WorldVec3 inTheAir(bare, Vec3(0, 40, 0));
    EXPECT_FALSE(world.PutOnFloor(inTheAir)) << "no ground, no water";
    EXPECT_EQ(inTheAir.GetRegionPosition(), Vec3(0, 40, 0));

    struct Case
    {
        WorldVec3 position;
        float height;
    };
    // Unlike PutOnFloor, this query takes the crate into account. From y 0, underneath it, the
    // answer is its underside at 7, which is higher than the asking point.
    Case const cases[] = {
        {WorldVec3(bare, Vec3(0, 0, 0)), 7.0f},   // under a bare ceiling: the ceiling
        {WorldVec3(bare, Vec3(0, 20, 0)), 13.0f}, // on top of it
        {WorldVec3(bare, Vec3(100, 0, 0)), -kInfinity},
        {WorldVec3(ground, Vec3(10, 6, 10)), 2.0f},
    };
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(world.GetNearestFloorHeight(c.position), c.height) << c.position.GetRegionPosition().y;

    EXPECT_FLOAT_EQ(world.GetHighestTerrainHeight(ground, 10, 10), 0.0f);
    // Local x -4990 at offset 5000 is world x 10, which is over the other region's terrain.
    EXPECT_FLOAT_EQ(world.GetHighestTerrainHeight(bare, -4990, 10), 0.0f);
    EXPECT_EQ(world.GetHighestTerrainHeight(bare, 0, 0), -kInfinity) << "no terrain there";
    // Two different answers mean no height: negative infinity where a region covers the spot
    // without terrain, and -9999999 where there is no asking region or the spot lies outside the
    // regions. Callers must allow for both.
    EXPECT_EQ(world.GetHighestTerrainHeight(nullptr, 10, 10), -9999999.0f);
    EXPECT_EQ(world.GetHighestTerrainHeight(ground, 100000, 0), -9999999.0f);
}

// Two terrains lie over each other, 5 apart in height. From y 50 the ray meets the upper one after
// 45 and the lower one after 50, so the upper region's index is the answer, though the ray is
// given in the lower region's frame.
TEST_F(WorldEntityQueryTest, PickRegionChoosesTheNearestGround)
{
    Region* low = AddTerrainRegion(IntVec3(0, 0, 0));
    Region* high = AddTerrainRegion(IntVec3(0, 5, 0));
    WorldRay const down{WorldVec3(low, Vec3(10, 50, 10)), Vec3(0, -1, 0)};
    EXPECT_EQ(world.PickRegion(down), high->GetWorldIndex());
    EXPECT_EQ(world.PickRegion(WorldRay{WorldVec3(low, Vec3(10, 50, 10)), Vec3(0, 1, 0)}), -1);
    EXPECT_EQ(world.GetSurfaceTypeBelow(Place(low, Vec3(10, 0.5f, 10))), PHYSICS_SURFACE_NONE);
}

TEST_F(WorldEntityQueryTest, GeometryIsGatheredInTheAskingRegionsFrame)
{
    AddTerrainRegion(IntVec3(0, 0, 0));
    Region* beside = AddRegion(IntVec3(1000, 0, 0));
    std::vector<GeometryBusAdvanced::Vertex> vertices;
    std::vector<GeometryBusAdvanced::Face> faces;
    // Local x -990 at offset 1000 is world x 10, on the other region's ground. Vertices left in
    // the wrong frame would have x near 10 and fail the range below. That range is wider than the
    // sphere, since a face's corners may lie outside it.
    GeometryBus::CollectGeometry(beside, Sphere(Vec3(-990, 0, 10), 1.5f), vertices, faces, false, 0.5f);
    ASSERT_FALSE(faces.empty());
    for (GeometryBusAdvanced::Vertex const& vertex : vertices) {
        EXPECT_GE(vertex.position.x, -993.0f);
        EXPECT_LE(vertex.position.x, -987.0f);
        EXPECT_NEAR(vertex.position.y, 0.0f, 0.1f);
    }
    // Faces refer to vertices by index in the shared list, so an index at or past its size would
    // read beyond it.
    for (GeometryBusAdvanced::Face const& face : faces)
        for (uint16_t index : face.index)
            EXPECT_LT(index, vertices.size());

    std::vector<GeometryBus::SimpleFace> simple;
    world.GeometryBusStop(ABBox(Vec3(-990, 0, 10), Vec3(1, 1, 1)), simple, beside, false);
    ASSERT_FALSE(simple.empty());
    EXPECT_NEAR(simple[0].corners[0].x, -990.0f, 3.0f);

    // Nothing under a box away from any ground.
    size_t const before = faces.size();
    GeometryBus::CollectGeometry(beside, Sphere(Vec3(0, 0, 0), 5), vertices, faces, false, 0.5f);
    EXPECT_EQ(faces.size(), before);
}

} // namespace
} // namespace GAME
