/*
 * Keeps an opening's geometry in portal space, with a box in region space derived from it, and
 * builds from a pair of portals the frames that carry coordinates between their regions. The
 * triangles and the frame both feed the region box, which the ray and frustum queries use. Both
 * crossing frames go through GetConnectedPortal, which finds the region by id and may load its
 * level, so asking for a frame can cost a load.
 */
#include "world/Portal.h"

#include "core/Frustum.h"
#include "core/Plane.h"
#include "core/Ray.h"
#include "core/RayTriangle.h"
#include "core/WorldCoords.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <limits>

namespace GAME {

Portal::Portal() : m_id(UniqueId::CreateUnique()) {}

Portal::~Portal() = default;

void Portal::SetCoords(Coords const& coords)
{
    m_coords = coords;
    m_regionBox = OBBox(m_localBox, m_coords);
}

void Portal::SetTriangles(mem::vector<Triangle> const& triangles)
{
    m_triangles = triangles;
    // Without triangles there is nothing to bound; a zero box keeps the
    // frames defined.
    ABBox box;
    if (!m_triangles.empty()) {
        // Starting from a corner, not from the zero box, keeps the portal's origin out of the
        // bounds when the opening lies away from it.
        box = ABBox(m_triangles.front().a, Vec3());
        for (Triangle const& triangle : m_triangles) {
            Vec3 const corners[3] = {triangle.a, triangle.b, triangle.c};
            box.AddPoints(corners, 3);
        }
    }
    m_regionBox = OBBox(box, m_coords);
    // Taken before the widening below, so the choke point sits on the opening's lower edge: centre
    // y 2 with half height 2 gives 0, not -0.1.
    m_localChokePoint = Coords(Vec3(box.center.x, box.center.y - box.half.y, box.center.z));
    box.half += Vec3(0.1f, 0.1f, 0.1f);
    m_localBox = box;
}

Region* Portal::GetConnectedRegion()
{
    // The kept pointer is followed to compare ids, so ForgetConnectedRegion has to run before that
    // region is deleted.
    if (m_connectedRegion != nullptr && m_connectedRegion->GetRegionId() == m_connectedRegionId)
        return m_connectedRegion;
    m_connectedRegion = FindEngineRegion(m_connectedRegionId);
    return m_connectedRegion;
}

void Portal::ForgetConnectedRegion(Region const* region)
{
    if (m_connectedRegion == region)
        m_connectedRegion = nullptr;
}

Portal* Portal::GetConnectedPortal()
{
    Region* region = GetConnectedRegion();
    if (region == nullptr)
        return nullptr;
    // The pair's frame needs the portals of the connected level: load it here
    // when it is not there, and keep it from unloading as idle.
    if (region->GetLevelPtr() == nullptr)
        region->LoadLevel(false, false);
    {
        CriticalSectionLock hold(region->GetLock());
        region->MarkAsUsedThisFrame();
    }
    return region->GetPortal(m_connectedPortalId);
}

Coords Portal::GetChokeFrame(bool turned) const
{
    Coords frame = m_coords;
    // Only the choke point's origin is used; a rotation stored in it has no effect here.
    frame.origin = m_coords.TransformPoint(m_localChokePoint.origin);
    if (turned) {
        frame.X = -frame.X;
        frame.Z = -frame.Z;
    }
    return frame;
}

bool Portal::GetFrontToBackCoords(Coords& coords, Region*& region)
{
    Portal* back = GetConnectedPortal();
    if (back == nullptr)
        return false;
    // The right-hand frame applies first: a point goes into this portal's turned choke frame and
    // comes out through the other's. With unrotated portals at x 10 here and x 0 there, (10, 0, 1)
    // becomes (0, 0, -1).
    coords = back->GetChokeFrame(false) * GetChokeFrame(true).GetInverse();
    // GetConnectedPortal has just refreshed this member, so it must be read after that call.
    region = m_connectedRegion;
    return true;
}

bool Portal::GetBackToFrontCoords(Coords& coords, Region*& region)
{
    Portal* back = GetConnectedPortal();
    if (back == nullptr)
        return false;
    coords = GetChokeFrame(false) * back->GetChokeFrame(true).GetInverse();
    region = m_connectedRegion;
    return true;
}

WorldCoords Portal::GetChokePoint() const
{
    return WorldCoords(m_region, m_coords * m_localChokePoint);
}

Plane Portal::GetPlane() const
{
    if (m_triangles.empty())
        return Plane();
    Triangle const& first = m_triangles.front();
    Vec3 const localNormal = Normalize(Cross(first.b - first.a, first.c - first.a));
    Vec3 const normal = m_coords.TransformVector(localNormal);
    // The offset is the local plane's, moved along by the frame's origin. This holds for a frame
    // that rotates and moves but does not scale.
    return Plane(normal, -Dot(localNormal, first.a) - Dot(normal, m_coords.origin));
}

bool Portal::IsFrontFacing(Vec3 const& point) const
{
    return GetPlane().GetDistance(point) > 0.0f;
}

float Portal::GetIntersection(Ray const& ray, bool bothSides) const
{
    float constexpr kInfinity = std::numeric_limits<float>::infinity();
    if (m_triangles.empty())
        return kInfinity;
    // The box rejects most work cheaply; written as a negated comparison, the test also turns away
    // a NaN distance.
    if (!(m_regionBox.GetRayIntersection(ray) < kInfinity))
        return kInfinity;
    if (!bothSides && !IsFrontFacing(ray.origin))
        return kInfinity;
    // The direction is projected on the axes and not normalised, so distances found in portal
    // space hold for the region-space ray too.
    Ray const local(
        m_coords.InverseTransformPoint(ray.origin),
        Vec3(Dot(ray.direction, m_coords.X), Dot(ray.direction, m_coords.Y), Dot(ray.direction, m_coords.Z)));
    float nearest = kInfinity;
    for (Triangle const& triangle : m_triangles) {
        Vec3 hit;
        nearest = std::min(nearest, IntersectRayTriangle(local, triangle.a, triangle.b, triangle.c, hit));
    }
    return nearest;
}

bool Portal::TestIntersection(Frustum const& frustum) const
{
    // The box stands in for the triangles, so true does not prove that a triangle is in view.
    return IsOBBoxInFrustumExact(m_regionBox, frustum);
}

void Portal::Render(GraphicsPrimitiveDrawer& drawer, Coords const& coords) const
{
    Coords const frame = coords * m_coords;
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    for (Triangle const& triangle : m_triangles) {
        drawer.SetVertex(frame.TransformPoint(triangle.c));
        drawer.SetVertex(frame.TransformPoint(triangle.b));
        drawer.SetVertex(frame.TransformPoint(triangle.a));
    }
    drawer.Flush();
}

} // namespace GAME
