#include "scene/Camera.h"

#include "core/Vec2.h"
#include "scene/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace GAME {
namespace {

TEST(Camera, DefaultsAndFields)
{
    Camera camera;
    EXPECT_EQ(camera.GetType(), CAMERA_PERSPECTIVE);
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
    float const t = std::tan(1.0471976f / 2);
    EXPECT_FLOAT_EQ(m.m[0], -1.0f / (2.0f * 1.25f * t)) << "camera +X maps to the left";
    EXPECT_FLOAT_EQ(m.m[2], 0.0f);
    EXPECT_FLOAT_EQ(m.m[5], 1.0f / t);
    EXPECT_FLOAT_EQ(m.m[10], 100.0f / 99.0f);
    EXPECT_FLOAT_EQ(m.m[11], -100.0f / 99.0f);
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
    EXPECT_NEAR(m.TransformPoint(Vec3(0, 0, 1)).x, -1.0f, 1e-6);
    EXPECT_NEAR(m.TransformPoint(Vec3(-t, 0, 1)).x, 1.0f, 1e-6);
    // The top quarter band: image y 0 (b = t) at +1, image y 0.25 at -1.
    Mat4 const band = camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 0.25f), viewport);
    EXPECT_NEAR(band.TransformPoint(Vec3(0, t, 1)).y, 1.0f, 1e-6);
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
    for (float& e : expected.m)
        e = 0;
    expected.m[0] = -2.0f / 320;
    expected.m[5] = 2.0f / 200;
    expected.m[10] = 1.0f / 50;
    expected.m[15] = 1;
    EXPECT_EQ(m, expected) << "the sub-rectangle is not used";

    camera.SetType(static_cast<CameraType>(7));
    Mat4 untouched;
    untouched.m[3] = 42;
    camera.GetSubCameraToScreenMatrix(untouched, Vec2(0, 0), Vec2(1, 1), Viewport{0, 0, 8, 8});
    EXPECT_EQ(untouched.m[3], 42.0f);
    EXPECT_EQ(camera.GetSubCameraToScreenMatrix(Vec2(0, 0), Vec2(1, 1), Viewport{0, 0, 8, 8}), Mat4());
}

TEST(Viewport, HelpersAndLayout)
{
    Viewport const viewport{10, 20, 200, 100};
    EXPECT_EQ(viewport.GetAspectRatio(), 2.0f);
    EXPECT_EQ(viewport.GetRect().width, 200.0f);
    Vec2 const p = viewport.ConvertFromDeviceCoords(Vec2(110, 70));
    EXPECT_EQ(p, Vec2(0, 0));
}

} // namespace
} // namespace GAME
