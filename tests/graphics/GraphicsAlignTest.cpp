/*
 * Checks the forms of GraphicsAlign against tables of worked positions: a point in an area, a
 * rectangle anchored at the aligned point, and an offset changed in place.
 */
#include "graphics/GraphicsAlign.h"

#include "core/Rect.h"
#include "core/Vec2.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

constexpr Rect kArea(100, 50, 400, 300);

TEST(GraphicsAlign, PointFollowsEachEdgeOrTheCentre)
{
    struct Case
    {
        int xa;
        int ya;
        float x;
        float y;
    };
    // The area spans 100 to 500 across and 50 to 350 down. In x, 0 gives 100 + 10, 1 gives 500 -
    // 10 and 2 gives 300 + 10. A value out of range acts as 0.
    Case const cases[] = {{0, 0, 110, 70}, {1, 1, 490, 330}, {2, 2, 310, 220}, {1, 2, 490, 220}, {7, 7, 110, 70}};
    for (Case const& c : cases) {
        Vec2 const p = GraphicsAlign(Vec2(10, 20), kArea, GraphicsXAlign(c.xa), GraphicsYAlign(c.ya));
        EXPECT_FLOAT_EQ(p.x, c.x) << c.xa << "," << c.ya;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.xa << "," << c.ya;
    }
}

TEST(GraphicsAlign, RectangleIsAnchoredAtTheAlignedPoint)
{
    struct Case
    {
        int xAnchor;
        int yAnchor;
        int xa;
        int ya;
        Rect expected;
    };
    // The anchor moves the rectangle back by its size or half of it: centred, x is 310 - 40 / 2 =
    // 290 and y is 220 - 30 / 2 = 205.
    Case const cases[] = {
        // Right and bottom edges 10 and 20 inside the area's.
        {1, 1, 1, 1, Rect(450, 300, 40, 30)},
        {0, 0, 0, 0, Rect(110, 70, 40, 30)},
        {2, 2, 2, 2, Rect(290, 205, 40, 30)},
        // An alignment outside 0 to 2 puts that axis at 0 before the anchor.
        {0, 0, 3, 0, Rect(0, 70, 40, 30)},
        {2, 1, 3, 3, Rect(-20, -30, 40, 30)},
    };
    for (Case const& c : cases) {
        Rect const r = GraphicsAlign(Rect(10, 20, 40, 30), GraphicsXAlign(c.xAnchor), GraphicsYAlign(c.yAnchor), kArea,
                                     GraphicsXAlign(c.xa), GraphicsYAlign(c.ya));
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.xa << "," << c.ya;
        EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.xa << "," << c.ya;
        EXPECT_FLOAT_EQ(r.width, 40);
        EXPECT_FLOAT_EQ(r.height, 30);
    }
}

TEST(GraphicsAlign, InPlaceFormWorksFromTheOrigin)
{
    struct Case
    {
        int xa;
        int ya;
        float x;
        float y;
    };
    // The offset is -50: 800 / 2 - 50 = 350 from the centre, and 800 + 50 = 850 from the far edge,
    // which lies beyond it.
    Case const cases[] = {{2, 0, 350, -50}, {1, 1, 850, 650}, {0, 2, -50, 250}, {5, 5, -50, -50}};
    for (Case const& c : cases) {
        float x = -50;
        float y = -50;
        GraphicsAlign(800u, 600u, GraphicsXAlign(c.xa), GraphicsYAlign(c.ya), x, y);
        EXPECT_FLOAT_EQ(x, c.x) << c.xa;
        EXPECT_FLOAT_EQ(y, c.y) << c.ya;
    }
}

} // namespace
} // namespace GAME
