/*
 * Checks ray hits on a triangle and on a plane, and the point-in-triangle test. Distances count
 * multiples of the ray's direction vector, so they equal lengths only for unit directions, and
 * kMiss stands for no hit. The hit point is an output of its own and may be written even on a
 * miss, so the returned distance decides.
 */
#include "core/RayTriangle.h"

#include "core/Plane.h"
#include "core/Ray.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Test::kMiss;
using Test::Near;
// Lies in the plane y = 0 with its right angle at the origin; the long edge is where x + z = 2.
Vec3 const a(0, 0, 0), b(2, 0, 0), c(0, 0, 2);

TEST(RayTriangle, HitsInsideOnEdgesAndCornersWhateverTheWinding)
{
    struct Case
    {
        char const* name;
        Ray ray;
        float distance;
    };
    // From below, a direction of length 2 covers the 1 unit to the plane at 0.5. Edges and corners
    // count as hits. The last ray lies in the plane and heads for the triangle, yet is a miss,
    // because its starting point is outside.
    Case const cases[] = {
        {"inside", Ray({0.5f, 3, 0.5f}, {0, -1, 0}), 3},
        {"from below", Ray({0.5f, -1, 0.5f}, {0, 2, 0}), 0.5f},
        {"slanted", Ray({-1, 1, 0.5f}, {1, -1, 0}), 1},
        {"edge", Ray({1, 3, 1}, {0, -1, 0}), 3},
        {"corner", Ray({2, 3, 0}, {0, -1, 0}), 3},
        {"outside", Ray({1.5f, 3, 1.5f}, {0, -1, 0}), kMiss},
        {"points away", Ray({0.5f, 3, 0.5f}, {0, 1, 0}), kMiss},
        {"parallel", Ray({0.5f, 3, 0.5f}, {1, 0, 0}), kMiss},
        {"starts inside on the plane", Ray({0.5f, 0, 0.5f}, {0, 1, 0}), 0},
        {"starts outside on the plane", Ray({3, 0, 3}, {-1, 0, -1}), kMiss},
    };
    for (Case const& k : cases)
        for (bool reversed : {false, true}) {
            Vec3 hit(7, 7, 7);
            float const distance =
                reversed ? IntersectRayTriangle(k.ray, a, c, b, hit) : IntersectRayTriangle(k.ray, a, b, c, hit);
            EXPECT_EQ(distance, k.distance) << k.name;
            if (distance != kMiss) {
                EXPECT_TRUE(Near(hit, k.ray.GetPoint(distance))) << k.name;
            }
        }
}

TEST(RayTriangle, PlaneHitIsReportedEvenOutsideTheTriangle)
{
    Vec3 hit;
    EXPECT_EQ(IntersectRayTriangle(Ray({5, 2, 5}, {0, -1, 0}), a, b, c, hit), kMiss);
    // The plane is hit at (5, 0, 5), and this point is stored although the triangle is missed.
    EXPECT_EQ(hit, Vec3(5, 0, 5));
}

TEST(RayTriangle, DegenerateTrianglesAreNeverHit)
{
    Vec3 hit(7, 7, 7);
    // The corners lie on one line, so the normal is zero. The ray passes through that line and
    // must still miss, leaving the hit point untouched.
    EXPECT_EQ(IntersectRayTriangle(Ray({1, 1, 0}, {0, -1, 0}), a, b, Vec3(1, 0, 0), hit), kMiss);
    EXPECT_EQ(IntersectRayTriangle(Ray({0, 1, 0}, {0, -1, 0}), a, a, a, hit), kMiss);
    EXPECT_EQ(hit, Vec3(7, 7, 7));
}

TEST(RayTriangle, PlaneDistances)
{
    Plane const floor({0, 1, 0}, -2); // y = 2
    Vec3 hit;
    // The origin is 3 above the plane and the direction has length 3, so the distance is 1.
    EXPECT_EQ(IntersectRayPlane({1, 5, 1}, {0, -3, 0}, floor, hit), 1.0f);
    EXPECT_EQ(hit, Vec3(1, 2, 1));
    EXPECT_EQ(IntersectRayPlane({1, 5, 1}, {0, 1, 0}, floor, hit), kMiss);
    EXPECT_EQ(IntersectRayPlane({1, 5, 1}, {1, 0, 0}, floor, hit), kMiss);
    // Within the tolerance the origin counts as on the plane.
    EXPECT_EQ(IntersectRayPlane({4, 2.0000001f, 4}, {1, 0, 0}, floor, hit), 0.0f);
    EXPECT_EQ(hit, Vec3(4, 2.0000001f, 4));

    // The same rules without a hit point: pointing away and parallel rays miss, and an origin on
    // the plane gives 0.
    EXPECT_EQ(RayPlaneDistance(floor, Ray({1, 5, 1}, {0, -3, 0})), 1.0f);
    EXPECT_EQ(RayPlaneDistance(floor, Ray({1, 5, 1}, {0, 1, 0})), kMiss);
    EXPECT_EQ(RayPlaneDistance(floor, Ray({1, 5, 1}, {1, 0, 0})), kMiss);
    EXPECT_EQ(RayPlaneDistance(floor, Ray({1, 2, 1}, {0, 1, 0})), 0.0f);
}

TEST(RayTriangle, PointInTriangleUsesTheDominantAxis)
{
    // A triangle nearly facing +x: its y and z decide.
    Vec3 const p(0, 0, 0), q(0.1f, 1, 0), r(0.1f, 0, 1);
    // Before scaling the normal is (-1, 0.1, 0.1). Its x part is the largest, so x is dropped and
    // the corners become (0, 0), (1, 0) and (0, 1) in y and z.
    Vec3 const n = Normalize(Cross(r - p, q - p));
    EXPECT_TRUE(IsPointInTriangle(p, q, r, n, {0.05f, 0.25f, 0.25f}));
    // On the long edge, as 0.5 + 0.5 = 1, which counts as inside. The triangle has x = 0.1 there,
    // not 0.05, so the point's x plays no part.
    EXPECT_TRUE(IsPointInTriangle(p, q, r, n, {0.05f, 0.5f, 0.5f}));
    EXPECT_FALSE(IsPointInTriangle(p, q, r, n, {0.05f, 0.6f, 0.6f}));
    EXPECT_FALSE(IsPointInTriangle(p, q, r, n, {0.0f, -0.1f, 0.5f}));
}

} // namespace
} // namespace GAME
