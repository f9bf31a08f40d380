#include "scene/Camera.h"

#include "core/Vec2.h"
#include "scene/Viewport.h"

#include <cmath>

namespace GAME {

void Camera::GetSubCameraToScreenMatrix(Mat4& out, Vec2 const& min, Vec2 const& max, Viewport const& viewport) const
{
    if (m_type == CAMERA_PERSPECTIVE) {
        float const t = std::tan(m_fov * 0.5f);
        float const w = viewport.GetAspectRatio() * m_cameraAspect * t;
        float const xa = w * (1.0f - 2.0f * min.x);
        float const xb = w * (1.0f - 2.0f * max.x);
        float const ya = t * (1.0f - 2.0f * min.y);
        float const yb = t * (1.0f - 2.0f * max.y);
        float const r = 1.0f / (xb - xa);
        float const s = 1.0f / (ya - yb);
        float const q = std::isinf(m_farPlane) ? 1.0f : m_farPlane / (m_farPlane - m_nearPlane);
        for (float& element : out.m)
            element = 0.0f;
        // The centre terms take the sub-rectangle's centre to clip 0: its
        // left edge (xa) to -1 and its top (ya) to +1. With the opposite sign
        // a sub-rectangle off the image's centre would land outside clip space.
        out.m[0] = 2.0f * r;
        out.m[2] = -(xb + xa) * r;
        out.m[5] = 2.0f * s;
        out.m[6] = -(yb + ya) * s;
        out.m[10] = q;
        out.m[11] = -m_nearPlane * q;
        out.m[14] = 1.0f;
    } else if (m_type == CAMERA_ORTHOGRAPHIC) {
        for (float& element : out.m)
            element = 0.0f;
        out.m[0] = -2.0f / m_width;
        out.m[5] = 2.0f / m_height;
        out.m[10] = 1.0f / m_farPlane;
        out.m[15] = 1.0f;
    }
}

Mat4 Camera::GetSubCameraToScreenMatrix(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const
{
    Mat4 result;
    GetSubCameraToScreenMatrix(result, min, max, viewport);
    return result;
}

void Camera::GetCameraToScreenMatrix(Mat4& out, Viewport const& viewport) const
{
    GetSubCameraToScreenMatrix(out, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), viewport);
}

} // namespace GAME
