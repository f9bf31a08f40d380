#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Frustum.h"
#include "core/Mat4.h"
#include "core/Ray.h"
#include "core/Vec2.h"

#include <cstdint>

namespace GAME {

struct Viewport;

enum CameraType : int32_t
{
    CAMERA_PERSPECTIVE = 0,
    CAMERA_ORTHOGRAPHIC = 1,
};

// The projection camera of the renderer: a frame in a region's space (looking
// along its third axis, the first axis to the image's left, the second up), a
// perspective or orthographic projection and its near and far limits. Builds
// the camera-to-clip matrix the renderers upload. Plain value; any thread.
class Camera
{
public:
    CameraType GetType() const { return m_type; }
    void SetType(CameraType type) { m_type = type; }
    Coords const& GetCoords() const { return m_coords; }
    void SetCoords(Coords const& coords) { m_coords = coords; }
    // Full vertical opening angle in radians.
    float GetFOV() const { return m_fov; }
    void SetFOV(float fov) { m_fov = fov; }
    // The orthographic view's size.
    float GetWidth() const { return m_width; }
    void SetWidth(float width) { m_width = width; }
    float GetHeight() const { return m_height; }
    void SetHeight(float height) { m_height = height; }
    float GetNearPlane() const { return m_nearPlane; }
    void SetNearPlane(float nearPlane) { m_nearPlane = nearPlane; }
    // May be infinity.
    float GetFarPlane() const { return m_farPlane; }
    void SetFarPlane(float farPlane) { m_farPlane = farPlane; }
    // Extra horizontal stretch of frustums and matrices.
    float GetCameraAspect() const { return m_cameraAspect; }
    void SetCameraAspect(float aspect) { m_cameraAspect = aspect; }

    // A region-space point in image space ((0, 0) top left, (1, 1) bottom
    // right); points behind the camera are not treated specially, and a
    // camera of another type gives the image's centre.
    Vec2 ProjectToImageSpace(Vec3 const& p, Viewport const& viewport) const;
    // The same in pixels from the viewport's corner.
    Vec2 Project(Vec3 const& p, Viewport const& viewport) const;
    // The point of the image plane one unit in front of the camera; the
    // origin for a camera of another type.
    Vec3 GetImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const;
    // Perspective: from the eye through the image point (unit direction).
    // Orthographic and other types: from the image point along the view
    // axis.
    Ray GetRayThroughImagePoint(Vec2 const& imagePoint, Viewport const& viewport) const;
    // The view volume of the whole image, or of the part between two image
    // points, as planes in region space; the far limit is the camera's
    // unless given. No planes for a camera of another type.
    Frustum GetFrustum(Viewport const& viewport) const;
    Frustum GetFrustum(Viewport const& viewport, float farPlane) const;
    Frustum GetSubFrustum(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const;
    Frustum GetSubFrustum(Vec2 const& min, Vec2 const& max, float farPlane, Viewport const& viewport) const;
    // The smallest sub-frustum around the boxes (each moved by `offset`),
    // its far limit the nearer of the camera's and `farPlane`. False, with
    // `out` unchanged, when the boxes cover no part of the image.
    bool GetMinFrustum(Viewport const& viewport, Vec3 const& offset, mem::vector<ABBox> const& boxes, float farPlane,
                       Frustum& out) const;

    // The camera-to-clip matrix (column vectors) for the part of the image
    // between the two corners in image space ((0, 0) top left, (1, 1) bottom
    // right). Camera +X maps to the left of the screen, so the x scale is
    // negative. A camera of another type leaves `out` as it was.
    void GetSubCameraToScreenMatrix(Mat4& out, Vec2 const& min, Vec2 const& max, Viewport const& viewport) const;
    // The same as a result; the identity for a camera of another type.
    Mat4 GetSubCameraToScreenMatrix(Vec2 const& min, Vec2 const& max, Viewport const& viewport) const;
    // The whole image.
    void GetCameraToScreenMatrix(Mat4& out, Viewport const& viewport) const;

private:
    CameraType m_type = CAMERA_PERSPECTIVE;
    Coords m_coords;
    float m_fov = 1.0471976f;
    float m_width = 1.0f;
    float m_height = 1.0f;
    float m_nearPlane = 1.0f;
    float m_farPlane = 100.0f;
    float m_cameraAspect = 1.0f;
};

} // namespace GAME
