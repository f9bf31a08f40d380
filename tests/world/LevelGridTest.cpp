// Levels whose ground is a grid: read from and written to level files, made
// and resized in the editor, and found by the world's floor and region picks.

#include "core/BinaryWriter.h"
#include "core/UniqueIdMap.h"
#include "core/WorldCoords.h"
#include "core/WorldRay.h"
#include "core/WorldVec3.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshBuilder.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/world/GridFixture.h"
#include "world/GridRegion.h"
#include "world/Level.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace GAME::Test {
namespace {

// A ground chunk: the kind word, then the grid's data.
std::vector<uint8_t> GroundChunk(uint32_t kind, std::vector<uint8_t> const& data)
{
    // The word is copied in the machine's byte order, which is little-endian for the files used
    // here.
    std::vector<uint8_t> chunk(4);
    std::memcpy(chunk.data(), &kind, sizeof(kind));
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

// A 2 x 1 x 2 grid of the small piece set, every cell with a floor.
std::vector<uint8_t> FloorGridData()
{
    // Two cells per side need 2 * 2 + 1 = 5 marks per side, and cell (x, z) sits at the odd
    // position (2x + 1, 2z + 1). Cell (1, 0) is at 3 * 5 + 1 = 16; the four cells take indices 6,
    // 8, 16 and 18, and the rest stay 0.
    std::vector<int8_t> marks(5 * 1 * 5, 0);
    for (int x = 0; x < 2; ++x)
        for (int z = 0; z < 2; ++z)
            marks[static_cast<size_t>((2 * x + 1) * 5 + 2 * z + 1)] = 1;
    return MakeGridData("records/grid/small.dbr", 2, 1, 2, marks);
}

// Puts a world with one region on top of the grid fixture, so that floors and picks can be asked
// of the world and not just of the level.
class LevelGridTest : public GridFixture
{
protected:
    void SetUp() override
    {
        // Registered before anything is loaded, because records name their class as text, as
        // "Prop" is below.
        RegisterLevelTestClasses();
        GridFixture::SetUp();
        // The id map is shared by the whole process; each test starts and ends without ids from
        // another one.
        UniqueIdMap::Destroy();
        m_world = m_engine.MakeWorld();
        int const index = m_world->AddRegion("levels/grid.lvl", IntVec3(0, 0, 0),
                                             ABBox(Vec3(0, 0, 0), Vec3(512, 512, 512)), RegionId());
        m_worldRegion = m_world->GetRegion(index);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the world is emptied while the engine that made it is still set
        // up.
        m_world->Unload();
        UniqueIdMap::Destroy();
        GridFixture::TearDown();
    }
    void AddRecords(GridRecords& records) override { records.Add("records/level/rock.dbr", nullptr, "Prop"); }

    // The level read from the bytes, given to the world's region and post-loaded.
    Level* LoadLevel(std::vector<uint8_t> const& bytes)
    {
        auto* level = new Level(m_worldRegion);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false));
        m_worldRegion->SetLevel(level);
        level->PostLoad(false);
        // Comes last, as the region's box is taken from the level it now holds.
        m_worldRegion->UpdateBoundingBox();
        return level;
    }

    World* m_world = nullptr;
    Region* m_worldRegion = nullptr;
};

TEST_F(LevelGridTest, AGridLevelLoadsAndAnswersFloorsAndPicks)
{
    std::vector<uint8_t> const file = LevelFileWriter()
                                          .Entity("records/level/rock.dbr", Coords(Vec3(2.5f, 0, 2.5f)))
                                          .Chunk(6, GroundChunk(1, FloorGridData()))
                                          .Build();
    Level* level = LoadLevel(file);
    ASSERT_NE(level->GetGrid(), nullptr);
    EXPECT_TRUE(level->IsUnderground());
    EXPECT_EQ(level->GetGrid()->GetWidthInCells(), 2);
    // Cells are 4 wide and 4 high, so 2 x 1 x 2 cells measure 8 x 4 x 8, and the half extents are
    // 4, 2 and 4.
    EXPECT_EQ(m_worldRegion->GetBoundingBox().half, Vec3(4, 2, 4));

    // The first cell spans 0 to 4 and its floor piece 2 to 3 on both axes. The point (2.5, 2.5) is
    // above the piece, while (3.5, 3.5) below is in the same cell but beside it.
    WorldVec3 onFloor(m_worldRegion, Vec3(2.5f, 3, 2.5f));
    ASSERT_TRUE(m_world->PutOnFloor(onFloor));
    EXPECT_FLOAT_EQ(onFloor.GetRegionPosition().y, 0.0f);
    WorldVec3 beside(m_worldRegion, Vec3(3.5f, 3, 3.5f));
    EXPECT_FALSE(m_world->PutOnFloor(beside)) << "the piece's floor covers one unit square";
    EXPECT_EQ(m_world->PickRegion(WorldRay{WorldVec3(m_worldRegion, Vec3(2.5f, 50, 2.5f)), Vec3(0, -1, 0)}),
              m_worldRegion->GetWorldIndex());

    // Written again, the level keeps its grid.
    mem::vector<uint8_t> saved;
    ASSERT_TRUE(level->SaveToMemory(saved, false));
    // A level without a region can be loaded too. As a local it is unloaded by hand before it goes
    // out of scope.
    Level copy(nullptr);
    ASSERT_TRUE(copy.Load(saved.data(), static_cast<int>(saved.size()), false, false));
    auto* grid = RegistryCast<GridRegion>(copy.GetGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(grid->IsRandom());
    EXPECT_EQ(grid->GetCellFloor(1, 0, 1), 1);
    copy.Unload(false);
}

TEST_F(LevelGridTest, RandomGridsKeepTheirKindAndRefusedDataKeepsAnEmptyGrid)
{
    Level random(nullptr);
    // Kind word 3 gives a random grid where kind 1 gives a fixed one; the second load shows that
    // saving keeps the difference.
    std::vector<uint8_t> const file =
        LevelFileWriter().Chunk(6, GroundChunk(3, MakeRandomGridData("records/grid/small.dbr", 6, 1, 6))).Build();
    ASSERT_TRUE(random.Load(file.data(), static_cast<int>(file.size()), false, false));
    auto* grid = RegistryCast<GridRegion>(random.GetGrid());
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->IsRandom());
    EXPECT_EQ(grid->GetWidthInCells(), 6);
    mem::vector<uint8_t> saved;
    ASSERT_TRUE(random.SaveToMemory(saved, false));
    Level again(nullptr);
    ASSERT_TRUE(again.Load(saved.data(), static_cast<int>(saved.size()), false, false));
    ASSERT_NE(RegistryCast<GridRegion>(again.GetGrid()), nullptr);
    EXPECT_TRUE(RegistryCast<GridRegion>(again.GetGrid())->IsRandom());
    random.Unload(false);
    again.Unload(false);

    // The data after the kind word is too short and malformed for a grid. The load still succeeds
    // and leaves a grid of zero cells.
    std::vector<uint8_t> const refused = LevelFileWriter().Chunk(6, GroundChunk(1, {0, 0, 0, 0, 9, 9})).Build();
    Level level(nullptr);
    ASSERT_TRUE(level.Load(refused.data(), static_cast<int>(refused.size()), false, false));
    ASSERT_NE(level.GetGrid(), nullptr) << "the level keeps the grid whose data it refused";
    EXPECT_EQ(level.GetGrid()->GetWidthInCells(), 0);
    level.Unload(false);
}

TEST_F(LevelGridTest, NewGridAndResizeGridLiftEntitiesWithAddedFloors)
{
    Level* level = LoadLevel(LevelFileWriter()
                                 .Entity("records/level/rock.dbr", Coords(Vec3(2.5f, 1, 2.5f)))
                                 .Chunk(6, GroundChunk(1, FloorGridData()))
                                 .Build());
    // From one floor to three: two are added, each 4 high, so the rock rises from 1 to 1 + 2 * 4 =
    // 9.
    level->ResizeGrid(2, 3, 2);
    mem::vector<Entity*> entities;
    level->GetEntities(entities, ENTITY_LIST_ALL);
    ASSERT_EQ(entities.size(), 1u);
    EXPECT_FLOAT_EQ(entities[0]->GetCoords().GetOrigin().GetRegionPosition().y, 9.0f) << "two floors of height 4";
    EXPECT_EQ(level->GetGrid()->GetHeightInCells(), 3);
    // Two cells of 4 units each.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 8u);
    level->ResizeGrid(2, 1, 2);
    EXPECT_FLOAT_EQ(entities[0]->GetCoords().GetOrigin().GetRegionPosition().y, 9.0f) << "lowering moves nothing";

    // The last argument picks the type: 1 makes a random grid. The three sizes differ, so mixed-up
    // axes would fail.
    Level made(nullptr);
    made.NewGrid(3, 2, 5, 1);
    ASSERT_NE(RegistryCast<GridRegion>(made.GetGrid()), nullptr);
    EXPECT_TRUE(RegistryCast<GridRegion>(made.GetGrid())->IsRandom());
    EXPECT_EQ(made.GetGrid()->GetDepthInCells(), 5);
    EXPECT_EQ(made.GetSectorLayers().GetWidth(), 3u);
    // The grid made just before must go as well, not stay behind when the type is not accepted.
    made.NewGrid(3, 2, 5, 2);
    EXPECT_EQ(made.GetGrid(), nullptr) << "another type leaves the level without a grid";
    made.Unload(false);
}

TEST_F(LevelGridTest, NavigationInputTakesTheCellMeshTriangles)
{
    // Set before the level is loaded and the mesh built, so that the vertices come out shifted by
    // 100 on x.
    m_worldRegion->SetOffsetFromWorld(IntVec3(100, 0, 0));
    Level* level = LoadLevel(LevelFileWriter().Chunk(6, GroundChunk(1, FloorGridData())).Build());
    NavMeshBuilder builder;
    NavMesh out;
    ASSERT_TRUE(builder.Create(*level, out));
    // Four cells, each a unit square of two walkable triangles at its centre,
    // carried into world space.
    ASSERT_EQ(out.GetVertexCount(), 16u);
    // Each cell brings its own four vertices and two triangles, 4 * 4 = 16 and 4 * 2 = 8; nothing
    // is shared between cells.
    ASSERT_EQ(out.GetFaceCount(), 8u);
    std::vector<Vec3> const vertices(out.GetVertices(), out.GetVertices() + out.GetVertexCount());
    // Along x the first cell's square starts at 100 + 2 = 102 and the second's at 100 + 4 + 2 =
    // 106. Two opposite corners of two diagonal cells are looked up, in no set order.
    for (Vec3 const corner : {Vec3(102, 0, 2), Vec3(103, 0, 3), Vec3(106, 0, 6), Vec3(107, 0, 7)})
        EXPECT_NE(std::find(vertices.begin(), vertices.end(), corner), vertices.end()) << corner.x << ", " << corner.z;
    for (unsigned i = 0; i < out.GetFaceCount(); ++i)
        EXPECT_EQ(out.GetFaces()[i], NavMesh::FACE_WALKABLE);
}

} // namespace
} // namespace GAME::Test
