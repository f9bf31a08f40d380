/*
 * Keeps a camera on an orbit around a target that the derived class supplies. Update turns yaw,
 * pitch and distance into a view position, eases toward it if an acceleration is set, and writes
 * the resulting frame to the region camera. The query methods read that camera and pair it with
 * the target's current region, so call them after Update. The sound listener takes its place from
 * the target and its facing from the camera.
 */
#include "scene/WorldCamera.h"

#include "engine/EngineAccess.h"
#include "graphics/Viewport.h"
#include "sound/SoundManager.h"

#include <cmath>

namespace GAME {

namespace {

// A jump at least this long is taken at once, even with an acceleration.
constexpr float kMaxEasedStep = 10.0f;

} // namespace

Region* WorldCamera::GetRegion() const
{
    return GetTargetPosition().GetRegion();
}

WorldCoords WorldCamera::GetCoords() const
{
    return WorldCoords(GetRegion(), m_regionCamera.GetCoords());
}

Vec3 WorldCamera::GetOffsetFromTarget() const
{
    // The level part shrinks with cos(pitch) as the height grows with sin(pitch). The default yaw,
    // pitch and distance of 40 give about (23.5, 25.7, 19.7).
    float const level = std::cos(m_pitch);
    return Vec3(std::sin(m_yaw) * level, std::sin(m_pitch), std::cos(m_yaw) * level) * m_distance;
}

WorldVec3 WorldCamera::CalculateViewPosition(WorldVec3 const& target)
{
    return WorldVec3(target.GetRegion(), target.GetRegionPosition() + GetOffsetFromTarget());
}

void WorldCamera::Update()
{
    // Projection values are copied before the region test, so they take effect for a target
    // without a region too.
    m_regionCamera.SetFOV(m_fov);
    m_regionCamera.SetFarPlane(m_farPlane);
    m_regionCamera.SetNearPlane(m_nearPlane);
    WorldVec3 const target = GetTargetPosition();
    Region* const region = target.GetRegion();
    if (region == nullptr)
        return;
    WorldVec3 view = CalculateViewPosition(target);
    if (m_acceleration != 0.0f) {
        WorldVec3 const current = GetCoords().GetOrigin();
        Vec3 const way = view - current;
        float const length = Length(way);
        // A way of 8 with acceleration 0.25 moves 2 units in this call. A way of 0, or of 10 and
        // more, leaves view at the full orbit position.
        if (length > 0.0f && length < kMaxEasedStep) {
            view = current;
            view.Translate(way * m_acceleration, false);
        }
    }
    // The region camera works in the target region's space, so the view position is re-based
    // before it meets the look-at point.
    Vec3 const eye = RelativePosition(view, region) + m_cameraOffset;
    m_regionCamera.SetCoords(Coords::LookAt(eye, target.GetRegionPosition(), Vec3(0.0f, 1.0f, 0.0f)));
}

WorldVec3 WorldCamera::GetImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const
{
    return WorldVec3(GetRegion(), m_regionCamera.GetImagePoint(imagePoint, viewport));
}

WorldRay WorldCamera::GetRayThroughImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const
{
    // Both points are in the target's region, so the local difference is
    // the way; it stays finite for a target without a region too.
    WorldRay ray;
    ray.origin = GetCoords().GetOrigin();
    ray.direction = Normalize(m_regionCamera.GetImagePoint(imagePoint, viewport) - m_regionCamera.GetCoords().origin);
    return ray;
}

Vec2 WorldCamera::Project(WorldVec3 const& point, Viewport const& viewport) const
{
    Region* const region = GetRegion();
    // Without a region there is nothing to re-base the point into; the local origin is projected
    // instead.
    Vec3 const local = region != nullptr ? RelativePosition(point, region) : Vec3();
    return m_regionCamera.Project(local, viewport);
}

WorldFrustum WorldCamera::GetFrustum(Viewport const& viewport) const
{
    return WorldFrustum(GetRegion(), m_regionCamera.GetFrustum(viewport));
}

WorldFrustum WorldCamera::GetFrustum(Viewport const& viewport, float farPlane) const
{
    return WorldFrustum(GetRegion(), m_regionCamera.GetFrustum(viewport, farPlane));
}

WorldFrustum WorldCamera::GetSubFrustum(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const
{
    return WorldFrustum(GetRegion(), m_regionCamera.GetSubFrustum(min, max, viewport));
}

WorldFrustum WorldCamera::GetSubFrustum(Vec2 const& min, Vec2 const& max, float farPlane,
                                        Viewport const& viewport) const
{
    return WorldFrustum(GetRegion(), m_regionCamera.GetSubFrustum(min, max, farPlane, viewport));
}

Frustum WorldCamera::GetRegionFrustum(Viewport const& viewport) const
{
    return m_regionCamera.GetFrustum(viewport);
}

Frustum WorldCamera::GetRegionFrustum(Viewport const& viewport, float farPlane) const
{
    return m_regionCamera.GetFrustum(viewport, farPlane);
}

void WorldCamera::SetListenerPosition()
{
    if (SoundManager* sound = CurrentSoundManager())
        SetListenerPosition(*sound);
}

void WorldCamera::SetListenerPosition(SoundManager& sound)
{
    WorldVec3 const target = GetTargetPosition();
    if (target.GetRegion() == nullptr)
        return;
    sound.SetEarsPosition(WorldVec3(target.GetRegion(), target.GetRegionPosition() - Vec3(0.0f, 1.0f, 0.0f)));
    // Dropping y keeps the ears level when the camera looks down: (0.6, -0.8, 0) becomes (0.6, 0,
    // 0) and, normalised, (1, 0, 0).
    Vec3 front = m_regionCamera.GetCoords().Z;
    front.y = 0.0f;
    sound.SetEarsOrientation(Vec3(0.0f, 1.0f, 0.0f), Normalize(front));
}

} // namespace GAME
