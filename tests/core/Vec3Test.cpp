/*
 * Checks the vector types' arithmetic and the parsing of vectors from text against worked results.
 * Comparisons are exact where the result is, and use a tolerance where normalising or rounding
 * comes in. Bad input raises no error: unreadable text gives zeros, and normalising a zero vector
 * gives a result that IsFinite rejects.
 */
#include "core/Vec3.h"

#include "core/IntVec3.h"
#include "core/Vec2.h"

#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GAME {
namespace {

using Test::Near;

TEST(Vec3, IsFiniteRejectsAnyNonFiniteComponent)
{
    float const inf = std::numeric_limits<float>::infinity();
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        Vec3 v;
        bool finite;
    } const cases[] = {
        {{0, 0, 0}, true},    {{1e38f, -1e38f, 1e-45f}, true}, {{nan, 0, 0}, false},
        {{0, inf, 0}, false}, {{0, 0, -inf}, false},           {{nan, nan, nan}, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.v.IsFinite(), c.finite) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(Vec3, CrossFollowsTheFrameConvention)
{
    // x = up x forward.
    EXPECT_EQ(Cross(Vec3(0, 1, 0), Vec3(0, 0, 1)), Vec3(1, 0, 0));
    EXPECT_EQ(Cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(Dot(Vec3(1, 2, 3), Vec3(4, -5, 6)), 12.0f);
}

TEST(Vec3, GetPerpendicularTable)
{
    // The expected vectors fall into two cases. With |y| above 0.9999 they follow v x (1, 0, 0) =
    // (0, z, -y), otherwise v x (0, 1, 0) = (-z, 0, x), so the axis used is not nearly parallel to
    // v.
    struct Case
    {
        Vec3 v;
        Vec3 expected;
    } const cases[] = {
        {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {-1, 0, 0}},
        // |y| of exactly 0.9999 is not above the threshold, and the vector is
        // used as passed (not normalised first).
        {{0, 0.9999f, 0.01414f}, {-1, 0, 0}},
        {{0, 0.99995f, 0.01f}, {0, 0.01f, -0.99995f}},
    };
    for (Case const& c : cases) {
        Vec3 const expected = Normalize(c.expected);
        EXPECT_TRUE(Near(c.v.GetPerpendicular(), expected)) << c.v.x << " " << c.v.y << " " << c.v.z;
    }

    Vec3 const directions[] = {{0.3f, 0.4f, -0.866f}, {-1, 2, 0.5f}, {0.01f, -1, 0.02f}, {5, 0, 0}};
    for (Vec3 const& d : directions) {
        // Normalising first can change the case taken: {0.01, -1, 0.02} has |y| = 1 as written but
        // about 0.99975 as a unit vector, which is under the threshold.
        Vec3 const unit = Normalize(d);
        Vec3 const perpendicular = unit.GetPerpendicular();
        EXPECT_NEAR(Length(perpendicular), 1.0f, 1e-6f);
        EXPECT_NEAR(Dot(perpendicular, unit), 0.0f, 1e-6f);
    }
}

TEST(Vec3, ParseVec3Table)
{
    // Reading ends at the first thing that does not fit, so in (1, x, 3) the 3 is not picked up
    // either. The opening bracket is required, the closing one is not.
    struct Case
    {
        char const* text;
        Vec3 expected;
    } const cases[] = {
        {"(1,2,3)", {1, 2, 3}},
        {" ( -1.5 , 2.25 , .5 ) ", {-1.5f, 2.25f, 0.5f}},
        {"\t(\n4 ,5, 6)", {4, 5, 6}},
        {"(1e2, -0.125, +3)", {100, -0.125f, 3}},
        {"(7, 8, 9", {7, 8, 9}},
        // Malformed text: what cannot be read is 0.
        {"(1, x, 3)", {1, 0, 0}},
        {"(1; 2; 3)", {1, 0, 0}},
        {"1, 2, 3", {0, 0, 0}},
        {"", {0, 0, 0}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ParseVec3(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(ParseVec3(nullptr), Vec3());
}

TEST(Vec3, NormalizeOfZeroIsNotFinite)
{
    EXPECT_FALSE(Normalize(Vec3()).IsFinite());
    EXPECT_TRUE(Near(Normalize(Vec3(3, 0, 4)), Vec3(0.6f, 0, 0.8f)));
}

TEST(Vec2, ArithmeticAndLength)
{
    Vec2 const a(3, 4);
    EXPECT_EQ(a + Vec2(1, -1), Vec2(4, 3));
    EXPECT_EQ(2.0f * a - a, a);
    EXPECT_FLOAT_EQ(Length(a), 5.0f);
    EXPECT_EQ(Lerp(Vec2(0, 0), a, 0.5f), Vec2(1.5f, 2));
}

TEST(IntVec3, DefaultIsZeroAndArithmeticIsExact)
{
    EXPECT_EQ(IntVec3(), IntVec3(0, 0, 0));
    // Floats near 2000000000 are 128 apart, so a detour through float would lose the difference of
    // 1.
    EXPECT_EQ(IntVec3(2000000000, -5, 7) - IntVec3(1999999999, -5, 8), IntVec3(1, 0, -1));
}

} // namespace
} // namespace GAME
