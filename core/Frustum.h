#pragma once

#include "core/Plane.h"
#include "core/Vec3.h"

#include <cstdint>
#include <type_traits>

namespace GAME {

struct ABBox;
struct Coords;
struct OBBox;
struct Sphere;

// A convex volume bounded by up to 64 planes whose positive sides face in: a
// view volume, a view narrowed through a portal, a shadow caster volume. A
// point is inside when it is on or inside every plane in use. With no planes
// the frustum contains nothing for the point, sphere and conservative box
// tests, while the exact box and polygon tests report visible. Planes at and
// beyond `count` are ignored, and a count above 64 is read as 64. Plain value;
// any thread.
struct Frustum
{
    static constexpr uint32_t kMaxPlanes = 64;

    uint32_t count = 0;
    Plane planes[kMaxPlanes];

    uint32_t GetPlaneCount() const { return count < kMaxPlanes ? count : kMaxPlanes; }
    // False, with nothing added, when the frustum is full.
    bool AddPlane(Plane const& plane)
    {
        if (count >= kMaxPlanes)
            return false;
        planes[count++] = plane;
        return true;
    }

    // Copies `source` with every plane moved outwards by `margin` (a distance
    // for unit normals).
    static void Inflate(Frustum const& source, float margin, Frustum& destination);
    // Re-expresses planes given in the frame's local space in its parent.
    void Transform(Coords const& frame);
};

static_assert(sizeof(Frustum) == 1028 && std::is_standard_layout_v<Frustum> && std::is_trivially_copyable_v<Frustum>);

// The corner of a box (centre and half extents) farthest along `normal`:
// when even it lies behind a plane with that normal, the whole box does.
inline Vec3 FarthestCorner(Vec3 const& normal, Vec3 const& centre, Vec3 const& half)
{
    return Vec3(normal.x >= 0.0f ? centre.x + half.x : centre.x - half.x,
                normal.y >= 0.0f ? centre.y + half.y : centre.y - half.y,
                normal.z >= 0.0f ? centre.z + half.z : centre.z - half.z);
}

// IsBoxInFrustum for a box given by centre and half extents. Inline: a tree
// query makes one for every object it reaches.
inline bool IsBoxInFrustum(Vec3 const& centre, Vec3 const& half, Frustum const& frustum)
{
    uint32_t const planeCount = frustum.GetPlaneCount();
    if (planeCount == 0)
        return false;
    for (uint32_t i = 0; i < planeCount; ++i) {
        Plane const& plane = frustum.planes[i];
        if (plane.GetDistance(FarthestCorner(plane.normal, centre, half)) < 0.0f)
            return false;
    }
    return true;
}

bool IsPointInFrustum(Frustum const& frustum, Vec3 const& point);
// False only when the sphere lies wholly behind one plane; touching counts.
bool IsSphereInFrustum(Sphere const& sphere, Frustum const& frustum);
// Conservative: false only when the box lies wholly behind one plane, so a
// box outside near an edge or corner of the frustum may still pass.
bool IsBoxInFrustum(ABBox const& box, Frustum const& frustum);
bool IsOBBoxInFrustum(OBBox const& box, Frustum const& frustum);
// Exact: true when the box and the frustum share a point, that is when some
// part of a face lies inside or the frustum lies within the box.
bool IsBoxInFrustumExact(ABBox const& box, Frustum const& frustum);
bool IsOBBoxInFrustumExact(OBBox const& box, Frustum const& frustum);
// True when some part of the quad (corners in order around it) lies inside.
bool IsQuadInFrustum(Frustum const& frustum, Vec3 const quad[4]);

// The six faces of the box as planes whose positive sides face in.
Frustum GetBoxFrustum(ABBox const& box);

} // namespace GAME
