/*
 * Converts between region space, the camera's own space and the image, for perspective and
 * orthographic cameras. Image coordinates run from (0, 0) at the top left to (1, 1) at the bottom
 * right, while the camera's X axis points left, Y up and Z forward, which explains the recurring 1
 * - 2 * q. The full-image matrix and frustum calls pass that whole rectangle to the sub-rectangle
 * versions, where the work is done. GetMinFrustum goes the other way round: it projects boxes into
 * the image, then builds the frustum of the rectangle they cover.
 */
#include "graphics/Camera.h"

#include "core/Vec2.h"
#include "graphics/Viewport.h"

#include <algorithm>
#include <cmath>

namespace GAME {

// The matrix multiplies column vectors, with m[0] to m[3] as its first row. In perspective, max
// must differ from min on both axes, or r or s divides by zero. A camera of neither type leaves
// out untouched.
void Camera::GetSubCameraToScreenMatrix(Mat4& out, Vec2 const& min, Vec2 const& max, Viewport const& viewport) const
{
    if (m_type == CAMERA_PERSPECTIVE) {
        float const t = std::tan(m_fov * 0.5f);
        float const w = viewport.GetAspectRatio() * m_cameraAspect * t;
        // With w = 1, the right half of the image (0.5 to 1) gives xa = 0 and xb = -1, hence r =
        // -1, m[0] = -2 and m[2] = -1: x = 0 goes to -1 and x = -1 to +1.
        float const xa = w * (1.0f - 2.0f * min.x);
        float const xb = w * (1.0f - 2.0f * max.x);
        float const ya = t * (1.0f - 2.0f * min.y);
        float const yb = t * (1.0f - 2.0f * max.y);
        float const r = 1.0f / (xb - xa);
        float const s = 1.0f / (ya - yb);
        // An infinite far plane would give infinity over infinity, a NaN; 1 is the limit of the
        // quotient.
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
        // Depth becomes 0 at the near plane and 1 at the far one after the divide by w, which
        // m[14] sets to z. With near 1 and far 101, q is 1.01, and z = 101 gives (102.01 - 1.01) /
        // 101 = 1.
        out.m[10] = q;
        out.m[11] = -m_nearPlane * q;
        out.m[14] = 1.0f;
    } else if (m_type == CAMERA_ORTHOGRAPHIC) {
        for (float& element : out.m)
            element = 0.0f;
        // Negative because X points left: x = m_width / 2 lands on -1, the left edge. Depth is z /
        // m_farPlane.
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

namespace GAME {

namespace {

// A plane given in the camera's space, carried into region space.
void AddCameraPlane(Frustum& frustum, Coords const& frame, Vec3 const& normal, float d)
{
    Vec3 const n = frame.TransformVector(normal);
    frustum.AddPlane(Plane(n, d - Dot(n, frame.origin)));
}

// A plane through the eye.
void AddEyePlane(Frustum& frustum, Coords const& frame, Vec3 const& normal)
{
    AddCameraPlane(frustum, frame, Normalize(normal), 0.0f);
}

} // namespace

// Gives meaningful results only for points ahead of the eye, as perspective divides by depth. With
// a 90 degree field of view and aspect 1, a point 1 to the left at depth 2 has u = 0.5 and lands
// at x = 0.25.
Vec2 Camera::ProjectToImageSpace(Vec3 const& p, Viewport const& viewport) const
{
    Vec3 const q = p - m_coords.origin;
    float const a = Dot(q, m_coords.X);
    float const b = Dot(q, m_coords.Y);
    float u = 0.0f;
    float v = 0.0f;
    if (m_type == CAMERA_PERSPECTIVE) {
        float const depth = Dot(q, m_coords.Z);
        float const t = std::tan(m_fov * 0.5f);
        u = a / (viewport.GetAspectRatio() * t * depth);
        v = b / (t * depth);
    } else if (m_type == CAMERA_ORTHOGRAPHIC) {
        u = a * 2.0f / m_width;
        v = b * 2.0f / m_height;
    }
    return Vec2(0.5f - 0.5f * u, 0.5f - 0.5f * v);
}

// Scales the image position to pixels, counted from the image's top left corner: 0.25 on an 800
// wide viewport is 200.
Vec2 Camera::Project(Vec3 const& p, Viewport const& viewport) const
{
    Vec2 const image = ProjectToImageSpace(p, viewport);
    return Vec2(image.x * static_cast<float>(viewport.width), image.y * static_cast<float>(viewport.height));
}

// The inverse of ProjectToImageSpace, choosing the point one unit ahead of the eye. A camera of
// neither type gives a default Vec3.
Vec3 Camera::GetImagePoint(Vec2 const& q, Viewport const& viewport) const
{
    Coords const& f = m_coords;
    if (m_type == CAMERA_PERSPECTIVE) {
        float const t = std::tan(m_fov * 0.5f);
        return f.origin + f.Z + f.X * (viewport.GetAspectRatio() * t * (1.0f - 2.0f * q.x)) +
               f.Y * (t * (1.0f - 2.0f * q.y));
    }
    if (m_type == CAMERA_ORTHOGRAPHIC)
        return f.origin + f.Z + f.X * (m_width * 0.5f * (1.0f - 2.0f * q.x)) +
               f.Y * (m_height * 0.5f * (1.0f - 2.0f * q.y));
    return Vec3();
}

// Perspective rays fan out from the eye; orthographic ones are parallel and start at the image
// point itself.
Ray Camera::GetRayThroughImagePoint(Vec2 const& q, Viewport const& viewport) const
{
    Vec3 const point = GetImagePoint(q, viewport);
    if (m_type == CAMERA_PERSPECTIVE)
        return Ray(m_coords.origin, Normalize(point - m_coords.origin));
    return Ray(point, m_coords.Z);
}

Frustum Camera::GetFrustum(Viewport const& viewport) const
{
    return GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), m_farPlane, viewport);
}

Frustum Camera::GetFrustum(Viewport const& viewport, float farPlane) const
{
    return GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), farPlane, viewport);
}

Frustum Camera::GetSubFrustum(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const
{
    return GetSubFrustum(min, max, m_farPlane, viewport);
}

// All planes face inward. A camera of neither type yields a frustum without planes.
Frustum Camera::GetSubFrustum(Vec2 const& min, Vec2 const& max, float farPlane, Viewport const& viewport) const
{
    Frustum frustum;
    Coords const& f = m_coords;
    if (m_type == CAMERA_PERSPECTIVE) {
        float const t = std::tan(m_fov * 0.5f);
        float const w = viewport.GetAspectRatio() * m_cameraAspect * t;
        float const xa = w * (1.0f - 2.0f * min.x), xb = w * (1.0f - 2.0f * max.x);
        float const ya = t * (1.0f - 2.0f * min.y), yb = t * (1.0f - 2.0f * max.y);
        // Sorting the edges makes a rectangle with min and max swapped give the same frustum.
        float const x0 = std::fmin(xa, xb), x1 = std::fmax(xa, xb);
        float const y0 = std::fmin(ya, yb), y1 = std::fmax(ya, yb);
        // The tests are crosswise: the rectangle's height decides the form of the left and right
        // planes, its width that of the top and bottom ones. A flat extent selects planes parallel
        // to the view axis.
        if (y1 - y0 > 0.0f) {
            // Means x <= x1 * z. The fixed component of 1 keeps the normal from having zero length
            // before it is normalized.
            AddEyePlane(frustum, f, Vec3(-1.0f, 0.0f, x1));
            AddEyePlane(frustum, f, Vec3(1.0f, 0.0f, -x0));
        } else {
            AddCameraPlane(frustum, f, Vec3(-1.0f, 0.0f, 0.0f), x1);
            AddCameraPlane(frustum, f, Vec3(1.0f, 0.0f, 0.0f), -x0);
        }
        if (x1 - x0 > 0.0f) {
            AddEyePlane(frustum, f, Vec3(0.0f, -1.0f, y1));
            AddEyePlane(frustum, f, Vec3(0.0f, 1.0f, -y0));
        } else {
            AddCameraPlane(frustum, f, Vec3(0.0f, -1.0f, 0.0f), y1);
            AddCameraPlane(frustum, f, Vec3(0.0f, 1.0f, 0.0f), -y0);
        }
        // Perspective adds no near plane, so the volume starts at the eye, and an infinite far
        // distance leaves it open.
        if (!std::isinf(farPlane))
            AddCameraPlane(frustum, f, Vec3(0.0f, 0.0f, -1.0f), farPlane);
    } else if (m_type == CAMERA_ORTHOGRAPHIC) {
        float const xa = m_width * 0.5f * (1.0f - 2.0f * min.x), xb = m_width * 0.5f * (1.0f - 2.0f * max.x);
        float const ya = m_height * 0.5f * (1.0f - 2.0f * min.y), yb = m_height * 0.5f * (1.0f - 2.0f * max.y);
        AddCameraPlane(frustum, f, Vec3(-1.0f, 0.0f, 0.0f), std::fmax(xa, xb));
        AddCameraPlane(frustum, f, Vec3(1.0f, 0.0f, 0.0f), -std::fmin(xa, xb));
        AddCameraPlane(frustum, f, Vec3(0.0f, -1.0f, 0.0f), std::fmax(ya, yb));
        AddCameraPlane(frustum, f, Vec3(0.0f, 1.0f, 0.0f), -std::fmin(ya, yb));
        AddCameraPlane(frustum, f, Vec3(0.0f, 0.0f, -1.0f), farPlane);
        AddCameraPlane(frustum, f, Vec3(0.0f, 0.0f, 1.0f), -m_nearPlane);
    }
    return frustum;
}

// Returns false and leaves out unchanged when the boxes cover no area of the image.
bool Camera::GetMinFrustum(Viewport const& viewport, Vec3 const& offset, mem::vector<ABBox> const& boxes,
                           float farPlane, Frustum& out) const
{
    // Starts inside out, so an empty list of boxes fails the lo >= hi test below.
    Vec2 lo(1.0f, 1.0f);
    Vec2 hi(0.0f, 0.0f);
    for (ABBox const& box : boxes) {
        Vec3 const c = box.center + offset;
        // Bits 0, 1 and 2 of the corner number choose the side on x, y and z: corner 5 is +x, -y,
        // +z.
        for (int corner = 0; corner < 8; ++corner) {
            Vec3 const p(c.x + ((corner & 1) ? box.half.x : -box.half.x),
                         c.y + ((corner & 2) ? box.half.y : -box.half.y),
                         c.z + ((corner & 4) ? box.half.z : -box.half.z));
            Vec2 const image = ProjectToImageSpace(p, viewport);
            lo = Vec2(std::fmin(lo.x, image.x), std::fmin(lo.y, image.y));
            hi = Vec2(std::fmax(hi.x, image.x), std::fmax(hi.y, image.y));
        }
    }
    // Boxes wholly off one side collapse onto that edge: x from -0.5 to -0.2 becomes 0 to 0 and is
    // refused.
    lo = Vec2(std::clamp(lo.x, 0.0f, 1.0f), std::clamp(lo.y, 0.0f, 1.0f));
    hi = Vec2(std::clamp(hi.x, 0.0f, 1.0f), std::clamp(hi.y, 0.0f, 1.0f));
    if (lo.x >= hi.x || lo.y >= hi.y)
        return false;
    out = GetSubFrustum(lo, hi, std::fmin(m_farPlane, farPlane), viewport);
    return true;
}

} // namespace GAME
