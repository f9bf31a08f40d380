#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"
#include "physics/PhysicsSurface.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace GAME {

struct Coords;
struct Intersection;
struct Ray;

// A collision mesh: the triangles a mesh resource carries for physics and
// picking, each with a surface kind, and a box tree over them. Created empty,
// initialised once from a mesh file's collision-mesh block, then read-only,
// so any thread may read it; the reference count may change on any thread.
class PhysicsMeshBase
{
public:
    // One triangle: three vertex indices and its surface kind (16 bytes, the
    // layout of the block and of the physics library's index stride).
    struct Face
    {
        uint32_t index[3] = {0, 0, 0};
        uint32_t surface = PHYSICS_SURFACE_NONE;
    };

    PhysicsMeshBase() = default;
    PhysicsMeshBase(PhysicsMeshBase const&) = delete;
    PhysicsMeshBase& operator=(PhysicsMeshBase const&) = delete;
    virtual ~PhysicsMeshBase() = default;

    // Reads a collision-mesh block (version 1 or 2); false on malformed data.
    virtual bool Initialize(void const* data, int size) = 0;
    virtual int GetNumVertices() const = 0;
    // A zero vector for an index out of range.
    virtual Vec3 GetVertex(int index) const = 0;
    virtual int GetNumFaces() const = 0;
    // A default face (indices 0, surface 100) for an index out of range.
    virtual Face GetFace(int index) const = 0;
    // The ray is in the mesh's own space; `scale` multiplies every mesh
    // coordinate per axis. Sets the distance to +infinity and the surface to
    // PHYSICS_SURFACE_NONE, then records the nearest hit within maxDistance
    // on a face whose surface is not `excluded`.
    virtual void GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface excluded, Vec3 const& scale,
                                 float maxDistance) const = 0;
    // The box around every vertex, computed at load.
    virtual ABBox GetBoundingBox() const = 0;
    virtual unsigned GetAllocatedSize() const = 0;
    virtual void DebugRender(Coords const& coords) const = 0;

    void IncRefCount() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void DecRefCount() { m_refCount.fetch_sub(1, std::memory_order_acq_rel); }
    int GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_refCount{0};
};

static_assert(sizeof(PhysicsMeshBase::Face) == 16 && std::is_standard_layout_v<PhysicsMeshBase::Face>);

} // namespace GAME
