/*
 * Tests what a terrain does with its height samples and blocks: splitting the grid, interpolating,
 * picking with rays, feeding physics and the geometry bus, and loading and dropping blocks. Tests
 * that need a grid get a square Terrain from the fixture's MakeTerrain, and its samples are spaced
 * one unit apart. Edits that picking, bounding boxes or grass must notice follow a fixed order:
 * set the sample, queue a dirty rectangle, then run Update. Height and normal queries read the
 * samples directly and need no update. The physics and unloading tests also use the recording
 * engine, for its queue and its frame count.
 */
#include "environment/TerrainBase.h"

#include "core/ClassInfo.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/IntVec3.h"
#include "core/Object.h"
#include "core/Plane.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/RegionId.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "physics/PhysicsEngine2.h"
#include "tests/support/MathConstants.h"
#include "world/Region.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingPhysicsSystem.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace GAME {
namespace {

using Test::kInfinity;

// An editable terrain stands in for the base: the base's algorithms are
// the ones under test, and only the form stores heights.
class TerrainBaseTest : public ::testing::Test
{
protected:
    // Drops an object manager left over from an earlier test, so each test starts with its own.
    // The records have to be in the engine before a test adds a layer.
    void SetUp() override
    {
        ObjectManager::Destroy();
        m_records.Install(m_engine);
    }
    // The terrain goes first, then the objects waiting for destruction, and the manager last,
    // because the first two steps may still need it.
    void TearDown() override
    {
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    // Destroys the terrain of an earlier call, so references to it and to its blocks end here.
    // Without a region the terrain has no world offset.
    Terrain& MakeTerrain(unsigned cells, Region* region = nullptr)
    {
        m_terrain = std::make_unique<Terrain>(region);
        m_terrain->New(cells, cells);
        return *m_terrain;
    }

    // Declared first and so destroyed last, after the records installed in it and the terrain that
    // uses it.
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::TerrainRecords m_records;
    std::unique_ptr<Terrain> m_terrain;
};

// Terrain classes form a tree of their own, and a class can only be created by name from the root
// it belongs to.
TEST_F(TerrainBaseTest, RegistryHasATerrainRootBesideObject)
{
    RTTI_ClassInfo const& root = TerrainObject::GetStaticClassInfo();
    EXPECT_STREQ(root.GetName(), "TerrainObject");
    EXPECT_EQ(root.GetParent(), nullptr);
    RTTI_ClassInfo const& block = TerrainBlock::GetStaticClassInfo();
    EXPECT_STREQ(block.GetName(), "TerrainBlock");
    EXPECT_EQ(block.GetParent(), &root);
    EXPECT_TRUE(block.IsA(&root));
    EXPECT_FALSE(root.IsA(&Object::GetStaticClassInfo()));
    // The factory makes a block; the Object tree does not know it.
    auto* made = static_cast<TerrainObject*>(root.CreateByName("TerrainBlock"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->GetRTTIClassInfo(), &block);
    // The caller owns what the factory made.
    delete made;
    EXPECT_EQ(Object::GetStaticClassInfo().CreateByName("TerrainBlock"), nullptr);
}

// A block covers 9 cells and so 10 samples, as neighbours share the samples on their common edge.
// What is left over goes to a smaller last block.
TEST_F(TerrainBaseTest, BlocksCoverTheGridWithSharedEdges)
{
    struct Case
    {
        unsigned cells;
        unsigned blocks;
        int lastSamples;
        float spaceHalf;
    };
    // 128 cells need 15 blocks; the last starts at 14 * 9 = 126 and has 2 cells, so 3 samples. The
    // Space is sized in whole blocks, rounded up here to 1, 2, 8 or 16 a side: 16 * 9 / 2 = 72.
    Case const cases[] = {{128, 15, 3, 72.0f}, {64, 8, 2, 36.0f}, {9, 1, 10, 4.5f}, {10, 2, 2, 9.0f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.cells);
        Terrain& terrain = MakeTerrain(c.cells);
        EXPECT_EQ(terrain.GetNumXSamples(), c.cells + 1);
        EXPECT_EQ(terrain.NumXBlocks(), c.blocks);
        EXPECT_EQ(terrain.NumYBlocks(), c.blocks);
        TerrainBlock const* first = terrain.GetBlock(0, 0);
        TerrainBlock const* last = terrain.GetBlock(c.blocks - 1, c.blocks - 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(last, nullptr);
        // One past the last block gives null and does not wrap into the next row.
        EXPECT_EQ(terrain.GetBlock(c.blocks, 0), nullptr);
        // With 9 cells the first block is also the last one, so both checks expect the same size.
        EXPECT_EQ(first->GetNumXSamples(), c.blocks > 1 ? 10 : c.lastSamples);
        EXPECT_EQ(last->GetNumXSamples(), c.lastSamples);
        EXPECT_EQ(last->GetNumZSamples(), c.lastSamples);
        // The last block ends on the last sample.
        ABBox const box = last->GetBoundingBox();
        EXPECT_FLOAT_EQ(box.center.x + box.half.x, static_cast<float>(c.cells));
        ASSERT_NE(terrain.GetSpace(), nullptr);
        EXPECT_EQ(terrain.GetSpace()->GetCount(), c.blocks * c.blocks);
        EXPECT_FLOAT_EQ(terrain.GetSpace()->GetRoot()->GetCentre().x, c.spaceHalf);
        // The half extents are 9 percent larger than the plain half size, so neighbouring nodes
        // overlap.
        EXPECT_FLOAT_EQ(terrain.GetSpace()->GetRoot()->GetHalfExtents().x, c.spaceHalf * 1.09f);
    }
}

TEST_F(TerrainBaseTest, RebuildingBlocksLeavesOnlyLiveBlocksInTheSpace)
{
    Terrain& terrain = MakeTerrain(64);
    // Puts one block on the loaded list, to show that destroying the blocks clears that list as
    // well.
    terrain.AddLoadedObject(terrain.GetBlock(1, 1));
    // Only the loaded block would leave the Space as written; every block must.
    terrain.DestroyTerrainBlocks();
    EXPECT_EQ(terrain.GetNumLoadedObjects(), 0u);
    EXPECT_EQ(terrain.GetBlock(0, 0), nullptr);
    EXPECT_EQ(terrain.GetSpace()->GetCount(), 0u);
    // Called twice on purpose: the second call must replace the blocks, so there are 8 * 8 = 64
    // and not 128.
    terrain.ConstructBlocks();
    terrain.ConstructBlocks();
    mem::vector<TerrainObject*> all;
    terrain.GetAllObjects(all);
    ASSERT_EQ(all.size(), 64u);
    for (TerrainObject* object : all) {
        auto* block = RegistryCast<TerrainBlock>(object);
        ASSERT_NE(block, nullptr);
        // The grid and the Space must hold the same pointers, and each block must know its own
        // place.
        EXPECT_EQ(terrain.GetBlock(block->GetBlockX(), block->GetBlockZ()), block);
    }
    // Picking walks the rebuilt Space (a stale block would be read here).
    Intersection hit;
    terrain.GetIntersection(Ray(Vec3(30.5f, 10, 30.5f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_NONE, kInfinity);
    EXPECT_FLOAT_EQ(hit.distance, 10.0f);
    // Unload drops the Space as well, and building blocks afterwards produces none.
    terrain.Unload();
    EXPECT_EQ(terrain.GetSpace(), nullptr);
    terrain.ConstructBlocks();
    EXPECT_EQ(terrain.NumXBlocks(), 0u);
    all.clear();
    terrain.GetAllObjects(all);
    EXPECT_TRUE(all.empty());
}

TEST_F(TerrainBaseTest, HeightsInterpolateAndClampAtTheEdge)
{
    Terrain& terrain = MakeTerrain(8);
    terrain.SetBaseHeight(2, 0, 1.0f);
    terrain.SetBaseHeight(3, 0, 3.0f);
    terrain.SetBaseHeight(8, 8, 4.0f);
    terrain.SetBaseHeight(8, 0, -2.0f);
    struct Case
    {
        float x, z, height;
    };
    // At (2.5, 0) the height lies halfway between 1 and 3. At (2.5, 0.5) that 2 is halved again
    // towards the zero row behind it. Points outside take the nearest edge: (50, -3) reads sample
    // (8, 0), which is -2.
    Case const cases[] = {
        {2.5f, 0.0f, 2.0f},   {2.0f, 0.0f, 1.0f},    {2.5f, 0.5f, 1.0f},  {8.0f, 8.0f, 4.0f},
        {50.0f, 50.0f, 4.0f}, {50.0f, -3.0f, -2.0f}, {-1.0f, 0.0f, 0.0f}, {7.5f, 8.0f, 2.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        EXPECT_FLOAT_EQ(terrain.GetHeightInterpolated(c.x, c.z), c.height);
    }
}

TEST_F(TerrainBaseTest, NormalsAreUpOnFlatGroundAndKeepASlopeAtTheEdge)
{
    Terrain& terrain = MakeTerrain(4);
    EXPECT_EQ(terrain.GetFastNormal(2, 2), Vec3(0, 1, 0));
    EXPECT_EQ(terrain.GetNormalInterpolated(1.5f, 3.25f), Vec3(0, 1, 0));
    // A plane rising along x: the one-sided, doubled differences at the
    // corners give the same normal as the central ones inside.
    for (unsigned z = 0; z <= 4; ++z) {
        for (unsigned x = 0; x <= 4; ++x)
            terrain.SetBaseHeight(x, z, 0.5f * static_cast<float>(x));
    }
    // The ground rises 0.5 per unit, so the normal is (-0.5, 1, 0) brought to length 1, which is
    // (-1, 2, 0) divided by the root of 5.
    Vec3 const inside = terrain.GetFastNormal(2, 2);
    EXPECT_NEAR(inside.x, -1.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(inside.y, 2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_EQ(inside.z, 0.0f);
    // Corner samples have a neighbour on one side only. Without the doubling, their slope would
    // come out half as steep as inside.
    for (Vec3 const corner : {terrain.GetFastNormal(0, 0), terrain.GetFastNormal(4, 4), terrain.GetFastNormal(0, 4)}) {
        EXPECT_NEAR(corner.x, inside.x, 1e-6f);
        EXPECT_NEAR(corner.y, inside.y, 1e-6f);
    }
}

TEST_F(TerrainBaseTest, RaysHitTheGroundFromAboveOnly)
{
    Terrain& terrain = MakeTerrain(32);
    terrain.SetBaseHeight(5, 5, 2.0f);
    // The Update that follows works through this rectangle, so the block's bounds include the
    // raised sample before a ray is cast at it.
    terrain.AddDirtyRect(DirtyRect(5, 5, 1, 1));
    terrain.Update(nullptr, 0, 0);
    struct Case
    {
        Vec3 origin, direction;
        float distance;
    };
    // Distance counts in lengths of the direction: with (0, -2, 0) the same 4 units give 2. Above
    // the raised sample it is 10 - 2 = 8. The misses are a ray from below, one outside the grid
    // and one parallel to the ground.
    Case const cases[] = {
        {Vec3(10.5f, 4, 10.25f), Vec3(0, -1, 0), 4.0f},      {Vec3(10.5f, 4, 10.25f), Vec3(0, -2, 0), 2.0f},
        {Vec3(10.5f, -4, 10.25f), Vec3(0, 1, 0), kInfinity}, {Vec3(5, 10, 5), Vec3(0, -1, 0), 8.0f},
        {Vec3(-3, 1, 10), Vec3(0, -1, 0), kInfinity},        {Vec3(2, 1, 20), Vec3(1, 0, 0), kInfinity},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << " " << c.origin.y << " " << c.direction.y);
        Intersection hit;
        terrain.GetIntersection(Ray(c.origin, c.direction), hit, PHYSICS_SURFACE_NONE, kInfinity);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        // The hit point is compared only for a hit, since infinity times a zero component is not a
        // number. A miss leaves the surface unset.
        if (c.distance < kInfinity)
            EXPECT_EQ(hit.point, c.origin + c.direction * c.distance);
        else
            EXPECT_EQ(hit.surface, Intersection::kNoSurface);
    }
}

TEST_F(TerrainBaseTest, FaceTestNeedsThePointInsideAndTheUpperSide)
{
    Terrain& terrain = MakeTerrain(2);
    // The order of the corners decides which side is up; this one gives a normal of +y.
    TerrainBase::IntersectionFace const face = TerrainBase::MakeFace(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1));
    EXPECT_EQ(face.normal, Vec3(0, 1, 0));
    EXPECT_EQ(face.d, 0.0f);
    // The face covers the half of the cell where z is at least x, so (0.25, 0.75) is inside and
    // (0.75, 0.25) is not. A corner counts as inside.
    EXPECT_TRUE(terrain.IsPointInFace(face, Vec3(0.25f, 0, 0.75f)));
    EXPECT_TRUE(terrain.IsPointInFace(face, Vec3(0, 0, 0)));
    EXPECT_FALSE(terrain.IsPointInFace(face, Vec3(0.75f, 0, 0.25f)));
    EXPECT_FLOAT_EQ(terrain.GetFaceIntersection(face, Ray(Vec3(0.25f, 3, 0.75f), Vec3(0, -1, 0))), 3.0f);
    // Infinity stands for no hit in all three cases: from below, parallel to the face, and
    // pointing away from it.
    EXPECT_EQ(terrain.GetFaceIntersection(face, Ray(Vec3(0.25f, -3, 0.75f), Vec3(0, 1, 0))), kInfinity);
    EXPECT_EQ(terrain.GetFaceIntersection(face, Ray(Vec3(0.25f, 3, 0.75f), Vec3(1, 0, 0))), kInfinity);
    EXPECT_EQ(terrain.GetFaceIntersection(face, Ray(Vec3(0.25f, 3, 0.75f), Vec3(0, 1, 0))), kInfinity);
}

// Walking from the top layer down, each layer weighs what the ones above
// left uncovered; the heaviest names the surface.
TEST_F(TerrainBaseTest, PickedSurfaceIsTheHeaviestLayerAtTheHitCell)
{
    struct Case
    {
        int dirt, stone;
        PhysicsSurface surface;
    };
    // Stone at 128 leaves 127 for the dirt below, so stone wins by one. At 100 it leaves 155 and
    // dirt wins. Dirt at 100 leaves 155 for grass, the bottom layer, which takes whatever is not
    // covered.
    Case const cases[] = {
        {255, 0, PHYSICS_SURFACE_DIRT}, {255, 128, PHYSICS_SURFACE_STONE}, {255, 100, PHYSICS_SURFACE_DIRT},
        {0, 0, PHYSICS_SURFACE_GRASS},  {0, 255, PHYSICS_SURFACE_STONE},   {100, 0, PHYSICS_SURFACE_GRASS},
        {200, 0, PHYSICS_SURFACE_DIRT},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dirt << " " << c.stone);
        Terrain& terrain = MakeTerrain(32);
        ASSERT_TRUE(terrain.AddLayer("records/terrain/grass.dbr"));
        ASSERT_TRUE(terrain.AddLayer("records/terrain/dirt.dbr"));
        ASSERT_TRUE(terrain.AddLayer("records/terrain/stone.dbr"));
        // Every layer shows somewhere in the block, so all are listed.
        terrain.SetLayerOpacity(1, 3, 3, 128);
        terrain.SetLayerOpacity(2, 5, 3, 128);
        terrain.SetLayerOpacity(1, 10, 10, static_cast<unsigned char>(c.dirt));
        terrain.SetLayerOpacity(2, 10, 10, static_cast<unsigned char>(c.stone));
        // Opacity changes have their own dirty rectangles, apart from those for heights.
        terrain.AddOpacityDirtyRect(DirtyRect(0, 0, 32, 32));
        terrain.Update(nullptr, 0, 0);
        Intersection hit;
        // The ray lands inside cell (10, 10), and that cell's own sample decides. Blending with
        // the bare neighbours would leave dirt at 255 with less weight than grass.
        terrain.GetIntersection(Ray(Vec3(10.5f, 6, 10.25f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_NONE, kInfinity);
        EXPECT_FLOAT_EQ(hit.distance, 6.0f);
        EXPECT_EQ(hit.surface, c.surface);
    }
}

TEST_F(TerrainBaseTest, PhysicsHeightFieldSitsOnTheSamplesInWorldSpace)
{
    // The region's offset differs on each axis, so a swapped or missing component shows up in the
    // body's origin.
    Region region(nullptr, 0, "ground", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(1024, 8, -2048), RegionId(), 0, 0);
    Terrain& terrain = MakeTerrain(64, &region);
    // These two samples are the lowest and highest points, which set the body's vertical middle
    // and range.
    terrain.SetBaseHeight(3, 7, -2.0f);
    terrain.SetBaseHeight(60, 2, 6.0f);
    GAME::Test::RecordingPhysicsSystem system;
    EXPECT_FALSE(terrain.PhysicsSetup(&system));
    ASSERT_EQ(system.meshBodies.size(), 1u);
    MeshBodyDescription const& body = system.meshBodies[0].description;
    EXPECT_EQ(system.meshBodies[0].name, Name());
    EXPECT_EQ(body.motionType, PHYSICS_MOTION_STATIC);
    EXPECT_EQ(body.mass, 0.0f);
    EXPECT_EQ(body.shapeKind, PHYSICS_KIND_HEIGHT_FIELD);
    EXPECT_EQ(body.size.x, 65.0f);
    EXPECT_EQ(body.size.z, 65.0f);
    ASSERT_EQ(body.GetHeightCount(), 65u * 65u);
    // Heights are stored row by row along x, so the index is x + z * 65.
    EXPECT_EQ(body.GetHeights()[3 + 7 * 65], -2.0f);
    EXPECT_EQ(body.GetHeights()[60 + 2 * 65], 6.0f);
    // For a height field the two damping fields carry the lowest and highest sample instead of
    // damping.
    EXPECT_EQ(body.linearDamping, -2.0f);
    EXPECT_EQ(body.angularDamping, 6.0f);
    EXPECT_EQ(body.group, 1);
    EXPECT_EQ(body.mask, 0x7C);
    EXPECT_EQ(body.friction, 1.0f);
    EXPECT_EQ(body.restitution, 0.0f);
    // The origin is the middle of the field plus the region's offset: 64 / 2 = 32 along x and z,
    // and (-2 + 6) / 2 = 2 for the height.
    EXPECT_EQ(body.coords.origin, Vec3(32 + 1024, 2 + 8, 32 - 2048));
    EXPECT_EQ(body.coords.X, Vec3(1, 0, 0));
    EXPECT_EQ(body.coords.Y, Vec3(0, 1, 0));
}

TEST_F(TerrainBaseTest, PhysicsGoesThroughTheThrottledQueue)
{
    PhysicsEngine2* physics = m_engine.MakePhysicsEngine(false);
    ASSERT_NE(physics, nullptr);
    Terrain& terrain = MakeTerrain(16);
    terrain.CreatePhysics();
    ASSERT_NE(terrain.GetPhysicsObject(), nullptr);
    EXPECT_EQ(physics->GetNumQueued(false), 1u);
    EXPECT_EQ(physics->GetNumQueued(true), 0u);
    // A second call must not queue the terrain again while it already has a physics object.
    terrain.CreatePhysics();
    EXPECT_EQ(physics->GetNumQueued(false), 1u);
    terrain.DestroyPhysics();
    EXPECT_EQ(terrain.GetPhysicsObject(), nullptr);
    // The terrain goes before the engine is shut down; the reset in TearDown then finds nothing to
    // do.
    m_terrain.reset();
    m_engine.Shutdown();
}

TEST_F(TerrainBaseTest, GeometryBusGetsLiftedFacesInTheirOrders)
{
    Terrain& terrain = MakeTerrain(8);
    terrain.SetBaseHeight(2, 2, 1.0f);
    // Spans 1.1 to 1.9 along x and z, so it touches only cell (1, 1) and yields two faces.
    ABBox const box(Vec3(1.5f, 0.5f, 1.5f), Vec3(0.4f, 1, 0.4f));
    IntVec3 const offset(100, 0, 200);

    mem::vector<GeometryBus::SimpleFace> simple;
    terrain.GeometryBusStop(box, simple, offset);
    ASSERT_EQ(simple.size(), 2u);
    // Corners are moved by the offset and lifted by 0.01: sample (1, 1) becomes (101, 0.01, 201),
    // and the raised sample (2, 2) gets 1.01.
    EXPECT_EQ(simple[0].corners[0], Vec3(101, 0.01f, 201));
    EXPECT_EQ(simple[0].corners[1], Vec3(101, 0.01f, 202));
    EXPECT_EQ(simple[0].corners[2], Vec3(102, 1.01f, 202));
    EXPECT_EQ(simple[1].corners[2], Vec3(102, 0.01f, 201));

    // Starts with one vertex in the list, so indices that wrongly count from 0 would show.
    mem::vector<GeometryBusAdvanced::Vertex> vertices(1);
    mem::vector<GeometryBusAdvanced::Face> faces;
    terrain.GeometryBusStop(box, vertices, faces, offset, 0.0f);
    ASSERT_EQ(faces.size(), 2u);
    // The one already there plus 3 for each face; the two faces do not share vertices.
    ASSERT_EQ(vertices.size(), 7u);
    // Indices count from what the list held before.
    EXPECT_EQ(faces[0].index[0], 1);
    EXPECT_EQ(vertices[1].position, Vec3(101, 0.01f, 201));
    EXPECT_EQ(vertices[2].position, Vec3(102, 0.01f, 201));
    EXPECT_EQ(vertices[3].position, Vec3(102, 1.01f, 202));
    EXPECT_EQ(vertices[6].position, Vec3(101, 0.01f, 202));
    EXPECT_EQ(vertices[1].flag, 0);
    EXPECT_EQ(vertices[1].normal, terrain.GetNormalInterpolated(1, 1));
}

TEST_F(TerrainBaseTest, BoundingBoxFollowsTheSpaceRoot)
{
    Terrain empty(nullptr);
    // A terrain without a grid reports a box of zero width, from 0 to 24 in height.
    EXPECT_EQ(empty.GetBoundingBox().center, Vec3(0, 12, 0));
    EXPECT_EQ(empty.GetBoundingBox().half, Vec3(0, 12, 0));
    Terrain& terrain = MakeTerrain(16);
    terrain.SetBaseHeight(4, 4, 6.0f);
    terrain.AddDirtyRect(DirtyRect(4, 4, 1, 1));
    terrain.Update(nullptr, 0, 0);
    ABBox const box = terrain.GetBoundingBox();
    // The box ends at the last sample, 16, although two whole blocks would reach 18.
    EXPECT_EQ(box.center.x, 8.0f);
    EXPECT_EQ(box.half.z, 8.0f);
    EXPECT_FLOAT_EQ(box.center.y + box.half.y, 6.0f);
    EXPECT_FLOAT_EQ(box.center.y - box.half.y, 0.0f);
}

TEST_F(TerrainBaseTest, OldObjectsUnloadAfterTenFramesUndrawn)
{
    Terrain& terrain = MakeTerrain(16);
    TerrainBlock* block = terrain.GetBlock(0, 0);
    TerrainBlock* other = terrain.GetBlock(1, 0);
    // All frame numbers are relative to this, since the count need not start at 0.
    uint32_t const start = m_engine.GetFrameCount();
    block->SetLastDrawnFrame(start + 100);
    other->SetLastDrawnFrame(start + 100);
    block->PreLoad(true);
    other->PreLoad(true);
    terrain.AddLoadedObject(block);
    terrain.AddLoadedObject(other);
    // A null object is ignored and does not add to the count.
    terrain.AddLoadedObject(nullptr);
    EXPECT_EQ(terrain.GetNumLoadedObjects(), 2u);
    // Stops exactly 10 frames after the last drawing, an age at which both blocks must still stay.
    while (m_engine.GetFrameCount() < start + 110)
        m_engine.Update(nullptr, nullptr, false, nullptr);
    terrain.UnloadOldObjects();
    EXPECT_EQ(terrain.GetNumLoadedObjects(), 2u);
    // Marks one block as just drawn. A frame later its age is 1 and the other's is 11, so only the
    // other is dropped.
    other->SetLastDrawnFrame(start + 110);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    terrain.UnloadOldObjects();
    EXPECT_EQ(terrain.GetNumLoadedObjects(), 1u);
}

// Without a render device, or a layer with blades, the grass keeps its
// per-layer records but no field: pushes are counted by the terrain and
// move nothing. (Pushes that move blades: GrassObjectTest.)
TEST_F(TerrainBaseTest, GrassWithoutBladesIgnoresPushes)
{
    Terrain& terrain = MakeTerrain(32);
    ASSERT_TRUE(terrain.AddLayer("records/terrain/grass.dbr"));
    TerrainBlock* near = terrain.GetBlock(0, 0);
    TerrainBlock* far = terrain.GetBlock(3, 3);
    for (TerrainBlock* block : {near, far})
        block->GetGrass().CreateGrass(&terrain, block->GetLayers(), block->GetBlockX(), block->GetBlockZ(),
                                      block->GetNumXSamples(), block->GetNumZSamples(), nullptr);
    ASSERT_TRUE(near->GetGrass().HasGrass());
    ASSERT_NE(near->GetGrassLayer(0), nullptr);
    // Grass records exist per layer, so an index past the single layer gives null.
    EXPECT_EQ(near->GetGrassLayer(1), nullptr);
    EXPECT_EQ(near->GetGrassLayer(0)->geometry.vertexBuffer, nullptr);

    terrain.CreateGrassDisturbance(4.0f, 0.0f, 4.0f, 2.0f, 1.0f, true);
    terrain.CreateGrassWind(Vec3(30, 0, 30), Vec3(1, 0, 0), 1.0f, 1.0f, false);
    EXPECT_EQ(terrain.GetNumDisturbances(), 2u);
    for (TerrainBlock* block : {near, far}) {
        EXPECT_EQ(block->GetGrass().GetMovementTimer(), 0);
        EXPECT_FALSE(block->GetGrass().IsMoving());
    }

    // A height edit takes the grass of the blocks it touches away.
    near->Update(&terrain, 1000);
    terrain.SetBaseHeight(2, 2, 1.0f);
    // Covers one sample inside the near block, so the far block keeps its grass through the
    // update.
    terrain.AddDirtyRect(DirtyRect(2, 2, 1, 1));
    terrain.Update(nullptr, 0, 0);
    EXPECT_FALSE(near->GetGrass().HasGrass());
    EXPECT_TRUE(far->GetGrass().HasGrass());
    // Before a device reset all grass has to go, including that of blocks no edit touched.
    terrain.PreDeviceReset();
    EXPECT_FALSE(far->GetGrass().HasGrass());
}

TEST_F(TerrainBaseTest, PreLoadingMarksTheBlocks)
{
    Terrain& terrain = MakeTerrain(16);
    ASSERT_TRUE(terrain.AddLayer("records/terrain/grass.dbr"));
    TerrainBlock* block = terrain.GetBlock(1, 1);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_NONE);
    terrain.PreLoad(false);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_PARTIAL);
    // A partial pre-load is not raised by another PreLoad.
    terrain.PreLoad(true);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_PARTIAL);
    // A view without planes holds nothing; the view's pre-load makes the
    // blocks it holds full.
    Frustum view;
    terrain.PreLoadFrustums(&view, 1);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_PARTIAL);
    // With this plane everything above y = -1000 counts as inside, so the view holds every block.
    view.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    terrain.PreLoadFrustums(&view, 1);
    // Unlike PreLoad, the view's pre-load does raise a block from partial to full.
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_FULL);
}

} // namespace
} // namespace GAME
