/*
 * Checks the geometry and editing behaviour that WaterCurve gives to its kinds: control point
 * normals, cubic segments, picking with a ray, mirroring, and the markers drawn in the editor.
 * WaterCurve leaves storage and rebuilding to virtual methods, so a small recording subclass
 * stands in for a real kind and logs the calls it receives. Picking also sets the current control
 * point, and the later update of that point depends on it. The drawing test reads its vertices
 * back from the canvas device.
 */
#include "environment/WaterCurve.h"

#include "core/Color.h"
#include "core/Ray.h"
#include "core/WorldCoords.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "tests/graphics/CanvasFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace GAME::Test {
namespace {

// A curve that records what the base asks of its kind.
class RecordingCurve final : public WaterCurve
{
public:
    RecordingCurve() : WaterCurve(0, nullptr, nullptr, nullptr, CURVE_WAVE_SET) {}

    void Update() override { ++updates; }
    bool Load(BinaryReader&, unsigned) override { return false; }
    void Save(BinaryWriter&) const override {}
    // Stores the point and requests no rebuild, so the segments list holds nothing but what the
    // base class asked for.
    void AddControlPoint(ControlPoint const& point) override { m_points.push_back(point); }
    void RemoveEndControlPoint() override { m_points.pop_back(); }
    void UpdateSegment(unsigned segment) override { segments.push_back(segment); }
    void UpdateHeight(float height) override { m_height = height; }

    int updates = 0;
    std::vector<unsigned> segments;
};

// A ray straight down onto (x, z).
Ray Down(float x, float z)
{
    // Starts at y 12, above the curve heights used here, with a direction of length 1.
    return Ray(Vec3(x, 12.0f, z), Vec3(0.0f, -1.0f, 0.0f));
}

// The canvas and device of CanvasFixture are needed by the marker test alone; the other tests use
// just the camera.
class WaterCurveTest : public CanvasFixture
{
protected:
    // An editor camera looking down, its y axis along +z.
    WorldCoords const m_camera{WorldVec3(), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0)};
};

TEST_F(WaterCurveTest, ControlPointsAreSevenFloatsWithAUnitNormal)
{
    EXPECT_EQ(sizeof(ControlPoint), 28u);
    // The normal is the tangent turned by a right angle and divided by its length: (3, 4) has
    // length 5 and gives (-4 / 5, 3 / 5).
    ControlPoint const point = ControlPoint::Make(1, 2, 3, 4, 5);
    EXPECT_FLOAT_EQ(point.normalX, -0.8f);
    EXPECT_FLOAT_EQ(point.normalZ, 0.6f);
    EXPECT_EQ(point.width, 5.0f);
    // A tangent of length zero has no direction; the normal stays zero instead of becoming a
    // division by zero.
    ControlPoint const still = ControlPoint::Make(1, 2, 0, 0, 5);
    EXPECT_EQ(still.normalX, 0.0f);
    EXPECT_EQ(still.normalZ, 0.0f);
}

TEST_F(WaterCurveTest, SegmentsAreCubicCurvesThroughThePointsAndTheirTangents)
{
    // The inner control points are the start plus its tangent, (3, 0), and the end minus its
    // tangent, (6, 6) - (0, 3) = (6, 3).
    ControlPoint const a = ControlPoint::Make(0, 0, 3, 0, 1);
    ControlPoint const b = ControlPoint::Make(6, 6, 0, 3, 1);
    EXPECT_EQ(WaterCurve::EvaluateSegment(a, b, 0.0f), Vec2(0, 0));
    EXPECT_EQ(WaterCurve::EvaluateSegment(a, b, 1.0f), Vec2(6, 6));
    // Control points (0, 0), (3, 0), (6, 3), (6, 6) weighted 1, 3, 3, 1 / 8.
    EXPECT_EQ(WaterCurve::EvaluateSegment(a, b, 0.5f), Vec2(4.125f, 1.875f));
    // The derivative at an end is three times the step to the neighbouring control point, here
    // three times the tangent: 3 x 3 = 9.
    EXPECT_EQ(WaterCurve::EvaluateSegmentTangent(a, b, 0.0f), Vec2(9, 0));
    EXPECT_EQ(WaterCurve::EvaluateSegmentTangent(a, b, 1.0f), Vec2(0, 9));

    // The control points lie at x 0, 1, 2 and 3, so the curve runs straight and evenly, and the
    // chords add up to 3 however many are taken.
    ControlPoint const start = ControlPoint::Make(0, 0, 1, 0, 1);
    ControlPoint const end = ControlPoint::Make(3, 0, 1, 0, 1);
    for (unsigned n : {1u, 4u, 10u})
        EXPECT_FLOAT_EQ(WaterCurve::GetSegmentLength(start, end, n), 3.0f) << n;
    // No samples means no chords, hence length 0.
    EXPECT_EQ(WaterCurve::GetSegmentLength(start, end, 0), 0.0f);
    // Sampled finer, a bend comes out longer than its chord.
    EXPECT_GT(WaterCurve::GetSegmentLength(a, b, 16), WaterCurve::GetSegmentLength(a, b, 1));
}

TEST_F(WaterCurveTest, SelectPointTellsWhatThePickTookHoldOf)
{
    RecordingCurve curve;
    // Picks are made on the plane at the curve's height, so the rays from y 12 meet it at y 2.
    curve.UpdateHeight(2.0f);
    curve.AddControlPoint(ControlPoint::Make(10, 10, 2, 0, 1));
    curve.AddControlPoint(ControlPoint::Make(20, 10, 0, 0, 1));
    struct Case
    {
        char const* name;
        Ray ray;
        WaterCurve::SelectionType selection;
        unsigned current;
    };
    // Around the point at (10, 10) a hit 0.4 away takes the point itself and one 0.7 away takes
    // the ring. The side of the ring is judged against the camera's y axis, +z here: an offset in
    // z is along it, an offset in x across it.
    Case const cases[] = {
        {"ring along the camera's y axis", Down(10.0f, 10.7f), WaterCurve::SELECTION_RING_ALONG, 0},
        {"ring at right angles", Down(10.7f, 10.0f), WaterCurve::SELECTION_RING_ACROSS, 0},
        {"the point", Down(10.4f, 10.0f), WaterCurve::SELECTION_POINT, 0},
        // The handles stand at the tangent lengthened by 0.5: x 12.5 and 7.5.
        {"forward handle", Down(12.6f, 10.2f), WaterCurve::SELECTION_TANGENT_FORWARD, 0},
        {"backward handle", Down(7.5f, 9.8f), WaterCurve::SELECTION_TANGENT_BACKWARD, 0},
        {"second point", Down(20.2f, 10.0f), WaterCurve::SELECTION_POINT, 1},
        // A point without a tangent has no handles.
        {"no handle", Down(20.0f, 11.5f), WaterCurve::SELECTION_NONE, 0},
        {"nothing there", Down(15.0f, 15.0f), WaterCurve::SELECTION_NONE, 0},
        {"level ray", Ray(Vec3(10, 2, 10), Vec3(1, 0, 0)), WaterCurve::SELECTION_NONE, 0},
        {"looking up", Ray(Vec3(10, 12, 10), Vec3(0, 1, 0)), WaterCurve::SELECTION_NONE, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // SelectPoint changes the current index, so each case gets a new curve; otherwise a miss
        // could show the index left by the case before.
        RecordingCurve fresh;
        fresh.UpdateHeight(2.0f);
        fresh.AddControlPoint(*curve.GetControlPoint(0));
        fresh.AddControlPoint(*curve.GetControlPoint(1));
        EXPECT_EQ(fresh.SelectPoint(c.ray, m_camera), c.selection);
        EXPECT_EQ(fresh.GetCurrentControlPointIndex(), c.current);
    }
    // A camera looking level has no y axis on the water: the ring counts as
    // along it.
    WorldCoords const level(WorldVec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    // With m_camera the same hit counts as across the axis.
    EXPECT_EQ(curve.SelectPoint(Down(10.7f, 10.0f), level), WaterCurve::SELECTION_RING_ALONG);
}

TEST_F(WaterCurveTest, MirroringRecomputesTheNormalsAndUpdates)
{
    // The tangent (1, 2) has length sqrt(5), so s scales its turned copy to a unit normal.
    float const s = 1.0f / std::sqrt(5.0f);
    struct Case
    {
        char const* name;
        std::function<void(WaterCurve&)> mirror;
        ControlPoint expected;
    };
    // Mirroring x about 10 takes 3 to 2 x 10 - 3 = 17 and the tangent to (-1, 2). The normal is
    // then built anew as (-2, -1) x s; reflecting the old normal (-2, 1) x s would give the
    // opposite direction.
    Case const cases[] = {
        {"x", [](WaterCurve& c) { c.MirrorX(10.0f); }, ControlPoint{17, 4, -1, 2, -2 * s, -1 * s, 3}},
        {"z", [](WaterCurve& c) { c.MirrorZ(10.0f); }, ControlPoint{3, 16, 1, -2, 2 * s, 1 * s, 3}},
        {"swap", [](WaterCurve& c) { c.MirrorXZ(); }, ControlPoint{4, 3, 2, 1, -1 * s, 2 * s, 3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCurve curve;
        curve.AddControlPoint(ControlPoint::Make(3, 4, 1, 2, 3));
        c.mirror(curve);
        ControlPoint const& point = *curve.GetControlPoint(0);
        EXPECT_EQ(point.x, c.expected.x);
        EXPECT_EQ(point.z, c.expected.z);
        EXPECT_EQ(point.tangentX, c.expected.tangentX);
        EXPECT_EQ(point.tangentZ, c.expected.tangentZ);
        EXPECT_FLOAT_EQ(point.normalX, c.expected.normalX);
        EXPECT_FLOAT_EQ(point.normalZ, c.expected.normalZ);
        EXPECT_EQ(point.width, 3.0f);
        EXPECT_EQ(curve.updates, 1);
    }
}

TEST_F(WaterCurveTest, MovingAPointRebuildsTheSegmentsBesideIt)
{
    RecordingCurve curve;
    // Before a point exists there is no current one, and updating it must request no segment.
    EXPECT_EQ(curve.GetCurrentControlPoint(), nullptr);
    curve.UpdateCurrentControlPoint();
    EXPECT_TRUE(curve.segments.empty());
    for (int i = 0; i < 3; ++i)
        curve.AddControlPoint(ControlPoint::Make(10.0f * i, 0, 1, 0, 1));
    // Segment i joins points i and i + 1, so three points have two segments: the end points touch
    // one and the middle point both.
    std::vector<unsigned> const expected[] = {{0}, {0, 1}, {1}};
    for (unsigned i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        curve.segments.clear();
        // The pick is what makes point i current; the update below has no index of its own.
        ASSERT_EQ(curve.SelectPoint(Down(10.0f * i, 0.0f), m_camera), WaterCurve::SELECTION_POINT);
        EXPECT_EQ(curve.GetCurrentControlPoint(), curve.GetControlPoint(i));
        curve.UpdateCurrentControlPoint();
        EXPECT_EQ(curve.segments, expected[i]);
    }
    EXPECT_EQ(curve.GetNumControlPoints(), 3u);
    EXPECT_EQ(curve.GetCurveType(), WaterCurve::CURVE_WAVE_SET);
}

TEST_F(WaterCurveTest, EditorMarkersAreDrawnAroundEveryPoint)
{
    RecordingCurve curve;
    curve.UpdateHeight(2.0f);
    curve.AddControlPoint(ControlPoint::Make(10, 10, 2, 0, 1));
    curve.AddControlPoint(ControlPoint::Make(20, 10, 0, 2, 1));
    GAME::GraphicsPrimitiveDrawer drawer(*m_canvas);
    drawer.SetColor(Color(1, 0, 0, 1));
    // Two points, two vertices a line, 40 lines a point: 160 vertices.
    curve.DrawSelectionPoints(drawer, Vec3(0, 1, 0));
    // Per point: two circles of 19 lines each and a cross of two lines.
    EXPECT_EQ(drawer.GetVertexCount(), 2u * 2u * (19u + 19u + 2u));
    // The markers are drawn in the colour the caller set, and that colour is left in place.
    EXPECT_EQ(drawer.GetColor().r, 1.0f);
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    std::vector<CanvasVertex> const drawn = ReadVertices(Draw(0));
    ASSERT_FALSE(drawn.empty());
    // Every marker lies at the curve height plus the offset.
    for (CanvasVertex const& vertex : drawn)
        EXPECT_EQ(vertex.position.y, 3.0f);

    // The count checked below starts from zero again because Flush emptied the drawer: 2 x 2 x 31
    // = 124.
    m_control.ClearDrawLog(m_device);
    curve.DrawEditing(drawer, Vec3());
    // Per point: the tangent line and two handle circles of 15 lines each.
    EXPECT_EQ(drawer.GetVertexCount(), 2u * 2u * (1u + 15u + 15u));
    Color const blue(0, 0, 1, 1);
    // Unlike the selection markers, editing replaces the drawer's colour, so a caller must set its
    // own again afterwards.
    EXPECT_EQ(drawer.GetColor().b, blue.b);
    EXPECT_EQ(drawer.GetColor().r, blue.r);
}

} // namespace
} // namespace GAME::Test
