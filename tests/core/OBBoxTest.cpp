/*
 * Checks the oriented box against two references: the axis-aligned box it is built from, and
 * distances worked out by hand. Construction comes first, then corners, then ray hits, each with
 * an unrotated box that must match ABBox and a rotated one that must match the frame's own
 * transform. Ray distances are measured in lengths of the direction vector, and a miss is
 * infinite.
 */
#include "core/OBBox.h"

#include "core/Ray.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace GAME {
namespace {

using Test::kMiss;
using Test::Near;

TEST(OBBox, ConstructedFromABoxInAFrame)
{
    ABBox const box({1, 2, 3}, {0.5f, 1, 2});
    OBBox const plain(box);
    EXPECT_EQ(plain.X, Vec3(1, 0, 0));
    EXPECT_EQ(plain.Y, Vec3(0, 1, 0));
    EXPECT_EQ(plain.Z, Vec3(0, 0, 1));
    EXPECT_EQ(plain.center, box.center);
    EXPECT_EQ(plain.half, box.half);

    OBBox const identityFrame(box, Coords::Identity());
    EXPECT_EQ(identityFrame.center, box.center);
    EXPECT_EQ(identityFrame.X, Vec3(1, 0, 0));

    // A quarter turn about Y takes the centre (1, 2, 3) to (3, 2, -1), and the origin then adds 10
    // to x, which gives (13, 2, -1). The half sizes stay as they were, since the rotation goes
    // into the axes.
    Coords frame = Coords::Rotation({0, 1, 0}, std::numbers::pi_v<float> / 2);
    frame.origin = Vec3(10, 0, 0);
    OBBox const placed(box, frame);
    EXPECT_EQ(placed.half, box.half);
    EXPECT_EQ(placed.X, frame.X);
    EXPECT_TRUE(Near(placed.center, frame.TransformPoint(box.center)));
    EXPECT_TRUE(Near(placed.center, {13, 2, -1}));
}

TEST(OBBox, CornersMatchTheAxisAlignedOrder)
{
    ABBox const box({1, 2, 3}, {0.5f, 1, 2});
    Vec3 expected[8];
    box.GetCorners(expected);
    Vec3 corners[8];
    OBBox(box).GetCorners(corners);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(corners[k], expected[k]) << "corner " << k;

    Coords const frame = Coords::Rotation(Normalize(Vec3(1, 1, 0)), 0.6f);
    OBBox const rotated(ABBox({0, 0, 0}, box.half), frame);
    rotated.GetCorners(corners);
    ABBox(Vec3(), box.half).GetCorners(expected);
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE(Near(corners[k], frame.TransformPoint(expected[k]))) << "corner " << k;
}

TEST(OBBox, RayWithIdentityAxesAgreesWithTheAxisAlignedTestFromOutside)
{
    ABBox const box({0.5f, -1, 2}, {1, 2, 0.5f});
    OBBox const oriented(box);
    Ray const rays[] = {
        {{-5, -1, 2}, {1, 0, 0}},   {{-5, -1, 2}, {3, 0.2f, 0}}, {{5, -1, 2}, {1, 0, 0}},
        {{-5, 4, 2}, {1, 0, 0}},    {{0.5f, 6, 2}, {0, -2, 0}},  {{2, 2, 4}, {-0.4f, -1, -0.6f}},
        {{0.5f, -1, 9}, {0, 0, 1}}, {{0.5f, 5, 2}, {1, 0, 0}},
    };
    // All the origins lie outside the box; a start inside or on a face has its own rows in
    // RayTable.
    for (Ray const& ray : rays) {
        float const expected = box.IntersectRay(ray);
        float const actual = oriented.GetRayIntersection(ray);
        if (std::isinf(expected))
            EXPECT_EQ(actual, expected);
        else
            EXPECT_NEAR(actual, expected, 1e-5f) << ray.origin.x << " " << ray.origin.y << " " << ray.origin.z;
    }
}

TEST(OBBox, RayTable)
{
    OBBox const unit(ABBox({0, 0, 0}, {1, 1, 1}));
    // Turned 45 degrees, the cube reaches sqrt(2), about 1.414, along x and z. A ray from x = -5
    // therefore hits the edge at about 3.586, one at z = 1.5 passes by, and x = 1.2 is inside
    // although it lies outside the unturned cube.
    OBBox const turned(ABBox({0, 0, 0}, {1, 1, 1}), Coords::Rotation({0, 1, 0}, std::numbers::pi_v<float> / 4));
    struct Case
    {
        char const* name;
        OBBox const& box;
        Ray ray;
        float expected;
    } const cases[] = {
        {"hit", unit, {{-5, 0, 0}, {1, 0, 0}}, 4},
        {"hit in direction units", unit, {{-5, 0, 0}, {2, 0, 0}}, 2},
        {"inside", unit, {{0.2f, 0.3f, -0.5f}, {0, 1, 0}}, 0},
        {"on a face: the exit distance", unit, {{-1, 0, 0}, {1, 0, 0}}, 2},
        {"behind", unit, {{5, 0, 0}, {1, 0, 0}}, kMiss},
        {"miss", unit, {{-5, 2, 0}, {1, 0, 0}}, kMiss},
        {"parallel outside", unit, {{-5, 1.5f, 0}, {1, 0.00001f, 0}}, kMiss},
        {"turned: hits the corner edge", turned, {{-5, 0, 0}, {1, 0, 0}}, 5 - std::sqrt(2.0f)},
        {"turned: misses past the corner", turned, {{-5, 0, 1.5f}, {1, 0, 0}}, kMiss},
        {"turned: inside", turned, {{1.2f, 0, 0}, {0, 0, 1}}, 0},
    };
    for (Case const& c : cases) {
        float const actual = c.box.GetRayIntersection(c.ray);
        // The difference of two infinities is not a number, so a miss is compared for equality
        // instead of within a tolerance.
        if (std::isinf(c.expected))
            EXPECT_EQ(actual, c.expected) << c.name;
        else
            EXPECT_NEAR(actual, c.expected, 1e-5f) << c.name;
    }
}

} // namespace
} // namespace GAME
