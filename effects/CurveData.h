#pragma once

#include "core/Containers.h"
#include "core/Vec2.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// Display colour of a curve in the effect editor; the engine only keeps it.
enum PSColor : int32_t
{
    PSCOLOR_DEFAULT = 1,
    PSCOLOR_GREEN = 2,
    PSCOLOR_BLUE = 3,
    PSCOLOR_ALPHA = 4,
    PSCOLOR_RED = 5,
};

// A piecewise-linear function of one variable: points over a domain (x from 0
// to the domain) and a range, with the segments between them precomputed so
// that sampling costs one subtraction, one multiplication and one addition.
// Emitter definitions describe how their quantities develop over time with
// these; the effect editor also rescales, flattens and simplifies them.
//
// No lock: one thread at a time. GetY writes its segment hint, so concurrent
// GetY calls on one curve race; GetYFast writes nothing.
class CurveData
{
public:
    // One piece between neighbouring points: y = (x - startX) * slope + startY.
    struct Segment
    {
        float startX;
        float endX;
        float slope;
        float startY;
    };

    static constexpr float kDefaultDomain = 10.0f;
    static constexpr float kDefaultBeyondDomain = 0.01f;

    // Points (0, 0) and (10, 1), domain 10, range 1.
    CurveData();
    CurveData(CurveData const&) = default;
    CurveData(CurveData&&) noexcept = default;
    CurveData& operator=(CurveData const&) = default;
    CurveData& operator=(CurveData&&) noexcept = default;

    // Everything but the segment hint; null does nothing.
    void Copy(CurveData const* other);

    float GetDomain() const { return m_domain; }
    // Rescales the points horizontally; the last point lands on x = domain.
    void SetDomain(float domain);
    float GetRange() const { return m_range; }
    // Rescales the points' y values by range / old range.
    void SetRange(float range);
    bool GetLoop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    PSColor GetColor() const { return m_color; }
    void SetColor(PSColor color) { m_color = color; }
    bool GetHalfGraph() const { return m_halfGraph; }
    // Also sets what GetY gives beyond the domain: half the current range
    // with the flag, 0.01 without.
    void SetHalfGraph(bool halfGraph);
    float GetValueBeyondDomain() const { return m_beyondDomain; }

    // The points themselves, for editing in place; call UpdateSegmentList
    // afterwards. Nothing sorts them.
    mem::vector<Vec2>& GetPointList() { return m_points; }
    mem::vector<Vec2> const& GetPointList() const { return m_points; }
    mem::vector<Segment> const& GetSegmentList() const { return m_segments; }
    uint32_t GetNumSegments() const { return static_cast<uint32_t>(m_segments.size()); }

    // The y of the first and of the last point; needs two points.
    void SetFirstLastY(float firstY, float lastY);
    // Sample with looping and the segment hint (the editor's sampler).
    float GetY(float x) const;
    // Sample without looping or hint (the emitters' per-particle sampler):
    // 0 beyond the last segment, the first segment extended below it.
    float GetYFast(float x) const;
    // The largest y of all points; 0 for an empty curve.
    float GetMaxY() const;
    // Removes points that lie closer than `tolerance` to the line through
    // their neighbours; at least two points stay.
    void Simplify(float tolerance);
    void UpdateSegmentList();

    // The curve block: domain, range, point count, points. The loop and
    // half-graph flags, the colour and the value beyond the domain are not
    // stored, and reading keeps them. A block cut short (or with more points
    // than the data holds) is refused: false, the curve unchanged.
    bool BinaryRead(BinaryReader& reader);
    void BinaryWrite(BinaryWriter& writer) const;

    // Bytes reserved by the point and segment vectors.
    uint32_t GetAllocatedSize() const;

private:
    mutable int32_t m_segmentHint = 0;
    bool m_loop = false;
    bool m_halfGraph = false;
    PSColor m_color = PSCOLOR_DEFAULT;
    float m_beyondDomain = kDefaultBeyondDomain;
    float m_domain = kDefaultDomain;
    float m_inverseDomain = 1.0f / kDefaultDomain;
    float m_range = 1.0f;
    mem::vector<Vec2> m_points;
    mem::vector<Segment> m_segments;
};

} // namespace GAME
