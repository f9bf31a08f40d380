#pragma once

#include "core/ABBox.h"
#include "core/ClassInfo.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "environment/GrassObject.h"
#include "physics/PhysicsSurface.h"
#include "world/Space.h"

#include <cstdint>

namespace GAME {

class GraphicsScene;
class TerrainBase;
struct Intersection;
struct Ray;

// What a terrain keeps in its Space: a registered class of its own, the
// root "TerrainObject" of a second class tree (it is not an Object). Main
// thread, and the level-loading thread while its terrain is built.
class TerrainObject
{
public:
    // The load states PreLoad leaves.
    enum LoadState : int
    {
        LOAD_NONE = 0,
        LOAD_PARTIAL = 1,
        LOAD_FULL = 2,
    };

    static RTTI_ClassInfo& GetStaticClassInfo() { return classInfo; }
    virtual RTTI_ClassInfo const& GetRTTIClassInfo() const { return classInfo; }
    TerrainObject();
    virtual ~TerrainObject();
    TerrainObject(TerrainObject const&) = delete;
    TerrainObject& operator=(TerrainObject const&) = delete;

    // Distance infinity: a bare object is never hit. The Space's ray query
    // calls it with its own fourth argument, which no terrain object reads.
    virtual void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, float maxDistance);
    virtual bool IsPickable();
    virtual void AddToScene(GraphicsScene& scene, TerrainBase* terrain);
    virtual void Update(TerrainBase* terrain, int elapsedMs);
    virtual void Unload();
    virtual void PreLoad(bool full);
    virtual void OnHeightsChanged();
    virtual void OnLayersChanged();
    virtual void CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                        bool fallOff);
    virtual void CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff);
    virtual void CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                 bool fallOff);
    // Always true; nothing asks it.
    virtual bool IsReady();
    virtual void PreDeviceReset();
    virtual void PostDeviceReset();

    // What the Space needs of its elements.
    SpaceLink<TerrainObject>& GetSpaceLink() { return m_spaceLink; }
    ABBox GetSpaceBox() const { return m_box; }
    bool GetSpaceAltBox(ABBox&) const { return false; }
    bool IsVisible() const { return true; }

    ABBox const& GetBoundingBox() const { return m_box; }
    uint32_t GetLastDrawnFrame() const { return m_lastDrawnFrame; }
    void SetLastDrawnFrame(uint32_t frame) { m_lastDrawnFrame = frame; }
    int GetLoadState() const { return m_loadState; }

protected:
    static RTTI_ClassInfo classInfo;
    static void* RTTI_new() { return new TerrainObject; }

    SpaceLink<TerrainObject> m_spaceLink;
    ABBox m_box;
    uint32_t m_lastDrawnFrame;
    int m_loadState = LOAD_NONE;
};

// A square of 9 by 9 cells of a terrain (fewer in the last column and row),
// with its grass and the layers that show in it. Registered as
// "TerrainBlock" under "TerrainObject". Threads as TerrainObject.
class TerrainBlock : public TerrainObject
{
    RTTI_DECLARE_CLASS(TerrainBlock)

public:
    // Cells a block spans along each side.
    static constexpr int kCellsPerBlock = 9;

    TerrainBlock() = default;
    ~TerrainBlock() override;

    // Places the block in its terrain; the box follows from the heights.
    void Initialize(TerrainBase* terrain, int blockX, int blockZ, int samplesX, int samplesZ);
    // The box over the heights the block covers.
    void ComputeBoundingBox();

    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, float maxDistance) override;
    void Update(TerrainBase* terrain, int elapsedMs) override;
    void Unload() override;
    void PreLoad(bool full) override;
    void OnHeightsChanged() override;
    void OnLayersChanged() override;
    void CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                bool fallOff) override;
    void CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff) override;
    void CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                         bool fallOff) override;
    void PreDeviceReset() override;

    // The grass record of a layer, null when the layer does not show here.
    GrassObject::GrassBlock* GetGrassLayer(unsigned layer);
    GrassObject& GetGrass() { return m_grass; }
    TerrainBase* GetTerrain() const { return m_terrain; }
    int GetBlockX() const { return m_blockX; }
    int GetBlockZ() const { return m_blockZ; }
    int GetNumXSamples() const { return m_samplesX; }
    int GetNumZSamples() const { return m_samplesZ; }
    mem::vector<unsigned> const& GetLayers() const { return m_layers; }

private:
    GrassObject m_grass;
    TerrainBase* m_terrain = nullptr;
    int m_blockX = 0;
    int m_blockZ = 0;
    int m_samplesX = 0;
    int m_samplesZ = 0;
    mem::vector<unsigned> m_layers;
};

} // namespace GAME
