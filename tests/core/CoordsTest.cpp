/*
 * Checks Coords, a frame of three axis rows and an origin, against worked tables and algebraic
 * identities. Vectors are rows, so X, Y and Z are the images of the unit axes under the frame's
 * rotation. Results of float arithmetic are compared with Near, values that must be carried over
 * unchanged with ==.
 */
#include "core/Coords.h"

#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace GAME {
namespace {

using Test::kPi;
using Test::Near;

Coords SampleFrame()
{
    Coords frame = Coords::Rotation(Normalize(Vec3(0.2f, 1, -0.4f)), 2.1f);
    frame.origin = Vec3(-3, 4, 0.5f);
    return frame;
}

TEST(Coords, RotationTable)
{
    struct Case
    {
        Vec3 axis;
        float angle;
        // Rows expected after the turn: a quarter turn about +Y sends X to (0, 0, -1) and Z to (1,
        // 0, 0).
        Vec3 x, y, z;
    } const cases[] = {
        {{0, 1, 0}, kPi / 2, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, kPi / 2, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, kPi / 2, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 0, 1}, 0.3f, {std::cos(0.3f), std::sin(0.3f), 0}, {-std::sin(0.3f), std::cos(0.3f), 0}, {0, 0, 1}},
        {{1, 0, 0}, kPi, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0, 1, 0}, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (Case const& c : cases) {
        Coords const frame = Coords::Rotation(c.axis, c.angle);
        EXPECT_TRUE(Near(frame, Coords(c.x, c.y, c.z, Vec3()))) << c.axis.x << c.axis.y << c.axis.z << " " << c.angle;
    }
    // With row vectors, (1, 0, 0) turned about +Z becomes (cos, sin, 0).
    EXPECT_TRUE(
        Near(Coords::Rotation({0, 0, 1}, 0.3f).TransformVector({1, 0, 0}), {std::cos(0.3f), std::sin(0.3f), 0}));
}

TEST(Coords, LookAtAndLookInTable)
{
    struct Case
    {
        Vec3 eye, target, up;
        Vec3 x, y, z;
    } const cases[] = {
        {{0, 0, 0}, {0, 0, 5}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{1, 2, 3}, {1, 2, -7}, {0, 1, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, 0}, {5, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
        // Looking down with a tilted up: the rows stay orthonormal.
        {{0, 10, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 0, 0},
         {0, 3, 3},
         {0, 1, 0},
         {1, 0, 0},
         {0, std::sqrt(0.5f), -std::sqrt(0.5f)},
         {0, std::sqrt(0.5f), std::sqrt(0.5f)}},
    };
    for (Case const& c : cases) {
        Coords const expected(c.x, c.y, c.z, c.eye);
        EXPECT_TRUE(Near(Coords::LookAt(c.eye, c.target, c.up), expected)) << c.target.x << c.target.y << c.target.z;
        // The direction is scaled by 0.37 to show that its length has no effect.
        EXPECT_TRUE(Near(Coords::LookIn(c.eye, (c.target - c.eye) * 0.37f, c.up), expected));
    }
    // Direction and up are parallel, so they define no sideways axis; X comes out non-finite, and
    // a caller has to test for that.
    EXPECT_FALSE(Coords::LookIn({0, 0, 0}, {0, 2, 0}, {0, 1, 0}).X.IsFinite());
}

TEST(Coords, CompositionMapsThroughBThenA)
{
    Coords const a = SampleFrame();
    // A turn of 45 degrees about +Z with an offset: b takes the point (0, 0, 0) to (2, 0, -1),
    // which a then maps.
    Coords const b(Normalize(Vec3(1, 1, 0)), Normalize(Vec3(-1, 1, 0)), {0, 0, 1}, {2, 0, -1});
    Coords const ab = a * b;
    Vec3 const points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5f, 9}};
    for (Vec3 const& p : points)
        EXPECT_TRUE(Near(ab.TransformPoint(p), a.TransformPoint(b.TransformPoint(p)), 1e-5f));
    // The sample frame has a non-zero origin, so the inverse must undo the translation as well as
    // the rotation, in either order.
    EXPECT_TRUE(Near(a * a.GetInverse(), Coords::Identity()));
    EXPECT_TRUE(Near(a.GetInverse() * a, Coords::Identity()));
    EXPECT_TRUE(Near(a.InverseTransformPoint(a.TransformPoint({1, 2, 3})), {1, 2, 3}, 1e-5f));
}

TEST(Coords, OrthonormalizeRunsGramSchmidtInOrderAndKeepsTheOrigin)
{
    Coords orthonormal = SampleFrame();
    Coords const before = orthonormal;
    orthonormal.Orthonormalize();
    EXPECT_TRUE(Near(orthonormal, before));

    // X becomes (1, 0, 0). Y loses its X part, (1, 3, 0) to (0, 3, 0), and Z loses both, (1, 1, 5)
    // to (0, 0, 5), before they are scaled to length one. Starting from another row would give
    // other axes.
    Coords skewed({2, 0, 0}, {1, 3, 0}, {1, 1, 5}, {7, 8, 9});
    skewed.Orthonormalize();
    EXPECT_TRUE(Near(skewed, Coords({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9})));
    EXPECT_EQ(skewed.origin, Vec3(7, 8, 9));
}

TEST(Coords, IdentityIsOneSharedFrame)
{
    Coords const* seen[2] = {};
    // Each thread writes its own slot, and both are joined before the slots are read. Equal
    // addresses prove one object, where == on the frames would accept two copies.
    std::thread first([&] { seen[0] = &Coords::Identity(); });
    std::thread second([&] { seen[1] = &Coords::Identity(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &Coords::Identity());
    EXPECT_EQ(Coords::Identity(), Coords());
    EXPECT_EQ(Coords::Translation({1, 2, 3}), Coords(Vec3(1, 2, 3)));
    EXPECT_EQ(Coords(Vec3(1, 2, 3)).X, Vec3(1, 0, 0));
}

} // namespace
} // namespace GAME
