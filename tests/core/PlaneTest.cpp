/*
 * Checks where two planes meet, what happens when they do not, and which side of a plane is
 * positive. A plane holds the points where dot(normal, p) + d is 0, so a d of -2 with normal +x
 * means x = 2.
 */
#include "core/Plane.h"

#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Test::Near;

TEST(Plane, IntersectPlaneGivesTheCommonLine)
{
    Ray line;
    // The planes y = 0 and x = 2 meet in a line along z. Its direction equals the cross product of
    // the first normal with the second, (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    ASSERT_TRUE(Plane({0, 1, 0}, 0).IntersectPlane(Plane({1, 0, 0}, -2), line));
    EXPECT_TRUE(Near(line.origin, {2, 0, 0}));
    EXPECT_EQ(line.direction, Vec3(0, 0, -1));

    Plane const a = Plane::FromPointAndNormal({1, 2, 3}, {0.3f, -2, 1});
    Plane const b = Plane::FromPointAndNormal({-1, 0, 4}, {1, 1, 1});
    ASSERT_TRUE(a.IntersectPlane(b, line));
    // Points on both sides of the origin must lie on both planes, which checks the direction as
    // well as the origin.
    for (float t : {0.0f, 1.0f, -2.5f}) {
        EXPECT_NEAR(a.GetDistance(line.GetPoint(t)), 0.0f, 1e-4f);
        EXPECT_NEAR(b.GetDistance(line.GetPoint(t)), 0.0f, 1e-4f);
    }
}

TEST(Plane, ParallelPlanesLeaveTheLineUntouched)
{
    // Preset to values that no result would give, so a write before the parallel check would show.
    Ray line({7, 7, 7}, {1, 2, 3});
    EXPECT_FALSE(Plane({0, 1, 0}, 0).IntersectPlane(Plane({0, 2, 0}, 5), line));
    EXPECT_FALSE(Plane({0, 1, 0}, 0).IntersectPlane(Plane({0, -1, 0}, 1), line));
    EXPECT_EQ(line.origin, Vec3(7, 7, 7));
    EXPECT_EQ(line.direction, Vec3(1, 2, 3));
}

TEST(Plane, PositiveSideIsTheInside)
{
    Plane const floor = Plane::FromPointAndNormal({0, 2, 0}, {0, 1, 0});
    EXPECT_EQ(floor.d, -2.0f);
    EXPECT_GT(floor.GetDistance({5, 3, -1}), 0.0f);
    EXPECT_EQ(floor.GetDistance({5, 2, -1}), 0.0f);
    EXPECT_LT(floor.GetDistance({5, 1, -1}), 0.0f);
}

} // namespace
} // namespace GAME
