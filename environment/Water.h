#pragma once

#include "physics/PhysicsSurface.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class GraphicsMTRenderer;
class GraphicsScene;
class GridBase;
class Region;
class TerrainBase;
class WorldVec3;
struct Frustum;
struct Intersection;
struct Ray;

// How a ripple was started.
enum SplashType : int32_t
{
    SPLASH_TYPE_NONE = 0,
};

// The water of a level: a grid of water cells over the region's ground. Until
// its stored form is read, a level's water block cannot be loaded (Load
// fails with a log line) and a new water holds no surface, so rays pass it
// and ripples are refused. Built on the level-loading thread under its
// region's lock, then used on the main thread.
class Water
{
public:
    explicit Water(Region* region) : m_region(region) {}
    virtual ~Water() = default;
    Water(Water const&) = delete;
    Water& operator=(Water const&) = delete;

    void Initialize(unsigned cellsX, unsigned cellsZ, TerrainBase* terrain, GridBase* grid);
    virtual bool Load(BinaryReader& reader);
    virtual void Save(BinaryWriter& writer) const;
    // True with the nearest hit within `maxDistance` in `hit`.
    virtual bool GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, float maxDistance);
    // True when the water took the ripple.
    virtual bool CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType splash);
    virtual void UpdateWaveSets(int milliseconds);
    virtual void UpdateRipples(int milliseconds);
    virtual void PreDeviceReset() {}
    virtual void PostDeviceReset() {}
    virtual void CreatePhysics() {}
    virtual void DestroyPhysics() {}
    // The visible surface into a scene, and its reflection planes into the
    // renderer while a camera view is built; a water without a surface adds
    // neither.
    virtual void AddToScene(GraphicsScene&, Frustum const&) {}
    virtual void AddReflectionPlanes(GraphicsMTRenderer&, Region*, Frustum const&) {}

    Region* GetRegion() const { return m_region; }
    unsigned GetCellsX() const { return m_cellsX; }
    unsigned GetCellsZ() const { return m_cellsZ; }
    TerrainBase* GetTerrain() const { return m_terrain; }
    GridBase* GetGrid() const { return m_grid; }

private:
    Region* m_region;
    unsigned m_cellsX = 0;
    unsigned m_cellsZ = 0;
    TerrainBase* m_terrain = nullptr;
    GridBase* m_grid = nullptr;
};

} // namespace GAME
