/*
 * Draws rectangles, gradients, wipes, circles, fans, lines and frustum outlines through a canvas
 * on a headless device and checks the draw records that come back. A test issues canvas calls,
 * counts the draws, then turns a record's vertices into plane positions with Points and measures
 * them with Bounds or Area. Draws are numbered from the last clearing of the log, so a test that
 * runs several steps clears it between them. Expected positions are worked out by hand from the
 * arguments.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Frustum.h"
#include "core/Rect.h"
#include "graphics/RenderStates.h"
#include "tests/graphics/CanvasFixture.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace GAME::Test {
namespace {

// Adds measuring helpers to the shared fixture. They work on positions rather than raw vertices,
// so colour, texture coordinates and depth have to be checked through ReadVertices.
class GraphicsCanvasShapes : public CanvasFixture
{
protected:
    // The 2D positions (x, world z) of the draw's vertices.
    std::vector<Vec2> Points(unsigned draw) const
    {
        // World z becomes the y of the Vec2. The vertex's own y is dropped because the 2D shapes
        // lie in the x/z plane and use y for depth.
        std::vector<Vec2> points;
        for (CanvasVertex const& v : ReadVertices(Draw(draw)))
            points.push_back(Vec2(v.position.x, v.position.z));
        return points;
    }
    static Rect Bounds(std::vector<Vec2> const& points)
    {
        // The start values lie far outside the largest shape tested, whose corners are some
        // thousands of units out. With no points they survive and give a width of -2e9, which
        // matches no expected rectangle.
        Vec2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
        for (Vec2 const& p : points) {
            low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
            high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
        }
        return Rect(low.x, low.y, high.x - low.x, high.y - low.y);
    }
    // The area the triangles of a draw cover.
    static float Area(std::vector<Vec2> const& p)
    {
        float area = 0;
        // Expects a triangle list, three points per triangle. Writing the bound as i + 2 < size
        // avoids unsigned wrap-around on short lists and ignores an incomplete tail. The absolute
        // value makes winding irrelevant, but overlapping triangles count twice.
        for (size_t i = 0; i + 2 < p.size(); i += 3)
            area += std::fabs((p[i + 1].x - p[i].x) * (p[i + 2].y - p[i].y) -
                              (p[i + 2].x - p[i].x) * (p[i + 1].y - p[i].y)) /
                    2;
        return area;
    }
};

TEST_F(GraphicsCanvasShapes, RectanglesSnapToWholePixelsLessTheTexelOffset)
{
    // Has to come before the canvas below is built, since a canvas reads the offset at
    // construction. That is also why the fixture's own canvas cannot be used here.
    SetTexelOffset(0.5f);
    GAME::GraphicsCanvas canvas(m_device, m_graphics.GetPrimarySurface());
    m_control.ClearDrawLog(m_device);
    canvas.RenderRect(Rect(10.5f, 20.2f, 3.5f, 4.4f), Color(1, 0, 0, 1));
    canvas.SetCanvasRect(Rect(100, 50, kWidth, kHeight));
    canvas.RenderRect(Rect(0, 0, 2, 2), Color(1, 0, 0, 1));
    ASSERT_EQ(DrawCount(), 2u) << "every rectangle is a draw of its own";
    // Position: 10.5 rounds to 11 and 20.2 to 20, then 0.5 is taken off. The size is rounded on
    // its own, 3.5 and 4.4 both to 4; rounding the edges at 14 and 24.6 instead would give 3 by 5.
    EXPECT_EQ(Bounds(Points(0)), Rect(10.5f, 19.5f, 4, 4));
    EXPECT_EQ(Bounds(Points(1)), Rect(99.5f, 49.5f, 2, 2)) << "the canvas origin is added";
    EXPECT_EQ(Draw(0).styleName, std::string("normal"));
    EXPECT_EQ(ReadVertices(Draw(0))[0].color, 0xffff0000u);
}

TEST_F(GraphicsCanvasShapes, GradientStyles)
{
    // The last argument selects blending: true draws with the "normal" style, false with
    // "overwrite". The horizontal call below passes no such flag and is expected to overwrite.
    m_canvas->RenderVerticalGradient(Rect(0, 0, 10, 20), Color(1, 0, 0, 1), Color(0, 0, 1, 1), true);
    m_canvas->RenderVerticalGradient(Rect(0, 0, 10, 20), Color(1, 0, 0, 1), Color(0, 0, 1, 1), false);
    m_canvas->RenderHorizontalGradient(Rect(0, 0, 10, 20), Color(1, 0, 0, 1), Color(0, 0, 1, 1));
    ASSERT_EQ(DrawCount(), 3u);
    EXPECT_EQ(Draw(0).styleName, std::string("normal"));
    EXPECT_EQ(Draw(0).state.alphaBlend, 1);
    EXPECT_EQ(Draw(1).styleName, std::string("overwrite"));
    EXPECT_EQ(Draw(1).state.alphaBlend, 0);
    EXPECT_EQ(Draw(2).styleName, std::string("overwrite"));
    // The first colour on the corners of the first edge: the top edge of a
    // vertical gradient, the left edge of a horizontal one.
    for (unsigned draw : {0u, 2u}) {
        for (CanvasVertex const& v : ReadVertices(Draw(draw))) {
            // Exact comparison works because the rectangle starts at 0 and this test sets no texel
            // offset. With an offset of 0.5 the edge would sit at -0.5 and match nothing.
            bool const firstEdge = draw == 0 ? v.position.z == 0.0f : v.position.x == 0.0f;
            EXPECT_EQ(v.color, firstEdge ? 0xffff0000u : 0xff0000ffu) << draw;
        }
    }
}

TEST_F(GraphicsCanvasShapes, RadialWipe)
{
    // A square, so that the diagonal directions meet its corners.
    Rect const rect(100, 50, 40, 40);
    // The fraction is the part wiped away. The full square is eight 45 degree wedges of 20 * 20 /
    // 2 = 200 each, so 0 leaves 8 * 200 = 1600 and 0.25 leaves 6 * 200 = 1200.
    struct Case
    {
        float fraction;
        unsigned triangles;
        float area;
    } const cases[] = {{0.0f, 8, 1600.0f}, {0.25f, 6, 1200.0f}, {1.0f, 0, 0.0f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fraction);
        m_control.ClearDrawLog(m_device);
        m_canvas->RenderSquareRadialWipeEffect(rect, Vec2(0, 0), Color(), c.fraction);
        // A complete wipe leaves no draw record, so the checks below would have nothing to read.
        if (c.triangles == 0) {
            EXPECT_EQ(DrawCount(), 0u) << "two points make no fan";
            continue;
        }
        ASSERT_EQ(DrawCount(), 1u);
        EXPECT_EQ(Draw(0).primitiveCount, static_cast<int>(c.triangles));
        std::vector<Vec2> const points = Points(0);
        EXPECT_NEAR(Area(points), c.area, 0.05f);
        // Never outside the rectangle.
        Rect const bounds = Bounds(points);
        EXPECT_GE(bounds.x, 100.0f);
        EXPECT_LE(bounds.GetBottom(), 90.0f);
    }
    // A quarter gone leaves the part from the right edge's middle clockwise
    // to the top: the top-right quarter is uncovered.
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderSquareRadialWipeEffect(rect, Vec2(0, 0), Color(), 0.25f);
    std::vector<Vec2> const points = Points(0);
    // The right edge is at 100 + 40 = 140 and half the height is at 50 + 20 = 70.
    EXPECT_EQ(points[1], Vec2(140, 70)) << "the fan starts at the right edge's middle";
}

TEST_F(GraphicsCanvasShapes, CirclesHaveThirtyTwoSegments)
{
    // Centre (100, 50), offset (0, 0), radius 10; a heading along +z leaves the shape unturned, so
    // the first point is (110, 50).
    m_canvas->RenderCircle(100, 50, 0, 0, 10, Color(), Vec3(0, 0, 1));
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.primitiveType, RPT_LINE_LIST);
    EXPECT_EQ(draw.primitiveCount, 32);
    std::vector<Vec2> const points = Points(0);
    EXPECT_NEAR(points.front().x, 110.0f, 1e-4);
    EXPECT_NEAR(points.front().y, 50.0f, 1e-4);
    // The last segment ends slightly past the start.
    Vec2 const last = points.back();
    // The points run from the start towards larger z, so overshooting the start shows as a y just
    // above 50.
    EXPECT_GT(last.y, 50.0f);
    EXPECT_LT(last.y, 50.01f);

    // Turned by a heading along +x: the start moves a quarter turn; a heading
    // without x or z draws the circle unturned.
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderCircle(100, 50, 5, 0, 10, Color(), Vec3(1, 0, 0));
    m_canvas->RenderCircle(100, 50, 0, 0, 10, Color(), Vec3(0, 1, 0));
    ASSERT_EQ(DrawCount(), 2u);
    Vec2 const turned = Points(0).front();
    EXPECT_NEAR(turned.x, 100.0f, 1e-4);
    // The sum is 50 + 5 - 10 = 45.
    EXPECT_NEAR(turned.y, 45.0f, 1e-4) << "offset (5, 0) turns to (0, 5), the start to (0, -10)";
    Vec2 const plain = Points(1).front();
    EXPECT_NEAR(plain.x, 110.0f, 1e-4);
    // This heading has zero length in the x/z plane, so normalising it there would divide zero by
    // zero; the check catches a NaN coming out of that.
    EXPECT_FALSE(std::isnan(plain.y));
}

TEST_F(GraphicsCanvasShapes, FansNeedThreePoints)
{
    m_canvas->RenderTriFan({Vec2(0, 0), Vec2(10, 0)}, Color());
    EXPECT_EQ(DrawCount(), 0u);
    m_canvas->RenderTriFan({Vec2(0, 0), Vec2(10, 0), Vec2(10, 10), Vec2(0, 10)}, Color());
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).primitiveCount, 2);
    // Four points give 4 - 2 = 2 triangles, sent as a list of six vertices. Index 3 is therefore
    // the first vertex of the second triangle.
    EXPECT_EQ(Points(0)[3], Vec2(0, 0)) << "every triangle starts at the first point";
}

TEST_F(GraphicsCanvasShapes, LinesBlendAndRestoreTheBlendFactors)
{
    // Factors that differ from the ones a line uses, so that a missing restore shows up in the
    // state read after the call.
    m_device->SetSrcBlend(RBF_DST_COLOR);
    m_device->SetDstBlend(RBF_ZERO);
    m_canvas->RenderLine(Vec2(1, 2), Vec2(30, 40), Color(0, 1, 0, 0.5f));
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.state.srcBlend, RBF_SRC_ALPHA);
    EXPECT_EQ(draw.state.dstBlend, RBF_INV_SRC_ALPHA);
    EXPECT_EQ(Points(0), (std::vector<Vec2>{Vec2(1, 2), Vec2(30, 40)}));
    HeadlessState const state = State();
    EXPECT_EQ(state.srcBlend, RBF_DST_COLOR);
    EXPECT_EQ(state.dstBlend, RBF_ZERO);

    // A wire rectangle is four such lines.
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderWireframeRect(50, 50, 0, 0, 10, 5, Color(), Vec3(0, 0, 1));
    ASSERT_EQ(DrawCount(), 4u);
    // The 10 and 5 are half sizes: the first side runs from 50 - 10 to 50 + 10 at height 50 - 5.
    EXPECT_EQ(Points(0), (std::vector<Vec2>{Vec2(40, 45), Vec2(60, 45)}));
}

TEST_F(GraphicsCanvasShapes, FrustumOutlines)
{
    Frustum single;
    single.AddPlane(Plane(Vec3(0, 1, 0), 0));
    m_canvas->RenderFrustum(100, 50, single, Color(), Vec3(0, 0, 1));
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).primitiveCount, 4);
    // Nothing clips the single plane, so its outline is a square reaching 5000 each way from the
    // given centre: 100 - 5000 = -4900 and 50 - 5000 = -4950.
    EXPECT_EQ(Bounds(Points(0)), Rect(-4900, -4950, 10000, 10000));

    // Turned by 45 degrees the square's corners lie on the axes.
    m_control.ClearDrawLog(m_device);
    // The heading is deliberately not of unit length. Used unnormalised it would also scale the
    // square, to a width of 20000 instead of about 14142.
    m_canvas->RenderFrustum(0, 0, single, Color(), Vec3(1, 0, 1));
    Rect const turned = Bounds(Points(0));
    EXPECT_NEAR(turned.width, 10000 * std::sqrt(2.0f), 1.0f);

    // A second plane keeps the side where n.p + d is not negative: x <= 100.
    Frustum two = single;
    // At x = 40 the plane gives -40 + 100 = 60 and the point stays; at x = 150 it gives -50 and
    // the point is cut. The left side keeps its -5000.
    two.AddPlane(Plane(Vec3(-1, 0, 0), 100));
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderFrustum(0, 0, two, Color(), Vec3(0, 0, 1));
    ASSERT_EQ(DrawCount(), 1u);
    Rect const clipped = Bounds(Points(0));
    EXPECT_NEAR(clipped.GetRight(), 100.0f, 1e-2);
    EXPECT_EQ(clipped.x, -5000.0f);

    // The projected form maps onto the two axes it is given.
    m_control.ClearDrawLog(m_device);
    m_canvas->RenderFrustum3(10, 20, single, Color(), Vec3(0, 0, 1), Vec3(1, 0, 0));
    EXPECT_EQ(Bounds(Points(0)), Rect(-4990, -4980, 10000, 10000));
}

TEST_F(GraphicsCanvasShapes, ShadedRectTextureCoordinates)
{
    m_canvas->RenderShadedRect(Rect(0, 0, 8, 8), Rect(16, 16, 32, 32), nullptr, m_canvas->GetBasicShader(),
                               Name::Create("normal"), Color(), 0.5f);
    RenderTexture const* texture = m_graphics.GetDefaultTexture(); // 64 x 64
    m_canvas->RenderRect(Rect(0, 0, 8, 8), Rect(16, 16, 32, 32), texture, Color());
    ASSERT_EQ(DrawCount(), 2u);
    for (CanvasVertex const& v : ReadVertices(Draw(0))) {
        // With no texture there is no size to scale the source rectangle by, so the coordinates
        // stay 0 although (16, 16, 32, 32) was passed.
        EXPECT_EQ(v.uv, Vec2(0, 0));
        EXPECT_EQ(v.position.y, 0.5f) << "the depth goes to the 2D vertices";
    }
    std::vector<CanvasVertex> const textured = ReadVertices(Draw(1));
    // Source pixels are divided by the texture size: 16 / 64 = 0.25 for the near corner and (16 +
    // 32) / 64 = 0.75 for the far one, which is vertex 2.
    EXPECT_EQ(textured[0].uv, Vec2(0.25f, 0.25f));
    EXPECT_EQ(textured[2].uv, Vec2(0.75f, 0.75f));
    EXPECT_EQ(Draw(1).state.textures[0], texture);
}

} // namespace
} // namespace GAME::Test
