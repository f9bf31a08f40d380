/*
 * Tests the mouse-driven gizmo that moves and turns a frame: which axes a press or a hover picks,
 * how a drag changes the coordinates, and what gets drawn. Mouse positions are in image space,
 * where 0 to 1 spans the viewport, so pixel figures are divided by its size. A drag is a press
 * with button 0, then moves, then a release, and its effect is read back through GetCoords. The
 * render tests look at the fixture's draw log instead, which has to be cleared between two renders
 * that are counted apart.
 */
#include "world/TransformGizmo.h"

#include "graphics/Camera.h"
#include "graphics/Viewport.h"
#include "tests/graphics/CanvasFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

constexpr int kGizmoViewSize = 200;

// The default size is the one the pixel figures in the picking tests rely on; the render tests
// pass the size of their canvas.
Viewport GizmoViewport(int width = kGizmoViewSize, int height = kGizmoViewSize)
{
    Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    return viewport;
}

// Looks down the z axis from z = 10 at a 10 x 10 view: 20 pixels a unit on a
// 200-pixel viewport, the gizmo's z axis pointing at the eye.
Camera GizmoCameraAlongZ()
{
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(10);
    camera.SetHeight(10);
    camera.SetNearPlane(0.1f);
    camera.SetCoords(Coords::LookIn(Vec3(0, 0, 10), Vec3(0, 0, -1), Vec3(0, 1, 0)));
    return camera;
}

// Sees all three axes at a slant.
Camera GizmoCameraAslant()
{
    Camera camera;
    camera.SetNearPlane(0.1f);
    camera.SetCoords(Coords::LookAt(Vec3(6, 5, 7), Vec3(), Vec3(0, 1, 0)));
    return camera;
}

// Looks at all twelve components. An infinity would slip through the greater-than checks in the
// drag tests, so they need this one as well.
bool IsFinite(Coords const& c)
{
    for (Vec3 const& row : {c.X, c.Y, c.Z, c.origin})
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z))
            return false;
    return true;
}

TEST(TransformGizmo, MoveDragsSnapOnlyWhenEveryStepIsSet)
{
    // The drag is how far the cursor travels along x in units, and moved is the origin.x expected
    // afterwards. With steps of 1, 0.4 rounds to 0, 0.6 to 1 and -0.6 to -1. The last row has an x
    // step of 1 and still moves 0.4, because its zero y step turns snapping off for the whole
    // move.
    struct Case
    {
        Vec3 steps;
        float drag;
        float moved;
    } const cases[] = {
        {Vec3(1, 1, 1), 0.4f, 0.0f}, {Vec3(1, 1, 1), 0.6f, 1.0f}, {Vec3(1, 1, 1), -0.6f, -1.0f},
        {Vec3(), 0.4f, 0.4f},        {Vec3(1, 0, 1), 0.4f, 0.4f},
    };
    Camera const camera = GizmoCameraAlongZ();
    Viewport const viewport = GizmoViewport();
    for (Case const& c : cases) {
        // A new gizmo for each row, so that it starts at the origin with no drag under way.
        TransformGizmo gizmo;
        gizmo.SetGridSpacing(c.steps);
        // On the x arrow, 15 pixels from the origin: x alone is picked.
        ASSERT_TRUE(
            gizmo.HandleMouseButton(camera, viewport, 0, 1, camera.ProjectToImageSpace(Vec3(0.75f, 0, 0), viewport)));
        ASSERT_TRUE(gizmo.IsXSelected() && !gizmo.IsYSelected() && !gizmo.IsZSelected());
        // The move counts from the press point, not from the gizmo's origin: a cursor going from
        // 0.75 to 1.15 moves x by 0.4.
        EXPECT_TRUE(
            gizmo.HandleMouseMove(camera, viewport, camera.ProjectToImageSpace(Vec3(0.75f + c.drag, 0, 0), viewport)));
        Vec3 const& origin = gizmo.GetCoords().origin;
        EXPECT_NEAR(origin.x, c.moved, 1e-4f) << c.drag << " steps " << c.steps.y;
        EXPECT_NEAR(origin.y, 0.0f, 1e-4f);
        EXPECT_NEAR(origin.z, 0.0f, 1e-4f);
    }
}

TEST(TransformGizmo, OnlyTheLeftButtonPicksAndAnyReleaseEndsTheDrag)
{
    Camera const camera = GizmoCameraAlongZ();
    Viewport const viewport = GizmoViewport();
    Vec2 const onX = camera.ProjectToImageSpace(Vec3(0.75f, 0, 0), viewport);
    TransformGizmo gizmo;
    // The last three arguments are the button, its state and the position. Button 1 is turned down
    // although the cursor is on the x arrow, and it leaves neither a selection nor a drag.
    EXPECT_FALSE(gizmo.HandleMouseButton(camera, viewport, 1, 1, onX));
    EXPECT_FALSE(gizmo.IsXSelected());
    EXPECT_FALSE(gizmo.IsDragging());
    EXPECT_FALSE(gizmo.HandleMouseButton(camera, viewport, 0, 1, Vec2(0.9f, 0.9f))) << "nothing there";
    // Right button and right place, but a state of 2 is not a press: only 1 starts the drag below.
    EXPECT_FALSE(gizmo.HandleMouseButton(camera, viewport, 0, 2, onX));
    EXPECT_FALSE(gizmo.IsDragging());
    EXPECT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 1, onX));
    EXPECT_TRUE(gizmo.IsDragging());
    // The release is far from the arrow, so letting go must not depend on what lies under the
    // cursor.
    EXPECT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 0, Vec2(0.9f, 0.9f)));
    EXPECT_FALSE(gizmo.IsDragging());
    EXPECT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 0, onX)) << "a release always answers true";
    EXPECT_FALSE(gizmo.HandleMouseMove(camera, viewport, Vec2(0.9f, 0.9f))) << "hovering over nothing";
    // No move came between the press and the release, so the frame must still be exactly the
    // identity.
    EXPECT_EQ(gizmo.GetCoords(), Coords());
}

TEST(TransformGizmo, NearTheOriginEveryAxisIsPickedAndMoves)
{
    Camera const camera = GizmoCameraAslant();
    Viewport const viewport = GizmoViewport();
    Vec2 const origin = camera.ProjectToImageSpace(Vec3(), viewport);
    TransformGizmo gizmo;
    // An offset of 0.01 is 2 pixels on this viewport, close enough to where the three arrows meet
    // to pick them all.
    ASSERT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 1, origin + Vec2(0.01f, 0)));
    EXPECT_TRUE(gizmo.IsXSelected() && gizmo.IsYSelected() && gizmo.IsZSelected());
    EXPECT_TRUE(gizmo.HandleMouseMove(camera, viewport, origin + Vec2(0.08f, 0.05f)));
    Vec3 const& moved = gizmo.GetCoords().origin;
    EXPECT_TRUE(IsFinite(gizmo.GetCoords()));
    // Only the size of each movement is checked, as the sign depends on how the axis slants across
    // the view.
    EXPECT_GT(std::fabs(moved.x), 0.01f);
    EXPECT_GT(std::fabs(moved.y), 0.01f);
    EXPECT_GT(std::fabs(moved.z), 0.01f);
    EXPECT_EQ(gizmo.GetCoords().X, Vec3(1, 0, 0)) << "a move does not turn";
}

// Seen end-on, the z axis projects to a single point, so mouse travel says nothing about movement
// along it. The drag has to leave z out without producing infinities, and must still move the
// other two axes.
TEST(TransformGizmo, AnAxisPointingAtTheCameraIsNotDraggedAlong)
{
    Camera perspective = GizmoCameraAlongZ();
    perspective.SetType(CAMERA_PERSPECTIVE);
    Viewport const viewport = GizmoViewport();
    // Both projections are tried, as the axis runs through the middle of the view and shrinks to a
    // point in either one.
    for (Camera const& camera : {GizmoCameraAlongZ(), perspective}) {
        Vec2 const origin = camera.ProjectToImageSpace(Vec3(), viewport);
        TransformGizmo gizmo;
        ASSERT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 1, origin));
        ASSERT_TRUE(gizmo.IsZSelected());
        gizmo.HandleMouseMove(camera, viewport, origin + Vec2(0.05f, 0.05f));
        ASSERT_TRUE(IsFinite(gizmo.GetCoords())) << camera.GetType();
        // Compared exactly: z must not be touched at all, not merely moved by a small amount.
        EXPECT_EQ(gizmo.GetCoords().origin.z, 0.0f);
        EXPECT_GT(std::fabs(gizmo.GetCoords().origin.x), 0.1f) << "x and y still follow the mouse";
        EXPECT_GT(std::fabs(gizmo.GetCoords().origin.y), 0.1f);
    }
}

TEST(TransformGizmo, TurnModePicksTheStrictlyNearestCircle)
{
    Camera const camera = GizmoCameraAlongZ();
    Viewport const viewport = GizmoViewport();
    auto const pixel = [](float x, float y) { return Vec2(x / kGizmoViewSize, y / kGizmoViewSize); };
    float const c = kGizmoViewSize / 2.0f;
    TransformGizmo gizmo;
    // The moves up to the press below are hovers: with no button down, HandleMouseMove picks an
    // axis and answers whether it found one.
    gizmo.SetMode(TransformGizmo::MODE_TURN);
    // The x circle is seen edge-on as the vertical line through the centre,
    // the y circle as the horizontal one, the z circle whole (20 pixels).
    EXPECT_FALSE(gizmo.HandleMouseMove(camera, viewport, pixel(c + 5, c + 5))) << "as near to x as to y";
    EXPECT_FALSE(gizmo.IsXSelected() || gizmo.IsYSelected() || gizmo.IsZSelected());
    // The cursor is 5 pixels from the x line, 12 from the y line and, being 13 from the centre, 7
    // from the z circle, so x wins.
    EXPECT_TRUE(gizmo.HandleMouseMove(camera, viewport, pixel(c + 5, c + 12)));
    EXPECT_TRUE(gizmo.IsXSelected());
    EXPECT_FALSE(gizmo.IsYSelected() || gizmo.IsZSelected());
    // Now it is 12 pixels from the x line, 2 from the y line and about 8 from the z circle. The
    // earlier x selection has to give way to y.
    EXPECT_TRUE(gizmo.HandleMouseMove(camera, viewport, pixel(c + 12, c + 2)));
    EXPECT_TRUE(gizmo.IsYSelected());
    EXPECT_FALSE(gizmo.IsXSelected() || gizmo.IsZSelected());

    // Turning about z keeps z and the origin and stays a rotation.
    ASSERT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 1, pixel(c + 14, c + 14)));
    ASSERT_TRUE(gizmo.IsZSelected());
    EXPECT_TRUE(gizmo.HandleMouseMove(camera, viewport, pixel(c + 19, c + 4)));
    Coords const& turned = gizmo.GetCoords();
    EXPECT_EQ(turned.Z, Vec3(0, 0, 1));
    EXPECT_EQ(turned.origin, Vec3());
    // The sign is left open, but X must have gained a y part; otherwise a gizmo that never turned
    // would pass the checks around this one.
    EXPECT_GT(std::fabs(turned.X.y), 0.1f);
    EXPECT_NEAR(Length(turned.X), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(turned.X, turned.Y), 0.0f, 1e-5f);
}

// Runs the gizmo against the fixture's canvas, so that the tests can count and read back the draws
// it issues.
class TransformGizmoRender : public GAME::Test::CanvasFixture
{
protected:
    // The gizmo draws with the overlay shader.
    void SetUp() override
    {
        // The shader file has to be in place before the base SetUp runs. The last assertion makes
        // sure that the overlay shader is then one of its own and not the basic shader.
        std::filesystem::create_directories(m_dir.File("data/shaders"));
        ASSERT_TRUE(
            GAME::Test::WriteFileContents(m_dir.File("data/shaders/overlay.ssh"), GAME::Test::MakeDrawingSsh()));
        CanvasFixture::SetUp();
        ASSERT_NE(m_graphics.GetOverlayShader(), m_graphics.GetBasicShader());
    }
    // Adds up the index counts of the logged draws, so a corner shared by two lines counts once
    // for each.
    uint32_t DrawnVertices() const
    {
        uint32_t vertices = 0;
        for (unsigned i = 0; i < DrawCount(); ++i)
            vertices += Draw(i).indexCount;
        return vertices;
    }
};

TEST_F(TransformGizmoRender, AnArrowAtTheCameraIsNotDrawn)
{
    Viewport const viewport = GizmoViewport(kWidth, kHeight);
    TransformGizmo gizmo;
    gizmo.Render(*m_canvas, GizmoCameraAslant(), viewport);
    // Three arrows of three lines with two ends each make 18; without the z arrow, 12 remain.
    EXPECT_EQ(DrawnVertices(), 18u) << "three arrows of three lines";
    // Without this the second count would include the first render and come to 30.
    m_control.ClearDrawLog(m_device);
    gizmo.Render(*m_canvas, GizmoCameraAlongZ(), viewport);
    EXPECT_EQ(DrawnVertices(), 12u) << "z is seen end-on";
}

TEST_F(TransformGizmoRender, ATurnDragFansOutInTheAxisColour)
{
    Camera const camera = GizmoCameraAlongZ();
    Viewport const viewport = GizmoViewport(kWidth, kHeight);
    TransformGizmo gizmo;
    gizmo.SetMode(TransformGizmo::MODE_TURN);
    Vec2 const center = camera.ProjectToImageSpace(Vec3(), viewport);
    // On the z circle, 20 pixels out on the diagonal.
    Vec2 const onZ = center + Vec2(14.0f / kWidth, 14.0f / kHeight);
    ASSERT_TRUE(gizmo.HandleMouseButton(camera, viewport, 0, 1, onZ));
    ASSERT_TRUE(gizmo.IsZSelected());
    // The cursor slides from (14, 14) to (19, 9) pixels off the centre, which opens an angle for
    // the fan to fill. The button stays down, as the fan belongs to a running drag.
    gizmo.HandleMouseMove(camera, viewport, onZ + Vec2(5.0f / kWidth, -5.0f / kHeight));
    m_control.ClearDrawLog(m_device);
    gizmo.Render(*m_canvas, camera, viewport);
    uint32_t fans = 0;
    for (unsigned i = 0; i < DrawCount(); ++i) {
        std::vector<GAME::Test::CanvasVertex> const vertices = GAME::Test::ReadVertices(Draw(i));
        // The fan is recognised by its colour, the blue of the z axis at a quarter opacity, read
        // from the first vertex of each draw.
        if (!vertices.empty() && vertices[0].color == PackColor(Color(0, 0, 1, 0.25f))) {
            ++fans;
            EXPECT_EQ(vertices.size(), 96u) << "32 triangles";
            for (GAME::Test::CanvasVertex const& v : vertices)
                EXPECT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z));
        }
    }
    EXPECT_EQ(fans, 1u);
    gizmo.HandleMouseButton(camera, viewport, 0, 0, onZ);
    // The fan from the render above is still in the log and would fail the loop below.
    m_control.ClearDrawLog(m_device);
    gizmo.Render(*m_canvas, camera, viewport);
    for (unsigned i = 0; i < DrawCount(); ++i) {
        std::vector<GAME::Test::CanvasVertex> const vertices = GAME::Test::ReadVertices(Draw(i));
        EXPECT_FALSE(!vertices.empty() && vertices[0].color == PackColor(Color(0, 0, 1, 0.25f)))
            << "no fan once let go";
    }
}

} // namespace
} // namespace GAME
