/*
 * Keeps a curve as a list of points and samples it by linear interpolation over segments derived
 * from them. The setters that move points end in UpdateSegmentList, because the samplers read the
 * segments and would otherwise follow the old shape. Both samplers take the first segment whose
 * end reaches x, so the points must run in rising x.
 */
#include "effects/CurveData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"

#include <algorithm>
#include <cmath>

namespace GAME {
namespace {

// 1 / value, or 0 for a zero value, so that a degenerate domain never puts an
// infinity into the looping arithmetic.
float Inverse(float value)
{
    return value != 0.0f ? 1.0f / value : 0.0f;
}

float Sample(CurveData::Segment const& segment, float x)
{
    return (x - segment.startX) * segment.slope + segment.startY;
}

} // namespace

CurveData::CurveData() : m_points{Vec2(0.0f, 0.0f), Vec2(kDefaultDomain, 1.0f)}
{
    UpdateSegmentList();
}

void CurveData::Copy(CurveData const* other)
{
    if (other == nullptr || other == this)
        return;
    int32_t const hint = m_segmentHint;
    *this = *other;
    // The hint belongs to this object's own sampling. GetY checks it before use, so a stale one
    // costs no more than a search.
    m_segmentHint = hint;
}

void CurveData::SetDomain(float domain)
{
    float const oldDomain = m_domain;
    m_domain = domain;
    m_inverseDomain = Inverse(domain);
    if (m_points.empty())
        return;
    // From a zero domain there is no scale: only the last point moves.
    if (oldDomain != 0.0f) {
        // Going from domain 10 to 20 moves a point at x = 4 to 8. The last point is set to the
        // domain itself, free of rounding, so that the curve ends exactly where GetY starts to
        // treat x as beyond it.
        float const scale = domain / oldDomain;
        for (size_t i = 0; i + 1 < m_points.size(); ++i)
            m_points[i].x *= scale;
    }
    m_points.back().x = domain;
    UpdateSegmentList();
}

void CurveData::SetRange(float range)
{
    float const oldRange = m_range;
    m_range = range;
    // From a zero range there is no scale: the points keep their y.
    if (oldRange != 0.0f) {
        // From range 1 to 4 a y of 0.5 becomes 2. A range of 0 flattens the points to 0, and a
        // later range does not bring them back.
        float const scale = range / oldRange;
        for (Vec2& point : m_points)
            point.y *= scale;
    }
    UpdateSegmentList();
}

void CurveData::SetHalfGraph(bool halfGraph)
{
    m_halfGraph = halfGraph;
    // Taken from the range as it is now; a later SetRange leaves this value alone.
    m_beyondDomain = halfGraph ? m_range * 0.5f : kDefaultBeyondDomain;
}

void CurveData::SetFirstLastY(float firstY, float lastY)
{
    if (m_points.size() < 2)
        return;
    m_points.front().y = firstY;
    m_points.back().y = lastY;
    UpdateSegmentList();
}

float CurveData::GetY(float x) const
{
    if (m_points.empty())
        return 0.0f;
    if (x > m_domain) {
        if (!m_loop)
            return m_beyondDomain;
        // Rounding picks the nearest whole period, so the rest can be negative. With domain 10, x
        // = 23 gives 23 - 20 = 3, while x = 27 gives 27 - 30 = -3, which the next step lifts to 7.
        x -= std::round(x * m_inverseDomain) * m_domain;
        if (x < 0.0f)
            x += m_domain;
    }
    if (x < 0.0001f)
        return m_points.front().y;
    int32_t const count = static_cast<int32_t>(m_segments.size());
    // The segment found last is tried before the search. Its index is checked because the list may
    // have shrunk since.
    if (m_segmentHint >= 0 && m_segmentHint < count) {
        Segment const& hinted = m_segments[static_cast<size_t>(m_segmentHint)];
        if (hinted.startX <= x && x <= hinted.endX)
            return Sample(hinted, x);
    }
    for (int32_t i = 0; i < count; ++i) {
        Segment const& segment = m_segments[static_cast<size_t>(i)];
        if (segment.endX >= x) {
            m_segmentHint = i;
            return Sample(segment, x);
        }
    }
    return m_points.back().y;
}

float CurveData::GetYFast(float x) const
{
    for (Segment const& segment : m_segments) {
        if (segment.endX >= x)
            return Sample(segment, x);
    }
    return 0.0f;
}

float CurveData::GetMaxY() const
{
    if (m_points.empty())
        return 0.0f;
    float maxY = m_points.front().y;
    for (Vec2 const& point : m_points)
        maxY = std::max(maxY, point.y);
    return maxY;
}

void CurveData::Simplify(float tolerance)
{
    bool removed = true;
    while (removed && m_points.size() >= 3) {
        removed = false;
        size_t i = 0;
        while (m_points.size() >= 3 && i < m_points.size() - 2) {
            Vec2 const p0 = m_points[i];
            Vec2 const p1 = m_points[i + 1];
            Vec2 const p2 = m_points[i + 2];
            float const baseLength = Length(p2 - p0);
            if (baseLength == 0.0f) {
                ++i;
                continue;
            }
            Vec2 const u = (p2 - p0) / baseLength;
            Vec2 const v = p1 - p0;
            // How far the middle point lies from the line p0-p2: v less its part along u. For (0,
            // 0), (5, 0.1), (10, 0) this is 0.1, so a tolerance of 0.2 drops the point. The test
            // is strict, so a tolerance of 0 removes nothing.
            float const distance = Length(v - u * Dot(v, u));
            if (tolerance > distance) {
                m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(i + 1));
                // The index stays, so p0 is tried again with its new neighbours. The outer loop
                // makes another pass because a removal also changes the line for points already
                // passed.
                removed = true;
            } else {
                ++i;
            }
        }
    }
    UpdateSegmentList();
}

void CurveData::UpdateSegmentList()
{
    if (m_points.size() < 2) {
        m_segments.clear();
        return;
    }
    m_segments.resize(m_points.size() - 1);
    for (size_t i = 0; i + 1 < m_points.size(); ++i) {
        Vec2 const& start = m_points[i];
        Vec2 const& end = m_points[i + 1];
        float const width = end.x - start.x;
        // A step (two points on one x) holds its start value rather than
        // sampling as infinity or NaN.
        float const slope = width != 0.0f ? (end.y - start.y) / width : 0.0f;
        m_segments[i] = Segment{start.x, end.x, slope, start.y};
    }
}

bool CurveData::BinaryRead(BinaryReader& reader)
{
    constexpr size_t kHeaderBytes = 12;
    constexpr size_t kPointBytes = 8;
    size_t const start = reader.GetPosition();
    float const domain = reader.ReadFloat();
    float const range = reader.ReadFloat();
    uint32_t const count = reader.ReadUInt32();
    // The count is checked against the data left before the vector is sized, so a damaged count
    // does not lead to a huge allocation. Two points take 12 + 16 bytes.
    if (reader.GetPosition() != start + kHeaderBytes || !reader.HasRecords(count, kPointBytes)) {
        reader.SetPosition(start);
        return false;
    }
    mem::vector<Vec2> points(count);
    for (Vec2& point : points) {
        point.x = reader.ReadFloat();
        point.y = reader.ReadFloat();
    }
    m_domain = domain;
    m_inverseDomain = Inverse(domain);
    m_range = range;
    m_points = std::move(points);
    UpdateSegmentList();
    return true;
}

void CurveData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteFloat(m_domain);
    writer.WriteFloat(m_range);
    writer.WriteUInt32(static_cast<uint32_t>(m_points.size()));
    for (Vec2 const& point : m_points) {
        writer.WriteFloat(point.x);
        writer.WriteFloat(point.y);
    }
}

uint32_t CurveData::GetAllocatedSize() const
{
    return static_cast<uint32_t>(m_points.capacity() * sizeof(Vec2) + m_segments.capacity() * sizeof(Segment));
}

} // namespace GAME
