/*
 * Checks ABBox merging, corner order, growth by points and ray intersection against values worked
 * out by hand. Boxes are built from a centre and half extents, while most expectations are stated
 * as minimum and maximum corners. Comparisons are exact.
 */
#include "core/ABBox.h"

#include "core/Ray.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Test::kMiss;

TEST(ABBox, MergeSpansBothBoxes)
{
    // Spans (0, 1.5, 1) to (2, 2.5, 5); `b` below spans (-5, -1, 9) to (-3, 1, 11), so each box
    // supplies some of the merged limits.
    ABBox const a({1, 2, 3}, {1, 0.5f, 2});
    EXPECT_EQ(a.Merge(a), a);
    ABBox const b({-4, 0, 10}, {1, 1, 1});
    ABBox const merged = a.Merge(b);
    EXPECT_EQ(merged.GetMin(), Vec3(-5, -1, 1));
    EXPECT_EQ(merged.GetMax(), Vec3(2, 2.5f, 11));
    EXPECT_EQ(b.Merge(a), merged);
}

TEST(ABBox, CornersFollowTheSharedOrder)
{
    ABBox const box({10, 20, 30}, {1, 2, 3});
    Vec3 corners[8];
    box.GetCorners(corners);
    // Four corners around the low y face, then the same circuit at high y: corner k + 4 lies
    // straight above corner k.
    Vec3 const expected[8] = {{9, 18, 27}, {11, 18, 27}, {11, 18, 33}, {9, 18, 33},
                              {9, 22, 27}, {11, 22, 27}, {11, 22, 33}, {9, 22, 33}};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(corners[k], expected[k]) << "corner " << k;
}

TEST(ABBox, AddPointsKeepsTheCurrentExtent)
{
    ABBox box({0, 0, 0}, {1, 1, 1});
    Vec3 const points[] = {{3, 0, 0}, {0, -2, 0.5f}};
    box.AddPoints(points, 0);
    EXPECT_EQ(box, ABBox({0, 0, 0}, {1, 1, 1}));
    // A null array must be ignored even with a count that is not zero.
    box.AddPoints(nullptr, 5);
    EXPECT_EQ(box, ABBox({0, 0, 0}, {1, 1, 1}));
    box.AddPoints(points, 2);
    EXPECT_EQ(box.GetMin(), Vec3(-1, -2, -1));
    EXPECT_EQ(box.GetMax(), Vec3(3, 1, 1));

    // Starting from a box without size at the first point keeps the result to the points alone.
    ABBox fromPoints(points[0], Vec3());
    fromPoints.AddPoints(points, 2);
    EXPECT_EQ(fromPoints.GetMin(), Vec3(0, -2, 0));
    EXPECT_EQ(fromPoints.GetMax(), Vec3(3, 0, 0.5f));
}

struct RayCase
{
    char const* name;
    Vec3 origin;
    Vec3 direction;
    // Measured in multiples of the direction, not in length: 4 units away with direction (2, 0, 0)
    // gives 2. The angled hit reaches x = -1 at 4, where y is 0.5 + 0.4 = 0.9; the miss over the
    // top has y = 1.2 there.
    float expected;
};

// The unit box at the origin (half extents 1).
RayCase const kUnitBoxRays[] = {
    {"hit", {-5, 0, 0}, {1, 0, 0}, 4},
    {"hit in direction units", {-5, 0, 0}, {2, 0, 0}, 2},
    {"hit at an angle", {-5, 0.5f, 0}, {1, 0.1f, 0}, 4},
    {"hit from above", {0.5f, 4, -0.5f}, {0, -3, 0}, 1},
    {"hit on an edge, lower axis wins", {-3, -3, 0}, {1, 1, 0}, 2},
    {"behind", {5, 0, 0}, {1, 0, 0}, kMiss},
    {"inside", {0, 0, 0}, {1, 0, 0}, 0},
    {"on the surface", {-1, 0.3f, 1}, {-1, 0, 0}, 0},
    {"miss beside", {-5, 2, 0}, {1, 0, 0}, kMiss},
    {"miss over the top", {-5, 0, 0}, {1, 0.3f, 0}, kMiss},
    {"parallel outside the slab", {0, 5, 0}, {1, 0, 0}, kMiss},
    {"zero direction outside", {-5, 0, 0}, {0, 0, 0}, kMiss},
};

TEST(ABBox, IntersectRayTable)
{
    ABBox const unit({0, 0, 0}, {1, 1, 1});
    for (RayCase const& c : kUnitBoxRays)
        EXPECT_EQ(unit.IntersectRay(Ray(c.origin, c.direction)), c.expected) << c.name;

    // Unequal half extents expose mixed-up axes: z = -2.5 fits only the z extent of 3, and y = 2.5
    // must miss because y reaches only 2.
    ABBox const offCenter({10, 0, 0}, {1, 2, 3});
    EXPECT_EQ(offCenter.IntersectRay(Ray({0, 1.5f, -2.5f}, {1, 0, 0})), 9.0f);
    EXPECT_EQ(offCenter.IntersectRay(Ray({0, 2.5f, 0}, {1, 0, 0})), kMiss);
}

} // namespace
} // namespace GAME
