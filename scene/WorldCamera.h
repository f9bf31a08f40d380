#pragma once

#include "core/Timer.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "core/WorldRay.h"
#include "core/WorldVec3.h"
#include "graphics/Camera.h"

namespace GAME {

class Region;
class SoundManager;
struct Viewport;

// The game camera that follows a target in the world: it orbits the target
// at a distance, yaw and pitch, keeps a Camera in the space of the target's
// region, answers the game view's world-space questions (frame, frustums,
// image points, pick rays, projections) and places the sound listener. The
// host derives its camera from it, supplying the target position and the
// input step, and calls Update each frame before rendering. Main thread.
class WorldCamera
{
public:
    WorldCamera() = default;
    virtual ~WorldCamera() = default;
    WorldCamera(WorldCamera const&) = delete;
    WorldCamera& operator=(WorldCamera const&) = delete;

    // Copies the projection values into the region camera and, when the
    // target has a region, moves the camera toward its orbit position
    // (a fraction per call with an acceleration, unless the way is 0 or at
    // least 10 units) and turns it to look at the target.
    virtual void Update();
    virtual void SetCameraDistance(float distance) { m_distance = distance; }
    virtual void SetCameraYaw(float yaw) { m_yaw = yaw; }
    // The point the camera looks at.
    virtual WorldVec3 GetTargetPosition() const = 0;

    float GetCameraDistance() const { return m_distance; }
    float GetDistance() const { return m_distance; }
    float GetCameraYaw() const { return m_yaw; }
    float GetCameraPitch() const { return m_pitch; }
    void SetCameraPitch(float pitch) { m_pitch = pitch; }
    float GetCameraFOV() const { return m_fov; }
    void SetCameraFOV(float fov) { m_fov = fov; }
    float GetCameraFarPlane() const { return m_farPlane; }
    void SetCameraFarPlane(float farPlane) { m_farPlane = farPlane; }
    float GetCameraNearPlane() const { return m_nearPlane; }
    void SetCameraNearPlane(float nearPlane) { m_nearPlane = nearPlane; }
    Camera const& GetRegionCamera() const { return m_regionCamera; }
    void SetRegionCamera(Camera const& camera) { m_regionCamera = camera; }
    // The fraction of the way moved per update; 0 moves at once.
    void SetAcceleration(float acceleration) { m_acceleration = acceleration; }
    float GetAcceleration() const { return m_acceleration; }
    float GetCameraDistanceDefault() const { return m_distanceDefault; }
    void SetCameraDistanceDefault(float distance) { m_distanceDefault = distance; }
    float GetCameraPitchDefault() const { return m_pitchDefault; }
    void SetCameraPitchDefault(float pitch) { m_pitchDefault = pitch; }

    // The target's region.
    Region* GetRegion() const;
    // The region camera's frame in the target's region.
    WorldCoords GetCoords() const;
    // The orbit offset from the target.
    Vec3 GetOffsetFromTarget() const;
    WorldVec3 GetImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const;
    // From the camera through the image point, for either camera type.
    WorldRay GetRayThroughImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const;
    // Pixels from the viewport's corner; the point is re-based into the
    // target's region first.
    Vec2 Project(WorldVec3 const& point, Viewport const& viewport) const;
    WorldFrustum GetFrustum(Viewport const& viewport) const;
    WorldFrustum GetFrustum(Viewport const& viewport, float farPlane) const;
    WorldFrustum GetSubFrustum(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const;
    WorldFrustum GetSubFrustum(Vec2 const& min, Vec2 const& max, float farPlane, Viewport const& viewport) const;
    // In the target region's space.
    Frustum GetRegionFrustum(Viewport const& viewport) const;
    Frustum GetRegionFrustum(Viewport const& viewport, float farPlane) const;

    // The engine's sound listener one unit below the target, facing along
    // the camera's level view direction; nothing without a target region.
    void SetListenerPosition();
    void SetListenerPosition(SoundManager& sound);
    // Runs the derived class's input step.
    void UpdateFromInput() { ProcessInput(); }

protected:
    // The target's region with the target moved by the orbit offset; not
    // carried into another region.
    virtual WorldVec3 CalculateViewPosition(WorldVec3 const& target);
    virtual void ProcessInput() = 0;

    Vec3 const& GetCameraOffset() const { return m_cameraOffset; }
    void SetCameraOffset(Vec3 const& offset) { m_cameraOffset = offset; }
    SystemTimer& GetZoomTimer() { return m_zoomTimer; }

private:
    float m_distance = 40.0f;
    float m_yaw = 0.8726646f;
    float m_pitch = 0.6981317f;
    float m_fov = 0.5235988f;
    float m_farPlane = 250.0f;
    float m_nearPlane = 1.0f;
    // Added to the view position before the camera looks at the target.
    Vec3 m_cameraOffset;
    Camera m_regionCamera;
    SystemTimer m_zoomTimer;
    float m_acceleration = 0.0f;
    float m_distanceDefault = 40.0f;
    float m_pitchDefault = 40.0f;
};

} // namespace GAME
