// The drawing functions of the primitive drawer: boxes, circles, spheres,
// arrows, arcs, octahedra, capsules and 2D quads.

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/OBBox.h"
#include "core/PolygonClipping.h"
#include "core/Rect.h"
#include "graphics/GraphicsPrimitiveDrawer.h"

#include <cmath>
#include <numbers>

namespace GAME {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

using Drawer = GraphicsPrimitiveDrawer;

// Appends one pair to the list the drawer is building; the caller must have begun PRIMITIVE_LINES,
// since two vertices under a triangle list would shift every triangle after them.
void Line(Drawer& drawer, Vec3 const& a, Vec3 const& b)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
}

void Triangle(Drawer& drawer, Vec3 const& a, Vec3 const& b, Vec3 const& c)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
    drawer.SetVertex(c);
}

// Expects corners 0 to 3 in a loop round one face and 4 to 7 in the same turn round the opposite
// face, with corner i joined to corner i + 4. Another corner order would draw diagonals in place
// of edges.
void WireframeBox(Drawer& drawer, Vec3 const (&c)[8])
{
    static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    for (auto const& edge : kEdges)
        Line(drawer, c[edge[0]], c[edge[1]]);
}

void SolidBox(Drawer& drawer, Vec3 const (&c)[8])
{
    // Two triangles for each of the six faces, split along a diagonal: {0, 1, 2} and {2, 3, 0}
    // share the diagonal 0-2 of the face 0-1-2-3. The corner order is the one WireframeBox needs.
    static constexpr int kTriangles[12][3] = {{0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4}, {0, 4, 5}, {5, 1, 0},
                                              {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3}, {0, 3, 7}, {7, 4, 0}};
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    for (auto const& triangle : kTriangles)
        Triangle(drawer, c[triangle[0]], c[triangle[1]], c[triangle[2]]);
}

// The step of a circle of n points (n - 1 segments); n is at least 2.
float CircleStep(uint32_t segments)
{
    // With 5 points there are 4 segments, so the step is a quarter turn. One point would divide by
    // zero and none would wrap the unsigned subtraction, which is why the callers return early
    // below two.
    return kTwoPi / static_cast<float>(segments - 1);
}

// Segments i = 0 .. n - 2 of the circle the point function draws.
template <typename Point> void CircleLines(Drawer& drawer, uint32_t segments, Point const& point)
{
    float const step = CircleStep(segments);
    // The last end angle is (n - 1) * step, a full turn, so the circle closes on its first point
    // up to rounding. Writing the test as i + 1 < segments avoids a subtraction that wraps at
    // zero.
    for (uint32_t i = 0; i + 1 < segments; ++i)
        Line(drawer, point(static_cast<float>(i) * step), point(static_cast<float>(i + 1) * step));
}

void TexturedVertex(Drawer& drawer, Vec2 const& position, Vec2 const& texCoord)
{
    // The pair has to be set before the vertex it belongs to.
    drawer.SetTexCoord(texCoord);
    drawer.SetVertex(position);
}

// Two triangles (p1, p2, p3) and (p1, p3, p4) with their texture pairs.
void Quad2D(Drawer& drawer, Vec2 const (&p)[4], Vec2 const (&uv)[4])
{
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    // Corners 0 and 2 come twice, as the ends of the shared diagonal, so four corners give six
    // vertices.
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int k : kOrder)
        TexturedVertex(drawer, p[k], uv[k]);
}

// The rectangle's corners (x, y), (x + w, y), (x + w, y + h), (x, y + h).
void RectCorners(Rect const& rect, Vec2 (&out)[4])
{
    out[0] = Vec2(rect.x, rect.y);
    out[1] = Vec2(rect.x + rect.width, rect.y);
    out[2] = Vec2(rect.x + rect.width, rect.y + rect.height);
    out[3] = Vec2(rect.x, rect.y + rect.height);
}

} // namespace

namespace {

// Lets both box types share one index table each for lines and triangles. This holds as long as
// the GetCorners of both types number their corners alike.
template <class Box> void WithCorners(Drawer& drawer, Box const& box, void (*draw)(Drawer&, Vec3 const (&)[8]))
{
    Vec3 corners[8];
    box.GetCorners(corners);
    draw(drawer, corners);
}

} // namespace

void DrawWireframeBox(Drawer& drawer, ABBox const& box)
{
    WithCorners(drawer, box, WireframeBox);
}

void DrawWireframeBox(Drawer& drawer, OBBox const& box)
{
    WithCorners(drawer, box, WireframeBox);
}

void DrawSolidBox(Drawer& drawer, ABBox const& box)
{
    WithCorners(drawer, box, SolidBox);
}

void DrawSolidBox(Drawer& drawer, OBBox const& box)
{
    WithCorners(drawer, box, SolidBox);
}

void DrawWireframeCircle(Drawer& drawer, Vec3 const& c, float radius, uint32_t segments)
{
    // Begin comes before the check, so even a call that draws nothing leaves the drawer in a line
    // list.
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    // Below two points there is no segment (and n - 1 would wrap).
    if (segments < 2)
        return;
    CircleLines(drawer, segments,
                [&](float a) { return Vec3(c.x + std::cos(a) * radius, c.y, c.z + std::sin(a) * radius); });
}

// A fan in the plane y = c.y: each triangle joins the centre to two neighbouring rim points. With
// 5 points that is 4 triangles, 12 vertices.
void DrawSolidCircle(Drawer& drawer, Vec3 const& c, float radius, uint32_t segments)
{
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    if (segments < 2)
        return;
    float const step = CircleStep(segments);
    auto point = [&](float a) { return Vec3(c.x + std::cos(a) * radius, c.y, c.z + std::sin(a) * radius); };
    for (uint32_t i = 0; i + 1 < segments; ++i)
        Triangle(drawer, c, point(static_cast<float>(i) * step), point(static_cast<float>(i + 1) * step));
}

// Three circles about c, in the XY, XZ and YZ planes of the world, all in one line list.
void DrawAxisSphere(Drawer& drawer, Vec3 const& c, float r, uint32_t segments)
{
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    if (segments < 2)
        return;
    CircleLines(drawer, segments, [&](float a) { return Vec3(c.x + std::cos(a) * r, c.y + std::sin(a) * r, c.z); });
    CircleLines(drawer, segments, [&](float a) { return Vec3(c.x + std::cos(a) * r, c.y, c.z + std::sin(a) * r); });
    CircleLines(drawer, segments, [&](float a) { return Vec3(c.x, c.y + std::sin(a) * r, c.z + std::cos(a) * r); });
}

// The same three circles laid out along the axes of the frame. The axes are used as they are, so
// an axis that is not of unit length stretches the circles into ellipses.
void DrawAxisSphere(Drawer& drawer, Coords const& frame, float r, uint32_t segments)
{
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    if (segments < 2)
        return;
    Vec3 const& o = frame.origin;
    CircleLines(drawer, segments,
                [&](float a) { return o + frame.X * (std::cos(a) * r) + frame.Y * (std::sin(a) * r); });
    CircleLines(drawer, segments,
                [&](float a) { return o + frame.X * (std::cos(a) * r) + frame.Z * (std::sin(a) * r); });
    CircleLines(drawer, segments,
                [&](float a) { return o + frame.Y * (std::sin(a) * r) + frame.Z * (std::cos(a) * r); });
}

// Each line runs the given length to both sides of p, so it is twice that long in all.
void DrawAxisLines(Drawer& drawer, Vec3 const& p, float length)
{
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    Line(drawer, Vec3(p.x + length, p.y, p.z), Vec3(p.x - length, p.y, p.z));
    Line(drawer, Vec3(p.x, p.y + length, p.z), Vec3(p.x, p.y - length, p.z));
    Line(drawer, Vec3(p.x, p.y, p.z + length), Vec3(p.x, p.y, p.z - length));
}

// Draws a thin triangle from the tail to the tip and a flat head at the tip, each filled and then
// outlined. For from (0, 0, 0), to (0, 0, 10) and up (0, 1, 0), side is (1, 0, 0) and back is (0,
// 0, 0.1): the tail is 2 wide and the head reaches 0.1 behind the tip, a depth that does not grow
// with the arrow.
void DrawArrow(Drawer& drawer, Vec3 const& from, Vec3 const& to, Color const& fill, Color const& outline,
               Vec3 const& up)
{
    Vec3 const d = to - from;
    float const length = Length(d);
    Vec3 const shaft = d * 0.2f;
    // A zero length has no direction to normalise. A nonzero arrow parallel to up has no side
    // direction either, because the cross product vanishes, so the caller must choose up
    // accordingly.
    Vec3 const side = length > 0.0f ? Normalize(Cross(up, shaft)) * (0.1f * length) : Vec3();
    Vec3 const back = length > 0.0f ? Normalize(shaft) * 0.1f : Vec3();

    drawer.SetColor(fill);
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    Triangle(drawer, from - side, from + side, to);
    drawer.SetColor(outline);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    Line(drawer, from - side, from + side);
    Line(drawer, from - side, to);
    Line(drawer, from + side, to);
    drawer.SetColor(fill);
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    Triangle(drawer, to, to - side - back, to + side - back);
    drawer.SetColor(outline);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    Line(drawer, to, to + side - back);
    Line(drawer, to, to - side - back);
    Line(drawer, to - side - back, to + side - back);
}

// Draws a sector: the two radii to the end points and the arc between them. With 8 segments the
// step is 45 degrees, so an arc from 0 to 100 degrees gets points at 45 and 90 and a last, shorter
// piece to 100.
void DrawArc(Drawer& drawer, Vec3 const& center, Vec3 const& axisA, Vec3 const& axisB, float startAngle, float endAngle,
             float radius, uint32_t segments)
{
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    if (segments == 0)
        return;
    auto point = [&](float a) { return center + (axisA * std::cos(a) + axisB * std::sin(a)) * radius; };
    Line(drawer, center, point(startAngle));
    Line(drawer, center, point(endAngle));
    float const step = kTwoPi / static_cast<float>(segments);
    Vec3 previous = point(startAngle);
    // At most one turn of steps, whatever the angles.
    for (uint32_t i = 1; i <= segments; ++i) {
        float const angle = startAngle + static_cast<float>(i) * step;
        // Stops at or past the end, and also when an angle is not a number, since the test is
        // negated. If endAngle is not above startAngle it stops at once and the arc is a single
        // straight line.
        if (!(angle < endAngle))
            break;
        Vec3 const next = point(angle);
        Line(drawer, previous, next);
        previous = next;
    }
    // Covers what remains after the last whole step, so the arc meets the second radius exactly
    // even when the range is no multiple of the step.
    Line(drawer, previous, point(endAngle));
}

namespace {

// The six tips of the octahedron around c.
struct Tips
{
    // zp, xp, zn and xn form a ring in the plane of c, in that order of neighbours; yp and yn are
    // the tips above and below it.
    Vec3 zp, xp, zn, xn, yp, yn;
    Tips(Vec3 const& c, float s)
        : zp(c + Vec3(0, 0, s)), xp(c + Vec3(s, 0, 0)), zn(c - Vec3(0, 0, s)), xn(c - Vec3(s, 0, 0)),
          yp(c + Vec3(0, s, 0)), yn(c - Vec3(0, s, 0))
    {}
};

} // namespace

// The shape has eight faces: each of the four ring edges is joined to the upper and to the lower
// tip.
void DrawSolidTetrahedron(Drawer& drawer, Vec3 const& center, float size)
{
    Tips const t(center, size);
    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    for (Vec3 const& tip : {t.yp, t.yn}) {
        Triangle(drawer, t.zp, t.xp, tip);
        Triangle(drawer, t.xp, t.zn, tip);
        Triangle(drawer, t.zn, t.xn, tip);
        Triangle(drawer, t.xn, t.zp, tip);
    }
}

// Twelve edges: four from the ring to each tip, then the ring itself, drawn once outside the loop
// so that it is not doubled.
void DrawWireTetrahedron(Drawer& drawer, Vec3 const& center, float size)
{
    Tips const t(center, size);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    for (Vec3 const& tip : {t.yp, t.yn}) {
        Line(drawer, t.zp, tip);
        Line(drawer, t.xp, tip);
        Line(drawer, t.zn, tip);
        Line(drawer, t.xn, tip);
    }
    Line(drawer, t.zp, t.xp);
    Line(drawer, t.xp, t.zn);
    Line(drawer, t.zn, t.xn);
    Line(drawer, t.xn, t.zp);
}

void DrawCapsule(Drawer& drawer, Vec3 const& center, Vec3 const& X, Vec3 const& Y, Vec3 const& Z, Vec3 const& e,
                 uint32_t segments)
{
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    float const r = std::min(e.x, e.z);
    // The cap height r is taken off the half height, so the caps end at e.y. For e = (1, 3, 2), r
    // is 1 and h is 2. When e.y is below r, h stays 0, both ends fall on the center and the caps
    // reach r instead.
    float const h = std::max(e.y - r, 0.0f);
    Vec3 const top = center + Y * h;
    Vec3 const bottom = center - Y * h;
    // The four straight sides need no segments, so they are drawn even when the count is zero.
    for (Vec3 const& side : {X * -e.x, X * e.x, Z * -e.z, Z * e.z})
        Line(drawer, top + side, bottom + side);
    if (segments == 0)
        return;
    float const step = kTwoPi / static_cast<float>(segments);
    // Each end gets full ellipses in three planes, not half ones, so the inner halves show inside
    // the body as well.
    for (Vec3 const& end : {top, bottom}) {
        auto xz = [&](float a) { return end + X * (std::cos(a) * e.x) + Z * (std::sin(a) * e.z); };
        auto xy = [&](float a) { return end + X * (std::cos(a) * e.x) + Y * (std::sin(a) * r); };
        auto zy = [&](float a) { return end + Z * (std::cos(a) * e.z) + Y * (std::sin(a) * r); };
        for (uint32_t i = 0; i <= segments; ++i) {
            float const a = static_cast<float>(i) * step;
            if (a > kTwoPi)
                break;
            float const b = a + step;
            Line(drawer, xz(a), xz(b));
            Line(drawer, xy(a), xy(b));
            Line(drawer, zy(a), zy(b));
        }
    }
}

void Draw2DRectangle(Drawer& drawer, Rect const& rect, float alpha)
{
    // This colour stays set in the drawer after the call; the other two overloads draw with
    // whatever colour is current.
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, alpha));
    Vec2 corners[4];
    RectCorners(rect, corners);
    Quad2D(drawer, corners, {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
}

void Draw2DRectangle(Drawer& drawer, Rect const& rect, Rect const& source)
{
    Vec2 corners[4];
    RectCorners(rect, corners);
    Vec2 texCoords[4];
    // The source is taken directly as texture coordinates, with no division by a texture size:
    // (0.5, 0, 0.5, 1) shows the right half. Both rectangles go through RectCorners, which keeps
    // corners and texture pairs matched.
    RectCorners(source, texCoords);
    Quad2D(drawer, corners, texCoords);
}

void Draw2DRectangle(Drawer& drawer, Rect const& rect)
{
    Vec2 corners[4];
    RectCorners(rect, corners);
    // The empty list gives all four corners the same default texture pair.
    Quad2D(drawer, corners, {});
}

// The quad is centred on from; to gives the direction alone, not the length. For from (0, 0), to
// (10, 0) and size (2, 6), along is (3, 0) and across is (0, 1), so the corners are (3, -1), (3,
// 1), (-3, 1) and (-3, -1).
void Draw2DOrientedQuad(Drawer& drawer, Vec2 const& from, Vec2 const& to, Vec2 const& size)
{
    Vec2 const d = to - from;
    float const length = Length(d);
    // A quad without a direction has no size either.
    Vec2 const dir = length > 0.0f ? d / length : Vec2();
    Vec2 const along = dir * (size.y * 0.5f);
    Vec2 const across = Vec2(-dir.y, dir.x) * (size.x * 0.5f);
    Quad2D(drawer, {from + along - across, from + along + across, from - along + across, from - along - across},
           {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
}

void Draw2DDirectionalQuad(Drawer& drawer, Vec2 const& center, Vec2 const& halfSize, Vec2 const& direction,
                           Color const& color)
{
    drawer.SetColor(color);
    // The direction is not normalised, so its length scales the quad. With direction (0, 1) and
    // half size (2, 3), u is (2, 0) and v is (0, 3), giving a quad 4 wide and 6 high.
    Vec2 const u = Vec2(direction.y, -direction.x) * halfSize.x;
    Vec2 const v = Vec2(direction.x, direction.y) * halfSize.y;
    Quad2D(drawer, {center + u + v, center - u + v, center - u - v, center + u - v},
           {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
}

// Lays a large square on the chosen plane and cuts it with the other planes; what is left is that
// face of the frustum. The result is empty for an index out of range, a zero normal, or a face
// that is clipped away.
std::vector<Vec3> GetFrustumFace(Frustum const& frustum, uint32_t index)
{
    // Half the side of the square that stands for a frustum plane.
    constexpr float kPlaneHalfSize = 5000.0f;
    if (index >= frustum.GetPlaneCount())
        return {};
    Plane const& plane = frustum.planes[index];
    Vec3 const& n = plane.normal;
    float const ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // The dominant axis, ties going to x, then y; the other two in order.
    int const k = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    // For k = 0, 1 and 2 the pair (a, b) is (1, 2), (0, 2) and (0, 1).
    int const a = k == 0 ? 1 : 0;
    int const b = k == 2 ? 1 : 2;
    // n[k] is the largest component, so a zero here means the whole normal is zero; the division
    // below relies on this check.
    if (n[k] == 0.0f)
        return {};
    // The signs go round the square, so consecutive points are neighbours and the polygon does not
    // cross itself.
    static constexpr float kSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<Vec3> polygon;
    for (auto const& sign : kSigns) {
        Vec3 p;
        p[a] = sign[0] * kPlaneHalfSize;
        p[b] = sign[1] * kPlaneHalfSize;
        // Solves n . p + d = 0 for the dominant coordinate: n = (0, 0, 2) and d = -10 give z = 5.
        // Dividing by the largest component keeps the slopes n[a] / n[k] and n[b] / n[k] within 1,
        // so a steep plane does not throw the corners far out.
        p[k] = -(plane.d + n[a] * p[a] + n[b] * p[b]) / n[k];
        polygon.push_back(p);
    }
    // The face's own plane is skipped, because every point lies on it and rounding alone would
    // decide what to cut.
    for (uint32_t j = 0; j < frustum.GetPlaneCount() && !polygon.empty(); ++j) {
        if (j != index)
            ClipPolygonByPlane(polygon, frustum.planes[j]);
    }
    return polygon;
}

} // namespace GAME
