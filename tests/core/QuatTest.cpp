#include "core/Quat.h"

#include "core/Coords.h"
#include "tests/support/MathConstants.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Test::kPi;
using Test::Near;

Quat AxisAngle(Vec3 const& unitAxis, float angle)
{
    float const s = std::sin(angle * 0.5f);
    return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(angle * 0.5f)};
}

Quat Negated(Quat const& q)
{
    return {-q.x, -q.y, -q.z, -q.w};
}

TEST(Quat, IdentityBothWays)
{
    EXPECT_EQ(Quat::FromRotation(Coords::Identity()), Quat(0, 0, 0, 1));
    EXPECT_EQ(Coords::FromQuaternion(Quat(0, 0, 0, 1), Vec3(1, 2, 3)), Coords(Vec3(1, 2, 3)));
}

TEST(Quat, HalfTurnAboutXTakesTheXBranch)
{
    Coords const halfTurn({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, Vec3());
    EXPECT_EQ(Quat::FromRotation(halfTurn), Quat(1, 0, 0, 0));
}

// Frame to quaternion and back for every branch, including half turns whose
// diagonal has a tie for the largest element.
TEST(Quat, RoundTripTable)
{
    struct Case
    {
        Vec3 axis;
        float angle;
    } const cases[] = {
        {{0, 1, 0}, 0.0f}, {{0, 1, 0}, kPi / 2}, {{1, 2, 3}, 1.0f}, {{-1, 0.5f, 0.25f}, 2.5f}, {{0, 0, 1}, -2.0f},
        {{1, 0, 0}, kPi},  {{0, 1, 0}, kPi},     {{0, 0, 1}, kPi},  {{1, 1, 0}, kPi}, // diagonal (0, 0, -1): X and Y
                                                                                      // tie
        {{1, 0, 1}, kPi},                        // diagonal (0, -1, 0): X and Z tie
        {{0, 1, 1}, kPi},                        // diagonal (-1, 0, 0): Y and Z tie
        {{1, 1, 1}, kPi},                        // all three tie
        {{1, -1, 0}, kPi}, {{1, 0.2f, 0}, 3.1f}, // trace + 1 just above the threshold
    };
    for (Case const& c : cases) {
        Vec3 const axis = Normalize(c.axis);
        Coords const frame = Coords::Rotation(axis, c.angle);
        Quat const q = Quat::FromRotation(frame);
        Quat const expected = AxisAngle(axis, c.angle);
        EXPECT_TRUE(Near(q, expected, 1e-4f) || Near(q, Negated(expected), 1e-4f))
            << c.axis.x << "," << c.axis.y << "," << c.axis.z << " angle " << c.angle << ": " << q.x << " " << q.y
            << " " << q.z << " " << q.w;
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
        EXPECT_TRUE(Near(Coords::FromQuaternion(q, Vec3()), frame, 1e-4f));
        EXPECT_TRUE(Near(Coords::FromQuaternion(expected, Vec3()), frame, 1e-5f));
    }
}

} // namespace
} // namespace GAME
