/*
 * Checks a camera that orbits a target: distance, yaw and pitch place the eye, which then looks
 * back at the target. Tests set values or move the target, call Update, and only then read the
 * coordinates, since Update carries the settings into the region camera. The listener, projection,
 * frustum and ray checks build on that updated frame. Positions carry a region, and the two
 * regions lie 1024 apart, so results are compared in the target's region.
 */
#include "scene/WorldCamera.h"

#include "graphics/Viewport.h"
#include "tests/sound/SoundFixture.h"
#include "tests/support/MathExpect.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using GAME::Test::Near;

// A host camera whose target the test moves.
class TargetCamera : public WorldCamera
{
public:
    WorldVec3 GetTargetPosition() const override { return target; }
    WorldVec3 ViewPositionOf(WorldVec3 const& point) { return CalculateViewPosition(point); }
    void Offset(Vec3 const& offset) { SetCameraOffset(offset); }

    WorldVec3 target;
    int inputSteps = 0;

protected:
    // Counts calls, so the Defaults test can tell that one UpdateFromInput reads the input exactly
    // once.
    void ProcessInput() override { ++inputSteps; }
};

// The sound fixture's two regions: west at offset 0, east at 1024.
class WorldCameraTest : public GAME::Test::SoundManagerFixture
{
protected:
    Viewport const m_viewport{0, 0, 160, 100};
};

TEST_F(WorldCameraTest, Defaults)
{
    TargetCamera camera;
    EXPECT_EQ(camera.GetCameraDistance(), 40.0f);
    EXPECT_EQ(camera.GetDistance(), 40.0f);
    EXPECT_FLOAT_EQ(camera.GetCameraYaw(), 0.8726646f);
    EXPECT_FLOAT_EQ(camera.GetCameraPitch(), 0.6981317f);
    EXPECT_FLOAT_EQ(camera.GetCameraFOV(), 0.5235988f);
    EXPECT_EQ(camera.GetCameraFarPlane(), 250.0f);
    EXPECT_EQ(camera.GetCameraNearPlane(), 1.0f);
    EXPECT_EQ(camera.GetAcceleration(), 0.0f);
    EXPECT_EQ(camera.GetCameraDistanceDefault(), 40.0f);
    // The default pitch is given in degrees and the current pitch in radians: 40 degrees is the
    // 0.6981317 above.
    EXPECT_EQ(camera.GetCameraPitchDefault(), 40.0f);
    camera.UpdateFromInput();
    EXPECT_EQ(camera.inputSteps, 1);
}

TEST_F(WorldCameraTest, OrbitsTheTargetAndLooksAtIt)
{
    struct Case
    {
        float yaw;
        float pitch;
        Vec3 offset;
    };
    float const quarter = 1.5707964f;
    // Each offset is 40 * (sin yaw * cos pitch, sin pitch, cos yaw * cos pitch). Yaw turns the eye
    // from +Z towards +X and pitch lifts it towards +Y; the last row, at the default angles, gives
    // about (23.5, 25.7, 19.7).
    Case const cases[] = {
        {0, 0, Vec3(0, 0, 40)},
        {0, quarter, Vec3(0, 40, 0)},
        {quarter, 0, Vec3(40, 0, 0)},
        {0.8726646f, 0.6981317f,
         Vec3(std::sin(0.8726646f) * std::cos(0.6981317f), std::sin(0.6981317f),
              std::cos(0.8726646f) * std::cos(0.6981317f)) *
             40.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " pitch " << c.pitch);
        TargetCamera camera;
        camera.target = WorldVec3(east, Vec3(5, 6, 7));
        camera.SetCameraYaw(c.yaw);
        camera.SetCameraPitch(c.pitch);
        camera.SetCameraFOV(0.9f);
        camera.SetCameraFarPlane(700);
        camera.SetCameraNearPlane(2);
        camera.Update();
        WorldCoords const coords = camera.GetCoords();
        EXPECT_EQ(coords.GetRegion(), east);
        EXPECT_TRUE(Near(coords.GetOrigin().GetRegionPosition(), Vec3(5, 6, 7) + c.offset, 1e-4f));
        EXPECT_TRUE(Near(camera.GetOffsetFromTarget(), c.offset, 1e-4f));
        EXPECT_TRUE(Near(coords.GetZAxis(), Normalize(-c.offset), 1e-4f)) << "looking at the target";
        // At a quarter turn of pitch the eye looks straight down, where the view direction and
        // world up are parallel and their cross product gives no sideways direction. The first
        // axis must come out level there as well.
        EXPECT_NEAR(Dot(coords.GetXAxis(), Vec3(0, 1, 0)), 0.0f, 1e-4) << "level first axis";
        Camera const& region = camera.GetRegionCamera();
        EXPECT_EQ(region.GetFOV(), 0.9f);
        EXPECT_EQ(region.GetFarPlane(), 700.0f);
        EXPECT_EQ(region.GetNearPlane(), 2.0f);
        // The target lands in the middle of the image.
        Vec2 const centre = camera.Project(camera.target, m_viewport);
        EXPECT_NEAR(centre.x, 80.0f, 1e-2);
        EXPECT_NEAR(centre.y, 50.0f, 1e-2);
    }
}

TEST_F(WorldCameraTest, AccelerationEasesShortMovesAndJumpsLongOnes)
{
    TargetCamera camera;
    camera.target = WorldVec3(west, Vec3(0, 0, 0));
    camera.SetCameraYaw(0);
    camera.SetCameraPitch(0);
    // With acceleration still 0 this puts the eye at z = 40, the start for the steps below.
    camera.Update();
    camera.SetAcceleration(0.5f);
    struct Case
    {
        float distance;
        float expectedZ;
    };
    // The rows form one run: each starts where the last one left the eye. From 40, a distance of
    // 44 gives 40 + 0.5 * 4 = 42, then 42 + 0.5 * 2 = 43; the last row goes from 45 to 45 + 0.5 *
    // 0.5 = 45.25. Reordering the rows changes the expected values.
    Case const steps[] = {
        {44, 42}, // 4 away: half the way
        {44, 43}, // 1 away
        {43, 43}, // exactly there: stays
        {55, 55}, // 12 away: jumps
        {45, 45}, // 10 away: jumps
        {45.5f, 45.25f},
    };
    for (Case const& c : steps) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance);
        camera.SetCameraDistance(c.distance);
        camera.Update();
        EXPECT_TRUE(Near(camera.GetCoords().GetOrigin().GetRegionPosition(), Vec3(0, 0, c.expectedZ), 1e-4f));
    }
}

TEST_F(WorldCameraTest, TargetWithoutRegionChangesNothing)
{
    ASSERT_TRUE(Start());
    TargetCamera camera;
    camera.target = WorldVec3(west, Vec3(1, 2, 3));
    camera.Update();
    camera.SetListenerPosition(*m_manager);
    // Taken after a good update: the frame and ears that must survive the target losing its
    // region.
    Coords const frame = camera.GetRegionCamera().GetCoords();
    WorldVec3 const ears = m_manager->GetEarsPosition();
    Vec3 const front = m_manager->GetEarsForward();

    camera.target = WorldVec3(nullptr, Vec3(100, 0, 0));
    camera.SetCameraFOV(0.7f);
    camera.Update();
    camera.SetListenerPosition(*m_manager);
    EXPECT_EQ(camera.GetRegionCamera().GetCoords(), frame);
    EXPECT_EQ(camera.GetRegionCamera().GetFOV(), 0.7f) << "the projection values are copied first";
    EXPECT_EQ(m_manager->GetEarsPosition(), ears);
    EXPECT_EQ(m_manager->GetEarsForward(), front);
}

TEST_F(WorldCameraTest, ListenerStandsBelowTheTargetFacingLevel)
{
    ASSERT_TRUE(Start());
    TargetCamera camera;
    camera.target = WorldVec3(east, Vec3(10, 20, 30));
    camera.SetCameraYaw(0.0f);
    camera.Update();
    camera.SetListenerPosition(*m_manager);
    WorldVec3 const ears = m_manager->GetEarsPosition();
    EXPECT_EQ(ears.GetRegion(), east);
    EXPECT_TRUE(Near(ears.GetRegionPosition(), Vec3(10, 19, 30)));
    // The default pitch slopes the view down to about (0, -0.64, -0.77); dropping y and
    // normalizing leaves (0, 0, -1).
    EXPECT_TRUE(Near(m_manager->GetEarsForward(), Vec3(0, 0, -1), 1e-5f)) << "the view direction made level";
    EXPECT_EQ(m_manager->GetEarsUp(), Vec3(0, 1, 0));
}

TEST_F(WorldCameraTest, WorldAnswersInTheTargetsRegion)
{
    TargetCamera camera;
    camera.target = WorldVec3(east, Vec3(0, 0, 0));
    camera.Offset(Vec3(0, 5, 0));
    camera.Update();
    EXPECT_EQ(camera.GetRegion(), east);
    // The offset raises the eye, which still looks at the target.
    Vec3 const eye = camera.GetCoords().GetOrigin().GetRegionPosition();
    EXPECT_TRUE(Near(Normalize(Vec3() - eye), camera.GetCoords().GetZAxis(), 1e-5f));
    // CalculateViewPosition gives the orbit position without the camera offset, so adding the
    // offset by hand must give the eye.
    EXPECT_TRUE(Near(camera.ViewPositionOf(camera.target).GetRegionPosition() + Vec3(0, 5, 0), eye, 1e-4f));

    // A point given in the west region is re-based before projecting.
    WorldVec3 const fromWest(west, Vec3(1024 + 3, 1, 2));
    Vec2 const projected = camera.Project(fromWest, m_viewport);
    // West x 1027 is east x 1027 - 1024 = 3, so both calls must land on the same pixel.
    Vec2 const direct = camera.GetRegionCamera().Project(Vec3(3, 1, 2), m_viewport);
    EXPECT_NEAR(projected.x, direct.x, 1e-3);
    EXPECT_NEAR(projected.y, direct.y, 1e-3);

    WorldFrustum const frustum = camera.GetFrustum(m_viewport);
    EXPECT_EQ(frustum.GetRegion(), east);
    EXPECT_EQ(frustum.GetFrustum().GetPlaneCount(), 5u);
    EXPECT_TRUE(IsPointInFrustum(frustum.GetFrustum(), Vec3()));
    // The target is about 43 units from the eye, outside the frustum asked for with 5.
    EXPECT_FALSE(IsPointInFrustum(camera.GetFrustum(m_viewport, 5).GetFrustum(), Vec3()));
    EXPECT_EQ(camera.GetSubFrustum(Vec2(0, 0), Vec2(0.5f, 0.5f), m_viewport).GetRegion(), east);
    EXPECT_EQ(camera.GetRegionFrustum(m_viewport).GetPlaneCount(), 5u);

    Vec2 const q(0.3f, 0.6f);
    WorldRay const ray = camera.GetRayThroughImagePoint(q, m_viewport);
    EXPECT_EQ(ray.origin.GetRegion(), east);
    EXPECT_NEAR(Length(ray.direction), 1.0f, 1e-5);
    WorldVec3 const point = camera.GetImagePoint(q, m_viewport);
    EXPECT_EQ(point.GetRegion(), east);
    // A round trip: the image point goes out to a world point and must project back to the same q.
    Vec2 const back = camera.GetRegionCamera().ProjectToImageSpace(point.GetRegionPosition(), m_viewport);
    EXPECT_NEAR(back.x, q.x, 1e-4);
    EXPECT_NEAR(back.y, q.y, 1e-4);
}

} // namespace
} // namespace GAME
