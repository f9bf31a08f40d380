#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "environment/GrassObject.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsSurface.h"
#include "scene/GeometryBus.h"
#include "world/Space.h"

#include <cstdint>
#include <memory>
#include <set>

namespace GAME {

class BinaryReader;
class GraphicsScene;
class GraphicsShader2;
class PhysicsObject2;
class Region;
class RenderTexture;
class RenderVertexDeclaration;
class TerrainBlock;
class TerrainObject;
class TerrainType;
struct Frustum;
struct IntVec3;
struct Intersection;
struct Ray;

// Render data a terrain built off the main thread, private until the main
// thread hands it to the terrain (TerrainBase::AdoptRenderData); releases
// whatever it still holds.
class TerrainRenderData
{
public:
    virtual ~TerrainRenderData() = default;
};

// The common base of a level's two ground forms, the editable Terrain and
// the compiled run-time terrain: the sample grid's size, the blocks kept in
// a Space, the loaded set, the physics height field, picking and the
// interface through which levels, the world, water, grass and the renderers
// use either form. Built on the level-loading thread for a level not yet in
// the world, then used on the main thread; holds no lock of its own.
class TerrainBase : public IPhysics2
{
public:
    enum TerrainBaseType : int
    {
        TERRAIN_EDITABLE = 0,
        TERRAIN_RUN_TIME = 1,
    };

    // A triangle for ray tests and its plane: normal . p + d = 0.
    struct IntersectionFace
    {
        Vec3 corners[3];
        Vec3 normal;
        float d = 0.0f;
    };

    // Mask of the groups the ground collides with.
    static constexpr uint16_t kPhysicsGroup = 1;
    static constexpr uint16_t kPhysicsMask = 0x7C;

    TerrainBase(TerrainBaseType kind, Region* region);
    TerrainBase(TerrainBase const&) = delete;
    TerrainBase& operator=(TerrainBase const&) = delete;

    // ---- The virtual interface, in its fixed order ----
    bool PhysicsSetup(PhysicsSystem2* system) override;
    virtual ~TerrainBase();
    virtual void CreatePhysics();
    virtual void DestroyPhysics();
    // Ray test over the cells x0..x1, z0..z1 (inclusive): a hit nearer than
    // hit.distance replaces it and names the cell. The caller starts the
    // distance at infinity.
    virtual void GetIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                                 int& hitZ) const = 0;
    virtual Region* GetRegion() const { return m_region; }
    virtual void Unload();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();
    virtual void ReloadGenerationDependentData() = 0;
    virtual bool Load(BinaryReader& reader, int levelVersion) = 0;
    virtual bool LoadRenderData() = 0;
    // The render data built from what Load read, writing nothing the main
    // thread reads: the level-loading thread runs it while the level is in
    // use. Null when there is nothing to build (no device, or a ground that
    // builds its render data while it loads).
    virtual std::unique_ptr<TerrainRenderData> PrepareRenderData() const { return nullptr; }
    // Main thread (or whichever thread holds a level not yet in the world):
    // takes what PrepareRenderData built; null is nothing.
    virtual void AdoptRenderData(std::unique_ptr<TerrainRenderData> data) { data.reset(); }
    virtual void AddToScene(GraphicsScene& scene, Frustum const& frustum) = 0;
    virtual void Update(Frustum const* frustums, unsigned count, int elapsedMs) = 0;
    virtual void PreLoadFrustums(Frustum const* frustums, unsigned count) = 0;
    virtual void PreLoad(bool full) = 0;
    virtual void CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                        bool fallOff) = 0;
    virtual void CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff) = 0;
    virtual void CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                 bool fallOff) = 0;
    virtual unsigned GetNumTextureLayers() const = 0;
    virtual TerrainType* GetLayerTerrainType(unsigned layer) = 0;
    virtual TerrainType const* GetLayerTerrainType(unsigned layer) const = 0;
    virtual RenderTexture const* GetLayerOpacityTexture(unsigned layer) const = 0;
    virtual unsigned char GetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ) const = 0;
    virtual unsigned char GetLayerOpacityInterpolated(unsigned layer, float x, float z) const = 0;
    // In the region's frame, clamped to the grid.
    virtual float GetHeightInterpolated(float x, float z) const = 0;
    virtual float GetHeight(unsigned x, unsigned z) const = 0;
    virtual Vec3 GetFastNormal(unsigned x, unsigned z) const = 0;
    virtual Vec3 GetNormalInterpolated(float x, float z) const = 0;
    virtual GraphicsShader2 const* GetLayerShader() const = 0;
    // The graphics engine's terrain quality: 0 low, 1 medium, 2 high.
    virtual int GetQuality() const = 0;
    virtual RenderVertexDeclaration const* GetVertexDeclaration() const = 0;
    virtual bool IsInvisible(int x, int z) const = 0;
    virtual void GetLayersInBox(mem::vector<unsigned>& layers, ABBox const& box) const = 0;
    virtual GrassObject::GrassGeometry CreateGrassGeometry(int count, int perBlade, int variant) = 0;
    virtual void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry) = 0;
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                 mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float unused);
    virtual void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset);
    virtual void CreateMapGeometry() = 0;
    virtual void DestroyMapGeometry() = 0;

    // ---- Non-virtual ----
    TerrainBaseType GetTerainType() const { return m_kind; }
    unsigned GetNumXSamples() const { return m_samplesX; }
    unsigned GetNumYSamples() const { return m_samplesZ; }
    unsigned NumXBlocks() const { return m_blocksX; }
    unsigned NumYBlocks() const { return m_blocksZ; }
    // Null before the blocks are built and after Unload.
    Space<TerrainObject>* GetSpace() const { return m_space.get(); }
    // Null for an index out of range.
    TerrainBlock* GetBlock(unsigned blockX, unsigned blockZ) const;
    PhysicsObject2* GetPhysicsObject() const { return m_physicsObject; }

    // Builds the blocks and a new Space (an existing one is released first).
    void ConstructBlocks();
    void InitializeBlocks(bool createMapGeometry);
    // Takes every block out of the Space and the loaded set, then destroys
    // them and the map geometry.
    void DestroyTerrainBlocks();

    ABBox GetBoundingBox() const;
    // Distance infinity and surface 100 when nothing is hit.
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, float maxDistance) const;

    void AddLoadedObject(TerrainObject* object);
    size_t GetNumLoadedObjects() const { return m_loadedObjects.size(); }
    // Unloads what was not drawn in the last 10 frames.
    void UnloadOldObjects();
    void UpdateObjects(Frustum const* frustums, unsigned count, int elapsedMs);
    void GetObjectsInFrustum(mem::vector<TerrainObject*>& out, Frustum const* frustums, unsigned count,
                             mem::vector<bool>* inFirst);
    void GetObjectsInBox(mem::vector<TerrainObject*>& out, ABBox const& box) const;
    void GetAllObjects(mem::vector<TerrainObject*>& out) const;
    void AddObjectToSpace(TerrainObject* object);
    void RemoveObjectFromSpace(TerrainObject* object);
    void UpdateObjectInSpace(TerrainObject* object);

    bool IsPointInFace(IntersectionFace const& face, Vec3 const& point) const;
    // Distance along the ray, infinity for a miss or a hit from below.
    float GetFaceIntersection(IntersectionFace const& face, Ray const& ray) const;
    static IntersectionFace MakeFace(Vec3 const& a, Vec3 const& b, Vec3 const& c);

protected:
    // Shared by both forms: what differs is only where the heights live.
    void CellRangeIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                               int& hitZ) const;
    void GeometryBusFaces(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                          mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset) const;
    void GeometryBusFaces(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset) const;
    void GrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff);
    void GrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff);
    void GrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff);
    void SetSampleCounts(unsigned samplesX, unsigned samplesZ)
    {
        m_samplesX = samplesX;
        m_samplesZ = samplesZ;
    }
    // Bilinear between the cells' GetLayerOpacity around (x, z); negative
    // coordinates count as 0.
    unsigned char InterpolateLayerOpacity(unsigned layer, float x, float z) const;

private:
    // The four corners of a cell, lifted for the geometry bus.
    struct LiftedCell
    {
        Vec3 c00, c10, c01, c11;
    };
    LiftedCell LiftedCorners(int x, int z) const;
    void DestroyBlockArray();

    TerrainBaseType m_kind;
    Region* m_region;
    unsigned m_blocksX = 0;
    unsigned m_blocksZ = 0;
    std::unique_ptr<Space<TerrainObject>> m_space;
    std::set<TerrainObject*> m_loadedObjects;
    std::unique_ptr<TerrainBlock[]> m_blocks;
    PhysicsObject2* m_physicsObject = nullptr;
    mem::vector<TerrainObject*> m_scratch;
    unsigned m_samplesX = 0;
    unsigned m_samplesZ = 0;
};

} // namespace GAME
