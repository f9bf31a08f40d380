/*
 * Holds a water curve as a list of control points and turns each neighbouring pair into a cubic
 * Bezier segment on the horizontal plane, where a Vec2's y carries the world z and the height
 * comes from m_height. The same points are read and written as fixed-size records, picked with a
 * ray, mirrored and drawn for editing. Pushing, popping and picking share one current point, and
 * UpdateCurrentControlPoint passes its change on to the segments that touch it. Mirroring rewrites
 * every point and then calls Update once.
 */
#include "environment/WaterCurve.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Color.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "graphics/GraphicsPrimitiveDrawer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace GAME {
namespace {

// cos 45 degrees: a ring pick nearer the camera's y axis than this counts as
// along it.
constexpr float kRingAlongLimit = 0.70710677f;
constexpr uint32_t kCurveHandleSegments = 16;
constexpr uint32_t kCurveSelectionSegments = 20;
constexpr float kCurveCrossHalfLength = 0.5f;

Vec2 CurvePointPosition(ControlPoint const& point)
{
    return Vec2(point.x, point.z);
}

Vec2 CurvePointTangent(ControlPoint const& point)
{
    return Vec2(point.tangentX, point.tangentZ);
}

void DrawCurveLine(GraphicsPrimitiveDrawer& drawer, Vec3 const& from, Vec3 const& to)
{
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetVertex(from);
    drawer.SetVertex(to);
}

} // namespace

WaterCurve::WaterCurve(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water, CurveType type)
    : WaterObject(index, space, device, water), m_curveType(type)
{}

WaterCurve::~WaterCurve() = default;

// ---- Segments ----

Vec2 WaterBezier::Evaluate(float t) const
{
    float const s = 1.0f - t;
    return points[0] * (s * s * s) + points[1] * (3.0f * s * s * t) + points[2] * (3.0f * s * t * t) +
           points[3] * (t * t * t);
}

// The inner Bezier points are the ends moved by their tangents, forward from `a` and back from
// `b`. Points at x 0 and 9, both with tangent (3, 0), give 0, 3, 6, 9, and t = 0.5 lands on 4.5.
WaterBezier WaterCurve::GetCentreCurve(ControlPoint const& a, ControlPoint const& b)
{
    Vec2 const p0 = CurvePointPosition(a);
    Vec2 const p3 = CurvePointPosition(b);
    return WaterBezier{{p0, p0 + CurvePointTangent(a), p3 - CurvePointTangent(b), p3}};
}

Vec2 WaterCurve::Normalized(Vec2 const& v)
{
    float const length = Length(v);
    // Written as a negated test so that a NaN length is caught too. Such a vector comes back
    // unchanged, so callers can't count on unit length.
    if (!(length > 0.0f) || !std::isfinite(length))
        return v;
    return v * (1.0f / length);
}

// Shifts the four centre points sideways instead of computing a true offset curve. The first two
// use the width of `a`, the last two that of `b`, so the width blends along the segment; the sign
// of `side` picks the bank.
WaterBezier WaterCurve::GetBankCurve(ControlPoint const& a, ControlPoint const& b, float side)
{
    WaterBezier const centre = GetCentreCurve(a, b);
    constexpr float kThird = 1.0f / 3.0f;
    constexpr float kTwoThirds = 2.0f / 3.0f;
    constexpr float kStep = 0.1f;
    // The direction is the chord over a step of 0.1 in t, not the exact derivative. If both
    // samples coincide it is zero, and the inner point stays on the centre curve.
    Vec2 const d1 = Normalized(centre.Evaluate(kThird + kStep) - centre.Evaluate(kThird));
    Vec2 const d2 = Normalized(centre.Evaluate(kTwoThirds + kStep) - centre.Evaluate(kTwoThirds));
    // A quarter turn: direction (1, 0) gives (0, 1), so with width 2 and side 1 the inner point
    // moves by 2 along z.
    Vec2 const e1(-d1.y, d1.x);
    Vec2 const e2(-d2.y, d2.x);
    float const wa = a.width * side;
    float const wb = b.width * side;
    return WaterBezier{{centre.points[0] + Vec2(a.normalX, a.normalZ) * wa, centre.points[1] + e1 * wa,
                        centre.points[2] + e2 * wb, centre.points[3] + Vec2(b.normalX, b.normalZ) * wb}};
}

Vec2 WaterCurve::EvaluateSegment(ControlPoint const& a, ControlPoint const& b, float t)
{
    return GetCentreCurve(a, b).Evaluate(t);
}

// The derivative by t, not normalized: at t = 0 it is three times the tangent of `a`, at t = 1
// three times that of `b`.
Vec2 WaterCurve::EvaluateSegmentTangent(ControlPoint const& a, ControlPoint const& b, float t)
{
    WaterBezier const curve = GetCentreCurve(a, b);
    Vec2 const* p = curve.points;
    float const s = 1.0f - t;
    return (p[1] - p[0]) * (3.0f * s * s) + (p[2] - p[1]) * (6.0f * s * t) + (p[3] - p[2]) * (3.0f * t * t);
}

// Sums `n` straight chords at even steps of t, so the result approaches the true length from below
// as `n` grows. With `n` 0 the loop doesn't run and the length is 0.
float WaterCurve::GetSegmentLength(ControlPoint const& a, ControlPoint const& b, unsigned n)
{
    float length = 0.0f;
    Vec2 previous = EvaluateSegment(a, b, 0.0f);
    for (unsigned i = 1; i <= n; ++i) {
        Vec2 const next = EvaluateSegment(a, b, static_cast<float>(i) / static_cast<float>(n));
        length += Length(next - previous);
        previous = next;
    }
    return length;
}

// Puts the handle's centre one handle radius beyond the tangent's tip, so the circle touches the
// tip. A zero tangent gives a zero offset, which SelectPoint reads as no handle.
Vec2 WaterCurve::GetHandleOffset(ControlPoint const& point)
{
    Vec2 const tangent = CurvePointTangent(point);
    float const length = Length(tangent);
    if (!(length > 0.0f))
        return Vec2();
    return tangent + tangent * (kHandleRadius / length);
}

// ---- Control points ----

bool WaterCurve::PushControlPoint(ControlPoint const& point)
{
    m_points.push_back(point);
    m_currentPoint = static_cast<unsigned>(m_points.size()) - 1;
    // True once the curve has at least one segment, not as a sign that the push worked.
    return m_points.size() >= 2;
}

bool WaterCurve::PopControlPoint()
{
    if (m_points.empty())
        return false;
    m_points.pop_back();
    // Guards the subtraction, which would wrap on an empty list. Index 0 is then past the end, so
    // GetCurrentControlPoint gives null.
    m_currentPoint = m_points.empty() ? 0 : static_cast<unsigned>(m_points.size()) - 1;
    return true;
}

// Peeks at a point count `offset` bytes ahead without moving the reader, and tells whether that
// many records follow it.
bool WaterCurve::StoredPointsFit(BinaryReader const& reader, size_t offset)
{
    // The first comparison must come first: it keeps the unsigned subtraction in the second from
    // wrapping.
    if (reader.GetRemaining() < offset || reader.GetRemaining() - offset < sizeof(uint32_t))
        return false;
    uint32_t count = 0;
    std::memcpy(&count, reader.GetData() + reader.GetPosition() + offset, sizeof(count));
    // Divides the bytes left instead of multiplying the count, so a huge stored count can't
    // overflow into a small size.
    return count <= (reader.GetRemaining() - offset - sizeof(uint32_t)) / kStoredPointBytes;
}

bool WaterCurve::ReadControlPoints(BinaryReader& reader, std::vector<ControlPoint>& points)
{
    points.clear();
    if (reader.GetRemaining() < sizeof(uint32_t))
        return false;
    uint32_t const count = reader.ReadUInt32();
    // The points carry no frame of their own: a count beyond the bytes left
    // would read the next element as points.
    if (!reader.HasRecords(count, kStoredPointBytes))
        return false;
    // Resized only after the count has been checked against the bytes left, so a corrupt count
    // can't ask for a huge allocation.
    points.resize(count);
    for (ControlPoint& point : points) {
        point.x = reader.ReadFloat();
        point.z = reader.ReadFloat();
        point.tangentX = reader.ReadFloat();
        point.tangentZ = reader.ReadFloat();
        point.normalX = reader.ReadFloat();
        point.normalZ = reader.ReadFloat();
        point.width = reader.ReadFloat();
        // Steps over the rest of the record. This relies on the reads above covering exactly
        // sizeof(ControlPoint): a new field that isn't read here would put every later record out
        // of step.
        reader.Skip(kStoredPointBytes - sizeof(ControlPoint));
    }
    return !reader.HasOverrun();
}

void WaterCurve::WriteControlPoints(BinaryWriter& writer) const
{
    // Zeros that fill each record up to kStoredPointBytes, the part ReadControlPoints skips. The
    // field order below must match the reads there.
    static constexpr std::array<uint8_t, kStoredPointBytes - sizeof(ControlPoint)> kUnused{};
    writer.WriteUInt32(static_cast<uint32_t>(m_points.size()));
    for (ControlPoint const& point : m_points) {
        writer.WriteFloat(point.x);
        writer.WriteFloat(point.z);
        writer.WriteFloat(point.tangentX);
        writer.WriteFloat(point.tangentZ);
        writer.WriteFloat(point.normalX);
        writer.WriteFloat(point.normalZ);
        writer.WriteFloat(point.width);
        writer.WriteBytes(kUnused.data(), kUnused.size());
    }
}

// The pointer leads into the vector, so a later push or pop may leave it dangling.
ControlPoint const* WaterCurve::GetControlPoint(unsigned index) const
{
    return index < m_points.size() ? &m_points[index] : nullptr;
}

ControlPoint* WaterCurve::GetControlPoint(unsigned index)
{
    return index < m_points.size() ? &m_points[index] : nullptr;
}

ControlPoint* WaterCurve::GetCurrentControlPoint()
{
    return GetControlPoint(m_currentPoint);
}

// Segment i runs from point i to point i + 1, so a point touches up to two. In a curve of four
// points, moving point 2 updates segments 1 and 2, while point 0 updates only segment 0.
void WaterCurve::UpdateCurrentControlPoint()
{
    if (m_currentPoint >= m_points.size())
        return;
    if (m_currentPoint > 0)
        UpdateSegment(m_currentPoint - 1);
    if (m_currentPoint + 1 < m_points.size())
        UpdateSegment(m_currentPoint);
}

// Meets the ray with the plane at the curve's height, then tests the points in order. The first
// match wins, even if a later point is nearer, and only a match changes the current point.
WaterCurve::SelectionType WaterCurve::SelectPoint(Ray const& ray, WorldCoords const& camera)
{
    if (ray.direction.y == 0.0f)
        return SELECTION_NONE;
    // Height 5, origin y 15 and direction y -0.5 give 20. A negative result means the plane lies
    // behind the ray.
    float const distance = (m_height - ray.origin.y) / ray.direction.y;
    if (!(distance >= 0.0f))
        return SELECTION_NONE;
    Vec3 const at = ray.GetPoint(distance);
    Vec2 const hit(at.x, at.z);
    for (unsigned i = 0; i < m_points.size(); ++i) {
        ControlPoint const& point = m_points[i];
        Vec2 const toPoint = CurvePointPosition(point) - hit;
        float const d = Length(toPoint);
        if (d < kRingRadius) {
            m_currentPoint = i;
            // Tested before the ring's direction is worked out, so a hit right on the point never
            // reaches the division by `d`.
            if (d < kPointRadius)
                return SELECTION_POINT;
            Vec2 axis(camera.GetYAxis().x, camera.GetYAxis().z);
            float const axisLength = Length(axis);
            // A camera whose y axis points straight up has no direction on
            // the plane: the ring counts as along it.
            if (!(axisLength > 0.0f))
                return SELECTION_RING_ALONG;
            axis = axis * (1.0f / axisLength);
            float const c = Dot(axis, toPoint * (1.0f / d));
            // The absolute value treats opposite sides of the ring alike: a cosine of -0.9 counts
            // as along the axis, 0.5 as across it.
            return std::fabs(c) < kRingAlongLimit ? SELECTION_RING_ACROSS : SELECTION_RING_ALONG;
        }
        Vec2 const handle = GetHandleOffset(point);
        // Without a tangent both handles would sit on the point itself, so they can't be picked.
        if (handle.x == 0.0f && handle.y == 0.0f)
            continue;
        if (Length(hit - (CurvePointPosition(point) + handle)) < kHandleRadius) {
            m_currentPoint = i;
            return SELECTION_TANGENT_FORWARD;
        }
        if (Length(hit - (CurvePointPosition(point) - handle)) < kHandleRadius) {
            m_currentPoint = i;
            return SELECTION_TANGENT_BACKWARD;
        }
    }
    return SELECTION_NONE;
}

// ---- Mirroring ----

void WaterCurve::MirrorX(float x)
{
    for (ControlPoint& point : m_points) {
        // Reflects about the line at `x`: with x = 10, a point at 4 moves to 16. The tangent is a
        // direction, so it only changes sign.
        point.x = 2.0f * x - point.x;
        point.tangentX = -point.tangentX;
        // Refreshed after the tangent has changed, because GetBankCurve places the bank ends by
        // the stored normal.
        point.UpdateNormal();
    }
    Update();
}

void WaterCurve::MirrorZ(float z)
{
    for (ControlPoint& point : m_points) {
        point.z = 2.0f * z - point.z;
        point.tangentZ = -point.tangentZ;
        point.UpdateNormal();
    }
    Update();
}

// Reflects in the diagonal x = z through the world origin: (2, 7) becomes (7, 2).
void WaterCurve::MirrorXZ()
{
    for (ControlPoint& point : m_points) {
        std::swap(point.x, point.z);
        std::swap(point.tangentX, point.tangentZ);
        point.UpdateNormal();
    }
    Update();
}

// ---- Editor drawing ----

void WaterCurve::DrawEditing(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset)
{
    drawer.SetColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    for (ControlPoint const& point : m_points) {
        Vec3 const centre = Vec3(point.x, m_height, point.z) + offset;
        Vec3 const tangent(point.tangentX, 0.0f, point.tangentZ);
        // Runs from one tangent tip to the other, so the line meets the handle circles at their
        // edges.
        DrawCurveLine(drawer, centre + tangent, centre - tangent);
        Vec2 const handle = GetHandleOffset(point);
        Vec3 const handle3(handle.x, 0.0f, handle.y);
        DrawWireframeCircle(drawer, centre + handle3, kHandleRadius, kCurveHandleSegments);
        DrawWireframeCircle(drawer, centre - handle3, kHandleRadius, kCurveHandleSegments);
    }
}

// The circles use the radii SelectPoint tests, so the marker shows the areas that can be picked.
void WaterCurve::DrawSelectionPoint(GraphicsPrimitiveDrawer& drawer, Vec3 const& centre)
{
    DrawWireframeCircle(drawer, centre, kPointRadius, kCurveSelectionSegments);
    DrawWireframeCircle(drawer, centre, kRingRadius, kCurveSelectionSegments);
    DrawCurveLine(drawer, centre - Vec3(kCurveCrossHalfLength, 0.0f, 0.0f),
                  centre + Vec3(kCurveCrossHalfLength, 0.0f, 0.0f));
    DrawCurveLine(drawer, centre - Vec3(0.0f, 0.0f, kCurveCrossHalfLength),
                  centre + Vec3(0.0f, 0.0f, kCurveCrossHalfLength));
}

void WaterCurve::DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset) const
{
    for (ControlPoint const& point : m_points)
        DrawSelectionPoint(drawer, Vec3(point.x, m_height, point.z) + offset);
}

} // namespace GAME
