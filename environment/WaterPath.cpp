/*
 * Turns a chain of control points into strips of water, one segment between each two neighbouring
 * points. Adding a point builds the new segment before filing it in the Space, then rebuilds the
 * one before it; Update and a change of height rebuild and refile all of them. The segments share
 * the path's type and reflection plane, whose bounds are merged from their boxes. A ray pick
 * yields a segment index and a curve parameter, which the flow query takes to give a velocity.
 * Loading replays the stored points through the same adding step.
 */
#include "environment/WaterPath.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Color.h"
#include "core/Log.h"
#include "core/Ray.h"
#include "environment/TerrainBase.h"
#include "environment/Water.h"
#include "environment/WaterType.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace GAME {
namespace {

constexpr float kNoPathHit = std::numeric_limits<float>::infinity();
// Rows per unit of curve length.
constexpr float kPathRowsPerUnit = 0.25f;
constexpr unsigned kPathLengthSamples = 20;
// One ninth of the way across: ten vertices take s from 0 on the left bank to practically 1 on the
// right, so this step and kVerticesPerRow must change together.
constexpr float kPathColumnStep = 0.11111111f;
constexpr uint32_t kPathFadedAlpha = 0;
constexpr uint32_t kPathHalfAlpha = 127;
constexpr uint32_t kPathFullAlpha = 255;
// The flow looks this far ahead along the curve; past 1 - step it takes the
// end tangent instead.
constexpr float kPathFlowStep = 0.05f;
// Picks bisect the centre curve down to this parameter span.
constexpr float kPathPickSpan = 0.05f;
constexpr float kPathPickProbe = 0.025f;

Vec2 PathPosition(ControlPoint const& point)
{
    return Vec2(point.x, point.z);
}

Vec2 PathTangent(ControlPoint const& point)
{
    return Vec2(point.tangentX, point.tangentZ);
}

} // namespace

// ---- WaterPathSegment ----

WaterPathSegment::WaterPathSegment(WaterType const* type, GraphicsReflectionPlane* plane, RenderDevice* device)
    : WaterElement(KIND_PATH_SEGMENT, type, plane), m_device(device)
{}

WaterPathSegment::~WaterPathSegment()
{
    ReleaseBuffer();
}

void WaterPathSegment::ReleaseBuffer()
{
    if (m_buffer != nullptr && m_device != nullptr)
        m_device->DestroyVertexBuffer(m_buffer);
    // Cleared so that a second release does nothing and Render skips the segment.
    m_buffer = nullptr;
}

void WaterPathSegment::Build(ControlPoint const& a, ControlPoint const& b, float height, bool first, bool last,
                             TerrainBase const* terrain)
{
    // A first estimate that only sets the number of rows. Lengths under 4 units give less than one
    // row and return below, before the old geometry is touched.
    float const rough = WaterCurve::GetSegmentLength(a, b, kPathLengthSamples) * kPathRowsPerUnit;
    // Held in float first: a huge or broken length must not overflow the
    // conversion.
    if (!(rough >= 1.0f))
        return;
    // The fraction is dropped: a length of 50 gives 12.5, so 12 subdivisions and 13 rows unless
    // the cap is lower.
    unsigned const n = rough >= static_cast<float>(kMaxSubdivisions) ? kMaxSubdivisions : static_cast<unsigned>(rough);
    if (m_device == nullptr)
        return;
    ReleaseBuffer();
    float const length = WaterCurve::GetSegmentLength(a, b, n);
    WaterType const* type = GetWaterType();
    Vec2 const scale = type != nullptr ? type->TextureScale() : Vec2(1.0f, 1.0f);
    // A whole number of repeats, at least one, lets the next segment start again at v = 0 with
    // little visible seam. Length 50 with a scale of 8 gives 6.25, cut to 6.
    float const repeats = std::max(1.0f, std::trunc(length / scale.x));
    WaterBezier const left = WaterCurve::GetBankCurve(a, b, 1.0f);
    WaterBezier const right = WaterCurve::GetBankCurve(a, b, -1.0f);
    // The first row has no row before it to take a direction from, so it uses the tangent of the
    // starting point.
    Vec2 const startDirection = WaterCurve::Normalized(PathTangent(a));

    std::vector<WaterVertex> vertices((n + 1) * kVerticesPerRow);
    Vec2 lowest(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    Vec2 highest(-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
    Vec2 previousLeft;
    Vec2 previousRight;
    float v = 0.0f;
    for (unsigned i = 0; i <= n; ++i) {
        float const t = static_cast<float>(i) / static_cast<float>(n);
        Vec2 const lt = left.Evaluate(t);
        Vec2 const rt = right.Evaluate(t);
        Vec2 leftDirection = startDirection;
        Vec2 rightDirection = startDirection;
        if (i > 0) {
            leftDirection = WaterCurve::Normalized(lt - previousLeft);
            rightDirection = WaterCurve::Normalized(rt - previousRight);
            // Advances by the mean step of both banks, so a bend does not favour one side. With
            // length 48 and 6 repeats, a step of 4 on each bank adds 4 / 48 * 6 = 0.5.
            v += ((Length(lt - previousLeft) + Length(rt - previousRight)) * 0.5f / length) * repeats;
        }
        // Only the outer ends of the whole path fade; joints between segments stay opaque. A path
        // of one segment with n = 4 gets 0, 127, 255, 127, 0. The start is tested after the end
        // and wins where both claim a row.
        uint32_t alpha = kPathFullAlpha;
        if (last && i == n)
            alpha = kPathFadedAlpha;
        else if (last && i + 1 == n)
            alpha = kPathHalfAlpha;
        if (first && i == 0)
            alpha = kPathFadedAlpha;
        else if (first && i == 1)
            alpha = kPathHalfAlpha;
        float const halfWidth = a.width * (1.0f - t) + b.width * t;
        float s = 0.0f;
        for (unsigned k = 0; k < kVerticesPerRow; ++k, s += kPathColumnStep) {
            Vec2 const at = lt * (1.0f - s) + rt * s;
            // Without a terrain the ground counts as 0, so the depth becomes the water height
            // itself.
            float const ground = terrain != nullptr ? terrain->GetHeightInterpolated(at.x, at.y) : 0.0f;
            WaterVertex& vertex = vertices[i * kVerticesPerRow + k];
            vertex.position = Vec3(at.x, height, at.y);
            vertex.u = halfWidth * s / scale.y;
            vertex.v = v;
            // Stores the flow turned by a quarter, (x, z) becoming (z, -x): a flow of (1, 0) is
            // written as (0, -1). Blending by s eases between the directions of the two banks.
            vertex.directionX = leftDirection.y * (1.0f - s) + rightDirection.y * s;
            vertex.directionZ = -(leftDirection.x * (1.0f - s) + rightDirection.x * s);
            vertex.color = (alpha << 24) | WaterBlockBase::PackDepth(height - ground);
        }
        // The bank points suffice for the box, since the other vertices of a row lie on the
        // straight line between them.
        for (Vec2 const& bank : {lt, rt}) {
            lowest = Vec2(std::min(lowest.x, bank.x), std::min(lowest.y, bank.y));
            highest = Vec2(std::max(highest.x, bank.x), std::max(highest.y, bank.y));
        }
        previousLeft = lt;
        previousRight = rt;
    }
    RenderVertexBuffer* buffer = m_device->CreateVertexBuffer(
        static_cast<unsigned>(vertices.size() * sizeof(WaterVertex)), vertices.data(), 0);
    // The vertices and counts go together, so that a later draw never runs
    // past the buffer it binds.
    m_subdivisions = n;
    m_vertices = std::move(vertices);
    // The old buffer was released above, so after a failure m_buffer is null and nothing is drawn
    // until a later Build succeeds. The box keeps its former extent.
    if (buffer == nullptr) {
        Log(LOG_ERROR, "Failed to create vertex buffer for water segment.");
        return;
    }
    m_buffer = buffer;
    // The surface is flat, so one unit above and below gives the box some thickness.
    m_box = ABBox::FromMinMax(Vec3(lowest.x, height - 1.0f, lowest.y), Vec3(highest.x, height + 1.0f, highest.y));
}

void WaterPathSegment::Render(RenderDevice* device, unsigned)
{
    if (device == nullptr || m_buffer == nullptr || m_subdivisions == 0)
        return;
    device->SetVertexBuffer(0, m_buffer, 0, kVertexBytes);
    device->DrawIndexedPrimitive(RPT_TRIANGLE_STRIP, 0, static_cast<int>(GetNumVertices()),
                                 static_cast<int>(GetNumPrimitives()), 0, 0);
}

// ---- WaterPath ----

WaterPath::WaterPath(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water)
    : WaterCurve(index, space, device, water, CURVE_PATH)
{}

WaterPath::~WaterPath()
{
    // The segments refer to this path's type and reflection plane, so they must go before the base
    // destructor releases the type.
    m_segments.Clear(m_space);
}

bool WaterPath::Initialize(std::string const& typeName, float height, ControlPoint const& point)
{
    // The type comes before the point because new segments are handed m_type. An unknown name
    // still sets the height and passes the point on; only the result and the log tell of it.
    bool const typed = AcquireWaterType(typeName);
    m_height = height;
    UpdateReflectionPlane();
    AddControlPoint(point);
    if (!typed)
        Log(LOG_ERROR, "Failed to load water type '%s' for water path.", typeName.c_str());
    return typed;
}

bool WaterPath::SetWaterType(std::string const& typeName)
{
    bool const typed = AcquireWaterType(typeName);
    // Acquiring released the old type, so each segment must get the new pointer, which is null
    // after a failed lookup.
    for (unsigned i = 0; i < m_segments.GetCount(); ++i)
        m_segments.Get(i)->SetWaterType(m_type);
    return typed;
}

void WaterPath::BuildSegment(unsigned index)
{
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    // UpdateSegment has checked the index against the count, so the count is at least 1 here and
    // cannot wrap.
    unsigned const last = m_segments.GetCount() - 1;
    m_segments.Get(index)->Build(m_points[index], m_points[index + 1], m_height, index == 0, index == last, terrain);
}

void WaterPath::AddControlPoint(ControlPoint const& point)
{
    // Segment i spans points i and i + 1, so the first point alone makes no segment.
    if (!PushControlPoint(point))
        return;
    auto segment = std::make_unique<WaterPathSegment>(m_type, &m_reflectionPlane, m_device);
    WaterPathSegment* added = segment.get();
    // Built before it is filed, so that the Space sees its box.
    unsigned const index = m_segments.GetCount();
    bool const first = index == 0;
    TerrainBase const* terrain = m_water != nullptr ? m_water->GetTerrain() : nullptr;
    added->Build(m_points[index], m_points[index + 1], m_height, first, true, terrain);
    m_segments.Add(m_space, std::move(segment));
    // Rebuilding the former last segment below changes its fade but not its box, so the bounds
    // merged here still hold.
    UpdateReflectionPlane();
    // The former last segment loses its end fade.
    if (!first)
        UpdateSegment(index - 1);
}

void WaterPath::RemoveEndControlPoint()
{
    if (m_points.empty())
        return;
    // The segment goes before its end point, so no segment is left spanning a point that has been
    // popped.
    m_segments.RemoveLast(m_space);
    PopControlPoint();
    UpdateReflectionPlane();
}

void WaterPath::UpdateSegment(unsigned segment)
{
    if (segment >= m_segments.GetCount())
        return;
    BuildSegment(segment);
    // A rebuild can move or resize the box, so the segment is filed again under the new one.
    m_segments.Refile(m_space, segment);
}

void WaterPath::Update()
{
    for (unsigned i = 0; i < m_segments.GetCount(); ++i)
        UpdateSegment(i);
}

void WaterPath::UpdateHeight(float height)
{
    if (height == m_height)
        return;
    m_height = height;
    // The plane is y - height = 0, so a height of 12 gives the constant -12. The extent in x and z
    // does not depend on the height, so only the centre of the bounds moves.
    m_reflectionPlane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -m_height);
    m_reflectionPlane.bounds.center.y = m_height;
    Update();
}

void WaterPath::ConstructSegmentGeometry()
{
    Update();
}

void WaterPath::DestroySegmentGeometry()
{
    // Only the buffers go; the segments stay, and ConstructSegmentGeometry fills them again by a
    // full rebuild.
    m_segments.ReleaseBuffers();
}

void WaterPath::UpdateReflectionPlane()
{
    m_reflectionPlane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -m_height);
    // Without segments the plane still follows the height, while the bounds keep their last value.
    if (m_segments.IsEmpty())
        return;
    ABBox bounds = m_segments.Get(0)->GetBoundingBox();
    for (unsigned i = 1; i < m_segments.GetCount(); ++i)
        bounds = bounds.Merge(m_segments.Get(i)->GetBoundingBox());
    bounds.center.y = m_height;
    m_reflectionPlane.bounds = bounds;
}

// ---- Stored form ----

bool WaterPath::StoredPathFits(BinaryReader const& reader)
{
    // A name the reader refuses takes only its length word.
    std::string_view name;
    // Counts what precedes the points: the length word, the name and the height. A name of 5 bytes
    // makes 4 + 5 + 4 = 13.
    size_t const nameBytes = reader.PeekString(name) ? name.size() : 0;
    return StoredPointsFit(reader, sizeof(uint32_t) + nameBytes + sizeof(float));
}

bool WaterPath::Load(BinaryReader& reader, unsigned)
{
    ReleaseWaterType();
    m_segments.Clear(m_space);
    std::string name;
    reader.ReadString(name);
    bool const typed = AcquireWaterType(name);
    if (reader.GetRemaining() < sizeof(float)) {
        Log(LOG_ERROR, "Water path: the stored path is cut short");
        return false;
    }
    m_height = reader.ReadFloat();
    // Read aside first, because AddControlPoint appends to m_points itself and builds a segment
    // for each pair as it goes.
    std::vector<ControlPoint> points;
    if (!ReadControlPoints(reader, points)) {
        Log(LOG_ERROR, "Water path: the stored path is cut short");
        return false;
    }
    m_points.clear();
    for (ControlPoint const& point : points)
        AddControlPoint(point);
    // With fewer than two points no segment was added to refresh the plane, so the loaded height
    // is applied here.
    UpdateReflectionPlane();
    if (!typed) {
        Log(LOG_ERROR, "Failed to load water type '%s' for water path.", name.c_str());
        return false;
    }
    return true;
}

void WaterPath::Save(BinaryWriter& writer) const
{
    // Load reads the same order: name, height, points.
    char const* name = GetWaterTypeName();
    writer.WriteString(name != nullptr ? name : "");
    writer.WriteFloat(m_height);
    WriteControlPoints(writer);
}

// ---- Queries ----

float WaterPath::RayIntersection(Ray const& ray, float maxDistance, unsigned& segment, float& t) const
{
    // A level ray never crosses the surface at one point, and the division below would be by zero.
    if (ray.direction.y == 0.0f)
        return kNoPathHit;
    // From y = 30 down to a height of 10 with direction.y = -0.5 this gives -20 / -0.5 = 40. The
    // negated tests below also turn away NaN.
    float const distance = (m_height - ray.origin.y) / ray.direction.y;
    if (!(distance >= 0.0f) || !(distance < maxDistance))
        return kNoPathHit;
    Vec3 const hit = ray.GetPoint(distance);
    Vec2 const q(hit.x, hit.z);
    for (unsigned i = 0; i < m_segments.GetCount(); ++i) {
        ControlPoint const& a = m_points[i];
        ControlPoint const& b = m_points[i + 1];
        // Skips the segment when the hit lies behind the line across its start or beyond the line
        // across its end.
        if (Dot(PathTangent(a), q - PathPosition(a)) < 0.0f || Dot(PathTangent(b), q - PathPosition(b)) > 0.0f)
            continue;
        WaterBezier const curve = GetCentreCurve(a, b);
        float lo = 0.0f;
        float hi = 1.0f;
        // Each round steps a little forward from the middle and keeps the half towards which the
        // hit lies. Five halvings bring the span from 1 to 0.03125, and the probe stays below 1
        // even in the last round.
        while (hi - lo > kPathPickSpan) {
            float const mid = (lo + hi) * 0.5f;
            Vec2 const c = curve.Evaluate(mid);
            if (Dot(curve.Evaluate(mid + kPathPickProbe) - c, q - c) > 0.0f)
                lo = mid;
            else
                hi = mid;
        }
        float const at = (lo + hi) * 0.5f;
        // The width of a control point is measured from the centre curve to one bank, so it is
        // compared directly with the distance from the centre.
        float const halfWidth = a.width * (1.0f - at) + b.width * at;
        Vec2 const off = q - curve.Evaluate(at);
        if (halfWidth * halfWidth > Dot(off, off)) {
            // The outputs are written only on a hit, so a caller must check for infinity before
            // using them. The first matching segment wins; the distance is the same for all, as
            // the surface is flat.
            segment = i;
            t = at;
            return distance;
        }
    }
    return kNoPathHit;
}

void WaterPath::CalcSurfaceVelocity(unsigned segment, float t, Vec3& velocity) const
{
    // Without such a segment or a type the caller's velocity stays as it was.
    if (segment >= m_segments.GetCount() || m_type == nullptr)
        return;
    ControlPoint const& a = m_points[segment];
    ControlPoint const& b = m_points[segment + 1];
    Vec2 direction;
    if (t < 1.0f - kPathFlowStep) {
        WaterBezier const curve = GetCentreCurve(a, b);
        direction = Normalized(curve.Evaluate(t + kPathFlowStep) - curve.Evaluate(t));
    } else {
        direction = Normalized(PathTangent(b));
    }
    float const speed = m_type->ScrollSpeed();
    // The direction's second component runs along z. Speed 2 along (0.6, 0.8) gives (1.2, 0, 1.6).
    velocity = Vec3(speed * direction.x, 0.0f, speed * direction.y);
}

// ---- Editor drawing ----

void WaterPath::DrawEditing(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset)
{
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 0.9f));
    for (unsigned i = 0; i < m_segments.GetCount(); ++i) {
        WaterBezier const curve = GetCentreCurve(m_points[i], m_points[i + 1]);
        unsigned const n = m_segments.Get(i)->GetNumSubdivisions();
        auto at = [&](float t) {
            Vec2 const p = curve.Evaluate(t);
            return Vec3(p.x, m_height, p.y) + offset;
        };
        // A line list: the points pair up, so an even count drops one to
        // end on the curve's end.
        unsigned const inner = n % 2 == 0 && n > 1 ? n - 2 : (n > 0 ? n - 1 : 0);
        drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
        // The pairs make a dashed curve. Both n = 5 and n = 6 give four inner points, six vertices
        // and three dashes; n = 0 skips the loop and its division, leaving one straight line.
        drawer.SetVertex(at(0.0f));
        for (unsigned k = 1; k <= inner; ++k)
            drawer.SetVertex(at(static_cast<float>(k) / static_cast<float>(n)));
        drawer.SetVertex(at(1.0f));
    }
    WaterCurve::DrawEditing(drawer, offset);
}

} // namespace GAME
