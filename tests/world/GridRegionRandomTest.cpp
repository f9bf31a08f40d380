/*
 * Checks the random room layout that a grid draws while it loads. The seed and the size decide the
 * rooms of each floor, and the rooms in turn decide the lattice marks, the cell floors and the
 * meshes shown. Most tests build a grid through one helper and compare its last layout with the
 * lattice and the cells. The connection test instead sets up bare grids by hand, so that a single
 * floor cell decides the answer.
 */
#include "world/GridRegionRandom.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "tests/world/GridFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME::Test {
namespace {

using Room = GridRegionRandom::Room;

class GridRegionRandomTest : public GridFixture
{
protected:
    // The seed has to be set before Load, because the layout is drawn during loading. A failed
    // load is reported, but the grid is still returned.
    std::unique_ptr<GridRegionRandom> Make(uint32_t x, uint32_t y, uint32_t z, uint32_t seed)
    {
        auto grid = std::make_unique<GridRegionRandom>(m_region.get());
        grid->SetSeed(seed);
        std::vector<uint8_t> const bytes = MakeRandomGridData(kDefault, x, y, z);
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(grid->Load(reader));
        return grid;
    }
};

TEST_F(GridRegionRandomTest, AFixedSeedGivesAFixedLayout)
{
    auto first = Make(12, 2, 12, 1234);
    auto again = Make(12, 2, 12, 1234);
    auto other = Make(12, 2, 12, 99);
    EXPECT_TRUE(first->IsRandom());
    // Compares the whole lattice, so equal seeds must agree in every mark and not just in the room
    // sizes.
    EXPECT_EQ(first->GetLattice().GetData(), again->GetLattice().GetData());
    EXPECT_NE(first->GetLattice().GetData(), other->GetLattice().GetData());
    // The layout holds one list of rooms per floor, and the grid has two floors.
    ASSERT_EQ(first->GetLastLayout().size(), 2u);

    // Only the piece set and the size are kept.
    BinaryWriter writer(64);
    first->Save(writer);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()),
              MakeRandomGridData(kDefault, 12, 2, 12));
}

// Rows and rooms of every floor: the depths run from 3 to the limit Z/16 + 3,
// the last one up to the limit plus 2; widths the same along x.
TEST_F(GridRegionRandomTest, RowsAndWidthsFollowTheLimitAndTheRemainder)
{
    struct Case
    {
        uint32_t x;
        uint32_t z;
    };
    Case const cases[] = {{5, 5}, {2, 4}, {7, 48}, {48, 9}, {1, 1}};
    for (Case const& c : cases) {
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            auto grid = Make(c.x, 2, c.z, seed);
            // Integer division: a depth of 48 gives 48 / 16 + 3 = 6, while 5 and 9 both give 3.
            // The last row may then reach 8 or 5, because a remainder too small for a row of its
            // own is added to it. A depth of 7 thus splits into 3 and 4.
            int const limitZ = static_cast<int>(c.z) / 16 + 3;
            int const limitX = static_cast<int>(c.x) / 16 + 3;
            for (mem::vector<Room> const& rooms : grid->GetLastLayout()) {
                std::vector<int> rows;
                int width = 0;
                for (Room const& room : rooms) {
                    if (room.x == 0)
                        rows.push_back(room.depth);
                    // A room at x = 0 starts a new row and restarts the sum. This relies on the
                    // rooms being listed row by row with x rising.
                    width = room.x == 0 ? room.width : width + room.width;
                    bool const lastInRow = room.x + room.width == static_cast<int>(c.x);
                    EXPECT_LE(room.width, lastInRow ? limitX + 2 : limitX);
                    // Grids of 1 or 2 cells cannot hold a room of 3, so the minimum is checked
                    // only from 3 up.
                    if (c.x >= 3) {
                        EXPECT_GE(room.width, 3);
                    }
                    if (lastInRow) {
                        EXPECT_EQ(width, static_cast<int>(c.x));
                    }
                }
                int total = 0;
                for (size_t r = 0; r < rows.size(); ++r) {
                    bool const last = r + 1 == rows.size();
                    EXPECT_LE(rows[r], last ? limitZ + 2 : limitZ) << c.z;
                    if (c.z >= 3) {
                        EXPECT_GE(rows[r], 3) << c.z;
                    }
                    total += rows[r];
                }
                EXPECT_EQ(total, static_cast<int>(c.z));
                // Up to 5 cells, a first row of 3 would leave at most 2, too few for another row.
                if (c.z <= 5) {
                    EXPECT_EQ(rows.size(), 1u) << "one row for a depth of " << c.z;
                }
                if (c.x <= 5) {
                    EXPECT_EQ(rooms.size(), rows.size()) << "one room a row for a width of " << c.x;
                }
            }
        }
    }
}

TEST_F(GridRegionRandomTest, EveryRoomIsWalledAndSolidRoomsShowNothing)
{
    int solid = 0;
    for (uint32_t seed : {3u, 17u, 2024u}) {
        auto grid = Make(14, 2, 13, seed);
        for (int y = 0; y < 2; ++y) {
            for (Room const& room : grid->GetLastLayout()[static_cast<size_t>(y)]) {
                // The lattice has two steps per cell, so a room at x = 3 with width 4 spans
                // lattice columns 6 to 14, both walls included.
                int const x0 = 2 * room.x;
                int const x1 = 2 * (room.x + room.width);
                int const z0 = 2 * room.z;
                int const z1 = 2 * (room.z + room.depth);
                for (auto [i, k] : {std::pair{x0, z0}, {x1, z0}, {x0, z1}, {x1, z1}})
                    EXPECT_EQ(grid->GetLatticeValue(i, y, k), 1) << "corners stay";
                for (int x = room.x; x < room.x + room.width; ++x) {
                    for (int z = room.z; z < room.z + room.depth; ++z) {
                        // Type 1 is a solid room: its cells have floor 0 and no mesh, while the
                        // cells of any other type have floor 1 and show a piece.
                        EXPECT_EQ(grid->GetCellFloor(x, y, z), room.type == 1 ? 0 : 1);
                        EXPECT_EQ(CellMesh(*grid, x, y, z).empty(), room.type == 1);
                    }
                }
                // Only solid rooms must be closed all round. Other rooms are checked no further
                // than their corners and cells.
                if (room.type != 1)
                    continue;
                ++solid;
                for (int i = x0; i <= x1; ++i)
                    EXPECT_TRUE(grid->GetLatticeValue(i, y, z0) == 1 && grid->GetLatticeValue(i, y, z1) == 1);
                for (int k = z0; k <= z1; ++k)
                    EXPECT_TRUE(grid->GetLatticeValue(x0, y, k) == 1 && grid->GetLatticeValue(x1, y, k) == 1);
            }
        }
    }
    // Without a solid room in any of the layouts, the wall checks above would pass without having
    // run.
    EXPECT_GT(solid, 0) << "the seeds give solid rooms";
}

TEST_F(GridRegionRandomTest, TheEditorLoadsNoLayoutAndOtherVersionsAreRefused)
{
    // Editor mode matters only while Make loads, so it is switched off again at once. The size is
    // still taken from the data, but the lattice stays unmarked.
    m_engine.SetEditorMode(true);
    auto grid = Make(9, 2, 9, 5);
    m_engine.SetEditorMode(false);
    EXPECT_EQ(grid->GetWidthInCells(), 9);
    for (int8_t mark : grid->GetLattice().GetData())
        EXPECT_EQ(mark, 0);

    GridRegionRandom refused(m_region.get());
    std::vector<uint8_t> const bytes = MakeRandomGridData(kDefault, 4, 1, 4, 2);
    BinaryReader reader(bytes.data(), bytes.size());
    // A refused load must leave the grid without a size, so nothing is resized before the version
    // is checked.
    EXPECT_FALSE(refused.Load(reader));
    EXPECT_EQ(refused.GetWidthInCells(), 0);
}

TEST_F(GridRegionRandomTest, ARoomIsConnectedThroughTheCellsBeyondEachSide)
{
    struct Case
    {
        char const* what;
        int x;
        int z;
        bool connected;
    };
    // The room covers cells (3..5, 3..5) of a 9 x 1 x 9 grid.
    Case const cases[] = {
        {"west", 2, 4, true},
        {"east, beyond the far side", 6, 4, true},
        {"north", 4, 2, true},
        {"south, beyond the far side", 4, 6, true},
        {"inside the room", 4, 4, false},
        {"diagonal", 6, 6, false},
    };
    Room const room{3, 3, 3, 3, 0};
    for (Case const& c : cases) {
        // A new grid for each case, so that the one floor cell set below is the only one.
        GridRegionRandom grid(m_region.get());
        grid.Resize(9, 1, 9);
        // The room ends at cell 5, so its neighbours on the far sides are at 3 + 3 = 6, and on the
        // near sides at 2. Floor inside the room or across a corner does not connect it.
        grid.SetCellFloor(c.x, 0, c.z, 1);
        EXPECT_EQ(grid.IsRoomConnected(room, 0), c.connected) << c.what;
    }
    GridRegionRandom grid(m_region.get());
    grid.Resize(9, 1, 9);
    // All four sides would be at -1 or 9, outside the grid, and must count as no floor.
    EXPECT_FALSE(grid.IsRoomConnected(Room{0, 0, 9, 9, 0}, 0)) << "a room filling the grid has no neighbour";
}

} // namespace
} // namespace GAME::Test
