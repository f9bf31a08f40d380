/*
 * Checks a grid of cells by what can be seen of it: marks go in through setters or a block of
 * bytes, and mesh names, rotations, portals and transparency come out. The lattice holds 2x + 1 by
 * y by 2z + 1 marks. Even i and k name a corner, one odd index an edge, and two odd ones the floor
 * mark of cell ((i - 1) / 2, (k - 1) / 2). Marks and features rebuild the cells they affect, while
 * a variation that is set waits for the next rebuild. Each grid is built on the fixture's region,
 * which has to outlive it.
 */
#include "world/GridRegion.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Plane.h"
#include "core/Ray.h"
#include "core/WorldVec3.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "tests/world/GridFixture.h"
#include "world/GridSystem.h"
#include "world/Portal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

struct Mark
{
    int i;
    int k;
};

class GridRegionTest : public GridFixture
{
protected:
    static std::vector<uint8_t> Saved(GridRegion& grid)
    {
        BinaryWriter writer(256);
        grid.Save(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }
    static bool LoadInto(GridRegion& grid, std::vector<uint8_t> const& bytes)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        // PostLoad is left to the caller: a test that wants portal ids back has to call it after
        // this.
        return grid.Load(reader);
    }
};

TEST_F(GridRegionTest, AnEmptyGridHasOneLatticeRowAndAZeroBox)
{
    GridRegion grid(m_region.get());
    ASSERT_NE(grid.GetSystem(), nullptr);
    EXPECT_EQ(grid.GetSystemFileName(), kDefault);
    // With no cells, 2 * 0 + 1 still gives one mark along x and z, while the height is taken as it
    // is. The lattice therefore holds 1 * 0 * 1 = 0 marks.
    EXPECT_EQ(grid.GetLattice().GetSizeX(), 1);
    EXPECT_EQ(grid.GetLattice().GetSizeY(), 0);
    EXPECT_EQ(grid.GetLattice().GetSizeZ(), 1);
    EXPECT_EQ(grid.GetCell(0, 0, 0), nullptr);
    ABBox const box = grid.GetBoundingBox();
    EXPECT_EQ(box.center, Vec3(0, 0, 0));
    EXPECT_EQ(box.half, Vec3(0, 0, 0));
    EXPECT_FLOAT_EQ(grid.GetMinWallOpacity(), 0.25f);
    EXPECT_TRUE(grid.GetRTTIClassInfo().IsA(&GridBase::GetStaticClassInfo()));
}

TEST_F(GridRegionTest, ResizeKeepsMarksAndMovesThemUpByTheGrowth)
{
    GridRegion grid(m_region.get());
    grid.Resize(2, 1, 2);
    grid.SetLatticeValue(0, 0, 0, 1);
    grid.SetCellFloor(1, 0, 1, 1);
    // The address shows that a resize to the same size leaves the cells alone. After the real
    // resize below it must not be used again.
    GridRegion::Cell const* before = grid.GetCell(1, 0, 1);
    std::string const shown = CellMesh(grid, 1, 0, 1);
    EXPECT_EQ(shown, "grid/i.msh");
    grid.Resize(2, 1, 2);
    EXPECT_EQ(grid.GetCell(1, 0, 1), before) << "the same size changes nothing";
    EXPECT_EQ(CellMesh(grid, 1, 0, 1), shown);

    // Two floors are added, so the old floor 0 is found at y = 0 + (3 - 1) = 2 and the new, empty
    // floors lie below it.
    grid.Resize(2, 3, 2);
    EXPECT_EQ(grid.GetLatticeValue(0, 2, 0), 1);
    EXPECT_EQ(grid.GetCellFloor(1, 2, 1), 1);
    for (int y : {0, 1}) {
        EXPECT_EQ(grid.GetLatticeValue(0, y, 0), 0);
        EXPECT_EQ(grid.GetCellFloor(1, y, 1), 0);
        EXPECT_EQ(CellMesh(grid, 1, y, 1), "");
    }
    EXPECT_EQ(CellMesh(grid, 1, 2, 1), "grid/i.msh") << "cells are rebuilt after the resize";
    // Cells measure 8 units each way: 2 * 8 / 2 = 8 across and 3 * 8 / 2 = 12 in height.
    EXPECT_EQ(grid.GetBoundingBox().half, Vec3(8, 12, 8));
}

struct WallCase
{
    char const* what;
    std::vector<Mark> marks;
    int8_t floor;
    char const* mesh;
    int rotation;
};

TEST_F(GridRegionTest, WallsAroundACellChooseItsPiece)
{
    // Corner 0 is lattice (0, 0), corner 1 is (2, 0) and corner 3 is (0, 2); edge 0 is (1, 0) and
    // edge 3 is (0, 1). The first two rows build the same wall on two sides of the cell, so they
    // share piece A and differ in rotation, 0 against 3. In the third row corner (2, 0) is
    // unmarked, so the marked edge (1, 0) does not join two marked corners and the piece is chosen
    // by the corner alone.
    WallCase const cases[] = {
        {"corners 0, 3 and edge 3", {{0, 0}, {0, 2}, {0, 1}}, 1, "grid/a.msh", 0},
        {"corners 0, 1 and edge 0", {{0, 0}, {2, 0}, {1, 0}}, 1, "grid/a.msh", 3},
        {"an edge between differing corners is no wall", {{0, 0}, {1, 0}}, 1, "grid/f.msh", 0},
        {"no walls", {}, 1, "grid/i.msh", 0},
        {"floor mark 0 shows nothing", {{0, 0}, {0, 2}, {0, 1}}, 0, "", 0},
    };
    for (WallCase const& c : cases) {
        GridRegion grid(m_region.get());
        grid.Resize(1, 1, 1);
        for (Mark const& m : c.marks)
            grid.SetLatticeValue(m.i, 0, m.k, 1);
        grid.SetCellFloor(0, 0, 0, c.floor);
        EXPECT_EQ(CellMesh(grid, 0, 0, 0), c.mesh) << c.what;
        // An empty name means that the cell shows no mesh, so there is no instance whose frame
        // could be read.
        if (c.mesh[0] != '\0') {
            GridRegion::Cell const* cell = grid.GetCell(0, 0, 0);
            EXPECT_EQ(cell->rotation, c.rotation) << c.what;
            Coords const frame = grid.GetCellCoords(0, 0, 0, c.rotation);
            EXPECT_EQ(cell->meshInstance->GetObjectToRegionCoords().origin, Vec3(4, 0, 4)) << c.what;
            EXPECT_EQ(cell->meshInstance->GetObjectToRegionCoords().X, frame.X) << c.what;
        }
    }
    // Outside the lattice nothing is written or read.
    GridRegion grid(m_region.get());
    grid.Resize(1, 1, 1);
    // One cell gives a 3 x 1 x 3 lattice, so x = 3 and y = 1 are the first indices past its end
    // and -1 lies before its start.
    grid.SetLatticeValue(3, 0, 0, 1);
    grid.SetLatticeValue(0, 1, 0, 1);
    grid.SetLatticeValue(-1, 0, 0, 1);
    EXPECT_EQ(grid.GetLatticeValue(3, 0, 0), 0);
    EXPECT_EQ(grid.GetLatticeValue(0, 1, 0), 0);
}

TEST_F(GridRegionTest, CellFrameTurnsByQuarters)
{
    GridRegion grid(m_region.get());
    grid.Resize(2, 2, 2);
    // The last argument counts quarter turns about the y axis. One turn takes X from (1, 0, 0) to
    // (0, 0, -1), while the origin stays at the cell centre: x = 1 * 8 + 4 = 12, y = 1 * 8 = 8, z
    // = 0 * 8 + 4 = 4.
    Coords const quarter = grid.GetCellCoords(1, 1, 0, 1);
    EXPECT_EQ(quarter.origin, Vec3(12, 8, 4));
    EXPECT_NEAR(quarter.X.x, 0.0f, 1e-6f);
    EXPECT_NEAR(quarter.X.z, -1.0f, 1e-6f);
    EXPECT_NEAR(quarter.Z.x, 1.0f, 1e-6f);
    EXPECT_EQ(grid.GetCellCenter(1, 1, 0), Vec3(12, 8, 4));
}

TEST_F(GridRegionTest, FeaturesReplaceWallPiecesAndVariationsCycle)
{
    GridRegion grid(m_region.get());
    grid.Resize(2, 1, 2);
    grid.SetCellFloor(0, 0, 0, 1);
    // Feature numbers start at 1 because 0 means none. Number 2 is f3 further down, since the set
    // drops a feature file that does not load and moves the next one up.
    grid.SetCellFeature(0, 0, 0, 1, 2);
    EXPECT_TRUE(grid.CellContainsFeature(0, 0, 0));
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/f1.msh");
    EXPECT_EQ(grid.GetCell(0, 0, 0)->rotation, 2);
    // (9, 9, 9) becomes (1, 0, 1), the last cell of this grid. That cell has no floor mark, so a
    // feature shows its mesh without one.
    grid.SetCellFeature(9, 9, 9, 2, 0);
    EXPECT_EQ(CellMesh(grid, 1, 0, 1), "grid/f3.msh") << "coordinates above the grid are lowered onto it";
    // The set has two features, so 5 finds no mesh. The cell goes empty and does not fall back to
    // a wall piece, although its floor mark is still 1.
    grid.SetCellFeature(0, 0, 0, 5, 0);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "") << "a feature beyond the set";
    grid.SetCellFeature(0, 0, 0, 0, 0);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/i.msh") << "feature 0 returns to the wall pieces";

    // Piece A has two meshes.
    grid.SetLatticeValue(0, 0, 0, 1);
    grid.SetLatticeValue(0, 0, 1, 1);
    grid.SetLatticeValue(0, 0, 2, 1);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/a.msh");
    grid.ChangeCellVariation(0, 0, 0);
    EXPECT_EQ(grid.GetCellVariation(0, 0, 0), 1);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/a2.msh");
    grid.ChangeCellVariation(0, 0, 0);
    EXPECT_EQ(grid.GetCellVariation(0, 0, 0), 0);
    grid.SetCellVariation(0, 0, 0, 7);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/a.msh") << "setting the variation does not rebuild";
}

TEST_F(GridRegionTest, RotatingTwiceIsAHalfTurn)
{
    GridRegion grid(m_region.get());
    grid.Resize(3, 1, 5);
    // Cell (0, 0, 0) shows piece A; its floor mark is (1, 1).
    std::vector<Mark> const marks = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {3, 7}, {6, 10}, {5, 1}};
    // In this 7 x 11 lattice a half turn takes (i, k) to (6 - i, 10 - k). The floor mark (1, 1) of
    // cell (0, 0, 0) thus ends at (5, 9), the floor mark of cell (2, 0, 4).
    for (Mark const& m : marks)
        grid.SetLatticeValue(m.i, 0, m.k, 1);
    grid.SetCellFeature(2, 0, 4, 1, 3);
    grid.SetCellVariation(1, 0, 3, 1);
    grid.Rotate();
    EXPECT_EQ(grid.GetWidthInCells(), 5);
    EXPECT_EQ(grid.GetDepthInCells(), 3);
    EXPECT_EQ(grid.GetLattice().GetSizeX(), 11);
    grid.Rotate();
    ASSERT_EQ(grid.GetWidthInCells(), 3);
    ASSERT_EQ(grid.GetDepthInCells(), 5);
    for (int i = 0; i <= 6; ++i) {
        for (int k = 0; k <= 10; ++k) {
            // Works backwards: (i, k) must be marked exactly when its partner across the half turn
            // was marked before. This also finds marks that should not be there.
            bool const marked = std::find_if(marks.begin(), marks.end(), [&](Mark const& m) {
                                    return m.i == 6 - i && m.k == 10 - k;
                                }) != marks.end();
            EXPECT_EQ(grid.GetLatticeValue(i, 0, k), marked ? 1 : 0) << i << ", " << k;
        }
    }
    EXPECT_EQ(grid.GetCellFloor(2, 0, 4), 1);
    // The feature moves from cell (2, 0, 4) to (2 - 2, 0, 4 - 4), and its rotation wraps round: (3
    // + 2) mod 4 = 1.
    GridRegion::FeatureCell const feature = grid.GetCellFeature(0, 0, 0);
    EXPECT_EQ(feature.feature, 1);
    EXPECT_EQ(feature.rotation, 1) << "3 + 2 quarter turns";
    EXPECT_EQ(grid.GetCellFeature(1, 0, 1).rotation, 2) << "every cell's feature rotation turns";
    EXPECT_EQ(grid.GetCellVariation(1, 0, 1), 1);
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/f1.msh");
    EXPECT_EQ(grid.GetCell(0, 0, 0)->rotation, 1);
    EXPECT_EQ(CellMesh(grid, 2, 0, 4), "grid/a.msh") << "the wall follows the turn";
    EXPECT_EQ(grid.GetCell(2, 0, 4)->rotation, 2);
}

TEST_F(GridRegionTest, APieceWithAPortalOpensOneInTheRegionAndSavesItsLinks)
{
    int const portalsBefore = m_region->GetNumPortals();
    // Declared outside the block, since the bytes must outlast the grid they come from.
    std::vector<uint8_t> saved;
    {
        GridRegion grid(m_region.get());
        // The cells of this set measure 4 units, which puts the middle of cell (0, 0, 0), and with
        // it the portal's origin, at (2, 0, 2).
        grid.SetSystem(kDoor);
        grid.Resize(2, 1, 1);
        grid.SetLatticeValue(0, 0, 0, 1);
        grid.SetLatticeValue(0, 0, 1, 1);
        grid.SetLatticeValue(0, 0, 2, 1);
        grid.SetCellFloor(0, 0, 0, 1);
        ASSERT_EQ(m_region->GetNumPortals(), portalsBefore + 1);
        Portal* portal = grid.GetCell(0, 0, 0)->portal;
        ASSERT_NE(portal, nullptr);
        EXPECT_EQ(portal->GetCoords().origin, Vec3(2, 0, 2));
        EXPECT_EQ(portal->GetTriangles().size(), 1u);
        EXPECT_EQ(portal->GetLocalChokePoint().origin, Vec3(0, 0, 2));
        UniqueId id;
        id.w0 = 11;
        id.w3 = 44;
        UniqueId other;
        other.w1 = 22;
        RegionId region;
        region.w2 = 33;
        portal->SetId(id);
        portal->SetConnectedPortalId(other);
        portal->SetConnectedRegionId(region);
        // The bytes are taken while this portal carries its ids. The rebuild below ends the
        // portal, so the pointer must not be used after that.
        saved = Saved(grid);
        // Rebuilding the cell replaces its portal.
        grid.SetCellFloor(0, 0, 0, 0);
        EXPECT_EQ(m_region->GetNumPortals(), portalsBefore);
        // The floor mark goes back on so that the grid ends while it still has a portal. With the
        // mark at 0, the count after the block would prove nothing.
        grid.SetCellFloor(0, 0, 0, 1);
    }
    EXPECT_EQ(m_region->GetNumPortals(), portalsBefore) << "the grid takes its portals with it";

    GridRegion loaded(m_region.get());
    ASSERT_TRUE(LoadInto(loaded, saved));
    ASSERT_EQ(loaded.GetNumPortalLinks(), 1);
    // Load is checked only for the number of links it read. The ids are looked for on the cell's
    // portal once PostLoad has run.
    loaded.PostLoad();
    Portal const* portal = loaded.GetCell(0, 0, 0)->portal;
    ASSERT_NE(portal, nullptr);
    EXPECT_EQ(portal->GetId().w0, 11u);
    EXPECT_EQ(portal->GetId().w3, 44u);
    EXPECT_EQ(portal->GetConnectedPortalId().w1, 22u);
    EXPECT_EQ(portal->GetConnectedRegionId().w2, 33u);
    EXPECT_EQ(loaded.GetPortalLink(0).x, 0);
}

TEST_F(GridRegionTest, SavedDataRoundTripsAndPortalFreeGridsWriteNoLinkChunk)
{
    GridRegion grid(m_region.get());
    grid.Resize(2, 2, 3);
    grid.SetLatticeValue(0, 1, 0, 1);
    grid.SetLatticeValue(0, 1, 1, 1);
    grid.SetLatticeValue(0, 1, 2, 1);
    grid.SetCellFloor(0, 1, 0, 1);
    grid.SetCellFeature(1, 0, 2, 2, 1);
    // The setter does not rebuild the cell, but the value is saved, and the loaded copy builds its
    // cell from it: variation 1 of piece A is grid/a2.msh.
    grid.SetCellVariation(0, 1, 0, 1);
    grid.SetCellVariation(0, 1, 0, 1);
    std::vector<uint8_t> const bytes = Saved(grid);
    // Version, then one chunk that runs to the end.
    ASSERT_GE(bytes.size(), 12u);
    // The third word is the chunk's length without the 12 bytes of version and header. When it
    // reaches the end of the data, no room is left for a second chunk with links.
    uint32_t words[3];
    std::memcpy(words, bytes.data(), sizeof(words));
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], bytes.size() - 12);

    GridRegion copy(m_region.get());
    ASSERT_TRUE(LoadInto(copy, bytes));
    EXPECT_EQ(copy.GetWidthInCells(), 2);
    EXPECT_EQ(copy.GetHeightInCells(), 2);
    EXPECT_EQ(copy.GetDepthInCells(), 3);
    EXPECT_EQ(CellMesh(copy, 0, 1, 0), "grid/a2.msh");
    EXPECT_EQ(copy.GetCellFeature(1, 0, 2).feature, 2);
    EXPECT_EQ(CellMesh(copy, 1, 0, 2), "grid/f3.msh");
    // Saving the copy again also compares what the checks above leave out, such as the feature's
    // rotation.
    EXPECT_EQ(Saved(copy), bytes);

    // Version 2 carries no variations.
    GridRegion older(m_region.get());
    std::vector<int8_t> marks((2 * 2 + 1) * 2 * (2 * 3 + 1), 0);
    ASSERT_TRUE(LoadInto(older, MakeGridData(kDefault, 2, 2, 3, marks, 2)));
    EXPECT_EQ(older.GetWidthInCells(), 2);
    EXPECT_EQ(older.GetCellVariation(0, 1, 0), 0);
    // Version 1 is one block without a chunk header.
    GridRegion oldest(m_region.get());
    // Marks are stored with z running fastest, then y, then x. Index (1 * 2 + 0) * 7 + 1 = 15 is
    // therefore lattice (1, 0, 1), the floor mark of cell (0, 0, 0).
    marks[(1 * 2 + 0) * 7 + 1] = 1;
    ASSERT_TRUE(LoadInto(oldest, MakeGridData(kDefault, 2, 2, 3, marks, 1)));
    EXPECT_EQ(oldest.GetLatticeValue(1, 0, 1), 1);
    EXPECT_EQ(CellMesh(oldest, 0, 0, 0), "grid/i.msh");
}

TEST_F(GridRegionTest, RefusedDataNeverReadsPastItsEnd)
{
    std::vector<uint8_t> const good = MakeGridData(kDefault, 2, 1, 2, std::vector<int8_t>(25, 1));
    // Every cut of good data loads without a grid.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        GridRegion grid(m_region.get());
        std::vector<uint8_t> const bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        BinaryReader reader(bytes.data(), bytes.size());
        // The first 4 bytes are the version, and a cut inside them makes Load fail. From 4 bytes
        // on it reports success, and the missing rest shows in the width of 0.
        EXPECT_EQ(grid.Load(reader), cut >= 4) << cut;
        EXPECT_EQ(grid.GetWidthInCells(), 0) << cut;
    }
    struct Size
    {
        uint32_t x, y, z;
    };
    // The sizes run from one that does not fit a signed 32-bit integer to one just above the real
    // size: 2 x 1 x 3 needs 5 * 1 * 7 = 35 marks, where 2 x 1 x 2 needs 25.
    Size const sizes[] = {{0xFFFFFFFFu, 1, 1}, {5000, 1, 1}, {2048, 2048, 1}, {1024, 1, 1024}, {2, 1, 3}};
    for (Size const& size : sizes) {
        // Data that claims a larger size than its bytes hold.
        std::vector<uint8_t> bytes = MakeGridData(kDefault, 2, 1, 2, {});
        // The size follows 12 bytes of version and chunk header, 4 bytes of name length and the
        // name itself.
        std::memcpy(bytes.data() + 12 + 4 + std::string(kDefault).size(), &size, sizeof(size));
        GridRegion grid(m_region.get());
        // The grid gets a size of its own first, so that a width of 1 tells a kept grid from a
        // cleared one.
        grid.Resize(1, 1, 1);
        EXPECT_TRUE(LoadInto(grid, bytes));
        EXPECT_EQ(grid.GetWidthInCells(), 1) << size.x << " x " << size.y << " x " << size.z << " keeps the grid";
    }
    for (int32_t version : {0, -1}) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data(), &version, sizeof(version));
        GridRegion grid(m_region.get());
        EXPECT_FALSE(LoadInto(grid, bytes));
        EXPECT_EQ(grid.GetWidthInCells(), 0);
    }
    // A name longer than the data is passed over for the empty one.
    std::vector<uint8_t> bytes = good;
    uint32_t const huge = 0x7FFFFFFF;
    // The name's length comes right after the chunk header. This is the largest signed 32-bit
    // value, so adding a read position to it in that type would overflow.
    std::memcpy(bytes.data() + 12, &huge, sizeof(huge));
    GridRegion grid(m_region.get());
    EXPECT_TRUE(LoadInto(grid, bytes));
    EXPECT_EQ(grid.GetSystem(), nullptr);
    EXPECT_EQ(grid.GetCellSize(), Vec3(1, 1, 1));
}

TEST_F(GridRegionTest, APieceSetOfAnotherClassLeavesTheGridWithout)
{
    GridRegion grid(m_region.get());
    grid.Resize(1, 1, 1);
    grid.SetCellFloor(0, 0, 0, 1);
    ASSERT_EQ(CellMesh(grid, 0, 0, 0), "grid/i.msh");
    grid.SetSystem("records/grid/plain.dbr");
    EXPECT_EQ(grid.GetSystem(), nullptr);
    EXPECT_EQ(grid.GetCellSize(), Vec3(1, 1, 1));
    EXPECT_TRUE(m_engine.Logged("Attempt to CreateObjectFromFile 'records/grid/plain.dbr', requested class "
                                "GridSystem, object was class Object"));
    EXPECT_EQ(CellMesh(grid, 0, 0, 0), "grid/i.msh") << "cells are left as they are";
    // The opacity comes from the piece set, 0.25 with the default one, and is 0 when there is
    // none.
    EXPECT_FLOAT_EQ(grid.GetMinWallOpacity(), 0.0f);
}

TEST_F(GridRegionTest, RaysAndBoxesFindTheCellMeshes)
{
    GridRegion grid(m_region.get());
    grid.Resize(2, 1, 1);
    // Cell (0, 0, 0) covers x from 0 to 8. The cell around x = 12.5 gets no floor mark, so the
    // second ray and the second box find nothing there.
    grid.SetCellFloor(0, 0, 0, 1);
    Intersection hit;
    grid.GetIntersection(Ray(Vec3(4.5f, 10, 4.5f), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_NONE, 100.0f);
    EXPECT_FLOAT_EQ(hit.distance, 10.0f);
    EXPECT_EQ(hit.point, Vec3(4.5f, 0, 4.5f));
    Intersection miss;
    grid.GetIntersection(Ray(Vec3(12.5f, 10, 4.5f), Vec3(0, -1, 0)), miss, PHYSICS_SURFACE_NONE, 100.0f);
    EXPECT_EQ(miss.distance, std::numeric_limits<float>::infinity());

    mem::vector<GraphicsMeshInstance const*> found;
    grid.GetCellMeshesInBox(ABBox(Vec3(4.5f, 0, 4.5f), Vec3(1, 1, 1)), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], grid.GetCell(0, 0, 0)->meshInstance);
    found.clear();
    grid.GetCellMeshesInBox(ABBox(Vec3(12.5f, 0, 4.5f), Vec3(1, 1, 1)), found);
    EXPECT_TRUE(found.empty());
}

TEST_F(GridRegionTest, OnlyFloorsUpToTheHighestVisibleOneAreDrawn)
{
    GridRegion grid(m_region.get());
    grid.Resize(1, 3, 1);
    for (int y = 0; y < 3; ++y)
        grid.SetCellFloor(0, y, 0, 1);
    Frustum everything;
    // One plane is enough: with offset 1000 the floors at y = 0, 8 and 16 count as inside, and the
    // same normal with -1000 further down puts them outside.
    everything.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    struct Case
    {
        int highest;
        uint32_t flags;
        size_t drawn;
    };
    // Floors count from 0 and the highest visible one is included, so 0 draws one cell and 1 draws
    // two. 7 lies above the top floor and draws the three there are. Without the grid flag nothing
    // is drawn, whatever the floor.
    Case const cases[] = {{0, RENDER_FLAG_GRID, 1}, {1, RENDER_FLAG_GRID, 2}, {7, RENDER_FLAG_GRID, 3}, {7, 0, 0}};
    for (Case const& c : cases) {
        grid.SetHighestVisibleFloor(c.highest);
        // A new scene for each row starts with an empty list, so the counts do not add up over the
        // rows.
        GraphicsScene scene(nullptr);
        scene.SetRenderFlags(c.flags);
        scene.SetRegionToSceneCoords(m_region.get(), Coords::Identity());
        grid.AddToScene(scene, everything, nullptr);
        ASSERT_EQ(scene.GetRenderables().size(), c.drawn) << c.highest << " " << c.flags;
        if (c.drawn > 0) {
            EXPECT_EQ(scene.GetRenderables()[0].renderable, grid.GetCell(0, 0, 0)->meshInstance);
        }
    }
    Frustum nothing;
    nothing.AddPlane(Plane(Vec3(0, 1, 0), -1000.0f));
    GraphicsScene scene(nullptr);
    scene.SetRenderFlags(RENDER_FLAG_GRID);
    scene.SetRegionToSceneCoords(m_region.get(), Coords::Identity());
    grid.AddToScene(scene, nothing, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty()) << "outside the frustum";
}

// A straight wall along z on lattice x = 2 between the cells of column 0
// and column 1, through the whole 3 x 1 x 3 grid.
class GridTransparencyTest : public GridRegionTest
{
protected:
    void SetUp() override
    {
        GridRegionTest::SetUp();
        m_grid = std::make_unique<GridRegion>(m_region.get());
        m_grid->Resize(3, 1, 3);
        for (int k = 0; k <= 6; ++k)
            m_grid->SetLatticeValue(2, 0, k, 1);
    }
    void TearDown() override
    {
        // The grid has to go before the base class clears up, because a grid that ends takes its
        // portals out of the region.
        m_grid.reset();
        GridRegionTest::TearDown();
    }
    // The target stays in cell (0, 0, 1) and the viewer moves. Lattice steps are 4 units, so from
    // (20, 0, 12) the line of sight meets the wall at x = 8, z = 12, which is lattice (2, 3). From
    // x = 1 it does not reach the wall.
    void Update(Vec3 const& viewer, float step = 100.0f)
    {
        m_grid->UpdateTransparency(WorldVec3(m_region.get(), viewer), WorldVec3(m_region.get(), Vec3(4, 0, 12)), step);
    }

    std::unique_ptr<GridRegion> m_grid;
};

TEST_F(GridTransparencyTest, WallsBetweenFadeAndComeBackOverCalls)
{
    Update(Vec3(20, 0, 12));
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 3), 0.5f);
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 1), 0.5f) << "the spreading follows the wall";
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 5), 0.5f);
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 2), 0.5f) << "a corner follows its lowest edge";
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(4, 0, 3), 1.0f);
    Update(Vec3(20, 0, 12));
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 3), 0.25f) << "no lower than the minimum wall opacity";

    // The viewer on the target's side: the wall recovers a step per call.
    float const expected[] = {0.5f, 0.75f, 1.0f, 1.0f};
    // The value climbs from 0.25 by 0.25 per call with the default step, and the fourth call shows
    // that it stops at 1.
    for (float value : expected) {
        Update(Vec3(1, 0, 12));
        EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 3), value);
    }
    m_grid->ClearTransparency();
    EXPECT_FLOAT_EQ(m_grid->GetTransparency(2, 0, 2), 1.0f);
}

TEST_F(GridRegionTest, ALargeGridSpreadsWithoutExhaustingTheStack)
{
    uint32_t const x = 200;
    uint32_t const y = 4;
    uint32_t const z = 200;
    std::vector<int8_t> marks((2 * x + 1) * y * (2 * z + 1), 0);
    size_t n = 0;
    // The loops follow the storage order, so n is the index of (i, j, k). On floor 0 corners and
    // edges are marked and cell centres are not, which gives 401 * 401 - 200 * 200 = 120801 joined
    // marks.
    for (uint32_t i = 0; i <= 2 * x; ++i)
        for (uint32_t j = 0; j < y; ++j)
            for (uint32_t k = 0; k <= 2 * z; ++k, ++n)
                marks[n] = (j == 0 && (i % 2 == 0 || k % 2 == 0)) ? 1 : 0;
    GridRegion grid(m_region.get());
    ASSERT_TRUE(LoadInto(grid, MakeGridData(kDefault, x, y, z, marks)));
    ASSERT_EQ(grid.GetWidthInCells(), 200);
    // The viewer stands far outside the low corner and the target in the middle of cell (100, 0,
    // 100), as 804 = 100 * 8 + 4. The fade spreads along the joined walls, where a method calling
    // itself from mark to mark could nest tens of thousands of calls deep.
    grid.UpdateTransparency(WorldVec3(m_region.get(), Vec3(-1000, 0, -1000)),
                            WorldVec3(m_region.get(), Vec3(804, 0, 804)), 100.0f);
    size_t faded = 0;
    for (int i = 0; i <= 400; ++i)
        for (int k = 0; k <= 400; ++k)
            faded += grid.GetTransparency(i, 0, k) < 1.0f ? 1 : 0;
    EXPECT_GT(faded, 50000u);
    EXPECT_LT(grid.GetTransparency(1, 0, 0), 1.0f) << "the far corner of the floor is reached";
    EXPECT_FLOAT_EQ(grid.GetTransparency(1, 1, 0), 1.0f) << "the spreading stays on its floor";
}

} // namespace
} // namespace GAME::Test
