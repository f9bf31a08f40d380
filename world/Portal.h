#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/OBBox.h"
#include "core/RegionId.h"
#include "core/Triangle.h"
#include "core/UniqueId.h"

namespace GAME {

class GraphicsPrimitiveDrawer;
class Region;
class WorldCoords;
struct Frustum;
struct Plane;
struct Ray;

// An opening in one region that leads into another. Regions have spaces of
// their own, so a portal pairs with a portal of the region behind it, matched
// at their choke points and facing each other; the pair gives the frame that
// carries coordinates from one region into the other (positions crossing,
// rays continuing, frustums looking through). Owned by its region
// (Region::CreatePortal). Main thread only.
class Portal
{
public:
    Portal();
    virtual ~Portal();
    Portal(Portal const&) = delete;
    Portal& operator=(Portal const&) = delete;

    UniqueId const& GetId() const { return m_id; }
    void SetId(UniqueId const& id) { m_id = id; }
    Region* GetRegion() const { return m_region; }
    void SetRegion(Region* region) { m_region = region; }
    // Portal space to region space.
    Coords const& GetCoords() const { return m_coords; }
    // Stores the frame and rebuilds the region bounding box from the local
    // box as it stands.
    void SetCoords(Coords const& coords);
    // Copies the opening's triangles (portal space) and derives the local box
    // (then widened by 0.1), the region bounding box and the default choke
    // point, the bottom middle of the box.
    void SetTriangles(mem::vector<Triangle> const& triangles);
    mem::vector<Triangle> const& GetTriangles() const { return m_triangles; }
    ABBox const& GetLocalBoundingBox() const { return m_localBox; }
    OBBox const& GetRegionBoundingBox() const { return m_regionBox; }
    Coords const& GetLocalChokePoint() const { return m_localChokePoint; }
    void SetLocalChokePoint(Coords const& chokePoint) { m_localChokePoint = chokePoint; }

    RegionId const& GetConnectedRegionId() const { return m_connectedRegionId; }
    void SetConnectedRegionId(RegionId const& id) { m_connectedRegionId = id; }
    UniqueId const& GetConnectedPortalId() const { return m_connectedPortalId; }
    void SetConnectedPortalId(UniqueId const& id) { m_connectedPortalId = id; }
    bool GetIsOpen() const { return m_open; }
    void SetIsOpen(bool open) { m_open = open; }
    bool GetCastsShadows() const { return m_castsShadows; }
    void SetCastsShadows(bool castsShadows) { m_castsShadows = castsShadows; }

    // The region behind the opening in the engine's world, or null. The
    // last one found is kept and checked against the id on each call.
    Region* GetConnectedRegion();
    // Drops the kept connected region when it is `region`, which is about to
    // be deleted; the next call looks the id up again.
    void ForgetConnectedRegion(Region const* region);
    // The paired portal: the connected region's level is loaded on the
    // calling thread when it has none, and its idle count restarts. Null when
    // there is no connected region or it has no portal with the connected id.
    Portal* GetConnectedPortal();
    // The frame that maps this portal's region into the connected region
    // (row vectors), and that region. False, with both outputs untouched,
    // without a connected region or portal.
    bool GetFrontToBackCoords(Coords& coords, Region*& region);
    // The inverse mapping: from the connected region into this portal's.
    bool GetBackToFrontCoords(Coords& coords, Region*& region);
    // The choke point in the owning region.
    WorldCoords GetChokePoint() const;

    // The plane of the first triangle, in region space; its positive side is
    // the front.
    Plane GetPlane() const;
    bool IsFrontFacing(Vec3 const& point) const;
    // Distance along the ray (region space, units of the direction's length)
    // to the nearest triangle; +infinity on a miss, for a ray starting on or
    // behind the plane unless `bothSides`, and for a portal without triangles.
    float GetIntersection(Ray const& ray, bool bothSides) const;
    // Whether the region bounding box meets the frustum (region space).
    bool TestIntersection(Frustum const& frustum) const;
    // Debug drawing: the triangles as a triangle list (corners in reverse
    // order) in the drawer's colour, carried by `coords` after the portal's
    // frame. The caller sets colour, shader and camera.
    void Render(GraphicsPrimitiveDrawer& drawer, Coords const& coords) const;

private:
    // The choke point with this portal's rotation, in region space; turned,
    // it faces back through the opening (x and z negated).
    Coords GetChokeFrame(bool turned) const;

    UniqueId m_id;
    ABBox m_localBox;
    OBBox m_regionBox;
    mem::vector<Triangle> m_triangles;
    Coords m_localChokePoint;
    Region* m_region = nullptr;
    Coords m_coords;
    Region* m_connectedRegion = nullptr;
    RegionId m_connectedRegionId;
    UniqueId m_connectedPortalId;
    bool m_open = true;
    bool m_castsShadows = true;
};

} // namespace GAME
