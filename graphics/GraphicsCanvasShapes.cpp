// The canvas's flat shapes in screen space: rectangles, gradients, lines,
// outlines turned by a heading, fans, the radial wipe and frustum outlines.

#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Frustum.h"
#include "core/Name.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace GAME {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// One thirty-second of a turn in radians, 2 * pi / 32. RenderCircle keeps adding it up, so a new
// value also changes how many segments the ring has.
constexpr float kCircleStep = 0.19634955f;
// An eighth of a turn, pi / 4. The radial wipe compares its progress with multiples of this, but
// places the points from kPi, so both must keep the same spacing.
constexpr float kWipeStep = 0.7853982f;

// The name is created on the first call and the same object is returned by reference from then on.
Name const& OverwriteStyle()
{
    static Name const name = Name::Create("overwrite");
    return name;
}

// The 2D rotation a heading gives from its x and z. A heading without a
// horizontal direction has nothing to turn by and leaves points unturned.
struct HeadingRotation
{
    float s = 0.0f;
    float c = 1.0f;

    explicit HeadingRotation(Vec3 const& heading)
    {
        float const length = std::sqrt(heading.x * heading.x + heading.z * heading.z);
        if (length > 0.0f) {
            s = heading.x / length;
            c = heading.z / length;
        }
    }
    // s and c are the sine and cosine of the heading's angle from +z. Heading (0, 0, 1) keeps a
    // point as it is, while (1, 0, 0) sends (1, 0) to (0, 1), a quarter turn. The heading's length
    // was divided out, so it never scales the shape.
    Vec2 operator()(float u, float v) const { return {u * c - v * s, u * s + v * c}; }
};

// Each face of the frustum drawn as 2D lines through `map`.
template <typename Map> void DrawFrustumOutline(GraphicsPrimitiveDrawer& drawer, Frustum const& frustum, Map const& map)
{
    // Only vertices are added here: the caller must have begun a line list on the drawer and must
    // flush it afterwards.
    uint32_t const count = frustum.GetPlaneCount();
    for (uint32_t i = 0; i < count; ++i) {
        std::vector<Vec3> const polygon = GetFrustumFace(frustum, i);
        // Each corner is paired with the next, and the modulo joins the last to the first: four
        // corners give 0-1, 1-2, 2-3, 3-0. An empty polygon never enters the loop, so there is no
        // modulo by zero. An edge that two faces share is sent once for each.
        for (size_t v = 0; v < polygon.size(); ++v) {
            drawer.SetVertex(map(polygon[v]));
            drawer.SetVertex(map(polygon[(v + 1) % polygon.size()]));
        }
    }
}

} // namespace

// Moves a canvas rectangle to viewport pixels: the canvas origin is added, then floor(v + 0.5)
// rounds to the nearest whole pixel. Position and size are rounded separately, so x 10.4 with
// width 5.4 ends at 15, although 15.8 alone would round to 16. The texel offset comes off after
// rounding, or it would be rounded away. Lines, circles, fans and frustum outlines do not pass
// through here and take their coordinates without the canvas origin.
Rect GraphicsCanvas::SnapRect(Rect const& r) const
{
    return Rect(std::floor(m_canvasRect.x + r.x + 0.5f) - m_texelOffset,
                std::floor(m_canvasRect.y + r.y + 0.5f) - m_texelOffset, std::floor(r.width + 0.5f),
                std::floor(r.height + 0.5f));
}

// The filled shapes share m_primitiveDrawer, so mode, shader, texture and colour are set again on
// each call instead of relying on what the last shape left.
void GraphicsCanvas::RenderStyledRect(Rect const& rect, Name const& style, Color const& color)
{
    GraphicsPrimitiveDrawer& drawer = *m_primitiveDrawer;
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.SetShader(m_basicShader, style);
    drawer.SetTexture0(nullptr);
    drawer.SetColor(color);
    Draw2DRectangle(drawer, SnapRect(rect));
    drawer.Flush();
}

// `src` is in texels and is divided by the texture size: (64, 0, 32, 32) in a 256 by 128 texture
// becomes (0.25, 0, 0.125, 0.25). Without a texture `src` is ignored and the default uv goes
// through. Only `dest` is snapped to pixels.
void GraphicsCanvas::RenderShadedRect(Rect const& dest, Rect const& src, RenderTexture const* texture,
                                      GraphicsShader2 const* shader, Name const& style, Color const& color, float depth)
{
    Rect uv;
    if (texture) {
        float const width = static_cast<float>(texture->GetWidth());
        float const height = static_cast<float>(texture->GetHeight());
        uv = Rect(src.x / width, src.y / height, src.width / width, src.height / height);
    }
    GraphicsPrimitiveDrawer& drawer = *m_primitiveDrawer;
    drawer.Enable2DMode(m_device->GetViewport(), depth);
    drawer.SetShader(shader, style);
    drawer.SetTexture0(texture);
    drawer.SetColor(color);
    Draw2DRectangle(drawer, SnapRect(dest), uv);
    drawer.Flush();
}

// The shader has to match the texture argument, so a null texture selects the untextured one.
void GraphicsCanvas::RenderStyledRect(Rect const& dest, Rect const& src, RenderTexture const* texture,
                                      Name const& style, Color const& color, float depth)
{
    RenderShadedRect(dest, src, texture, texture ? m_basicTextureShader : m_basicShader, style, color, depth);
}

void GraphicsCanvas::RenderRect(Rect const& dest, Rect const& src, RenderTexture const* texture, Color const& color)
{
    RenderStyledRect(dest, src, texture, GraphicsPrimitiveDrawer::NormalStyle(), color, 0.0f);
}

void GraphicsCanvas::RenderRect(Rect const& rect, Color const& color)
{
    RenderStyledRect(rect, GraphicsPrimitiveDrawer::NormalStyle(), color);
}

// `blend` chooses the style only: true uses the normal style, false the overwrite style that the
// horizontal form always takes.
void GraphicsCanvas::RenderVerticalGradient(Rect const& rect, Color const& top, Color const& bottom, bool blend)
{
    RenderGradient(rect, top, bottom, true, blend ? GraphicsPrimitiveDrawer::NormalStyle() : OverwriteStyle());
}

void GraphicsCanvas::RenderHorizontalGradient(Rect const& rect, Color const& left, Color const& right)
{
    RenderGradient(rect, left, right, false, OverwriteStyle());
}

void GraphicsCanvas::RenderGradient(Rect const& rect, Color const& first, Color const& second, bool vertical,
                                    Name const& style)
{
    Rect const r = SnapRect(rect);
    Vec2 const topLeft(r.x, r.y), topRight(r.x + r.width, r.y), bottomRight(r.x + r.width, r.y + r.height),
        bottomLeft(r.x, r.y + r.height);
    // The corners of the first edge (top or left) take the first colour.
    Color const& topRightColor = vertical ? first : second;
    // Top left is always the first colour and bottom right the second; only these other two
    // corners depend on the direction.
    Color const& bottomLeftColor = vertical ? second : first;
    GraphicsPrimitiveDrawer& drawer = *m_primitiveDrawer;
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.SetShader(m_basicShader, style);
    drawer.SetTexture0(nullptr);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    struct Corner
    {
        Vec2 const& position;
        Color const& color;
    };
    // Two triangles share the diagonal from top left to bottom right. The entries hold references
    // to the locals above, so they must not outlive this call.
    Corner const corners[6] = {{topLeft, first}, {topRight, topRightColor}, {bottomRight, second},
                               {topLeft, first}, {bottomRight, second},     {bottomLeft, bottomLeftColor}};
    for (Corner const& corner : corners) {
        // The colour is set ahead of each vertex it belongs to, which is what lets the corners
        // differ.
        drawer.SetColor(corner.color);
        drawer.SetVertex(corner.position);
    }
    drawer.Flush();
}

void GraphicsCanvas::RenderLine(Vec2 const& a, Vec2 const& b, Color const& color)
{
    // The device's blend factors are changed directly for this line, so the old pair is kept and
    // put back for whatever draws next.
    RenderBlendFactor const savedSource = m_device->GetSrcBlend();
    RenderBlendFactor const savedDestination = m_device->GetDstBlend();
    m_device->SetSrcBlend(RBF_SRC_ALPHA);
    m_device->SetDstBlend(RBF_INV_SRC_ALPHA);
    {
        // The inner block flushes and destroys the drawer while the alpha blend is still set;
        // restoring the factors earlier would draw the line with the wrong blend.
        GraphicsPrimitiveDrawer drawer(*this);
        drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
        drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
        drawer.SetColor(color);
        drawer.SetVertex(a);
        drawer.SetVertex(b);
        drawer.Flush();
    }
    m_device->SetSrcBlend(savedSource);
    m_device->SetDstBlend(savedDestination);
}

void GraphicsCanvas::RenderWireframeRect(float x, float y, float offsetX, float offsetY, float halfWidth,
                                         float halfHeight, Color const& color, Vec3 const& heading)
{
    HeadingRotation const rotate(heading);
    // The offset is turned as well as the corners, so the whole rectangle pivots about (x, y).
    // With (x, y) = (100, 100), offset (10, 0) and heading (1, 0, 0) the centre is (100, 110), and
    // half sizes 20 and 5 put the first corner at (105, 90).
    Vec2 const center = Vec2(x, y) + rotate(offsetX, offsetY);
    Vec2 const corners[4] = {center + rotate(-halfWidth, -halfHeight), center + rotate(halfWidth, -halfHeight),
                             center + rotate(halfWidth, halfHeight), center + rotate(-halfWidth, halfHeight)};
    for (int i = 0; i < 4; ++i)
        RenderLine(corners[i], corners[(i + 1) % 4], color);
}

void GraphicsCanvas::RenderCircle(float x, float y, float offsetX, float offsetY, float radius, Color const& color,
                                  Vec3 const& heading)
{
    HeadingRotation const rotate(heading);
    Vec2 const center = Vec2(x, y) + rotate(offsetX, offsetY);
    auto point = [&](float a) {
        float const cosA = std::cos(a), sinA = std::sin(a);
        // This equals the cosine and sine of `a` minus the heading's angle. The heading therefore
        // moves the centre and the point where the ring starts, but not its radius.
        return center + Vec2(rotate.c * cosA + rotate.s * sinA, rotate.c * sinA - rotate.s * cosA) * radius;
    };
    GraphicsPrimitiveDrawer drawer(*this);
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(color);
    // The angle is summed in single precision, as the segment count (32)
    // depends on where the sum first passes a whole turn.
    float angle = 0.0f;
    // Each segment starts at the exact angle where the last one ended, so no gaps open. The test
    // follows the drawing, so the final segment runs past the full turn and closes the ring.
    for (;;) {
        float const end = angle + kCircleStep;
        drawer.SetVertex(point(angle));
        drawer.SetVertex(point(end));
        angle = end;
        if (end > kTwoPi)
            break;
    }
    drawer.Flush();
}

void GraphicsCanvas::RenderTriFan(mem::vector<Vec2> const& points, Color const& color)
{
    if (points.size() < 3)
        return;
    GraphicsPrimitiveDrawer& drawer = *m_primitiveDrawer;
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.SetShader(m_basicShader, GraphicsPrimitiveDrawer::NormalStyle());
    drawer.SetTexture0(nullptr);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    // Every triangle starts at points[0], so n points give n - 2 triangles: five points give
    // (0,1,2), (0,2,3) and (0,3,4). The outline must be visible from that first point for the fan
    // to fill it properly.
    for (size_t i = 2; i < points.size(); ++i) {
        drawer.SetVertex(points[0]);
        drawer.SetVertex(points[i - 1]);
        drawer.SetVertex(points[i]);
    }
    drawer.Flush();
}

// Fills the part of the rectangle the wipe has not passed yet, from `fraction` of a turn to the
// full turn. At 0 everything is covered; at 1 only two points remain and RenderTriFan draws
// nothing.
void GraphicsCanvas::RenderSquareRadialWipeEffect(Rect const& rect, Vec2 const& offset, Color const& color,
                                                  float fraction)
{
    float const hx = rect.width / 2.0f;
    float const hy = rect.height / 2.0f;
    Vec2 const center(rect.x + offset.x + hx, rect.y + offset.y + hy);
    float const reach = std::sqrt(hx * hx + hy * hy);
    // The circle reaches the corners and is clamped back to the rectangle. When width and height
    // match, the 45 degree points land exactly on the corners and the others on the edges.
    auto clamped = [&](float angle) {
        Vec2 const p = center + Vec2(std::cos(angle), std::sin(angle)) * reach;
        return Vec2(std::clamp(p.x, center.x - hx, center.x + hx), std::clamp(p.y, center.y - hy, center.y + hy));
    };
    // Clockwise on the screen (y down) from the top edge's middle.
    float const theta = fraction * kTwoPi;
    mem::vector<Vec2> points = {center, clamped(theta - kPi / 2.0f)};
    for (int i = 0; i <= 8; ++i) {
        float const corner = static_cast<float>(i) * kWipeStep;
        // Only points still ahead of the sweep are kept. At fraction 0.25 theta is pi / 2, so i =
        // 3 to 8 remain: with the centre and the moving point that makes eight points and six
        // triangles, three quarters of the square. i = 8 closes the fan at the top.
        if (corner > theta)
            points.push_back(clamped(static_cast<float>(i) * kPi / 4.0f - kPi / 2.0f));
    }
    RenderTriFan(points, color);
}

void GraphicsCanvas::RenderFrustum(float x, float y, Frustum const& frustum, Color const& color, Vec3 const& heading)
{
    HeadingRotation const rotate(heading);
    GraphicsPrimitiveDrawer drawer(*this);
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(color);
    // A view from above: height is dropped and x and z become screen offsets, one pixel per world
    // unit before the turn. The frustum's coordinate origin lands on (x, y).
    DrawFrustumOutline(drawer, frustum, [&](Vec3 const& p) { return Vec2(x, y) + rotate(p.x, p.z); });
    drawer.Flush();
}

// Projects onto two given axes instead of turning by a heading. The axes are not normalised, so
// their lengths act as scale: horizontalAxis (2, 0, 0) puts a point with x 5 ten pixels to the
// right.
void GraphicsCanvas::RenderFrustum3(float x, float y, Frustum const& frustum, Color const& color,
                                    Vec3 const& verticalAxis, Vec3 const& horizontalAxis)
{
    GraphicsPrimitiveDrawer drawer(*this);
    drawer.Enable2DMode(m_device->GetViewport(), 0.0f);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(color);
    DrawFrustumOutline(drawer, frustum,
                       [&](Vec3 const& p) { return Vec2(x + Dot(p, horizontalAxis), y + Dot(p, verticalAxis)); });
    drawer.Flush();
}

} // namespace GAME
