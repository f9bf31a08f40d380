/*
 * Checks how a camera turns its type, lens, planes and frame into matrices, projected points, rays
 * and frustums. Expected values come either from formulas worked out in the test or from carrying
 * a point through one camera method and back through another. The camera looks along its Z axis
 * with X to the left and Y up, while image coordinates run from (0,0) at the top left to (1,1), so
 * signs flip on the way. No state is shared between tests; setters run before the queries that
 * depend on them.
 */
#include "graphics/Camera.h"

#include "core/Vec2.h"
#include "graphics/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace GAME {
namespace {

TEST(Camera, DefaultsAndFields)
{
    Camera camera;
    EXPECT_EQ(camera.GetType(), CAMERA_PERSPECTIVE);
    // The angle is in radians. The tests below take the tangent of its half, about 0.577, as half
    // the image height at depth 1.
    EXPECT_EQ(camera.GetFOV(), 1.0471976f);
    EXPECT_EQ(camera.GetNearPlane(), 1.0f);
    EXPECT_EQ(camera.GetFarPlane(), 100.0f);
    EXPECT_EQ(camera.GetCameraAspect(), 1.0f);
    EXPECT_EQ(camera.GetCoords(), Coords());
}

TEST(Camera, PerspectiveMatrixOfTheWholeImage)
{
    Camera camera;
    camera.SetCameraAspect(1.25f);
    Viewport const viewport{0, 0, 200, 100};
    Mat4 const m = camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 1), viewport);
    // Half the image height at depth 1. Half the width is this times the viewport aspect (200/100
    // = 2) times the camera aspect 1.25, about 1.443, which gives m[0] = -0.693.
    float const t = std::tan(1.0471976f / 2);
    EXPECT_FLOAT_EQ(m.m[0], -1.0f / (2.0f * 1.25f * t)) << "camera +X maps to the left";
    // This element shifts x in proportion to depth. It is zero here because the whole image is
    // centred on the view axis; an off-centre rectangle needs it.
    EXPECT_FLOAT_EQ(m.m[2], 0.0f);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f / t);
    // With near 1 and far 100, depth is (z * 100/99 - 100/99) / z: z = 1 gives 0, and z = 100
    // gives (9900/99) / 100 = 1.
    EXPECT_FLOAT_EQ(m.m[10], 100.0f / 99.0f);
    EXPECT_FLOAT_EQ(m.m[11], -100.0f / 99.0f);
    // The last row copies z into w, so the perspective divide is by depth.
    EXPECT_EQ(m.m[14], 1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    // A point on the near plane lands at depth 0, one on the far plane at 1.
    Vec3 const nearPoint = m.TransformPoint(Vec3(0, 0, 1));
    EXPECT_NEAR(nearPoint.z, 0.0f, 1e-6);

    // Both forms agree; the whole-image form is the sub-matrix of (0,0)-(1,1).
    Mat4 out;
    camera.GetSubCameraToScreenMatrix(out, Vec2(0, 0), Vec2(1, 1), viewport);
    EXPECT_EQ(out, m);
    Mat4 whole;
    camera.GetCameraToScreenMatrix(whole, viewport);
    EXPECT_EQ(whole, m);

    // An infinite far plane keeps depth scale 1.
    camera.SetFarPlane(std::numeric_limits<float>::infinity());
    // far / (far - near) evaluated with infinity would be NaN, so an exact 1 here shows that the
    // limit is handled separately.
    EXPECT_EQ(camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 1), viewport).m[10], 1.0f);
}

TEST(Camera, SubRectangleFillsClipSpace)
{
    Camera camera;
    Viewport const viewport{0, 0, 100, 100};
    // The right half of the image: its centre moves to the left edge of clip space.
    Mat4 const m = camera.GetSubCameraToScreenMatrix(Vec2(0.5f, 0), Vec2(1, 1), viewport);
    float const t = std::tan(1.0471976f / 2);
    // Image x 0.75 (a = -t/2 at depth 1) is the half's centre: clip x 0; its
    // edges, image x 0.5 and 1, land on -1 and +1.
    EXPECT_NEAR(m.TransformPoint(Vec3(-t / 2, 0, 1)).x, 0.0f, 1e-6);
    // For this half, clip x is -2/t * x - z. At depth 1, x = 0 gives -1, x = -t/2 gives 0 and x =
    // -t gives +1.
    EXPECT_NEAR(m.TransformPoint(Vec3(0, 0, 1)).x, -1.0f, 1e-6);
    EXPECT_NEAR(m.TransformPoint(Vec3(-t, 0, 1)).x, 1.0f, 1e-6);
    // The top quarter band: image y 0 (b = t) at +1, image y 0.25 at -1.
    Mat4 const band = camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 0.25f), viewport);
    EXPECT_NEAR(band.TransformPoint(Vec3(0, t, 1)).y, 1.0f, 1e-6);
    // Half of t up is image y (1 - 0.5) / 2 = 0.25, the lower edge of the band.
    EXPECT_NEAR(band.TransformPoint(Vec3(0, t / 2, 1)).y, -1.0f, 1e-6);
}

TEST(Camera, OrthographicAndOtherTypes)
{
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(320);
    camera.SetHeight(200);
    camera.SetFarPlane(50);
    Mat4 const m = camera.GetSubCameraToScreenMatrix(Vec2(0.25f, 0.25f), Vec2(0.5f, 0.5f), Viewport{0, 0, 8, 8});
    Mat4 expected;
    // Start from all zeros so that the four elements set below are the only nonzero ones in the
    // exact comparison.
    for (float& e : expected.m)
        e = 0;
    expected.m[0] = -2.0f / 320;
    expected.m[5] = 2.0f / 200;
    // Depth is z / far with no near term: z = 0 gives 0 and z = 50 gives 1, although the near
    // plane is still at its default of 1.
    expected.m[10] = 1.0f / 50;
    expected.m[15] = 1;
    EXPECT_EQ(m, expected) << "the sub-rectangle is not used";

    camera.SetType(static_cast<CameraType>(7));
    Mat4 untouched;
    // A marker value: for a type that is neither perspective nor orthographic, the out-parameter
    // form must not write to the matrix, while the returning form yields a default Mat4.
    untouched.m[3] = 42;
    camera.GetSubCameraToScreenMatrix(untouched, Vec2(0, 0), Vec2(1, 1), Viewport{0, 0, 8, 8});
    EXPECT_EQ(untouched.m[3], 42.0f);
    EXPECT_EQ(camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 1), Viewport{0, 0, 8, 8}), Mat4());
}

// A camera turned and moved away from the identity, so that frame handling
// shows in every result.
Camera TurnedCamera(CameraType type)
{
    Camera camera;
    camera.SetType(type);
    camera.SetWidth(40);
    camera.SetHeight(30);
    camera.SetNearPlane(2);
    camera.SetFarPlane(60);
    camera.SetCoords(Coords::LookAt(Vec3(3, 4, -5), Vec3(10, 0, 20), Vec3(0, 1, 0)));
    return camera;
}

TEST(Camera, ProjectionOfTheDefaultCamera)
{
    Camera const camera;
    Viewport const square{0, 0, 100, 100};
    EXPECT_EQ(camera.ProjectToImageSpace(Vec3(0, 0, 5), square), Vec2(0.5f, 0.5f));
    EXPECT_GT(camera.ProjectToImageSpace(Vec3(-1, 0, 5), square).x, 0.5f) << "the first axis points left";
    EXPECT_LT(camera.ProjectToImageSpace(Vec3(0, 1, 5), square).y, 0.5f) << "the second axis points up";
    // Pixels are the image point scaled by the viewport's size, not moved by its corner.
    Viewport const wide{7, 9, 200, 100};
    Vec2 const image = camera.ProjectToImageSpace(Vec3(1, 2, 9), wide);
    Vec2 const pixels = camera.Project(Vec3(1, 2, 9), wide);
    // The corner (7, 9) must not be added: image x 0.5 is pixel 100 here, not 107.
    EXPECT_FLOAT_EQ(pixels.x, image.x * 200);
    EXPECT_FLOAT_EQ(pixels.y, image.y * 100);

    // An unknown type gets neutral results instead of a failure: the image centre, a zero point
    // and a frustum without planes.
    Camera other;
    other.SetType(static_cast<CameraType>(5));
    EXPECT_EQ(other.ProjectToImageSpace(Vec3(4, 4, 4), square), Vec2(0.5f, 0.5f));
    EXPECT_EQ(other.GetImagePoint(Vec2(0.2f, 0.3f), square), Vec3());
    EXPECT_EQ(other.GetFrustum(square).GetPlaneCount(), 0u);
}

TEST(Camera, ImagePointsProjectBackAndRaysPassThem)
{
    Viewport const viewport{0, 0, 160, 100};
    // The centre, two opposite corners and two lopsided points; the lopsided ones would expose
    // swapped or mirrored axes.
    Vec2 const points[] = {{0.5f, 0.5f}, {0, 0}, {1, 1}, {0.25f, 0.8f}, {0.9f, 0.1f}};
    for (CameraType type : {CAMERA_PERSPECTIVE, CAMERA_ORTHOGRAPHIC}) {
        Camera const camera = TurnedCamera(type);
        for (Vec2 const& q : points) {
            SCOPED_TRACE(testing::Message() << "type " << type << " at " << q.x << ", " << q.y);
            Vec3 const point = camera.GetImagePoint(q, viewport);
            Vec2 const back = camera.ProjectToImageSpace(point, viewport);
            EXPECT_NEAR(back.x, q.x, 1e-5);
            EXPECT_NEAR(back.y, q.y, 1e-5);
            // Image points lie at depth 1 whatever the near plane is; for this camera that is
            // nearer than its near plane at 2.
            EXPECT_NEAR(Dot(point - camera.GetCoords().origin, camera.GetCoords().Z), 1.0f, 1e-5)
                << "one unit in front";
            Ray const ray = camera.GetRayThroughImagePoint(q, viewport);
            if (type == CAMERA_PERSPECTIVE) {
                EXPECT_EQ(ray.origin, camera.GetCoords().origin);
                EXPECT_NEAR(Length(ray.direction), 1.0f, 1e-6);
                // Any point on the ray must project to the same image position. The tolerance is
                // wider than above because the point is 37 units out.
                Vec2 const far = camera.ProjectToImageSpace(ray.GetPoint(37), viewport);
                EXPECT_NEAR(far.x, q.x, 1e-4);
                EXPECT_NEAR(far.y, q.y, 1e-4);
            } else {
                // Orthographic rays are parallel, so each starts at its own image point, already
                // one unit in front of the camera, rather than at the shared origin.
                EXPECT_EQ(ray.origin, point);
                EXPECT_EQ(ray.direction, camera.GetCoords().Z);
            }
        }
    }
}

TEST(Camera, FrustumPlaneCounts)
{
    Viewport const viewport{0, 0, 100, 100};
    float const inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        CameraType type;
        float farPlane;
        uint32_t planes;
    };
    // Perspective has four sides plus a far plane, which is dropped when far is infinite.
    // Orthographic adds a near plane and keeps all six even then.
    Case const cases[] = {
        {CAMERA_PERSPECTIVE, 100, 5},
        {CAMERA_PERSPECTIVE, inf, 4},
        {CAMERA_ORTHOGRAPHIC, 100, 6},
        {CAMERA_ORTHOGRAPHIC, inf, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " far " << c.farPlane);
        Camera camera;
        camera.SetType(c.type);
        camera.SetFarPlane(c.farPlane);
        EXPECT_EQ(camera.GetFrustum(viewport).GetPlaneCount(), c.planes);
        // The overload with an explicit far distance must agree when given the camera's own.
        EXPECT_EQ(camera.GetFrustum(viewport, c.farPlane).GetPlaneCount(), c.planes);
    }
}

// Points are inside a sub-frustum exactly when they project into its
// rectangle and lie within its depth limits.
TEST(Camera, SubFrustumHoldsWhatProjectsIntoItsRectangle)
{
    Viewport const viewport{0, 0, 200, 100};
    Vec2 const min(0.2f, 0.1f), max(0.7f, 0.6f);
    for (CameraType type : {CAMERA_PERSPECTIVE, CAMERA_ORTHOGRAPHIC}) {
        Camera const camera = TurnedCamera(type);
        Frustum const frustum = camera.GetSubFrustum(min, max, viewport);
        Coords const& f = camera.GetCoords();
        struct Case
        {
            Vec2 image;
            float depth;
            bool inside;
        };
        // Three points inside the rectangle, the last at depth 59 just short of the far plane at
        // 60; then one beyond each of the four sides, and one at depth 61 behind the far plane.
        Case const cases[] = {
            {{0.45f, 0.35f}, 10, true},  {{0.21f, 0.59f}, 30, true},  {{0.69f, 0.11f}, 59, true},
            {{0.1f, 0.35f}, 10, false},  {{0.8f, 0.35f}, 10, false},  {{0.45f, 0.05f}, 10, false},
            {{0.45f, 0.65f}, 10, false}, {{0.45f, 0.35f}, 61, false},
        };
        for (Case const& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " at " << c.image.x << ", " << c.image.y << " depth " << c.depth);
            Ray const ray = camera.GetRayThroughImagePoint(c.image, viewport);
            // Along the ray to the asked depth.
            float const along = c.depth / Dot(ray.direction, f.Z);
            // A perspective ray leaves the origin at a slant, so depth 10 with a cosine of 0.8
            // needs 12.5 units along it. An orthographic ray starts at depth 1, so depth 10 needs
            // 9 more.
            Vec3 const p = type == CAMERA_PERSPECTIVE ? ray.GetPoint(along) : ray.origin + f.Z * (c.depth - 1.0f);
            EXPECT_EQ(IsPointInFrustum(frustum, p), c.inside);
        }
    }
    // The orthographic near plane closes the box in front.
    Camera const ortho = TurnedCamera(CAMERA_ORTHOGRAPHIC);
    // Depth 1.5 lies before the near plane at 2; one unit further, at 2.5, the point is inside.
    Vec3 const close = ortho.GetCoords().origin + ortho.GetCoords().Z * 1.5f;
    EXPECT_FALSE(IsPointInFrustum(ortho.GetFrustum(viewport), close));
    EXPECT_TRUE(IsPointInFrustum(ortho.GetFrustum(viewport), close + ortho.GetCoords().Z));
    // A perspective frustum has no near plane.
    Camera const perspective = TurnedCamera(CAMERA_PERSPECTIVE);
    EXPECT_TRUE(IsPointInFrustum(perspective.GetFrustum(viewport),
                                 perspective.GetCoords().origin + perspective.GetCoords().Z * 0.5f));
}

TEST(Camera, MinFrustumAroundBoxes)
{
    Camera const camera;
    Viewport const viewport{0, 0, 100, 100};
    Frustum out;
    // Recognisable contents, so that a failed call that writes to the result shows up in the
    // bytewise comparison below.
    out.count = 1;
    out.planes[0] = Plane(Vec3(1, 2, 3), 4);
    Frustum const before = out;

    // Boxes beside and above the image; two on one side stay outside together.
    mem::vector<mem::vector<ABBox>> const outside = {
        {ABBox(Vec3(100, 0, 10), Vec3(1, 1, 1))},
        {ABBox(Vec3(0, 50, 10), Vec3(2, 2, 2))},
        {ABBox(Vec3(100, 0, 10), Vec3(1, 1, 1)), ABBox(Vec3(60, -20, 30), Vec3(1, 30, 1))},
    };
    // At depth 10 the view reaches about 5.8 units to each side, so centres 100 to the side or 50
    // up are far outside. An empty list is also refused.
    for (auto const& boxes : outside)
        EXPECT_FALSE(camera.GetMinFrustum(viewport, Vec3(), boxes, 1000, out)) << "every box outside the image";
    EXPECT_FALSE(camera.GetMinFrustum(viewport, Vec3(), {}, 1000, out));
    EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0) << "left unchanged";

    // Two boxes ahead, moved into view by the offset; the frustum holds both
    // and ends at the nearer far limit.
    mem::vector<ABBox> const ahead = {ABBox(Vec3(-2, 0, 0), Vec3(0.5f, 0.5f, 0.5f)),
                                      ABBox(Vec3(1, 1, 10), Vec3(0.5f, 0.5f, 0.5f))};
    Vec3 const offset(0, 0, 10);
    // The limit of 30 wins over the camera's far plane at 100. This is an ASSERT because the
    // checks below read the frustum it fills.
    ASSERT_TRUE(camera.GetMinFrustum(viewport, offset, ahead, 30, out));
    EXPECT_EQ(out.GetPlaneCount(), 5u);
    // The frustum lies in the space after the offset, so the centres must be shifted too: to (-2,
    // 0, 10) and (1, 1, 20).
    for (ABBox const& box : ahead)
        EXPECT_TRUE(IsPointInFrustum(out, box.center + offset));
    EXPECT_FALSE(IsPointInFrustum(out, Vec3(0, 0, 31)));
    // This point projects to about (0.24, 0.24), while the box centres fall near image x 0.67 and
    // 0.46, so the full view holds it but the tightened one does not.
    EXPECT_FALSE(IsPointInFrustum(out, Vec3(3, 3, 10))) << "narrower than the view";
    EXPECT_TRUE(IsPointInFrustum(camera.GetFrustum(viewport), Vec3(3, 3, 10)));
}

TEST(Viewport, HelpersAndLayout)
{
    Viewport const viewport{10, 20, 200, 100};
    EXPECT_EQ(viewport.GetAspectRatio(), 2.0f);
    EXPECT_EQ(viewport.GetRect().width, 200.0f);
    // The viewport's centre, (10 + 200/2, 20 + 100/2) = (110, 70), maps to the origin, so here the
    // corner does count.
    Vec2 const p = viewport.ConvertFromDeviceCoords(Vec2(110, 70));
    EXPECT_EQ(p, Vec2(0, 0));
}

} // namespace
} // namespace GAME
