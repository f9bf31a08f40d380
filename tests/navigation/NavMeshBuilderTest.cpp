/*
 * Runs NavMeshBuilder on levels, entities and portals and compares the vertices, indices, face
 * flags and bounds it writes with values worked out by hand. The fixture puts the region at a
 * non-zero world offset, so a result left in region space fails: expected positions are region
 * positions plus shift. Create returns whether it made a mesh and fills an out argument, which
 * must stay as it was on failure. The last test follows the arrays of a built mesh through moves
 * and replacement to check who owns them.
 */
#include "navigation/NavMeshBuilder.h"

#include "core/OBBox.h"
#include "core/WorldCoords.h"
#include "environment/Terrain.h"
#include "physics/PhysicsMesh.h"
#include "tests/support/CollisionMeshWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/RegionFixture.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace GAME {
namespace {

// A mesh can own its arrays, so a copy would leave two owners of the same memory. The move must
// not throw, so that a vector of meshes can grow without risk of losing elements halfway.
static_assert(!std::is_copy_constructible_v<NavMesh> && !std::is_copy_assignable_v<NavMesh>);
static_assert(std::is_nothrow_move_constructible_v<NavMesh> && std::is_nothrow_move_assignable_v<NavMesh>);

// An entity with the hit boxes and collision mesh a test gives it.
class ShapedEntity : public Entity
{
public:
    void Place(WorldCoords const& coords) { SetCoords(coords); }
    PhysicsMeshBase const* GetPhysicsMesh() const override { return mesh; }
    unsigned GetNumHitBoxes() const override { return static_cast<unsigned>(hitBoxes.size()); }
    OBBox GetHitBox(int index) override { return hitBoxes[static_cast<size_t>(index)]; }

    std::vector<OBBox> hitBoxes;
    // Not owned: the collision mesh must outlive the entity's use of it. Null stands for an entity
    // without one.
    PhysicsMeshBase const* mesh = nullptr;
};

std::vector<int> Indices(NavMesh const& mesh)
{
    return std::vector<int>(mesh.GetIndices(), mesh.GetIndices() + mesh.GetIndexCount());
}

std::vector<uint8_t> Faces(NavMesh const& mesh)
{
    return std::vector<uint8_t>(mesh.GetFaces(), mesh.GetFaces() + mesh.GetFaceCount());
}

// A mesh the builder made is told apart from the sentinel an unchanged
// out argument keeps.
NavMesh Sentinel(Vec3* vertex)
{
    NavMesh mesh;
    // False leaves ownership with the caller, so the mesh does not free the test's local variable.
    // Indices and faces stay at their defaults, which lets a test see whether the builder wrote to
    // them.
    mesh.SetVertexData(vertex, 1, false);
    return mesh;
}

class NavMeshBuilderTest : public ::testing::Test
{
protected:
    NavMeshBuilderTest()
    {
        // The offset is set before the level is made over the region, and the region then learns
        // of its level. Builder calls in the tests rely on all of this being in place.
        region = fixture.region;
        region->SetOffsetFromWorld(kOffset);
        level = new Level(region);
        region->SetLevel(level);
    }

    static constexpr IntVec3 kOffset{64, 2, -32};
    // The same values as kOffset, as floats for vertex arithmetic. Change both together, or every
    // expected position is off.
    Vec3 const shift{64.0f, 2.0f, -32.0f};
    GAME::Test::LevelFixture fixture;
    Region* region = nullptr;
    Level* level = nullptr;
    NavMeshBuilder builder;
};

TEST_F(NavMeshBuilderTest, TerrainGivesOneVertexPerSampleAndTwoTrianglesPerPassableCell)
{
    level->NewTerrain(2, 1);
    Terrain* terrain = level->GetEditableTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->GetNumXSamples(), 3u);
    terrain->SetBaseHeight(2, 1, 4.0f);
    // Cell (1, 0) loses its triangles but its samples still become vertices: 2 x 1 cells have 3 x
    // 2 samples, so the count below stays 6.
    terrain->SetPassable(1, 0, 2);

    NavMesh mesh;
    ASSERT_TRUE(builder.Create(*level, mesh));
    ASSERT_EQ(mesh.GetVertexCount(), 6u);
    for (unsigned z = 0; z < 2; ++z) {
        for (unsigned x = 0; x < 3; ++x) {
            Vec3 const expected = Vec3(static_cast<float>(x), terrain->GetHeight(x, z), static_cast<float>(z)) + shift;
            EXPECT_EQ(mesh.GetVertices()[z * 3 + x], expected) << x << ", " << z;
        }
    }
    // Only cell (0, 0) is left. Its corners are samples 0 and 1 in row z 0 and 3 and 4 in row z 1.
    // Going from 0 along z to 3 and then to 4 makes the triangle face up, an order the slope test
    // of the tile builder depends on.
    EXPECT_EQ(Indices(mesh), (std::vector<int>{0, 3, 4, 4, 1, 0}));
    EXPECT_EQ(Faces(mesh), (std::vector<uint8_t>{1, 1}));
    EXPECT_TRUE(mesh.OwnsVertices() && mesh.OwnsIndices() && mesh.OwnsFaces());
    // The bounds are the region's box, made absolute.
    EXPECT_EQ(mesh.GetBounds().center, region->GetBoundingBox().center + shift);
    EXPECT_EQ(mesh.GetBounds().half, region->GetBoundingBox().half);
}

TEST_F(NavMeshBuilderTest, LevelWithoutTrianglesLeavesTheOutArgumentUnchanged)
{
    struct Case
    {
        char const* name;
        void (*prepare)(Level& level);
    };
    Case const cases[] = {
        {"one impassable cell",
         [](Level& level) {
             level.NewTerrain(1, 1);
             level.GetEditableTerrain()->SetPassable(0, 0, 2);
         }},
        {"neither terrain nor grid", [](Level& level) { level.NewSpace(Vec2(64.0f, 64.0f)); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Level local(region);
        c.prepare(local);
        // Rules out an unloaded level as the reason for the false return, so that the lack of
        // triangles is what is tested.
        ASSERT_TRUE(local.IsLoaded());
        Vec3 vertex(1, 2, 3);
        NavMesh out = Sentinel(&vertex);
        EXPECT_FALSE(builder.Create(local, out));
        EXPECT_EQ(out.GetVertices(), &vertex);
        EXPECT_EQ(out.GetVertexCount(), 1u);
        EXPECT_EQ(out.GetIndices(), nullptr);
        local.Unload(false);
    }
}

TEST_F(NavMeshBuilderTest, HitBoxesBecomeTwelveBlockingTrianglesEach)
{
    ShapedEntity entity;
    // The entity stands at x 500, yet no expected corner contains 500: hit boxes are taken as
    // region coordinates already, and the entity's placement is not applied to them.
    entity.Place(WorldCoords(region, Coords(Vec3(500, 0, 0))));
    NavMesh out;
    EXPECT_FALSE(builder.Create(entity, false, out));
    EXPECT_EQ(out.GetVertices(), nullptr);

    entity.hitBoxes.push_back(OBBox(ABBox(Vec3(1, 2, 3), Vec3(1, 1, 1))));
    entity.hitBoxes.push_back(OBBox(ABBox(Vec3(-4, 0, 0), Vec3(0.5f, 2, 0.5f))));
    ASSERT_TRUE(builder.Create(entity, false, out));
    ASSERT_EQ(out.GetVertexCount(), 16u);
    // Half a unit taller, all of it downwards, and moved by the offset.
    EXPECT_EQ(out.GetVertices()[0], Vec3(0, 0, 2) + shift);
    // Corner 0 is the minimum and corner 6 the maximum. The first box spans y 1 to 3; its half
    // height grows from 1 to 1.5 while the top stays at 3, so the bottom drops by a whole unit to
    // 0. The second drops from -2 to -3 likewise.
    EXPECT_EQ(out.GetVertices()[6], Vec3(2, 3, 4) + shift);
    EXPECT_EQ(out.GetVertices()[8], Vec3(-4.5f, -3, -0.5f) + shift);
    std::vector<int> const table = {0, 4, 5, 5, 1, 0, 1, 5, 6, 6, 2, 1, 3, 2, 6, 6, 7, 3,
                                    0, 3, 7, 7, 4, 0, 0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    std::vector<int> expected = table;
    // Each box has 8 corners of its own, so the second repeats the first one's pattern 8 higher.
    for (int index : table)
        expected.push_back(index + 8);
    EXPECT_EQ(Indices(out), expected);
    EXPECT_EQ(Faces(out), std::vector<uint8_t>(24, 0));
    // The union of both enlarged boxes: x runs from -4.5 to 2, giving centre -1.25 and half 3.25,
    // and z from -0.5 to 4, giving 1.75 and 2.25.
    EXPECT_EQ(out.GetBounds().center, Vec3(-1.25f, 0, 1.75f) + shift);
    EXPECT_EQ(out.GetBounds().half, Vec3(3.25f, 3, 2.25f));
}

TEST_F(NavMeshBuilderTest, CollisionMeshIsPlacedAndItsSurfaceZeroFacesBlock)
{
    GAME::Test::CollisionMeshLayout layout = GAME::Test::MakeCollisionMeshStrip(2, 2, 5);
    layout.faces[1].surface = 0;
    std::vector<uint8_t> const block = GAME::Test::MakeCollisionMesh(layout);
    PhysicsMesh collision;
    ASSERT_TRUE(collision.Initialize(block.data(), static_cast<int>(block.size())));

    ShapedEntity entity;
    // A quarter turn about y plus a move of 10 along x, so that a missing rotation or translation
    // shows in the vertices.
    entity.Place(WorldCoords(region, Coords(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(10, 0, 0))));
    NavMesh out;
    // True asks for the collision mesh and false for the hit boxes. Without a mesh the call fails.
    EXPECT_FALSE(builder.Create(entity, true, out));
    entity.mesh = &collision;
    ASSERT_TRUE(builder.Create(entity, true, out));
    ASSERT_EQ(out.GetVertexCount(), static_cast<unsigned>(collision.GetNumVertices()));
    Coords const placement = entity.GetCoords().GetRegionCoords();
    for (int i = 0; i < collision.GetNumVertices(); ++i)
        EXPECT_EQ(out.GetVertices()[i], placement.TransformPoint(collision.GetVertex(i)) + shift) << i;
    ASSERT_EQ(out.GetFaceCount(), 4u);
    EXPECT_EQ(Faces(out), (std::vector<uint8_t>{1, 0, 1, 1}));
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(out.GetIndices()[3 * i + k], static_cast<int>(collision.GetFace(i).index[k]));
    ABBox const box = collision.GetBoundingBox();
    EXPECT_EQ(out.GetBounds().center, box.center + shift);
    EXPECT_EQ(out.GetBounds().half, box.half);
}

TEST_F(NavMeshBuilderTest, PortalGivesAWalkableSquareAtItsChokePoint)
{
    Portal* portal = GAME::Test::AddPortal(*region, Coords(Vec3(100, 0, 0)));
    // The square is centred on the origin of the choke point, not on the coordinates the portal
    // was added with.
    Vec3 const centre = portal->GetChokePoint().GetOrigin().GetRegionPosition() + shift;
    NavMesh out;
    ASSERT_TRUE(builder.Create(*portal, out));
    ASSERT_EQ(out.GetVertexCount(), 4u);
    EXPECT_EQ(out.GetVertices()[0], centre + Vec3(-1, 0, -1));
    EXPECT_EQ(out.GetVertices()[1], centre + Vec3(1, 0, -1));
    EXPECT_EQ(out.GetVertices()[2], centre + Vec3(1, 0, 1));
    EXPECT_EQ(out.GetVertices()[3], centre + Vec3(-1, 0, 1));
    // Both triangles run from corner 0 along z first, so they face up like the terrain's.
    EXPECT_EQ(Indices(out), (std::vector<int>{0, 3, 2, 2, 1, 0}));
    EXPECT_EQ(Faces(out), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(out.GetBounds().center, centre);
    EXPECT_EQ(out.GetBounds().half, Vec3(1, 0, 1));
}

TEST_F(NavMeshBuilderTest, MovingAMeshLeavesOneOwner)
{
    Portal* portal = GAME::Test::AddPortal(*region, Coords(Vec3(100, 0, 0)));
    NavMesh made;
    ASSERT_TRUE(builder.Create(*portal, made));
    // Kept to show by address that a move hands the same array on and does not copy it.
    Vec3 const* const vertices = made.GetVertices();

    NavMesh moved(std::move(made));
    EXPECT_EQ(moved.GetVertices(), vertices);
    EXPECT_TRUE(moved.OwnsVertices() && moved.OwnsIndices() && moved.OwnsFaces());
    EXPECT_EQ(made.GetVertices(), nullptr);
    EXPECT_FALSE(made.OwnsVertices() || made.OwnsIndices() || made.OwnsFaces());
    EXPECT_EQ(made.GetFaceCount(), 0u);

    // Assigning over a mesh that owns arrays releases them (the leak check
    // sees it), and a vector of meshes moves them as it grows.
    NavMesh target;
    ASSERT_TRUE(builder.Create(*portal, target));
    target = std::move(moved);
    EXPECT_EQ(target.GetVertices(), vertices);
    std::vector<NavMesh> meshes;
    meshes.push_back(std::move(target));
    // No capacity is reserved, so these additions make the vector reallocate and move the first
    // mesh, whose array must keep its address.
    for (int i = 0; i < 8; ++i) {
        meshes.emplace_back();
        ASSERT_TRUE(builder.Create(*portal, meshes.back()));
    }
    EXPECT_EQ(meshes.front().GetVertices(), vertices);

    // Replacing an owned array releases it; a caller's array is never freed.
    Vec3 own[1];
    // This releases the builder's array, so the vertices pointer must not be used from here on.
    // The mesh now refers to a local array, which the next call has to drop without freeing.
    meshes.front().SetVertexData(own, 1, false);
    meshes.front().SetVertexData(new Vec3[2], 2, true);
    EXPECT_EQ(meshes.front().GetVertexCount(), 2u);
}

} // namespace
} // namespace GAME
