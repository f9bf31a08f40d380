/*
 * Checks that a set of integer rectangles stays an exact, disjoint cover of the union of what was
 * added. The tests feed rectangles to the set, read the held ones back and paint both lists onto a
 * small grid of counters, where overlap, gaps and excess show up as wrong counts. Table cases fix
 * the number of pieces for several ways two rectangles can meet, one test also fixes the pieces
 * and their order, and a seeded random run mixes larger groups.
 */
#include "engine/DirtyRectSet.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

namespace GAME {
namespace {

constexpr int kGrid = 48;

// Which cells of a small grid the rectangles cover, and how often.
std::vector<int> CoverCount(std::vector<DirtyRect> const& rects)
{
    std::vector<int> cells(kGrid * kGrid, 0);
    // The far edges are exclusive, so a width or height of zero or less paints nothing. Rectangles
    // must lie inside the grid, because the index is not checked.
    for (DirtyRect const& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x)
                ++cells[y * kGrid + x];
        }
    }
    return cells;
}

std::vector<DirtyRect> Held(DirtyRectSet const& set)
{
    std::vector<DirtyRect> rects;
    for (size_t i = 0; i < set.GetNumRects(); ++i)
        rects.push_back(set.GetRect(i));
    return rects;
}

// The set covers exactly the union of what was added, every cell once.
void ExpectExactCover(DirtyRectSet const& set, std::vector<DirtyRect> const& added)
{
    std::vector<int> const held = CoverCount(Held(set));
    std::vector<int> const wanted = CoverCount(added);
    for (int cell = 0; cell < kGrid * kGrid; ++cell) {
        // A fatal assertion leaves only this helper, not the calling test; a caller with more to
        // do has to ask HasFatalFailure.
        ASSERT_LE(held[cell], 1) << "overlap at cell " << cell;
        // The added rectangles may overlap each other, so a wanted count of 3 still means one held
        // cell.
        ASSERT_EQ(held[cell], wanted[cell] > 0 ? 1 : 0) << "cell " << cell;
    }
    // An empty rectangle paints no cell and would pass the comparison above, hence the look at the
    // sizes.
    for (DirtyRect const& r : Held(set)) {
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
    }
}

TEST(DirtyRect, OverlapCountsTouchingEdges)
{
    DirtyRect const a(0, 0, 10, 10);
    EXPECT_TRUE(DirtyRect::Overlap(a, DirtyRect(5, 5, 10, 10)));
    // The first rectangle covers x 0 to 9 and this one starts at 10: no shared cell, yet it counts
    // as overlap. A start at 11 leaves a gap of one cell and does not.
    EXPECT_TRUE(DirtyRect::Overlap(a, DirtyRect(10, 0, 5, 5)));
    EXPECT_TRUE(DirtyRect::Overlap(a, DirtyRect(10, 10, 5, 5)));
    EXPECT_FALSE(DirtyRect::Overlap(a, DirtyRect(11, 0, 5, 5)));
    EXPECT_FALSE(DirtyRect::Overlap(a, DirtyRect(0, 11, 5, 5)));
}

struct AddCase
{
    char const* name;
    DirtyRect second;
    size_t rectsAfter;

    // Googletest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(AddCase const& c, std::ostream* os) { *os << c.name; }
};

class DirtyRectSetAdd : public testing::TestWithParam<AddCase>
{};

TEST_P(DirtyRectSetAdd, AddsOnlyWhatIsNotCovered)
{
    DirtyRect const first(10, 10, 10, 10);
    DirtyRectSet set;
    set.AddRect(first);
    set.AddRect(GetParam().second);
    EXPECT_EQ(set.GetNumRects(), GetParam().rectsAfter);
    ExpectExactCover(set, {first, GetParam().second});
}

// CrossingLeft, traced: it covers x 5 to 14, and x 10 to 14 is already held, so one piece at x 5
// to 9 joins the first rectangle, making 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyRectSetAdd,
    testing::Values(AddCase{"Equal", DirtyRect(10, 10, 10, 10), 1},        //
                    AddCase{"Inside", DirtyRect(12, 12, 3, 3), 1},         //
                    AddCase{"Containing", DirtyRect(5, 5, 20, 20), 5},     // four surrounding pieces
                    AddCase{"TouchingRight", DirtyRect(20, 10, 5, 10), 2}, // split along the shared edge
                    AddCase{"TouchingBelow", DirtyRect(10, 20, 10, 5), 2},
                    AddCase{"TouchingCorner", DirtyRect(20, 20, 4, 4), 2}, AddCase{"Apart", DirtyRect(30, 30, 4, 4), 2},
                    AddCase{"CrossingLeft", DirtyRect(5, 12, 10, 4), 2},
                    AddCase{"ZeroWidth", DirtyRect(30, 30, 0, 5), 1}, AddCase{"ZeroHeight", DirtyRect(30, 30, 5, 0), 1},
                    AddCase{"InsideOut", DirtyRect(30, 30, -5, 5), 1}),
    GAME::Test::CaseName());

TEST(DirtyRectSet, ContainingRectAddsTheFourSurroundingPieces)
{
    DirtyRectSet set;
    set.AddRect(DirtyRect(10, 10, 10, 10));
    set.AddRect(DirtyRect(5, 5, 20, 20));
    ASSERT_EQ(set.GetNumRects(), 5u);
    struct
    {
        // The side pieces take only the held rectangle's rows, y 10 to 19, while the pieces above
        // and below take the full width of 20. The index comparison fixes the order too.
        int x, y, width, height;
    } const expected[] = {{10, 10, 10, 10}, {5, 10, 5, 10}, {20, 10, 5, 10}, {5, 5, 20, 5}, {5, 20, 20, 5}};
    for (size_t i = 0; i < 5; ++i) {
        DirtyRect const& r = set.GetRect(i);
        EXPECT_EQ(r.x, expected[i].x) << i;
        EXPECT_EQ(r.y, expected[i].y) << i;
        EXPECT_EQ(r.width, expected[i].width) << i;
        EXPECT_EQ(r.height, expected[i].height) << i;
    }
}

TEST(DirtyRectSet, RandomRectanglesMergeIntoAnExactNonOverlappingCover)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> position(0, kGrid - 1);
    for (int round = 0; round < 40; ++round) {
        DirtyRectSet set;
        std::vector<DirtyRect> added;
        for (int i = 0; i < 12; ++i) {
            int const x = position(random);
            int const y = position(random);
            // Both bounds are inclusive: a rectangle may be empty or reach the grid's edge, but
            // never pass it, as CoverCount needs.
            std::uniform_int_distribution<int> width(0, kGrid - x);
            std::uniform_int_distribution<int> height(0, kGrid - y);
            added.emplace_back(x, y, width(random), height(random));
            set.AddRect(added.back());
        }
        ExpectExactCover(set, added);
        if (HasFatalFailure())
            return;
    }
}

TEST(DirtyRectSet, BoundingRectAndClear)
{
    DirtyRectSet set;
    DirtyRect const empty = set.GetBoundingRect();
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.height, 0);

    set.AddRect(DirtyRect(4, 6, 2, 2));
    set.AddRect(DirtyRect(-3, 10, 5, 7));
    // The right edge is the larger of 4 + 2 and -3 + 5, so the width is 6 - (-3) = 9; the bottom
    // is 10 + 7, so the height is 17 - 6 = 11.
    DirtyRect const bounds = set.GetBoundingRect();
    EXPECT_EQ(bounds.x, -3);
    EXPECT_EQ(bounds.y, 6);
    EXPECT_EQ(bounds.width, 9);
    EXPECT_EQ(bounds.height, 11);

    set.Clear();
    EXPECT_EQ(set.GetNumRects(), 0u);
}

} // namespace
} // namespace GAME
