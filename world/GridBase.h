#pragma once

#include "core/ABBox.h"
#include "core/ClassInfo.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "physics/PhysicsSurface.h"
#include "scene/GeometryBus.h"

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsScene;
class Region;
struct Frustum;
struct IntVec3;
struct Intersection;
struct Ray;

// The ground of a level built from modular pieces rather than a height map: a
// lattice of cells that the grid forms derive from and fill in. The base is
// an empty grid of no size. It is a registered class of its own with no
// parent record, the registry's second root beside Object. Built on the
// level-loading thread under its region's lock, then used on the main thread.
class GridBase
{
public:
    static RTTI_ClassInfo& GetStaticClassInfo() { return classInfo; }

    // A grid of the region's level; null for a grid made without one.
    explicit GridBase(Region* region = nullptr) : m_region(region) {}
    GridBase(GridBase const&) = delete;
    GridBase& operator=(GridBase const&) = delete;

    virtual RTTI_ClassInfo const& GetRTTIClassInfo() const { return classInfo; }
    virtual ~GridBase() = default;
    virtual bool Load(BinaryReader& reader);
    virtual void Save(BinaryWriter& writer);
    virtual void AddToScene(GraphicsScene& scene, Frustum const& frustum, Frustum const* second);
    // Extents in region units.
    virtual float GetWidth() const { return 0.0f; }
    virtual float GetHeight() const { return 0.0f; }
    virtual float GetDepth() const { return 0.0f; }
    virtual int GetWidthInCells() const { return 0; }
    virtual int GetHeightInCells() const { return 0; }
    virtual int GetDepthInCells() const { return 0; }
    virtual Vec3 GetCellSize() const { return Vec3(0.0f, 0.0f, 0.0f); }
    virtual Region* GetRegion() const { return m_region; }
    virtual void PreLoadFrustums(Frustum const* frustums, int count);
    virtual void PreLoad(bool renderData);
    virtual void PostLoad();
    virtual void Update(Frustum const* frustums, int count, int milliseconds);
    virtual void Resize(int cellsX, int cellsY, int cellsZ);
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float scale);
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset);
    // Brings the box up to date first when the size changed.
    virtual ABBox GetBoundingBox();
    virtual void InvalidateBoundingBox() { m_boxValid = false; }
    // The box from the region's origin to (width, height, depth).
    virtual void UpdateBoundingBox();
    virtual void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, float maxDistance);

protected:
    static RTTI_ClassInfo classInfo;
    static void* RTTI_new() { return new GridBase; }

private:
    Region* m_region;
    ABBox m_boundingBox;
    bool m_boxValid = false;
};

} // namespace GAME
