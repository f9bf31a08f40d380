/*
 * Checks a grid over the x-z plane that narrows a box query down to candidate regions. Insert
 * files a region under the cells its box covers, and Collect appends the regions of the cells a
 * query touches, so an answer may hold a region whose own box misses the query. The result lists
 * are compared with their order, not as sets.
 */
#include "world/WorldGrid.h"

#include "core/ABBox.h"
#include "tests/support/RegionFixture.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace GAME {
namespace {

TEST(WorldGridTest, OneCellPerSixtyFourUnitsOfTheLargerSide)
{
    struct Case
    {
        Vec3 center;
        Vec3 half;
        uint32_t cells;
    };
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    // The count is the larger full side over 64, rounded down: a half size of 3200 gives 6400 / 64
    // = 100. Height plays no part, a huge side stops at the limit, and a center or size that is
    // not finite gives no cells.
    Case const cases[] = {
        {Vec3(0, 0, 0), Vec3(3200, 5, 1600), 100},   {Vec3(-9000, 0, 4000), Vec3(1600, 5, 3200), 100},
        {Vec3(0, 0, 0), Vec3(31.9f, 500, 31.9f), 0}, // under 64 units: no cells
        {Vec3(0, 0, 0), Vec3(32, 0, 1), 1},          {Vec3(0, 0, 0), Vec3(1e9f, 0, 1e9f), WorldGrid::kMaxCellsPerSide},
        {Vec3(nan, 0, 0), Vec3(3200, 0, 3200), 0},   {Vec3(0, 0, 0), Vec3(infinity, 0, 3200), 0},
    };
    for (Case const& c : cases) {
        WorldGrid const grid(ABBox(c.center, c.half));
        EXPECT_EQ(grid.GetCellCount(), c.cells) << c.center.x << " " << c.half.x << " " << c.half.z;
    }
}

TEST(WorldGridTest, CellsCountFromTheMinimumCornerWhereverItLies)
{
    GAME::Test::EngineWithWorld owner;
    GAME::Test::AddRegionRow(owner.world, 3);
    Region* a = owner.world.GetRegion(0);
    Region* b = owner.world.GetRegion(1);
    Region* wide = owner.world.GetRegion(2);
    using List = std::vector<Region*>;
    // 6400 by 3200: cells 64 wide in x and 32 deep in z.
    for (double const x0 : {0.0, 5000.0, -5000.0, 1e6}) {
        SCOPED_TRACE(x0);
        double const z0 = x0 / 2;
        WorldGrid grid(ABBox(Vec3(float(x0 + 3200), 0, float(z0 + 1600)), Vec3(3200, 10, 1600)));
        ASSERT_EQ(grid.GetCellCount(), 100u);
        grid.Insert(a, x0, z0, 64, 32);      // cell (0, 0) alone
        grid.Insert(b, x0 + 64, z0, 64, 32); // cell (1, 0) alone
        // Its z range, 10 to 50, crosses the cell line at 32, so it lies in rows 0 and 1; a query
        // at z 33 therefore finds it alone.
        grid.Insert(wide, x0 + 10, z0 + 10, 6000, 40);
        struct Query
        {
            double x, z, w, d;
            List expected;
        };
        // A query is a minimum corner and a size: the one from -500 with size 600 ends at 100,
        // reaches columns 0 and 1 and so finds both one-cell regions.
        Query const queries[] = {
            {x0 + 63, z0 + 5, 0, 0, {a, wide}},
            {x0 + 64, z0 + 5, 0, 0, {a, b, wide}}, // on a boundary: both sides
            {x0 + 65, z0 + 31.9, 0, 0, {b, wide}},
            {x0 + 65, z0 + 33, 0, 0, {wide}},
            {x0, z0, 0, 0, {a, wide}},        // the grid's own corner
            {x0 + 6400, z0 + 3200, 0, 0, {}}, // the far corner: the last cell
            {x0 + 6401, z0, 0, 0, {}},        // outside
            {x0 - 1, z0 + 5, 0, 0, {}},
            {x0 - 500, z0 - 500, 600, 600, {a, b, wide}},
            {x0 + 130, z0 + 100, 50, 50, {}},
        };
        for (Query const& q : queries) {
            List found;
            grid.Collect(q.x, q.z, q.w, q.d, found);
            EXPECT_EQ(found, q.expected) << q.x - x0 << ", " << q.z - z0;
        }
        // Each region once, after what the list held.
        List found{wide};
        grid.Collect(x0, z0, 6400, 3200, found);
        EXPECT_EQ(found, (List{wide, a, b, wide}));
    }
}

TEST(WorldGridTest, ARegionOverManyCellsIsACandidateOfEveryCoveredLookup)
{
    GAME::Test::EngineWithWorld owner;
    GAME::Test::AddRegionRow(owner.world, 2);
    Region* small = owner.world.GetRegion(0);
    Region* huge = owner.world.GetRegion(1);
    WorldGrid grid(ABBox(Vec3(3200, 0, 3200), Vec3(3200, 0, 3200)));
    grid.Insert(huge, 0, 0, 6400, 6400); // 10000 cells
    grid.Insert(small, 64, 64, 10, 10);
    using List = std::vector<Region*>;
    struct Query
    {
        double x, z, w, d;
        List expected;
    };
    // The region inserted first, huge, is expected after small.
    Query const queries[] = {
        {70, 70, 0, 0, {small, huge}},
        {5000, 5000, 0, 0, {huge}},
        {-10, -10, 5, 5, {}}, // beside the grid: no cell
        {7000, 100, 0, 0, {}},
    };
    for (Query const& q : queries) {
        List found;
        grid.Collect(q.x, q.z, q.w, q.d, found);
        EXPECT_EQ(found, q.expected) << q.x << ", " << q.z;
    }
}

TEST(WorldGridTest, AGridWithoutCellsFindsNothing)
{
    GAME::Test::EngineWithWorld owner;
    GAME::Test::AddRegionRow(owner.world, 1);
    // A side of 40 units is less than one cell, so Insert and Collect both have to cope with a
    // cell count of zero.
    WorldGrid grid(ABBox(Vec3(), Vec3(20, 20, 20)));
    grid.Insert(owner.world.GetRegion(0), -20, -20, 40, 40);
    std::vector<Region*> found;
    grid.Collect(0, 0, 0, 0, found);
    grid.Collect(-100, -100, 200, 200, found);
    EXPECT_TRUE(found.empty());
}

} // namespace
} // namespace GAME
