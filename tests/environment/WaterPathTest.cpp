// Rivers: their segments' rows, fades and texture run, their flow and picks,
// on the headless device.

#include "environment/WaterPath.h"

#include "core/Intersection.h"
#include "core/Ray.h"
#include "core/RegionId.h"
#include "core/WorldCoords.h"
#include "environment/Terrain.h"
#include "environment/WaterRenderInterface.h"
#include "environment/WaterWaveSet.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "tests/environment/WaterCurveFixture.h"
#include "world/GridBase.h"
#include "world/Region.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace GAME::Test {
namespace {

// A point of a straight river along +x: tangents of a third of the length
// keep the curve's parameter even along it.
ControlPoint RiverPoint(float x, float z, float third, float width)
{
    // The tangent is (third, 0) in x and z, so the river leaves and arrives along +x; a 40-unit
    // segment takes 40/3 at both of its points.
    return ControlPoint::Make(x, z, third, 0.0f, width);
}

// The alpha of each row, or 1000 when the row's ten vertices disagree.
std::vector<unsigned> RiverRowAlphas(WaterPathSegment const& segment)
{
    // Rows are ten vertices wide and alpha is the top byte of the colour. A real alpha cannot
    // exceed 255, so 1000 marks a torn row without being mistaken for a fade, and it stays set
    // because no later vertex can match it.
    std::vector<unsigned> alphas;
    std::vector<WaterVertex> const& vertices = segment.GetVertices();
    for (size_t row = 0; row * 10 < vertices.size(); ++row) {
        unsigned alpha = vertices[row * 10].color >> 24;
        for (size_t k = 1; k < 10; ++k) {
            if ((vertices[row * 10 + k].color >> 24) != alpha)
                alpha = 1000;
        }
        alphas.push_back(alpha);
    }
    return alphas;
}

// Ten rows of a 40-unit segment: full alpha but at the ends given.
std::vector<unsigned> RiverFade(bool start, bool end)
{
    // Ten subdivisions have eleven rows, since the rows are the lines between and around them. An
    // open end is 0 at its outermost row and 127, half of 255 cut to a whole number, at the next
    // one in.
    std::vector<unsigned> alphas(11, 255);
    if (start) {
        alphas[0] = 0;
        alphas[1] = 127;
    }
    if (end) {
        alphas[10] = 0;
        alphas[9] = 127;
    }
    return alphas;
}

// Adds one flowing river type to the water, device and draw log of the base fixture. The tests
// build rivers through m_water and read the segments' vertices, the space's count or the recorded
// draws back.
class WaterPathTest : public WaterCurveFixture
{
protected:
    void SetUp() override
    {
        // The base runs first because the type is registered with what it sets up. The 3.0 is the
        // flow speed that the velocity checks expect as the length of the vector.
        WaterCurveFixture::SetUp();
        m_river = RegisterWaterCurveType("River", 3.0f);
    }

    WaterType* m_river = nullptr;
};

TEST_F(WaterPathTest, OnlyTheOpenEndsOfTheRiverFade)
{
    // One control point makes a river without segments, so nothing has entered the water's space
    // yet. Each further point adds one segment between itself and the point before it.
    WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(10, 50, 40.0f / 3, 3));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetNumSegments(), 0u);
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);

    path->AddControlPoint(RiverPoint(50, 50, 40.0f / 3, 3));
    ASSERT_EQ(path->GetNumSegments(), 1u);
    // Rows are spaced about 4 units apart: 40 / 4 gives 10 subdivisions. With a single segment
    // both ends are open, so both fade.
    EXPECT_EQ(path->GetSegment(0)->GetNumSubdivisions(), 10u);
    EXPECT_EQ(RiverRowAlphas(*path->GetSegment(0)), RiverFade(true, true));

    // The former last segment loses its end fade.
    path->AddControlPoint(RiverPoint(90, 50, 40.0f / 3, 3));
    ASSERT_EQ(path->GetNumSegments(), 2u);
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 2u);
    EXPECT_EQ(RiverRowAlphas(*path->GetSegment(0)), RiverFade(true, false));
    EXPECT_EQ(RiverRowAlphas(*path->GetSegment(1)), RiverFade(false, true));
    // The current control point follows the end of the river: index 2 after the third point is
    // added, and back to 1 once that point is removed.
    EXPECT_EQ(path->GetCurrentControlPointIndex(), 2u);

    // The new last segment keeps its open end until the next update.
    path->RemoveEndControlPoint();
    ASSERT_EQ(path->GetNumSegments(), 1u);
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 1u);
    EXPECT_EQ(path->GetCurrentControlPointIndex(), 1u);
    EXPECT_EQ(RiverRowAlphas(*path->GetSegment(0)), RiverFade(true, false));
    path->Update();
    EXPECT_EQ(RiverRowAlphas(*path->GetSegment(0)), RiverFade(true, true));
}

TEST_F(WaterPathTest, RowsFollowTheLengthUpToSixtyFour)
{
    // The subdivisions are the length over 4, cut to a whole number and held to 64: 300 / 4 = 75
    // becomes 64, and 4.4 / 4 = 1.1 becomes 1. The vertices are ten for each row, one row more
    // than the subdivisions: 65 * 10 = 650. The strip has 20 triangles per subdivision less 2, as
    // 18 cover a row's nine quads and 2 join it to the next: 64 * 18 + 63 * 2 = 1278.
    struct Case
    {
        float length;
        unsigned subdivisions;
        unsigned vertices;
        int primitives;
    } const cases[] = {
        {300.0f, 64, 650, 1278},
        {40.0f, 10, 110, 198},
        {4.4f, 1, 20, 18},
        // Under 4 units: no rows, nothing to draw.
        {3.9f, 0, 10, 0},
    };
    RenderDevice* device = m_device;
    // Render() is called on the segment directly here, so the block index buffer and the vertex
    // declaration the draw relies on are bound by hand beforehand.
    device->SetIndexBuffer(m_water->GetBlockIndexBuffer());
    device->SetVertexDeclaration(m_water->GetRenderer()->GetVertexDeclaration());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.length);
        WaterPath* path = m_water->AddWaterPath("River", 1.0f, RiverPoint(20, 20, c.length / 3, 2));
        ASSERT_NE(path, nullptr);
        path->AddControlPoint(RiverPoint(20 + c.length, 20, c.length / 3, 2));
        WaterPathSegment const* segment = path->GetSegment(0);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->GetNumSubdivisions(), c.subdivisions);
        // A segment without subdivisions has no vertex buffer, which goes together with its
        // Render() leaving no draw in the log.
        EXPECT_EQ(segment->GetBuffer() != nullptr, c.subdivisions > 0);
        // Clearing the log in each round makes draw 0 the one of this case and keeps the count at
        // 0 or 1.
        m_control.ClearDrawLog(m_device);
        const_cast<WaterPathSegment*>(segment)->Render(m_device, 1);
        if (c.subdivisions == 0) {
            EXPECT_EQ(m_control.GetDrawCount(m_device), 0u);
        } else {
            EXPECT_EQ(segment->GetVertices().size(), c.vertices);
            ASSERT_EQ(m_control.GetDrawCount(m_device), 1u);
            HeadlessDrawRecord const draw = m_control.GetDraw(m_device, 0);
            EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
            EXPECT_EQ(draw.firstIndex, 0);
            EXPECT_EQ(draw.vertexCount, static_cast<int>(c.vertices));
            EXPECT_EQ(draw.primitiveCount, c.primitives);
            // No index of the strip may reach past the vertices of this segment. The index buffer
            // is shared by all the lengths tried here, so a wrong primitive count would show up as
            // reads outside the range.
            EXPECT_EQ(draw.outsideVertexRange, 0);
        }
        // The river goes before the next case begins, so both counts after the loop must be back
        // at zero; a segment left behind in the space would show there.
        m_water->RemoveWaterCurve(path);
    }
    EXPECT_EQ(m_water->GetNumPaths(), 0u);
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);
}

TEST_F(WaterPathTest, TextureRunsAlongTheBanksAndDepthFillsTheColour)
{
    // The numbers are the flow speed, then the texture scale along the river (4) and across it
    // (2). The two scales differ so that a swap of them would change both u and v.
    RegisterWaterCurveType("Scaled", 1.0f, 4.0f, 2.0f);
    WaterPath* path = m_water->AddWaterPath("Scaled", 2.5f, RiverPoint(20, 20, 10.0f / 3, 3));
    ASSERT_NE(path, nullptr);
    path->AddControlPoint(RiverPoint(30, 20, 10.0f / 3, 3));
    WaterPathSegment const& segment = *path->GetSegment(0);
    // 10 / 4 cuts to 2 subdivisions, hence three rows: vertices 0 to 9 at the start, 10 to 19 in
    // the middle and 20 to 29 at the end.
    ASSERT_EQ(segment.GetNumSubdivisions(), 2u);
    std::vector<WaterVertex> const& vertices = segment.GetVertices();
    // Ten units at scale 4 repeat twice.
    EXPECT_EQ(vertices[0].v, 0.0f);
    // 10 units over a scale of 4 are 2.5 repeats, taken as 2 whole ones. The middle row is halfway
    // along and so has v = 1, the last row v = 2.
    EXPECT_NEAR(vertices[10].v, 1.0f, 1e-4f);
    EXPECT_NEAR(vertices[29].v, 2.0f, 1e-4f);
    // Across: the half-width over the scale's y, from the left bank (normal
    // side, +z) to the right.
    EXPECT_EQ(vertices[0].u, 0.0f);
    // The half-width 3 over the scale 2 is 1.5 at the right bank. Nine steps lie between a row's
    // ten vertices, so vertex 14, the fifth of the middle row, has 4/9 of that, about 0.667.
    EXPECT_NEAR(vertices[9].u, 1.5f, 1e-4f);
    EXPECT_NEAR(vertices[29].u, 1.5f, 1e-4f);
    EXPECT_NEAR(vertices[14].u, 1.5f * 4.0f / 9.0f, 1e-4f);
    // The control point's width counts to either side of the centre line: at z = 20 and width 3
    // the banks lie at 23 and 17.
    EXPECT_NEAR(vertices[0].position.z, 23.0f, 1e-4f);
    EXPECT_NEAR(vertices[9].position.z, 17.0f, 1e-4f);
    EXPECT_EQ(vertices[0].position.y, 2.5f);
    // The banks run along +x: the direction pair is (d.z, -d.x).
    EXPECT_NEAR(vertices[15].directionX, 0.0f, 1e-5f);
    EXPECT_NEAR(vertices[15].directionZ, -1.0f, 1e-5f);
    // Depth 2.5 over flat ground at 0: 2 in green, half of 255 in blue; the
    // middle row of a one-segment river is half faded from both ends.
    EXPECT_EQ(vertices[15].color, (127u << 24) | (2u << 8) | 127u);
    ABBox const& box = segment.GetBoundingBox();
    EXPECT_NEAR(box.GetMin().x, 20.0f, 1e-4f);
    EXPECT_NEAR(box.GetMax().x, 30.0f, 1e-4f);
    EXPECT_NEAR(box.GetMax().z, 23.0f, 1e-4f);
    EXPECT_FLOAT_EQ(box.center.y, 2.5f);
}

TEST_F(WaterPathTest, FlowFollowsTheCurveAndTakesTheEndTangentLate)
{
    RegisterWaterCurveType("Still", 0.0f);
    // A bend: out along +z, in along +x, the end tangent short.
    ControlPoint const a = ControlPoint::Make(50, 50, 0, 30, 4);
    ControlPoint const b = ControlPoint::Make(80, 80, 1, 0, 4);
    WaterPath* river = m_water->AddWaterPath("River", 1.0f, a);
    WaterPath* still = m_water->AddWaterPath("Still", 1.0f, a);
    ASSERT_NE(river, nullptr);
    ASSERT_NE(still, nullptr);
    river->AddControlPoint(b);
    still->AddControlPoint(b);
    Vec3 velocity;
    river->CalcSurfaceVelocity(0, 0.97f, velocity);
    // Near the end the flow takes the direction of the end tangent itself instead of the curve's,
    // which is why the comparison can be exact. The switch lies somewhere after 0.9, where the
    // next check still finds a z component, and not later than 0.97.
    EXPECT_EQ(velocity, Vec3(3.0f, 0.0f, 0.0f));
    river->CalcSurfaceVelocity(0, 0.9f, velocity);
    // The direction is normalized before the type's speed is applied, so the length stays 3
    // wherever on the bend it is taken and however long the tangents are.
    EXPECT_NEAR(Length(velocity), 3.0f, 1e-4f);
    EXPECT_GT(velocity.z, 0.01f) << "still turning before the end";
    river->CalcSurfaceVelocity(0, 0.0f, velocity);
    EXPECT_NEAR(Length(velocity), 3.0f, 1e-4f);
    EXPECT_GT(velocity.z, 2.9f) << "leaving along its start tangent";
    still->CalcSurfaceVelocity(0, 0.5f, velocity);
    // A type of speed 0 writes a zero velocity. That differs from the missing segment below, where
    // nothing is written at all.
    EXPECT_EQ(velocity, Vec3());
    // A segment the river does not have leaves the velocity alone.
    velocity = Vec3(7, 7, 7);
    // This river has only segment 0. Callers that may pass an index out of range must set the
    // velocity themselves beforehand, since the old value is what they get back.
    river->CalcSurfaceVelocity(1, 0.5f, velocity);
    EXPECT_EQ(velocity, Vec3(7, 7, 7));
}

TEST_F(WaterPathTest, RaysHitTheBandBetweenItsEnds)
{
    // The surface lies at y = 2 from x = 100 to x = 220, with the joint at 160. The half-width is
    // 3 up to the joint and narrows to 1 at the end.
    WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(100, 100, 20, 3));
    ASSERT_NE(path, nullptr);
    path->AddControlPoint(RiverPoint(160, 100, 20, 3));
    path->AddControlPoint(RiverPoint(220, 100, 20, 1));
    // Infinity is the answer for a miss, so a plain less-than tells hits from misses.
    float const none = std::numeric_limits<float>::infinity();
    struct Case
    {
        char const* name;
        Ray ray;
        float maxDistance;
        float distance;
        unsigned segment;
    } const cases[] = {
        {"up from below", Ray(Vec3(130, -3, 101), Vec3(0, 1, 0)), 100.0f, 5.0f, 0},
        {"down from above, second segment", Ray(Vec3(190, 6, 99), Vec3(0, -1, 0)), 100.0f, 4.0f, 1},
        {"parallel", Ray(Vec3(130, 2, 100), Vec3(1, 0, 0)), 100.0f, none, 0},
        {"away from the plane", Ray(Vec3(130, 3, 100), Vec3(0, 1, 0)), 100.0f, none, 0},
        {"beside the band", Ray(Vec3(130, -3, 104), Vec3(0, 1, 0)), 100.0f, none, 0},
        {"behind the first point", Ray(Vec3(99, -3, 100), Vec3(0, 1, 0)), 100.0f, none, 0},
        {"past the last point", Ray(Vec3(221, -3, 100), Vec3(0, 1, 0)), 100.0f, none, 0},
        {"beyond the limit", Ray(Vec3(130, -3, 100), Vec3(0, 1, 0)), 5.0f, none, 0},
        // The band narrows to 1 at the end: 2 across is outside there.
        {"narrow end", Ray(Vec3(215, -3, 102), Vec3(0, 1, 0)), 100.0f, none, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither 99 nor -1 can be a right answer, so a hit that failed to write its segment or
        // parameter would be caught below.
        unsigned segment = 99;
        float t = -1.0f;
        float const distance = path->RayIntersection(c.ray, c.maxDistance, segment, t);
        EXPECT_EQ(distance, c.distance);
        if (distance < none) {
            EXPECT_EQ(segment, c.segment);
            EXPECT_GT(t, 0.0f);
            EXPECT_LT(t, 1.0f);
        }
    }
    // The parameter is the nearest centre point's, to within the bisection.
    unsigned segment = 0;
    float t = 0.0f;
    // The segment runs from x = 100 to 160 with an even parameter, so x = 145 is 45 / 60 = 0.75 of
    // the way.
    path->RayIntersection(Ray(Vec3(145, -1, 100), Vec3(0, 1, 0)), 100.0f, segment, t);
    EXPECT_NEAR(t, 0.75f, 0.05f);
}

TEST_F(WaterPathTest, TheWaterFindsTheRiverAndItsFlow)
{
    WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(100, 100, 20, 3));
    ASSERT_NE(path, nullptr);
    path->AddControlPoint(RiverPoint(160, 100, 20, 3));
    Vec3 surface;
    Vec3 velocity;
    WaterType const* type = nullptr;
    // The point at y = 0.5 is under the surface at 2: the surface point answered keeps its x and z
    // and takes the river's height, and the velocity is the river's flow at that place.
    ASSERT_TRUE(m_water->GetWaterPointInfo(Vec3(130, 0.5f, 101), surface, velocity, type));
    EXPECT_EQ(type, m_river);
    EXPECT_EQ(surface, Vec3(130, 2, 101));
    EXPECT_NEAR(velocity.x, 3.0f, 1e-4f);
    EXPECT_NEAR(velocity.z, 0.0f, 1e-4f);
    // At y = 2.5 the point is above the surface and so not in the water. The type is reset to null
    // on a failure, not left over from the query before.
    EXPECT_FALSE(m_water->GetWaterPointInfo(Vec3(130, 2.5f, 101), surface, velocity, type));
    EXPECT_EQ(type, nullptr);

    Intersection hit;
    // The surface passed in is the one to skip. Stone does not match the river, so the ray from y
    // = 10 reaches the surface at 2 after 8 units.
    ASSERT_TRUE(m_water->GetIntersection(Ray(Vec3(130, 10, 100), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_STONE, 100.0f));
    EXPECT_EQ(hit.distance, 8.0f);
    EXPECT_EQ(hit.point, Vec3(130, 2, 100));
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_WATER);
    // The river's type has surface 7: skipping 7 skips it.
    EXPECT_FALSE(m_water->GetIntersection(Ray(Vec3(130, 10, 100), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_WATER, 100.0f));
}

TEST_F(WaterPathTest, TheOffsetFromTheWorldIsTheTerrainsRegionsElseTheGrids)
{
    // All components that could be mixed up differ between the two offsets, and neither is zero,
    // so the result shows whether the terrain's region, the grid's region or the default was used.
    IntVec3 const terrainOffset(-13, 0, -1027);
    IntVec3 const gridOffset(4096, -8, 77);
    ABBox const bounds(Vec3(), Vec3(512, 512, 512));
    Region terrainRegion(nullptr, 0, "terrain", bounds, terrainOffset, RegionId(), 0, 0);
    Region gridRegion(nullptr, 1, "grid", bounds, gridOffset, RegionId(), 0, 0);
    Terrain terrain(&terrainRegion);
    GridBase grid(&gridRegion);
    GridBase regionless;
    struct Case
    {
        char const* what;
        TerrainBase* terrain;
        GridBase* grid;
        IntVec3 offset;
    };
    Case const cases[] = {
        {"a terrain", &terrain, nullptr, terrainOffset},
        {"a grid", nullptr, &grid, gridOffset},
        {"both: the terrain's", &terrain, &grid, terrainOffset},
        {"a grid of no region", nullptr, &regionless, IntVec3()},
        {"neither", nullptr, nullptr, IntVec3()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The terrain and grid have to be set before the river is added, as its offset is read
        // right after it is made.
        m_water->Initialize(kWaterCurveLevelSize, kWaterCurveLevelSize, c.terrain, c.grid);
        WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(100, 100, 20, 3));
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetOffsetFromWorld(), c.offset);
    }
    // The terrains, grids and regions are locals of this test and die before the fixture is torn
    // down, so the water is set up again without them while they still exist.
    m_water->Initialize(kWaterCurveLevelSize, kWaterCurveLevelSize, nullptr, nullptr);
}

TEST_F(WaterPathTest, EditorCurvesTakeSlotsAndPicksFindRiversFirst)
{
    ControlPoint const point = RiverPoint(60, 60, 10, 2);
    // A river needs a registered type, and a curve kind of 2 is neither a river nor a shore; both
    // calls answer null and take no slot, as the counts below show. A shore is made even under the
    // unknown name.
    EXPECT_EQ(m_water->AddWaterPath("Nowhere", 1.0f, point), nullptr);
    EXPECT_EQ(m_water->AddWaterCurve("River", 1.0f, point, static_cast<WaterCurve::CurveType>(2)), nullptr);
    WaterCurve* river = m_water->AddWaterCurve("River", 1.0f, point, WaterCurve::CURVE_PATH);
    WaterCurve* shore = m_water->AddWaterCurve("Nowhere", 1.0f, point, WaterCurve::CURVE_WAVE_SET);
    WaterCurve* second = m_water->AddWaterCurve("River", 1.0f, RiverPoint(90, 60, 10, 2), WaterCurve::CURVE_PATH);
    ASSERT_NE(river, nullptr);
    ASSERT_NE(shore, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(river->GetCurveType(), WaterCurve::CURVE_PATH);
    EXPECT_EQ(shore->GetCurveType(), WaterCurve::CURVE_WAVE_SET);
    EXPECT_EQ(m_water->GetNumPaths(), 2u);
    EXPECT_EQ(m_water->GetNumWaveSets(), 1u);

    WorldCoords const camera(WorldVec3(), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, -1, 0));
    WaterCurve::SelectionType selection = WaterCurve::SELECTION_NONE;
    // The ray passes 0.2 beside the point at (60, 60), which the first river and the shore share.
    // Rivers are searched first, so the river is the answer although the shore is just as near.
    EXPECT_EQ(m_water->SelectCurve(Ray(Vec3(60.2f, 9, 60), Vec3(0, -1, 0)), selection, camera), river);
    EXPECT_EQ(selection, WaterCurve::SELECTION_POINT);
    EXPECT_EQ(m_water->SelectCurve(Ray(Vec3(90, 9, 60.2f), Vec3(0, -1, 0)), selection, camera), second);
    EXPECT_EQ(m_water->SelectCurve(Ray(Vec3(30, 9, 30), Vec3(0, -1, 0)), selection, camera), nullptr);
    // A pick that finds nothing also resets the selection, which still held the point found by the
    // pick before.
    EXPECT_EQ(selection, WaterCurve::SELECTION_NONE);
    // With the rivers gone the shore at the same point answers.
    m_water->RemoveWaterCurve(second);
    EXPECT_EQ(m_water->GetNumPaths(), 1u);
    m_water->RemoveWaterCurve(river);
    EXPECT_EQ(m_water->GetNumPaths(), 0u);
    EXPECT_EQ(m_water->SelectCurve(Ray(Vec3(60.2f, 9, 60), Vec3(0, -1, 0)), selection, camera), shore);
    EXPECT_EQ(selection, WaterCurve::SELECTION_POINT);
}

TEST_F(WaterPathTest, MirroringHeightsAndResetsRebuildTheSegments)
{
    WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(20, 30, 10, 2));
    ASSERT_NE(path, nullptr);
    path->AddControlPoint(RiverPoint(50, 30, 10, 2));
    // Only x is mirrored, about 100: 20 becomes 2 * 100 - 20 = 180 and 50 becomes 150. The order
    // of the points is kept, so the river now runs towards -x and the box's maximum belongs to its
    // first point.
    m_water->Mirror(Vec3(100, 0, 100), true, false, false);
    EXPECT_EQ(path->GetControlPoint(0)->x, 180.0f);
    EXPECT_NEAR(path->GetSegment(0)->GetBoundingBox().GetMax().x, 180.0f, 1e-3f);
    EXPECT_NEAR(path->GetSegment(0)->GetBoundingBox().GetMin().x, 150.0f, 1e-3f);
    // The mirrored river still runs from its first point: faded there.
    EXPECT_EQ(path->GetSegment(0)->GetVertices()[0].position.x, 180.0f);

    path->UpdateHeight(4.0f);
    EXPECT_EQ(path->GetSegment(0)->GetVertices()[0].position.y, 4.0f);
    // The new height has to reach three places together: the vertices, the segment's box and the
    // reflection plane. The plane y = 4 is stored as y + d = 0, hence d = -4.
    EXPECT_EQ(path->GetReflectionPlane().plane.d, -4.0f);
    EXPECT_FLOAT_EQ(path->GetSegment(0)->GetBoundingBox().center.y, 4.0f);

    m_water->PreDeviceReset();
    // The buffer is given up before the device reset and made anew after it. The segment itself
    // lives on and has the same rows as before: 30 / 4 = 7.5, cut to 7.
    EXPECT_EQ(path->GetSegment(0)->GetBuffer(), nullptr);
    m_water->PostDeviceReset();
    EXPECT_NE(path->GetSegment(0)->GetBuffer(), nullptr);
    EXPECT_EQ(path->GetSegment(0)->GetNumSubdivisions(), 7u);
}

TEST_F(WaterPathTest, EditorMarkersOfRiversAndShores)
{
    WaterPath* path = m_water->AddWaterPath("River", 2.0f, RiverPoint(20, 20, 40.0f / 3, 2));
    ASSERT_NE(path, nullptr);
    path->AddControlPoint(RiverPoint(60, 20, 40.0f / 3, 2));
    WaterWaveSet* shore = m_water->AddWaveSet(1.0f, RiverPoint(20, 60, 3, 2));
    ASSERT_NE(shore, nullptr);
    shore->AddControlPoint(RiverPoint(30, 60, 3, 2));
    shore->AddControlPoint(RiverPoint(40, 60, 3, 2));
    GraphicsPrimitiveDrawer drawer(m_graphics.GetCanvas());
    // Per point: two circles of 19 lines each and a cross of two lines.
    struct Case
    {
        WaterCurve::CurveType kind;
        unsigned vertices;
    } const cases[] = {
        {WaterCurve::CURVE_PATH, 2 * 2 * (19 + 19 + 2)},
        {WaterCurve::CURVE_WAVE_SET, 3 * 2 * (19 + 19 + 2)},
        {static_cast<WaterCurve::CurveType>(5), 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        m_water->DrawCurveSelectionPoints(drawer, Vec3(), c.kind);
        EXPECT_EQ(drawer.GetVertexCount(), c.vertices);
        // Flushing empties the drawer, so each count covers one call alone.
        drawer.Flush();
    }
    // Ten rows: the start, eight inner points and the end pair up into five
    // lines, then the handles of both points (a line and two circles of 15).
    path->DrawEditing(drawer, Vec3());
    // Five lines make 10 vertices, and the two points' handles of 31 lines each make 124, together
    // 134.
    EXPECT_EQ(drawer.GetVertexCount(), 10u + 2u * 2u * (1u + 15u + 15u));
    drawer.Flush();
}

} // namespace
} // namespace GAME::Test
