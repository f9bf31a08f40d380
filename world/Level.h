#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "effects/DecalSet.h"
#include "physics/PhysicsSurface.h"
#include "world/EntityListType.h"
#include "world/SectorLayers.h"
#include "world/Space.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

namespace GAME {

class Actor;
class BinaryReader;
class BinaryWriter;
class Entity;
class GraphicsMTRenderer;
class GraphicsPrimitiveDrawer;
class GraphicsScene;
class GridBase;
class Region;
class StringTable;
class TerrainBase;
class TerrainRenderData;
class Terrain;
class Water;
class WorldFrustum;
struct Frustum;
struct Intersection;
struct PathMeshInputs;
struct Ray;
struct Sphere;
struct UniqueId;

// The content of one region: its ground (a terrain or a grid), its water,
// its decals, its sector layers, its navigation data and the entities placed
// in it, kept in a Space. The entities are the object manager's: the level
// names them in its space and lists and never deletes one itself.
//
// No lock of its own: a level is built and loaded on the level-loading
// thread under its region's lock (or on the main thread for a forced load)
// and used on the main thread afterwards; others reach it through the
// region (Region::GetLevel).
class Level
{
public:
    explicit Level(Region* region);
    // A level deleted without Unload is unloaded here (logged).
    virtual ~Level();
    Level(Level const&) = delete;
    Level& operator=(Level const&) = delete;

    // ---- Construction and content (editor) ----
    // Unloads, then a flat terrain of that many cells (one more sample each
    // way) with its space and sector layers, one sector cell per terrain
    // quad; loaded, with render data, post-loaded.
    void NewTerrain(unsigned sizeX, unsigned sizeZ);
    // A space centred at (0, 0) with the half size in x and z; loaded, with
    // render data (post-load not done).
    void NewSpace(Vec2 const& halfSize);
    // Unloads, then an empty grid of that size (type 0 a GridRegion, 1 a
    // GridRegionRandom; another type leaves the level empty) with its space
    // and sector layers (LevelGrid.cpp).
    void NewGrid(int sizeX, int sizeY, int sizeZ, int gridType);
    // Only with a grid: resizes it; floors added lift every entity with them.
    void ResizeGrid(int sizeX, int sizeY, int sizeZ);
    // Deletes any water and makes one sized to the ground.
    Water* NewWater();
    // Takes ownership of `water` in place of the current one (an editor's or
    // a test's own water); null removes it.
    void SetWater(Water* water);
    void ResizeSectorLayers();

    // ---- Accessors ----
    Region* GetRegion() const { return m_region; }
    TerrainBase* GetTerrain() const { return m_terrain.get(); }
    // Null unless the terrain is the editable form.
    Terrain* GetEditableTerrain() const;
    GridBase* GetGrid() const { return m_grid.get(); }
    Water* GetWater() const { return m_water.get(); }
    DecalSet& GetDecalSet() { return m_decalSet; }
    SectorLayers& GetSectorLayers() { return m_sectorLayers; }
    ABBox const& GetStaticBoundingBox() const { return m_staticBoundingBox; }
    bool IsLoaded() const { return m_loaded; }
    bool HasLoadedRenderData() const { return m_renderDataLoaded; }
    bool GetPostLoadCalled() const { return m_postLoadDone; }
    uint8_t const* GetNavigationData() const { return m_navigationData.get(); }
    uint32_t GetNavigationDataSize() const { return m_navigationDataSize; }
    bool IsUnderground() const { return m_grid != nullptr; }
    uint32_t GetNumEntities() const { return m_entityCount; }
    uint32_t GetPreloadCounter() const { return m_preloadCounter; }
    void SetPreloadCounter(uint32_t counter) { m_preloadCounter = counter; }
    Space<Entity>* GetSpace() const { return m_space.get(); }

    // The ground's box (a terrain's reaches 20 higher), the grid's, the
    // space root's, or centre 0 with half extents 100.
    ABBox GetBoundingBox() const;
    float GetGroundHeight(float x, float z) const;
    Vec3 GetGroundNormal(float x, float z) const;

    // ---- The level file (LevelFile.cpp) ----
    // Reads a level from memory; false for null data, a wrong magic or
    // version, or a ground that cannot be read. A truncated file loads what
    // it holds and succeeds (logged).
    bool Load(void const* data, int size, bool restoreState, bool ignoreUniqueIds);
    // Through the engine's file system.
    bool Load(char const* fileName, bool restoreState, bool ignoreUniqueIds);
    // The level as the bytes of a level file, as Save writes them.
    bool SaveToMemory(mem::vector<uint8_t>& bytes, bool runTimeTerrain);
    // Through the engine's file system, replaced whole; false, logged once
    // with the file and the system's reason, when it cannot be.
    bool Save(char const* fileName, bool runTimeTerrain);

    // ---- Saved level state (LevelState.cpp) ----
    // Appends chunk 5: for every entity of the space that answers
    // ShouldSaveState, its record name, object id, frame, unique id (unless
    // it has none or takes its parent's) and then what its SaveState writes.
    // False when the writer is null or has failed (it cannot hold the
    // block).
    //
    // Entries carry no length of their own: an entity class whose
    // RestoreState reads more or fewer bytes than its SaveState wrote shifts
    // every later entry of the block.
    bool SaveState(BinaryWriter* writer);
    // Recreates the entities of every chunk 5 in the data (other chunks are
    // skipped), each under its saved object id and frame. Every field is
    // read within the data: a name over 0x100000 bytes or past the end reads
    // empty, and a block cut short stops the walk (false). False, with the
    // rest of the block unread, when an entity cannot be created; the
    // entities restored before it stay.
    bool RestoreState(void const* data, unsigned int size);

    // ---- Lifecycle ----
    // Loads the terrain's render data once; always true.
    bool LoadRenderData();
    // LoadRenderData in two halves for a level in use: the first builds the
    // ground's render data without writing the level (the level-loading
    // thread, under the region's lock), the second, on the main thread,
    // hands it to the ground and marks the render data loaded.
    std::unique_ptr<TerrainRenderData> PrepareRenderData() const;
    void AdoptRenderData(std::unique_ptr<TerrainRenderData> data);
    // Main thread after a load; with `stepped` one step a call, returning
    // whether the post-load is done.
    bool PostLoad(bool stepped);
    void PostLoadEntities();
    // With `stepped` one step a call, returning whether the level is
    // unloaded; without, to the end.
    bool Unload(bool stepped);
    void UnloadEntities();
    // Destroys up to `maxCount` entities (all when negative); true when none
    // may remain.
    bool DestroyAllEntities(int maxCount);

    // ---- Per frame ----
    void Update(int elapsedMs, Frustum const* frustums, unsigned int count);
    void PreLoadFrustums(Frustum const* frustums, unsigned int count, bool all);
    void PreLoad(bool inView, bool all);
    void PreDeviceReset();
    void PostDeviceReset();
    void ReloadGenerationDependentData();
    void CreatePhysics();
    void DestroyPhysics();
    // Every entity in the world that belongs on the map, updated once by 10
    // milliseconds, so that a map picture shows it settled.
    void UpdateMinimapEntities();
    // ---- Drawing (LevelScene.cpp) ----
    // The entities in the frustum that pass the engine's entity render
    // filter (each made see-through toward `viewer` when given), then the
    // ground, the water, and with the "detailObjects" option the decals.
    void AddToScene(GraphicsScene& scene, Frustum const& frustum, WorldFrustum const* viewer);
    // The water's reflection planes in the frustum, when there is water.
    void AddReflectionPlanes(GraphicsMTRenderer& renderer, Frustum const& frustum);
    // Editor and tests: the level takes the grid (null removes it), which
    // makes it underground.
    void SetGrid(GridBase* grid);

    // ---- Entities (LevelEntities.cpp) ----
    bool AddEntity(Entity* entity, Coords const& frame);
    // Never takes the entity count below 0 for an entity the level does not
    // hold.
    void RemoveEntity(Entity* entity, bool notifyWorld);
    void MoveEntity(Entity* entity, Coords const& frame);
    void GetEntities(mem::vector<Entity*>& out, EntityListType type) const;
    void GetEntities(mem::vector<Entity*>& out, FilterFunction<Entity> const& filter, EntityListType type) const;
    void GetEntitiesInSphere(mem::vector<Entity*>& out, Sphere const& sphere, bool useAltBox,
                             EntityListType type) const;
    void GetEntitiesInBox(mem::vector<Entity*>& out, ABBox const& box, bool useAltBox, EntityListType type) const;
    // The list type is not applied here.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const* frustums, unsigned int count, bool useAltBox,
                              EntityListType type, bool exact);
    bool HasEntity(Entity const& entity) const;
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, Entity** hitEntity,
                         float maxDistance, Entity const* excluded, bool flag);
    Entity* PickEntity(Ray const& ray);
    Entity* PickEntity(Ray const& ray, FilterFunction<Entity> const& filter);
    void PickEntities(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox);
    void GetAllIntersections(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance) const;
    void GetEntitiesAroundRay(Ray const& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance,
                              float radius) const;
    bool CheckLOS(Ray const& ray, float maxDistance) const;
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);
    bool IsInNetworkList(Entity* entity) const;
    size_t GetNetworkListSize() const { return m_networkList.size(); }

    // ---- Pathable actors (LevelPathable.cpp) ----
    // Actors that others stand on (bridges, platforms); each once, in the
    // order registered. The level lets an actor go when it leaves.
    void RegisterPathableActor(Actor* actor);
    size_t GetNumPathableActors() const { return m_pathableActors.size(); }
    Actor* GetPathableActor(size_t index) const;
    // A downward ray's distance shortened to the nearest registered actor's
    // collision mesh below its origin; `maxDistance` when none is nearer.
    // The flag is not read.
    float GetPathableActorIntersection(Ray const& ray, float maxDistance, bool) const;
    // Editor drawing: a red box around every registered actor, in its
    // parent's region when it is attached.
    void RenderPathableActors();

    // ---- Path mesh (LevelPathMesh.cpp) ----
    // Editor: rebuilds the level's navigation blob from its ground, the
    // ground of every region within 4 units (loaded for the build, and
    // unloaded again when they were not loaded before), its static path
    // blockers' collision meshes and its blocking actors' hit boxes; the old
    // blob leaves the navigation manager first, the new one joins it. True
    // even when nothing was built (the level is then left without a blob).
    bool CreatePathMesh();
    // `build` turns the gathered inputs into the blob (PathMeshBuild.h).
    bool CreatePathMesh(std::function<void(PathMeshInputs const&, void*&, unsigned&)> const& build);
    // Editor drawing: the navigation core's and the crowd's debug shapes for
    // the level's region, and the navigation manager's debug line.
    // The drawer and frame are not used: the shapes go through the debug
    // drawing queue.
    void RenderPathMeshes(GraphicsPrimitiveDrawer& drawer, Coords const& frame);

private:
    // The grid forms of the ground chunk (kinds 1 and 3), from the rest of
    // the chunk; false for another kind (LevelGrid.cpp).
    bool LoadGrid(uint32_t kind, BinaryReader& ground);
    // The grid's kind word and data; false without a grid.
    bool SaveGrid(BinaryWriter& writer) const;
    // The frame's three axes and origin, then the unique-id flag and, when
    // it is set (the result), the id's words in memory order; entity records
    // and saved states share the layout.
    static bool ReadPlacement(BinaryReader& reader, Coords& frame, UniqueId& id);
    // One entry of a saved state block; false stops the restore.
    bool RestoreStateEntry(BinaryReader& reader);
    // Reads one entity record; the created entity or null.
    Entity* ReadEntityRecord(BinaryReader& reader, StringTable const& names, bool restoreState, bool ignoreUniqueIds);
    void CreateSpace(Vec2 const& centre, Vec2 const& halfSize);
    // Keeps the entities that pass the list type among out[first..].
    static void ApplyListType(mem::vector<Entity*>& out, size_t first, EntityListType type);
    // One step of each; the step number is kept for the next call.
    void PostLoadStep();
    void UnloadStep(bool stepped);
    void UpdateEntity(Entity* entity, int elapsedMs);
    void SetNavigationData(uint8_t const* data, uint32_t size);

    Region* m_region;
    std::unique_ptr<Space<Entity>> m_space;
    ABBox m_staticBoundingBox;
    std::unique_ptr<TerrainBase> m_terrain;
    std::unique_ptr<GridBase> m_grid;
    std::unique_ptr<Water> m_water;
    DecalSet m_decalSet;
    bool m_loaded = false;
    bool m_renderDataLoaded = false;
    uint32_t m_entityCount = 0;
    uint32_t m_preloadCounter = 0;
    bool m_postLoadDone = false;
    SectorLayers m_sectorLayers;
    mem::vector<Entity*> m_networkList;
    uint32_t m_networkGeneration = 0;
    bool m_postLoadInProgress = false;
    int32_t m_postLoadStep = 0;
    mem::vector<Entity*> m_entitiesAwaitingWorld;
    bool m_unloadInProgress = false;
    int32_t m_unloadStep = 0;
    std::unique_ptr<uint8_t[]> m_navigationData;
    uint32_t m_navigationDataSize = 0;
    mem::vector<bool> m_firstFrustumMarks;
    mem::vector<Entity*> m_scratch;
    void UnregisterPathableActor(Entity const* entity);
    void ClearPathableActors();

    mem::vector<Actor*> m_pathableActors;
    std::unordered_set<Entity const*> m_pathableActorSet;
    // Entities the network update marked as seen by the level's view.
    std::unordered_set<Entity*> m_seenByView;
};

} // namespace GAME
