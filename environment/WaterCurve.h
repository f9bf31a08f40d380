#pragma once

#include "core/Vec2.h"
#include "core/Vec3.h"
#include "environment/WaterElement.h"
#include "environment/WaterObject.h"

#include <vector>

namespace GAME {

class GraphicsPrimitiveDrawer;
class WorldCoords;
struct Ray;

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

protected:
    // The offset from a point to its forward tangent handle: the tangent
    // lengthened by 0.5; zero for a zero tangent.
    static Vec2 GetHandleOffset(ControlPoint const& point);

    CurveType m_curveType;
    float m_height = 0.0f;
    unsigned m_currentPoint = 0;
    std::vector<ControlPoint> m_points;
};

} // namespace GAME
