#pragma once

#include "core/Vec2.h"
#include "core/Vec3.h"
#include "environment/WaterElement.h"
#include "environment/WaterObject.h"

#include <memory>
#include <vector>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsPrimitiveDrawer;
class WorldCoords;
struct Ray;

// A cubic Bezier in x and z through its four control points.
struct WaterBezier
{
    Vec2 points[4];

    Vec2 Evaluate(float t) const;
};

// The segments of a curve, one per pair of neighbouring control points, each
// filed in the water's Space while the list holds it. Owns them.
template <class Segment> class WaterSegmentList
{
public:
    unsigned GetCount() const { return static_cast<unsigned>(m_segments.size()); }
    bool IsEmpty() const { return m_segments.empty(); }
    // Null for an index out of range.
    Segment* Get(unsigned index) const { return index < m_segments.size() ? m_segments[index].get() : nullptr; }

    void Add(Space<WaterElement>* space, std::unique_ptr<Segment> segment)
    {
        if (space != nullptr)
            space->Insert(segment.get());
        m_segments.push_back(std::move(segment));
    }
    void RemoveLast(Space<WaterElement>* space)
    {
        if (m_segments.empty())
            return;
        if (space != nullptr)
            space->Remove(m_segments.back().get());
        m_segments.pop_back();
    }
    void Clear(Space<WaterElement>* space)
    {
        while (!m_segments.empty())
            RemoveLast(space);
    }
    // Re-files a segment whose box changed.
    void Refile(Space<WaterElement>* space, unsigned index)
    {
        if (space != nullptr && index < m_segments.size())
            space->Move(m_segments[index].get());
    }
    void ReleaseBuffers()
    {
        for (auto& segment : m_segments)
            segment->ReleaseBuffer();
    }

private:
    std::vector<std::unique_ptr<Segment>> m_segments;
};

// The base of the water elements laid along a curve (rivers and shore wave
// sets): a plane height and a list of control points, consecutive points
// bounding a cubic Bezier segment through p(i), p(i) + t(i), p(i+1) - t(i+1)
// and p(i+1) in x and z. Implements the editor's point picking, its drawing
// and mirroring. Threads as WaterObject.
class WaterCurve : public WaterObject
{
public:
    enum CurveType : int
    {
        CURVE_PATH = 0,
        CURVE_WAVE_SET = 1,
    };

    // What a pick at a control point took hold of.
    enum SelectionType : int
    {
        SELECTION_NONE = 0,
        // The point itself (within 0.5).
        SELECTION_POINT = 1,
        // The ring around it (0.5 to 1), in line with the camera's y axis.
        SELECTION_RING_ALONG = 2,
        // The ring, at right angles to the camera's y axis.
        SELECTION_RING_ACROSS = 3,
        SELECTION_TANGENT_FORWARD = 4,
        SELECTION_TANGENT_BACKWARD = 5,
    };

    // Bytes of a stored control point: seven floats and 36 unused bytes.
    static constexpr unsigned kStoredPointBytes = 64;

    // Radii and segment counts of the editor's markers.
    static constexpr float kPointRadius = 0.5f;
    static constexpr float kRingRadius = 1.0f;
    static constexpr float kHandleRadius = 0.5f;

    WaterCurve(unsigned index, Space<WaterElement>* space, RenderDevice* device, Water* water, CurveType type);
    ~WaterCurve() override;

    void MirrorX(float x) override;
    void MirrorZ(float z) override;
    void MirrorXZ() override;
    virtual void AddControlPoint(ControlPoint const& point) = 0;
    virtual void RemoveEndControlPoint() = 0;
    virtual void UpdateSegment(unsigned segment) = 0;
    virtual void UpdateHeight(float height) = 0;
    // The tangent line and the two tangent handles of every point, in blue.
    virtual void DrawEditing(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset);

    // Finds the control point or handle under the ray's hit on the curve's
    // plane; a hit makes that point the current one.
    SelectionType SelectPoint(Ray const& ray, WorldCoords const& camera);
    // Rebuilds the segments on both sides of the current point.
    void UpdateCurrentControlPoint();
    // Null when the curve has no points.
    ControlPoint* GetCurrentControlPoint();
    unsigned GetCurrentControlPointIndex() const { return m_currentPoint; }
    float GetHeight() const { return m_height; }
    unsigned GetNumControlPoints() const { return static_cast<unsigned>(m_points.size()); }
    // Null for an index out of range.
    ControlPoint const* GetControlPoint(unsigned index) const;
    ControlPoint* GetControlPoint(unsigned index);
    CurveType GetCurveType() const { return m_curveType; }
    // Circles of radius 0.5 and 1 and a cross at every point, in the
    // drawer's colour.
    void DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, Vec3 const& offset) const;
    // The markers of one point at `centre`, as DrawSelectionPoints draws them.
    static void DrawSelectionPoint(GraphicsPrimitiveDrawer& drawer, Vec3 const& centre);

    // The Bezier segment from `a` to `b` at parameter t in [0, 1], in x and z.
    static Vec2 EvaluateSegment(ControlPoint const& a, ControlPoint const& b, float t);
    // Its derivative with respect to t.
    static Vec2 EvaluateSegmentTangent(ControlPoint const& a, ControlPoint const& b, float t);
    // Length in x and z of the polyline through n + 1 evenly spaced samples
    // (0 for n = 0).
    static float GetSegmentLength(ControlPoint const& a, ControlPoint const& b, unsigned n);
    static WaterBezier GetCentreCurve(ControlPoint const& a, ControlPoint const& b);
    // The centre curve moved out by the half-widths: the ends along their
    // normals, the inner points along the perpendiculars of the curve at 1/3
    // and 2/3. `side` 1 gives the left bank (a shore's outer line), -1 the
    // right.
    static WaterBezier GetBankCurve(ControlPoint const& a, ControlPoint const& b, float side);
    // Unit length; a zero (or non-finite) vector is left as it is.
    static Vec2 Normalized(Vec2 const& v);

protected:
    // Appends the point and makes it current; true when it closes a new
    // segment (from the second point on).
    bool PushControlPoint(ControlPoint const& point);
    // Drops the last point; the one before becomes current (0 when none is
    // left). False when there was none.
    bool PopControlPoint();

    // A stored u32 count and that many points, replacing the curve's points;
    // false, with nothing read past the count, when they run past the data.
    static bool ReadControlPoints(BinaryReader& reader, std::vector<ControlPoint>& points);
    void WriteControlPoints(BinaryWriter& writer) const;
    // Whether the count at `offset` bytes past the reader's position and its
    // points lie within the data.
    static bool StoredPointsFit(BinaryReader const& reader, size_t offset);

    // The offset from a point to its forward tangent handle: the tangent
    // lengthened by 0.5; zero for a zero tangent.
    static Vec2 GetHandleOffset(ControlPoint const& point);

    CurveType m_curveType;
    float m_height = 0.0f;
    unsigned m_currentPoint = 0;
    std::vector<ControlPoint> m_points;
};

} // namespace GAME
