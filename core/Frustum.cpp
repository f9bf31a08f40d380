#include "core/Frustum.h"

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/OBBox.h"
#include "core/PolygonClipping.h"
#include "core/Sphere.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace GAME {
namespace {

constexpr uint32_t kWorkCapacity = 16;
constexpr uint32_t kNoPlane = ~0u;

Vec3 MeanOf(Vec3 const* points, size_t count)
{
    Vec3 sum;
    for (size_t i = 0; i < count; ++i)
        sum += points[i];
    return sum / static_cast<float>(count);
}

// Clips the polygon in place by every plane in use except `skip`.
void ClipByFrustum(Frustum const& frustum, std::vector<Vec3>& polygon, uint32_t skip)
{
    uint32_t const planeCount = frustum.GetPlaneCount();
    for (uint32_t i = 0; i < planeCount && !polygon.empty(); ++i)
        if (i != skip)
            ClipPolygonByPlane(polygon, frustum.planes[i]);
}

// Clips the quad by every plane in use except `skip`, in two fixed work arrays
// and with the growable polygon only when an outline outgrows them. True when
// a part is left; then `meanPoint`, when given, gets a point of that part.
bool ClipQuadByFrustum(Frustum const& frustum, Vec3 const quad[4], uint32_t skip, Vec3* meanPoint)
{
    Vec3 work[2][kWorkCapacity];
    std::copy(quad, quad + 4, work[0]);
    uint32_t count = 4;
    int current = 0;
    uint32_t const planeCount = frustum.GetPlaneCount();
    for (uint32_t i = 0; i < planeCount && count != 0; ++i) {
        if (i == skip)
            continue;
        uint32_t clippedCount = kWorkCapacity;
        if (!ClipPolygonByPlaneFixed(frustum.planes[i], work[current], count, work[1 - current], clippedCount)) {
            std::vector<Vec3> polygon(quad, quad + 4);
            ClipByFrustum(frustum, polygon, skip);
            if (!polygon.empty() && meanPoint != nullptr)
                *meanPoint = MeanOf(polygon.data(), polygon.size());
            return !polygon.empty();
        }
        count = clippedCount;
        current = 1 - current;
    }
    if (count != 0 && meanPoint != nullptr)
        *meanPoint = MeanOf(work[current], count);
    return count != 0;
}

bool IsInsideBox(OBBox const& box, Vec3 const& point)
{
    Vec3 const local = point - box.center;
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(Dot(local, box.GetAxis(k))) <= box.half[k]))
            return false;
    return true;
}

// Asked only when no face of the box reaches into the frustum: then the two
// share a point exactly when the whole frustum lies within the box, and one
// point of the frustum decides it. Such a point is looked for on each frustum
// plane that cuts the box: a square on the plane covering the box's section,
// clipped by the other planes, keeps the frustum's face there.
bool DoesFrustumLieInBox(Frustum const& frustum, OBBox const& box)
{
    float const radius = Length(box.half);
    float const extent = radius * 1.01f + 1e-4f;
    uint32_t const planeCount = frustum.GetPlaneCount();
    for (uint32_t i = 0; i < planeCount; ++i) {
        Plane const& plane = frustum.planes[i];
        float const normalLength = Length(plane.normal);
        if (!(normalLength > 0.0f) || !std::isfinite(normalLength))
            continue;
        Vec3 const unit = plane.normal / normalLength;
        float const distance = plane.GetDistance(box.center) / normalLength;
        if (!(std::fabs(distance) <= radius))
            continue;
        Vec3 const foot = box.center - unit * distance;
        Vec3 const u = unit.GetPerpendicular() * extent;
        Vec3 const v = Cross(unit, u);
        Vec3 const square[4] = {foot + u + v, foot - u + v, foot - u - v, foot + u - v};
        Vec3 point;
        if (ClipQuadByFrustum(frustum, square, i, &point))
            return IsInsideBox(box, point);
    }
    return false;
}

} // namespace

void Frustum::Inflate(Frustum const& source, float margin, Frustum& destination)
{
    uint32_t const planeCount = source.GetPlaneCount();
    destination.count = source.count;
    for (uint32_t i = 0; i < planeCount; ++i)
        destination.planes[i] = Plane(source.planes[i].normal, source.planes[i].d + margin);
}

void Frustum::Transform(Coords const& frame)
{
    Vec3 const originInFrame(Dot(frame.origin, frame.X), Dot(frame.origin, frame.Y), Dot(frame.origin, frame.Z));
    uint32_t const planeCount = GetPlaneCount();
    for (uint32_t i = 0; i < planeCount; ++i) {
        Plane& plane = planes[i];
        float const d = plane.d - Dot(plane.normal, originInFrame);
        plane.normal = frame.TransformVector(plane.normal);
        plane.d = d;
    }
}

bool IsPointInFrustum(Frustum const& frustum, Vec3 const& point)
{
    uint32_t const planeCount = frustum.GetPlaneCount();
    if (planeCount == 0)
        return false;
    for (uint32_t i = 0; i < planeCount; ++i)
        if (frustum.planes[i].GetDistance(point) < 0.0f)
            return false;
    return true;
}

bool IsSphereInFrustum(Sphere const& sphere, Frustum const& frustum)
{
    uint32_t const planeCount = frustum.GetPlaneCount();
    if (planeCount == 0)
        return false;
    for (uint32_t i = 0; i < planeCount; ++i)
        if (-sphere.radius > frustum.planes[i].GetDistance(sphere.center))
            return false;
    return true;
}

bool IsBoxInFrustum(ABBox const& box, Frustum const& frustum)
{
    return IsBoxInFrustum(box.center, box.half, frustum);
}

bool IsOBBoxInFrustum(OBBox const& box, Frustum const& frustum)
{
    uint32_t const planeCount = frustum.GetPlaneCount();
    if (planeCount == 0)
        return false;
    // Each plane in the box's axes, then the axis-aligned test at the origin.
    Vec3 const center =
        box.X * Dot(box.center, box.X) + box.Y * Dot(box.center, box.Y) + box.Z * Dot(box.center, box.Z);
    for (uint32_t i = 0; i < planeCount; ++i) {
        Plane const& plane = frustum.planes[i];
        Vec3 const normal(Dot(plane.normal, box.X), Dot(plane.normal, box.Y), Dot(plane.normal, box.Z));
        float const d = plane.GetDistance(center);
        Vec3 const farthest(normal.x >= 0.0f ? box.half.x : -box.half.x, normal.y >= 0.0f ? box.half.y : -box.half.y,
                            normal.z >= 0.0f ? box.half.z : -box.half.z);
        if (Dot(normal, farthest) + d < 0.0f)
            return false;
    }
    return true;
}

bool IsQuadInFrustum(Frustum const& frustum, Vec3 const quad[4])
{
    return ClipQuadByFrustum(frustum, quad, kNoPlane, nullptr);
}

bool IsPolygonInFrustum(Frustum const& frustum, std::vector<Vec3> const& polygon)
{
    std::vector<Vec3> copy = polygon;
    ClipByFrustum(frustum, copy, kNoPlane);
    return !copy.empty();
}

bool IsOBBoxInFrustumExact(OBBox const& box, Frustum const& frustum)
{
    // Corner indices of the faces: +x, -x, +y, -y, +z, -z, each in order
    // around the face.
    static constexpr int kFaces[6][4] = {{1, 2, 6, 5}, {0, 4, 7, 3}, {4, 5, 6, 7},
                                         {0, 3, 2, 1}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    Vec3 corners[8];
    box.GetCorners(corners);
    for (auto const& face : kFaces) {
        Vec3 const quad[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
        if (IsQuadInFrustum(frustum, quad))
            return true;
    }
    return DoesFrustumLieInBox(frustum, box);
}

bool IsBoxInFrustumExact(ABBox const& box, Frustum const& frustum)
{
    return IsOBBoxInFrustumExact(OBBox(box), frustum);
}

Frustum GetBoxFrustum(ABBox const& box)
{
    Vec3 const lo = box.GetMin();
    Vec3 const hi = box.GetMax();
    Frustum frustum;
    frustum.AddPlane(Plane::FromPointAndNormal(lo, Vec3(1, 0, 0)));
    frustum.AddPlane(Plane::FromPointAndNormal(hi, Vec3(-1, 0, 0)));
    frustum.AddPlane(Plane::FromPointAndNormal(lo, Vec3(0, 1, 0)));
    frustum.AddPlane(Plane::FromPointAndNormal(hi, Vec3(0, -1, 0)));
    frustum.AddPlane(Plane::FromPointAndNormal(lo, Vec3(0, 0, 1)));
    frustum.AddPlane(Plane::FromPointAndNormal(hi, Vec3(0, 0, -1)));
    return frustum;
}

} // namespace GAME
