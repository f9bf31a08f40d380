/*
 * Drives the debug shape queue on a headless device and checks what reaches its draw log. Render
 * calls put records into the manager's queue, Flush turns them into draws for a camera and a
 * viewport and empties the queue, and the tests then read the draw records, vertices and device
 * state back. The manager is a singleton on the fixture's engine, so it is made after the engine
 * and destroyed before it. Draws pile up in the log until it is cleared, which is why tests with
 * several flushes clear it in between.
 */
#include "graphics/DebugRenderManager.h"

#include "core/ABBox.h"
#include "core/Plane.h"
#include "core/Sphere.h"
#include "graphics/Camera.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/StyleManager.h"
#include "graphics/Viewport.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/FntxWriter.h"
#include "tests/support/MathExpect.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace GAME::Test {
namespace {

// A manager on the fixture's engine, destroyed (with its declaration) while
// the device still exists.
class DebugRenderManager : public CanvasFixture
{
protected:
    // The base fixture comes up first, because the manager makes its vertex declaration on the
    // fixture's device.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        m_manager = Singleton<GAME::DebugRenderManager>::Get();
    }
    void TearDown() override
    {
        Singleton<GAME::DebugRenderManager>::Destroy();
        CanvasFixture::TearDown();
    }

    // Covers the whole canvas, so it differs from the small viewports that some tests set first to
    // see whether Flush replaces them.
    Viewport Screen() const { return Viewport{0, 0, kWidth, kHeight}; }
    // No test moves m_camera, so each flush looks from the default camera. The region argument
    // matters only where regions exist: positions then come out relative to that region.
    void Flush(Region* cameraRegion = nullptr) { m_manager->Flush(*m_canvas, cameraRegion, m_camera, Screen()); }
    GraphicsShader2 const* Basic() const { return m_graphics.GetBasicShader(); }
    // Every vertex of every draw since the log was cleared.
    std::vector<CanvasVertex> AllVertices() const
    {
        // Draws are joined in log order, so an index runs on across draws: a line followed by a
        // box gives the line at 0 and 1 and the box from 2 on.
        std::vector<CanvasVertex> all;
        for (unsigned i = 0; i < DrawCount(); ++i) {
            std::vector<CanvasVertex> const vertices = ReadVertices(Draw(i));
            all.insert(all.end(), vertices.begin(), vertices.end());
        }
        return all;
    }
    // Three regions along +x at offsets 0, 1024 and 2048.
    World* MakeRegions()
    {
        // Region i sits at x = i * 1024, the figure behind the expected positions of the placement
        // test.
        World* world = m_engine.MakeWorld();
        AddRegionRow(*world, 3);
        return world;
    }

    GAME::DebugRenderManager* m_manager = nullptr;
    Camera m_camera;
};

TEST_F(DebugRenderManager, StartsEnabledWithoutFontAndMakesItsDeclarationOnTheDevice)
{
    EXPECT_TRUE(m_manager->IsEnabled());
    EXPECT_EQ(m_manager->GetFont(), nullptr);
    EXPECT_EQ(m_manager->GetTextSize(), 16);
    EXPECT_EQ(m_manager->GetLocalRegion(), nullptr);
    ASSERT_NE(m_manager->GetVertexDeclaration(), nullptr);
    // Three floats of 4 bytes each.
    EXPECT_EQ(m_manager->GetVertexDeclaration()->GetStride(), 12u) << "position only";
    // Counted while the manager's declaration is alive, so that giving it back shows as exactly
    // one less.
    int const live = Counters().liveDeclarations;
    // Leaves a record in the queue, so the Destroy below also runs with a queue that was never
    // flushed.
    m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    Singleton<GAME::DebugRenderManager>::Destroy();
    EXPECT_EQ(Counters().liveDeclarations, live - 1) << "the declaration goes back to the device";
    EXPECT_EQ(Counters().invalidCalls, 0);
    // Destroy left m_manager dangling. A new manager is fetched so that TearDown has one to
    // destroy.
    m_manager = Singleton<GAME::DebugRenderManager>::Get();
}

TEST_F(DebugRenderManager, RequestsWhileDisabledAreNeverDrawnThoseBeforeStillAre)
{
    // All the ways in are tried while disabled: two Render calls and a record handed straight to
    // Queue.
    m_manager->Disable();
    m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    m_manager->RenderBox(nullptr, Vec3(), Vec3(1, 1, 1), Color());
    // The test keeps no pointer to the arrow, so its lifetime rests with the manager even though
    // the request is ignored.
    m_manager->Queue(new DebugRenderArrow(nullptr, Vec3(), Vec3(1, 0, 0), Color()));
    EXPECT_TRUE(m_manager->GetQueue().empty());
    m_manager->Enable();
    Flush();
    EXPECT_EQ(DrawCount(), 0u) << "enabling does not bring back what was ignored";

    // The request comes first and Disable after it, with no Enable before the flush. This shows
    // that the switch stops requests, not the drawing of what is already queued.
    m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    m_manager->Disable();
    Flush();
    ASSERT_EQ(DrawCount(), 1u) << "queued before Disable, so drawn";
    EXPECT_EQ(Draw(0).vertexCount, 2);
    m_manager->Enable();
}

TEST_F(DebugRenderManager, AnEmptyFlushTouchesNeitherDeviceNorCanvas)
{
    // Unlike Screen(), so a Flush that set its viewport with nothing queued would show up in the
    // state compared below.
    m_canvas->SetViewport(Viewport{10, 10, 30, 20});
    HeadlessState const stateBefore = State();
    // State and counters are kept in locals from before the flush, so that the two snapshots are
    // separate objects.
    HeadlessCounters const countersBefore = Counters();
    size_t const surfacesBefore = m_canvas->GetNumTemporarySurfaces();
    Flush();
    HeadlessState const stateAfter = State();
    HeadlessCounters const countersAfter = Counters();
    // Comparing raw bytes covers the whole struct, so a field added to it later is checked without
    // a change here.
    EXPECT_EQ(std::memcmp(&stateBefore, &stateAfter, sizeof(HeadlessState)), 0);
    EXPECT_EQ(std::memcmp(&countersBefore, &countersAfter, sizeof(HeadlessCounters)), 0);
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfacesBefore);
    EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(DebugRenderManager, FlushSetsTheViewDrawsEachRecordOnceAndEmptiesTheQueue)
{
    // The small viewport and the wireframe mode are both settings that Flush has to replace before
    // it draws.
    m_canvas->SetViewport(Viewport{10, 10, 30, 20});
    m_canvas->EnableWireframe(true);
    m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    m_manager->RenderLine(nullptr, Vec3(), Vec3(0, 1, 0), Color(), Basic());
    Flush();
    // Two lines of two points each make one draw of 4 vertices, because both use the same shader
    // and nothing lies between them.
    ASSERT_EQ(DrawCount(), 1u) << "consecutive lines share one batch";
    EXPECT_EQ(Draw(0).vertexCount, 4);
    EXPECT_EQ(Draw(0).styleName, std::string("normal"));
    EXPECT_EQ(Draw(0).state.wireframe, 0);
    HeadlessState const state = State();
    // Flush leaves its own viewport set; the 30 x 20 one from above is not put back.
    EXPECT_EQ(state.viewport[2], kWidth);
    EXPECT_EQ(state.viewport[3], kHeight);
    EXPECT_TRUE(m_manager->GetQueue().empty());

    // Without the clear, the first flush's draw would still be counted.
    m_control.ClearDrawLog(m_device);
    Flush();
    EXPECT_EQ(DrawCount(), 0u) << "a second flush draws nothing again";
    EXPECT_EQ(Counters().invalidCalls, 0);
}

// Where a record's point lands in the camera region's space.
struct PlacementCase
{
    char const* name;
    int recordRegion; // -1: none
    int localRegion;  // -1: none
    Vec3 point;
    Vec3 expected;
};

TEST_F(DebugRenderManager, RecordsArePlacedByTheirRegionOrAsWorldPositions)
{
    World* world = MakeRegions();
    Region* camera = world->GetRegion(1); // offset 1024
    // The camera's region starts at 1024. A world position of 1500 gives 1500 - 1024 = 476
    // whichever local region is set. A point at 1 in region 0 gives 0 + 1 - 1024 = -1023, and in
    // region 2 it gives 2048 + 1 - 1024 = 1025. A record without a region counts as a world
    // position only while a local region is set; otherwise its numbers are used unchanged.
    PlacementCase const cases[] = {
        {"world position, local region 2", -1, 2, Vec3(1500, 2, 3), Vec3(476, 2, 3)},
        {"world position, local region 0", -1, 0, Vec3(1500, 2, 3), Vec3(476, 2, 3)},
        {"world position, local region is the camera's", -1, 1, Vec3(1500, 2, 3), Vec3(476, 2, 3)},
        {"region 0, local region 2", 0, 2, Vec3(1, 2, 3), Vec3(-1023, 2, 3)},
        {"region 2, no local region", 2, -1, Vec3(1, 2, 3), Vec3(1025, 2, 3)},
        {"no region at all: as passed", -1, -1, Vec3(1, 2, 3), Vec3(1, 2, 3)},
    };
    for (PlacementCase const& c : cases) {
        m_control.ClearDrawLog(m_device);
        Region* record = c.recordRegion < 0 ? nullptr : world->GetRegion(c.recordRegion);
        m_manager->SetLocalRegion(c.localRegion < 0 ? nullptr : world->GetRegion(c.localRegion));
        m_manager->RenderLine(record, c.point, c.point + Vec3(0, 1, 0), Color(), Basic());
        // The box reaches 1 to each side of the point, so its centre is the point itself and can
        // be held against the same expected value.
        m_manager->RenderBox(record, c.point - Vec3(1, 1, 1), c.point + Vec3(1, 1, 1), Color());
        Flush(camera);
        std::vector<CanvasVertex> const vertices = AllVertices();
        // The line has 2 vertices, and the box has 12 edges with 2 vertices each.
        ASSERT_EQ(vertices.size(), 2u + 24u) << c.name;
        // The tolerance is loose because neighbouring floats just above 1024 are already about
        // 0.0001 apart.
        EXPECT_TRUE(Near(vertices[0].position, c.expected, 1e-3f)) << c.name;
        EXPECT_TRUE(Near(vertices[1].position, c.expected + Vec3(0, 1, 0), 1e-3f)) << c.name;
        // Three edges meet at each corner of a box, so each corner appears three times among the
        // 24 vertices and their mean is the centre, whatever order the edges are drawn in.
        Vec3 sum;
        for (size_t i = 2; i < vertices.size(); ++i)
            sum += vertices[i].position;
        EXPECT_TRUE(Near(sum * (1.0f / 24.0f), c.expected, 1e-3f)) << c.name << ": the box is centred there";
    }
    // Holds even if the cases are reordered: the manager keeps no pointer to a region of this
    // world.
    m_manager->SetLocalRegion(nullptr);
}

// Shapes queued in a region, and the local region, must not outlive the
// world's regions: drawn after the next world is in, they would read freed
// regions.
TEST_F(DebugRenderManager, ShapesInRegionsGoWhenTheWorldUnloads)
{
    World* world = MakeRegions();
    // The local region is set while the line below is queued, yet that line has no region of its
    // own and so must survive the unload.
    m_manager->SetLocalRegion(world->GetRegion(2));
    m_manager->RenderBox(world->GetRegion(1), Vec3(), Vec3(1, 1, 1), Color());
    m_manager->RenderLine(nullptr, Vec3(1, 2, 3), Vec3(1, 3, 3), Color(), Basic());
    m_manager->RenderText("screen", Vec2(1, 1), Color());
    m_engine.UnloadWorld();
    EXPECT_EQ(m_manager->GetLocalRegion(), nullptr);
    EXPECT_EQ(m_manager->GetQueue().size(), 2u) << "the world-position line and the screen text stay";
    for (DebugRenderPrimitive const* primitive : m_manager->GetQueue())
        EXPECT_EQ(primitive->region, nullptr);

    // The World object is used again after UnloadWorld; the unload takes its regions, and these
    // are new ones.
    AddRegionRow(*world, 3);
    // Had the local region been kept, the line would count as a world position and land at 1 -
    // 1024 = -1023 instead of 1.
    Flush(world->GetRegion(1));
    std::vector<CanvasVertex> const vertices = AllVertices();
    ASSERT_EQ(vertices.size(), 2u) << "only the line: no font, no text";
    EXPECT_TRUE(Near(vertices[0].position, Vec3(1, 2, 3), 1e-3f)) << "no local region: as passed";
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(DebugRenderManager, TheBoxFormsQueueCentreAndHalfExtents)
{
    // Given as two opposite corners: the centre is (0 + 2) / 2 = 1, (0 + 4) / 2 = 2 and (0 + 6) /
    // 2 = 3, and the half extents happen to be the same numbers.
    m_manager->RenderBox(nullptr, Vec3(0, 0, 0), Vec3(2, 4, 6), Color(1, 0, 0));
    // An ABBox already holds a centre and half extents, so its centre must arrive unchanged, with
    // the axes of an unturned box.
    m_manager->RenderBox(nullptr, ABBox(Vec3(5, 5, 5), Vec3(1, 2, 3)), Color());
    // Axes turned a quarter about z, to show that an oriented box keeps its own axes in the queue.
    OBBox turned;
    turned.X = Vec3(0, 1, 0);
    turned.Y = Vec3(-1, 0, 0);
    m_manager->RenderBox(nullptr, turned, Color());
    ASSERT_EQ(m_manager->GetQueue().size(), 3u);
    // Queue order is request order. The cast gives null for another kind of record, so all three
    // are checked before one is read.
    auto box = [&](size_t i) { return dynamic_cast<DebugRenderBox const*>(m_manager->GetQueue()[i]); };
    ASSERT_TRUE(box(0) && box(1) && box(2));
    EXPECT_EQ(box(0)->box.center, Vec3(1, 2, 3));
    EXPECT_EQ(box(0)->box.half, Vec3(1, 2, 3));
    EXPECT_EQ(box(0)->box.X, Vec3(1, 0, 0));
    EXPECT_EQ(box(0)->color, Color(1, 0, 0));
    EXPECT_EQ(box(1)->box.center, Vec3(5, 5, 5));
    EXPECT_EQ(box(1)->box.Z, Vec3(0, 0, 1));
    EXPECT_EQ(box(2)->box.X, Vec3(0, 1, 0));
}

TEST_F(DebugRenderManager, AnArrowAlongTheViewDrawsNothing)
{
    // The default camera looks along +z.
    m_manager->RenderArrow(nullptr, Vec3(0, 0, 5), Vec3(0, 0, 10), Color());
    // The head lines lie across the view, and a shaft parallel to the view, in either sense,
    // leaves no such direction. The third arrow has no length and so no direction at all.
    m_manager->RenderArrow(nullptr, Vec3(0, 0, 10), Vec3(0, 0, 5), Color());
    m_manager->RenderArrow(nullptr, Vec3(1, 1, 1), Vec3(1, 1, 1), Color());
    Flush();
    EXPECT_EQ(DrawCount(), 0u);

    // The flush above drew nothing, so the log holds this arrow alone without being cleared.
    m_manager->RenderArrow(nullptr, Vec3(0, 0, 5), Vec3(10, 0, 5), Color());
    Flush();
    std::vector<CanvasVertex> const v = AllVertices();
    // Three lines of two points: the shaft first, then the two head lines, whose far ends are at 3
    // and 5.
    ASSERT_EQ(v.size(), 6u);
    EXPECT_TRUE(Near(v[0].position, Vec3(0, 0, 5), 1e-5f));
    EXPECT_TRUE(Near(v[1].position, Vec3(10, 0, 5), 1e-5f));
    // Head lines: back 2 along the shaft, 1 to each side across the view.
    EXPECT_TRUE(Near(v[3].position, Vec3(8, -1, 5), 1e-5f));
    EXPECT_TRUE(Near(v[5].position, Vec3(8, 1, 5), 1e-5f));
}

TEST_F(DebugRenderManager, TheSphereDrawsSixteenRingsAndSixteenMeridians)
{
    Vec3 const center(10, 20, 30);
    float const radius = 2.0f;
    m_manager->RenderSphere(nullptr, Sphere(center, radius), Color());
    Flush();
    std::vector<CanvasVertex> const v = AllVertices();
    // 16 rings and 16 meridians of 16 segments, 2 points each: 1024 vertices. The rings fill 0 to
    // 511 and the meridians the rest.
    ASSERT_EQ(v.size(), 2u * 16u * 16u * 2u);
    for (int ring = 0; ring < 16; ++ring) {
        // The angle runs from the top pole down. Ring 0 is at y = 20 + 2 = 22, and ring 15, at 15
        // * 0.20943952 = pi, is the bottom pole at y = 18.
        float const height = center.y + std::cos(float(ring) * 0.20943952f) * radius;
        for (int s = 0; s < 32; ++s)
            EXPECT_NEAR(v[size_t(ring) * 32 + size_t(s)].position.y, height, 1e-4f) << "ring " << ring;
    }
    for (int meridian = 0; meridian < 16; ++meridian) {
        // Fifteen steps of this size make a full turn, so the last meridian falls on the plane of
        // the first.
        float const theta = float(meridian) * 0.41887903f;
        for (int s = 0; s < 32; ++s) {
            // The meridians start after the rings' 16 * 32 = 512 vertices. Taking the centre away
            // leaves an offset whose x and z must be in the ratio cos to sin of the azimuth.
            Vec3 const d = v[512 + size_t(meridian) * 32 + size_t(s)].position - center;
            // Every point of a meridian lies in the vertical plane at its azimuth.
            EXPECT_NEAR(d.x * std::sin(theta) - d.z * std::cos(theta), 0.0f, 1e-4f) << "meridian " << meridian;
        }
    }
    EXPECT_TRUE(Near(v[0].position, center + Vec3(0, radius, 0), 1e-5f)) << "the first ring is the pole";
}

// What each shape gives the device.
struct ShapeCase
{
    char const* name;
    // The shader is passed to each request, but only the shapes that take one use it.
    std::function<void(GAME::DebugRenderManager&, GraphicsShader2 const*)> request;
    int primitiveType;
    int vertexCount;
};

TEST_F(DebugRenderManager, EachShapeDrawsItsPrimitives)
{
    // Each plane goes through the point 5 units against its own normal, so the normals point
    // inwards and the six planes enclose a cube from -5 to 5.
    Frustum cube;
    for (Vec3 const& n : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
        cube.AddPlane(Plane::FromPointAndNormal(n * -5.0f, n));
    // Vertex counts are points, not shapes: divide by 2 for a line list and by 3 for a triangle
    // list. The circle's 32 are 16 segments, and the thick line's 6 are two triangles.
    ShapeCase const cases[] = {
        {"box", [](auto& m, auto) { m.RenderBox(nullptr, Vec3(), Vec3(1, 1, 1), Color()); }, RPT_LINE_LIST, 24},
        {"plane", [](auto& m, auto) { m.RenderPlane(nullptr, Vec3(), Vec3(1, 0, 0), Vec3(0, 0, 1), 2.0f, Color()); },
         RPT_LINE_LIST, 8},
        {"circle", [](auto& m, auto) { m.RenderCircleXZ(nullptr, Vec3(), 1.0f, Color()); }, RPT_LINE_LIST, 32},
        {"circle with a normal", [](auto& m, auto) { m.RenderCircle(nullptr, Vec3(), Vec3(1, 0, 0), 1.0f, Color()); },
         RPT_LINE_LIST, 32},
        {"cylinder", [](auto& m, auto) { m.RenderCylinder(nullptr, Vec3(), Vec3(0, 1, 0), 1.0f, 3.0f, Color()); },
         RPT_LINE_LIST, 96},
        {"frustum", [&](auto& m, auto) { m.RenderFrustum(nullptr, cube, Color()); }, RPT_LINE_LIST, 48},
        {"line", [](auto& m, auto s) { m.RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), s); }, RPT_LINE_LIST, 2},
        {"line list, odd point left over",
         [](auto& m, auto s) {
             // Five points make two whole lines. The fifth is still passed to the device, so the
             // draw has 5 vertices.
             m.RenderLines(nullptr, {Vec3(), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0)}, Color(), s);
         },
         RPT_LINE_LIST, 5},
        {"thick line", [](auto& m, auto s) { m.RenderThickLine(nullptr, Vec3(), Vec3(4, 0, 0), 0.5f, Color(), s); },
         RPT_TRIANGLE_LIST, 6},
        {"triangle", [](auto& m, auto s) { m.RenderTri(nullptr, Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), Color(), s); },
         RPT_TRIANGLE_LIST, 3},
        {"wire cone", [](auto& m, auto) { m.RenderCone(nullptr, Vec3(), Vec3(0, 2, 0), 0.5f, Color()); }, RPT_LINE_LIST,
         64},
        {"solid cone", [](auto& m, auto) { m.RenderCone(nullptr, Vec3(), Vec3(0, 1, 0), 2.0f, 1.0f, Color()); },
         RPT_TRIANGLE_LIST, 96},
    };
    for (ShapeCase const& c : cases) {
        m_control.ClearDrawLog(m_device);
        c.request(*m_manager, Basic());
        Flush();
        ASSERT_EQ(DrawCount(), 1u) << c.name;
        EXPECT_EQ(Draw(0).primitiveType, c.primitiveType) << c.name;
        EXPECT_EQ(Draw(0).vertexCount, c.vertexCount) << c.name;
    }
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(DebugRenderManager, ShapesTakeTheirColoursTheThickLineOnePerEnd)
{
    Color const red(1, 0, 0), blue(0, 0, 1);
    // The line without thickness between the two visible shapes must add nothing, so 6 vertices
    // for the thick line and 3 for the triangle are left.
    m_manager->RenderThickLine(nullptr, Vec3(), Vec3(4, 0, 0), 0.5f, red, blue, Basic());
    m_manager->RenderThickLine(nullptr, Vec3(), Vec3(4, 0, 0), 0.0f, red, Basic());
    m_manager->RenderTri(nullptr, Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), blue, Basic());
    Flush();
    std::vector<CanvasVertex> const v = AllVertices();
    ASSERT_EQ(v.size(), 9u) << "a thick line without thickness draws nothing";
    for (size_t i = 0; i < 6; ++i) {
        // The ends are told apart by x, not by vertex order: one end lies at -0.5, the other at
        // 4.5, and 2 is halfway.
        bool const atA = v[i].position.x < 2.0f;
        EXPECT_EQ(v[i].color, PackColor(atA ? red : blue)) << i;
        // Widened by 0.5 across and extended by 0.5 beyond each end.
        EXPECT_NEAR(std::fabs(v[i].position.z), 0.5f, 1e-5f) << i;
        EXPECT_NEAR(v[i].position.x, atA ? -0.5f : 4.5f, 1e-5f) << i;
    }
    for (size_t i = 6; i < 9; ++i)
        EXPECT_EQ(v[i].color, PackColor(blue));
}

TEST_F(DebugRenderManager, ANullShaderHidesItsShapeAndWhatFollowsWithoutAShaderOfItsOwn)
{
    // The shader in force carries over from record to record. The null one hides this line and the
    // box, which names no shader. The next line brings its own, so just its 2 vertices are drawn.
    m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), nullptr);
    m_manager->RenderBox(nullptr, Vec3(), Vec3(1, 1, 1), Color());
    m_manager->RenderLine(nullptr, Vec3(), Vec3(0, 1, 0), Color(), Basic());
    Flush();
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).vertexCount, 2);
}

TEST_F(DebugRenderManager, TextsWithoutAFontDrawNothing)
{
    m_manager->RenderText("screen", Vec2(10, 10), Color());
    // Placed by a region and a 3D position, where the text above is placed by screen pixels. Both
    // are queued although there is no font.
    m_manager->RenderText("world", nullptr, Vec3(0, 0, 10), Color());
    ASSERT_EQ(m_manager->GetQueue().size(), 2u);
    auto const* text = dynamic_cast<DebugRenderText const*>(m_manager->GetQueue()[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "world");
    // The size is the manager's default text size, written into the record at the request.
    EXPECT_EQ(text->size, 16);
    Flush();
    EXPECT_EQ(DrawCount(), 0u);
    // Records that could not be drawn leave the queue as well, so they do not wait for a font.
    EXPECT_TRUE(m_manager->GetQueue().empty());
}

// The top-left corner of everything a draw put on the screen (2D vertices
// hold pixel x in x and pixel y in z).
Vec2 TopLeft(std::vector<CanvasVertex> const& vertices)
{
    // With no vertices the corner stays at 1e9, which matches no place on the screen, so a draw
    // that did not happen fails the comparison.
    Vec2 corner(1e9f, 1e9f);
    for (CanvasVertex const& v : vertices)
        corner = Vec2(std::min(corner.x, v.position.x), std::min(corner.y, v.position.z));
    return corner;
}

TEST_F(DebugRenderManager, TextsAreProjectedThroughTheCameraInTheUtilityStyle)
{
    // The style holds the letters a to z, which is all that the text "label" needs.
    FntxFont file;
    file.styles.push_back(MakeFntxStyle(10, u"abcdefghijklmnopqrstuvwxyz", 5, 6, 2));
    std::filesystem::create_directories(m_dir.File("data/fonts"));
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/fonts/debug.fnt"), MakeFntx(file)));
    auto const* font = static_cast<GraphicsFont2*>(const_cast<Resource*>(m_graphics.LoadFont("fonts/debug.fnt")));
    ASSERT_NE(font, nullptr);
    font->EnsureAvailable();
    // The utility style holds the font; unloading the styles gives it back.
    auto* style = new FontStyle;
    style->font = const_cast<GraphicsFont2*>(font);
    style->size = 10;
    StyleManager::styleMap[m_engine.GetUtilityFontStyle()] = style;
    // The font is set here as well as in the style. The end of the test clears only the style's,
    // and that alone stops the text.
    m_manager->SetFont(font);

    struct Case
    {
        char const* name;
        Vec3 position;
        bool drawn;
        Vec2 corner;
    };
    // The default camera: at the origin looking along +z, 60 degrees high;
    // camera +x is the screen's left.
    float const t = std::tan(1.0471976f / 2.0f);
    float const aspect = float(kWidth) / float(kHeight);
    // At depth 10 half the view's height is 10 * tan(30 degrees) = 5.77, so a point 1 up lies 1 /
    // 5.77 / 2 = 0.087 of the screen above the middle. World +x is the screen's left, so x is
    // subtracted too. At depth 0 the projection would divide by zero, and nothing may be drawn.
    Case const cases[] = {
        {"ahead", Vec3(0, 0, 10), true, Vec2(kWidth / 2, kHeight / 2)},
        {"up and to the left", Vec3(2, 1, 10), true,
         Vec2(std::trunc((0.5f - 2.0f / (aspect * t * 10.0f) / 2.0f) * kWidth),
              std::trunc((0.5f - 1.0f / (t * 10.0f) / 2.0f) * kHeight))},
        {"behind", Vec3(0, 0, -10), false, Vec2()},
        {"at the eye's depth", Vec3(5, 0, 0), false, Vec2()},
    };
    // Filled by the first case and used by the later ones, so "ahead" must stay first in the
    // table.
    Vec2 ahead;
    for (Case const& c : cases) {
        m_control.ClearDrawLog(m_device);
        m_manager->RenderText("label", nullptr, c.position, Color(1, 1, 0, 1));
        Flush();
        if (!c.drawn) {
            EXPECT_EQ(DrawCount(), 0u) << c.name;
            continue;
        }
        ASSERT_GE(DrawCount(), 1u) << c.name;
        Vec2 const corner = TopLeft(AllVertices());
        if (std::string(c.name) == "ahead")
            ahead = corner;
        // Both texts are laid out alike: their corners differ by the projection.
        EXPECT_NEAR(corner.x - ahead.x, c.corner.x - kWidth / 2, 1.0f) << c.name;
        // A pixel of slack, because positions are cut to whole pixels.
        EXPECT_NEAR(corner.y - ahead.y, c.corner.y - kHeight / 2, 1.0f) << c.name;
    }

    // A screen text goes where it is asked, at whole pixels.
    m_control.ClearDrawLog(m_device);
    // The fractions 0.7 and 0.9 are cut off, not rounded, so this text must land exactly where
    // "ahead" did.
    m_manager->RenderText("label", Vec2(kWidth / 2 + 0.7f, kHeight / 2 + 0.9f), Color());
    Flush();
    EXPECT_EQ(TopLeft(AllVertices()).x, ahead.x);
    EXPECT_EQ(TopLeft(AllVertices()).y, ahead.y);

    // Without the style's font nothing is drawn.
    style->font = nullptr;
    m_manager->RenderText("label", Vec2(10, 10), Color());
    m_control.ClearDrawLog(m_device);
    Flush();
    EXPECT_EQ(DrawCount(), 0u);
    // Put back before UnloadAll, which gives the font back through the style.
    style->font = const_cast<GraphicsFont2*>(font);
    StyleManager::UnloadAll();
}

TEST_F(DebugRenderManager, AFullQueueDropsRequestsAndLogsOncePerFrame)
{
    // Five requests more than the queue holds.
    for (size_t i = 0; i < GAME::DebugRenderManager::kMaxQueuedPrimitives + 5; ++i)
        m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    EXPECT_EQ(m_manager->GetQueue().size(), GAME::DebugRenderManager::kMaxQueuedPrimitives);
    EXPECT_EQ(m_manager->GetDroppedCount(), 5u);
    EXPECT_EQ(m_engine.CountLogged("queue full"), 1u);

    Flush();
    EXPECT_TRUE(m_manager->GetQueue().empty());
    // The flushed queue fills again and refuses one. The dropped count runs on across frames, 5 +
    // 1 = 6, while the message is allowed once more. The queue is left full for TearDown to
    // destroy.
    for (size_t i = 0; i < GAME::DebugRenderManager::kMaxQueuedPrimitives + 1; ++i)
        m_manager->RenderLine(nullptr, Vec3(), Vec3(1, 0, 0), Color(), Basic());
    EXPECT_EQ(m_manager->GetDroppedCount(), 6u);
    EXPECT_EQ(m_engine.CountLogged("queue full"), 2u) << "a flush starts a new frame's message";
}

} // namespace
} // namespace GAME::Test
