/*
 * Checks that a rectangle made from position and size includes its near edges but not its far
 * ones, and that color alpha defaults to 1.
 */
#include "core/Rect.h"

#include "core/Color.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(Rect, EdgesAndContainment)
{
    Rect const r(10, 20, 30, 40);
    EXPECT_EQ(r.GetRight(), 40.0f);
    EXPECT_EQ(r.GetBottom(), 60.0f);
    EXPECT_TRUE(r.Contains(10, 20));
    EXPECT_TRUE(r.Contains(39.5f, 59.5f));
    // The right edge is 10 + 30 = 40.
    EXPECT_FALSE(r.Contains(40, 30));
    EXPECT_FALSE(r.Contains(20, 60));
    EXPECT_FALSE(r.Contains(9.9f, 30));
}

TEST(Color, DefaultIsOpaqueWhite)
{
    EXPECT_EQ(Color(), Color(1, 1, 1, 1));
    EXPECT_EQ(Color(0.5f, 0.25f, 0).a, 1.0f);
}

} // namespace
} // namespace GAME
