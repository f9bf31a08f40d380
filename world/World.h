#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/RegionId.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "physics/PhysicsSurface.h"
#include "scene/GeometryBus.h"
#include "scene/SceneSource.h"
#include "world/EntityListType.h"
#include "world/WorldFile.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace GAME {

class BinaryReader;
class DecalType;
class Actor;
class Entity;
class File;
class Level;
class LevelLoadQueue;
class FileSystem;
class FOWManager;
class MapChunkCallback;
class Portal;
class Region;
class ReplacementPairLock;
class SectorDataManager;
class WorldGrid;
class WorldVec3;
struct Frustum;
struct Ray;
struct WorldIntersection;
struct WorldRay;
struct IntVec3;
struct Sphere;
struct Vec3;
class WorldFrustum;
enum SplashType : int32_t;

// The loaded world: the ordered set of regions, each at its integer offset,
// the map file their levels stream from, the quest files and player spawn
// points, and the lookups that region-relative positions rely on (by
// identifier, by point). One exists, owned by the engine from the end of its
// start-up to its shut-down (Engine::GetWorld); the host loads a map into it
// with Load.
//
// Main thread, except the map file and the post-load list, which the
// level-loading thread uses too. Lock order: a region's lock first, then,
// one at a time and briefly, the post-load lock or the map-file lock; the
// loading thread's queue lock is never held with another.
//
// It is the renderer's scene source (WorldScene.cpp): what a view reaches,
// what each region adds to a scene, shadow casters and ground triangles.
class World : public SceneSource
{
public:
    World();
    virtual ~World();
    World(World const&) = delete;
    World& operator=(World const&) = delete;

    // Opens the file through the engine's file system. A map file ("MAP" and
    // a version byte of at least 5, or 6 with `requireCurrentMapVersion`; the
    // byte is signed, so 128 and above are refused) stays open as the world's
    // map file and its chunk area is read (LoadMap); with `buildConnectivity`
    // the regions then find their neighbours. A world file (".wrl") is read
    // whole, then its sector data file beside it. False when the file cannot
    // be opened, has no known header, or its reader fails; a refused file
    // leaves the world as it was before the call (its regions, quest files,
    // spawn points, grid, map file and file name, and the engine's sector
    // data and instance groups).
    bool Load(std::string const& fileName, bool buildConnectivity, bool requireCurrentMapVersion);
    // Writes the world file (version 9) under the world's file name, then
    // its sector data beside it as "name.sd"; false when the file cannot be
    // opened or written, or the sector data save fails. A region whose
    // bounds no reader takes back (Region::AreBoundsInRange) refuses the
    // save, logged, before anything is written: the saved world stays.
    bool Save();
    // Waits for pending level loads, deletes every region, clears the quest
    // files and spawn points and closes the map file; the world is empty
    // again.
    void Unload();
    // The oldest map version Load accepts.
    static uint8_t GetBX1MapFileVersionNumber() { return 5; }
    // The engine's result (Engine::InstallMapChunkCallback).
    bool InstallMapChunkCallback(MapChunkCallback* callback);
    // Set once a map's region chunk has been read; cleared by Unload.
    bool RegionsLoaded() const { return m_regionsLoaded; }
    bool IsConnectivityBuilt() const { return m_connectivityBuilt; }
    void EnableDebugging(bool enable) { m_debugging = enable; }
    void ShowConnections(bool show) { m_showConnections = show; }

    // The name of the map or world file the world was loaded from.
    std::string const& GetFileName() const { return m_fileName; }
    void SetFileName(std::string const& fileName) { m_fileName = fileName; }

    // The world's quest file names; out-of-range indices read as empty and
    // are not written.
    void RemoveAllQuestFiles() { m_questFiles.clear(); }
    int GetNumQuestFiles() const { return static_cast<int>(m_questFiles.size()); }
    // New entries are empty.
    void SetNumQuestFiles(int count);
    void SetQuestFile(int index, std::string const& name);
    std::string const& GetQuestFile(int index) const;

    // Coordinates with a region replace the spawn points with that one point;
    // without one nothing changes.
    void SetPlayerSpawnPoint(WorldCoords const& coords);
    // Point n modulo the number of points; coordinates without a region when
    // there are none.
    WorldCoords GetPlayerSpawnPoint(int n) const;
    int GetNumPlayerSpawnPoints() const { return static_cast<int>(m_spawnPoints.size()); }

    // The union of every region's box moved by its offset, in absolute world
    // coordinates; set by a map load.
    ABBox const& GetWorldBounds() const { return m_worldBounds; }

    // A new region with the given bounds (in its own space) and identifier
    // (an all-zero one gets a fresh identifier); returns its index.
    int AddRegion(std::string const& name, IntVec3 const& offset, ABBox const& bounds, RegionId const& id);
    // Waits for a pending level load of the region, takes it out of every
    // list and deletes it; the regions after it move down one index and keep
    // their identifiers found. Nothing for an index out of range.
    void RemoveRegion(int index);
    int GetNumRegions() const { return static_cast<int>(m_regions.size()); }
    // Null when the index is out of range.
    Region* GetRegion(int index) const;
    // -1 when the region is not this world's.
    int GetRegionIndex(Region const* region) const;
    // -1 when no region has the identifier.
    int GetRegionIndex(RegionId const& id) const;
    Region* GetRegionById(RegionId const& id) const;
    // Empty, and nothing done, for an index out of range.
    std::string const& GetRegionName(int index) const;
    void SetRegionName(int index, std::string const& name);
    // Enters `id` for the region at `index`, replacing whatever the index or
    // the identifier stood for before. Regions register themselves.
    void RegisterRegionId(RegionId const& id, int index);
    // Regions whose level data is being loaded, and regions whose level is
    // loaded and post-processed.
    int GetNumLevelsLoading() const;
    int GetNumLevelsLoaded() const;
    // Adds the region to the loaded-region list (when absent) or removes it
    // (when present); null does nothing.
    void SetRegionLoaded(Region* region, bool loaded);
    std::list<Region*> const& GetLoadedRegions() const { return m_loadedRegions; }
    // ---- Streaming (WorldStreaming.cpp) ----
    // What one frame's viewers make of a region (VisitRegion).
    struct RegionView
    {
        bool tested = false;
        bool anyView = false;
        bool nearView = false;
        bool firstViewerWide = false;
        bool firstViewerExact = false;
    };
    // Main thread, every frame: the regions whose levels the loading thread
    // has read are post-loaded (those still marked loading stay for a later
    // frame), and then their entities join the world.
    void PostLoadPass();
    // The loading thread's hand-over: a region whose level it has created.
    // Any thread; the post-load lock is taken inside the region lock.
    void AddRegionToPostLoadList(Region* region);
    void RemoveRegionFromPostLoadList(Region* region);
    bool IsRegionInPostLoadList(Region* region);
    // Main thread, every frame: visits the regions near the viewers (spheres
    // in absolute world coordinates, frustums in their regions' frames) and
    // updates them (Region::Update).
    void Update(mem::vector<Sphere> const& spheres, mem::vector<WorldFrustum> const& frustums);
    // One region of Update: the viewer frustums re-based into the region and
    // widened by 10 go to `scratch`; a region that no viewer sphere with a
    // positive radius touches is not tested. When a view is found, the region
    // is updated with these flags.
    RegionView VisitRegion(Region& region, mem::vector<Sphere> const& spheres,
                           mem::vector<WorldFrustum> const& frustums, mem::vector<Frustum>& scratch, int elapsedMs);
    // Main thread, every frame the engine is not idle: counts idle frames of
    // every post-loaded level and unloads those idle beyond the region's
    // limit whose region lock is free. The argument is not used.
    void UpdateRegionUsage(Region* unused);
    // Every region's idle count goes to just below the limit (or, randomised,
    // anywhere below it), so that levels nobody uses unload soon.
    void UnloadExtraRegions(bool randomise);
    // Where regions queue their background loads: the loading thread (made
    // on first use) unless a queue was set; null sets the thread back.
    LevelLoadQueue* GetLevelLoadQueue();
    void SetLevelLoadQueue(LevelLoadQueue* queue) { m_levelLoadQueue = queue; }

    // Every region finds the regions it touches (Region::BuildRegionConnectivity).
    void BuildConnectivity();

    // The open map file, for reading ranges of it (File::Lock, File::Unlock),
    // then UnlockMapFile once. Null, with nothing held, when there is no map
    // file or the calling thread holds it already; any other thread waits
    // until the holder unlocks. Any thread.
    File* LockMapFile();
    void UnlockMapFile();

    // ---- Fog of war (WorldFog.cpp) ----
    // The stored grids of every region, kept while the world lives.
    FOWManager& GetFOWManager() { return *m_fowManager; }
    // Stamps the explored area around the position into the fog of war and
    // the current visibility of every region within 30 of it, once the
    // position has moved at least 1 in x or z since the last stamp. Main
    // thread.
    void AddFOWVisibility(WorldVec3 const& position, int radius);
    // The position's region's answer; without a region, in fog.
    bool IsInFog(WorldVec3 const& position) const;
    // Regions whose level is gone store and drop their fog of war.
    void UnloadFOWForMapClose();

    // ---- Region queries (WorldRegionQueries.cpp) ----
    // Null until a map load with connectivity builds one, and for a world
    // under 64 units, which keeps testing every region instead.
    WorldGrid const* GetWorldGrid() const { return m_worldGrid.get(); }
    // Appends the regions whose bounds overlap the box (in `start`'s frame);
    // nothing for a null start.
    void GetRegionsInBox(mem::vector<Region*>& out, Region const* start, ABBox const& box) const;
    // The sphere in absolute world coordinates.
    void GetRegionsInSphere(mem::vector<Region*>& out, Sphere const& sphere) const;
    // The frustum in `start`'s frame; with `connectedOnly` only regions
    // within 8 connectivity steps of the start. Nothing for a null start.
    void GetRegionsInFrustum(mem::vector<Region*>& out, Region const* start, Frustum const& frustum,
                             bool connectedOnly) const override;
    // Regions of the loaded-region list, in its order, whose static box meets
    // the frustum; with `neighboursOnly` the start's neighbours only.
    void GetLoadedRegionsInFrustum(mem::vector<Region const*>& out, Region const* start, Frustum const& frustum,
                                   bool neighboursOnly) const;
    // The first region whose bounds (inclusive) hold the point given in
    // `start`'s frame (which must not be null); null when none does.
    Region* GetRegionContainingPoint(Region const* start, Vec3 const& point) const;
    // The same on x and z alone.
    Region* GetRegionContainingXZ(Region const* start, float x, float z) const;
    // The point in world coordinates, against every region in index order.
    Region* GetRegionContainingPoint(IntVec3 const& point) const;
    // Whether b is reached from a within `maxDepth` connectivity steps; a
    // region is connected to itself.
    bool AreRegionsConnected(Region const* a, Region const* b, int maxDepth) const;
    // Adds the region, its connected regions and every region reachable
    // from those within `maxDepth` further steps.
    void GetConnectedRegionSet(Region* region, std::set<Region*>& out, int maxDepth) const;
    // Across regions through the offsets, or through a portal of a's region
    // leading to b's when that is shorter; infinite for a position without a
    // region.
    float GetDistanceSquared(WorldVec3 const& a, WorldVec3 const& b) const;
    float GetDistance(WorldVec3 const& a, WorldVec3 const& b) const;
    // b - a, seen from a's region (through a portal when shorter).
    Vec3 GetDirection(WorldVec3 const& a, WorldVec3 const& b) const;

    // ---- Entity queries, ray tests and picking (WorldEntityQueries.cpp) ----
    // Unless said otherwise these walk the loaded-region list; a region that
    // is loading or has no level adds nothing, and each region used restarts
    // its idle count.
    void GetEntities(mem::vector<Entity*>& out, FilterFunction<Entity> const& filter, int listType) const;
    // The sphere in `start`'s frame; nothing without a start.
    void GetEntitiesInSphere(mem::vector<Entity*>& out, Region* start, Sphere const& sphere, bool useAltBox,
                             EntityListType type) const;
    // Over GetRegionsInBox; with `load` each region's level is loaded on the
    // calling thread first.
    void GetEntitiesInBox(mem::vector<Entity*>& out, ABBox const& box, Region* start, bool load, bool useAltBox,
                          EntityListType type) const;
    // Over GetLoadedRegionsInFrustum, each region walking its open portals
    // when `followPortals` is set and `neighboursOnly` is not.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, WorldFrustum const& frustum, bool useAltBox,
                              EntityListType type, bool neighboursOnly, bool followPortals) const;
    // The non-static entities of the sphere of `range` around the apex (and
    // any already in `out`) inside the cone of full `angle` (radians) along
    // `direction`, ordered by the cosine to the direction, largest first
    // (equal cosines keep the sphere's order).
    void GetEntitiesInCone(mem::vector<Entity*>& out, WorldVec3 const& apex, Vec3 const& direction, float angle,
                           float range, bool useAltBox, EntityListType type) const;
    // Entities within `radius` of the first `length` units of the ray.
    void GetEntitiesAroundRay(WorldRay const& ray, mem::vector<Entity*>& out, bool useAltBox, float length,
                              float radius) const;
    // The nearest hit of every loaded region within `maxDistance`; the idle
    // counts are left alone.
    void GetIntersection(WorldRay const& ray, WorldIntersection& out, PhysicsSurface surface, bool ignoreEntities,
                         float maxDistance, bool flag) const;
    // The first loaded region's open portal hit nearer than `length`, which
    // is lowered to the hit; null when none is.
    Portal* TraceRayAgainstPortals(WorldRay const& ray, float& length, bool bothSides) const;
    void GetAllIntersections(WorldRay const& ray, mem::vector<Entity*>& out, bool useAltBox, float length) const;
    // False when some region reports a blocker within `length`.
    bool CheckLOS(WorldRay const& ray, float length) const;
    Entity* PickEntity(WorldRay const& ray) const;
    Entity* PickEntity(WorldRay const& ray, FilterFunction<Entity> const& filter) const;
    void PickEntities(WorldRay const& ray, mem::vector<Entity*>& out) const;
    // The index of the region whose ground (or, for a grid level, bounds) the
    // ray meets nearest; -1 when none.
    int PickRegion(WorldRay const& ray) const;
    // The triangles of every region under the box (in `region`'s frame),
    // with `includeActors` also those of the static actors there.
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* region,
                         bool includeActors);
    // Onto the floor (terrain or grid, water, walkable actors) below a point
    // 2.5 above the position; false (unchanged) without a loaded level or a
    // floor. The idle counts are left alone.
    bool PutOnFloor(WorldVec3& position) const;
    // The height of the floor below (or else the ceiling above) the position;
    // -infinity when there is neither.
    float GetNearestFloorHeight(WorldVec3 const& position) const;
    // The highest terrain at (x, z) of `start`'s frame over the regions there;
    // -9999999 without a start or a region there.
    float GetHighestTerrainHeight(Region* start, float x, float z) const;
    // The surface just below the entity's origin; 100 when nothing is hit.
    PhysicsSurface GetSurfaceTypeBelow(Entity* entity) const;

    // Every region releases its device objects before the render device
    // resets, and makes them again after it.
    void PreDeviceReset();
    void PostDeviceReset();
    void ReleaseMinimapImages();

    // Not read by the world; the renderer's shadow softness, 1.5 at first.
    float GetShadowSoftness() const { return m_shadowSoftness; }
    void SetShadowSoftness(float softness) { m_shadowSoftness = softness; }
    // The world holds no paths of its own, so there is nothing to drop.
    void InvalidateAllPathing() {}
    // ---- Levels and entities (WorldLevels.cpp) ----
    // Editor: a region named "Unnamed" around `level` (its box, or half
    // extents 100 without a level), which it attaches; returns its index.
    int AddRegion(Level* level, IntVec3 const& offset);
    // Editor: a region whose level is read at once from the level file;
    // -1 (logged, the region gone again) when it cannot be.
    int AddRegion(std::string const& fileName, IntVec3 const& offset);
    // Null for an index out of range or while the region's level loads;
    // otherwise its level (null when it has none); the idle count restarts.
    Level* GetRegionLevel(int index);
    // The region's level, loaded on this thread first when it has none; null
    // for an index out of range or when it cannot be loaded.
    Level* GuaranteedGetRegionLevel(int index);
    // The index of the level's region, -1 when no region holds it.
    int GetLevelRegion(Level const* level) const;
    // The region whose level it is takes the level's box.
    void UpdateRegionBoundingBox(Level const* level);
    // Region::UnloadLevel on the region, keeping its saved-state mark;
    // nothing for an index out of range.
    void UnloadLevel(int index, bool saveState);
    // Every level that is not loading unloads; the levels stay attached.
    void UnloadAllRegions();
    // False when the coordinates have no region or the entity (or its
    // attachment root) is in one already.
    bool AddEntity(Entity* entity, WorldCoords const& coords, bool noNetworkNotice);
    // With `removeFromNetwork`, the entity first leaves every client of the
    // current network entity list.
    void RemoveEntity(Entity* entity, bool removeFromNetwork);
    // Moves the entity, possibly into another region; an entity that would
    // enter an unloaded level is logged and destroyed (when it is of the
    // kind that is deleted there).
    void SetCoords(Entity* entity, WorldCoords const& coords);
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);
    void DestroyAllEntities();
    // Appends the entities of every loaded level.
    void GetEntities(mem::vector<Entity*>& out, int listType) const;
    // Grass disturbances and one water ripple around the position, in every
    // loaded level whose box the radius reaches.
    void CreatePointDisturbance(WorldVec3 const& position, float radius, float strength, bool terrain,
                                SplashType splash);
    void CreateDirectionalDisturbance(WorldVec3 const& position, Vec3 const& direction, float radius, float strength,
                                      bool terrain, SplashType splash);
    void CreateDirectionalWind(WorldVec3 const& position, Vec3 const& direction, float radius, float strength,
                               bool terrain, SplashType splash);
    // The ground triangles (terrain and grid) of every region under the box
    // (in `region`'s frame), in that frame, with `includeActors` also those
    // of the static actors there.
    void GeometryBusStop(Region* region, ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, bool includeActors, float minNormalY) override;
    // Point disturbances of radius 1 every unit from `start` towards `end`,
    // the end itself excluded; none for a distance below 1.
    void CreateLineDisturbance(WorldVec3 const& start, WorldVec3 const& end, float strength, SplashType splash);
    // Into the decal set of the coordinates' level, raised 0.01 along the
    // frame's y axis; nothing without a usable level or with the
    // "detailObjects" option off.
    void PlaceDecal(WorldCoords const& coords, DecalType const* type, uint32_t flags);
    void PlaceDecalOnGround(WorldCoords const& coords, DecalType const* type, uint32_t flags);
    // Region::ReloadGenerationDependentData of every region.
    void ReloadGenerationDependentData();
    // Every usable level drops sector-layer mappings of records that no
    // longer exist.
    void ValidateSectorLayers();

    // Logs every region whose level is loaded, and how many are.
    void LogRegionStates() const;

    // ---- The renderer's scene source (WorldScene.cpp) ----
    // Region::AddToScene.
    void AddRegionContents(Region* region, GraphicsScene& scene, Coords const& frame, Frustum const& frustum,
                           WorldFrustum const* viewer) override;
    // Region::IsUnderground, which may load the level.
    bool IsRegionUnderground(Region* region) override;
    // The level read under the region lock, unless the region is marked
    // loading.
    void AddReflectionPlanes(Region* region, GraphicsMTRenderer& renderer, Frustum const& frustum) override;
    // The updated entities of the camera region in the volume (its frame, the
    // region's own box, no portals), the actors among them whose visibility
    // is "self" or "all" and who cast shadows.
    void AddDirectionalShadowCasters(GraphicsScene& shadowScene, Frustum const& volume, mem::vector<Entity*>& entities,
                                     mem::vector<ABBox>& boxes) override;
    // The updated entities of the camera region in the sphere, the actors
    // among them whose mesh instance (when they have one) casts for the light
    // and who should cast shadows.
    void AddPointShadowCasters(GraphicsScene& shadowScene, Sphere const& sphere, unsigned lightId,
                               mem::vector<Entity*>& entities) override;

protected:
    // Replaces the world grid: cells over the world bounds listing every
    // region that overlaps them; none for a world under 64 units.
    void CreateWorldGrid();
    // The frustum's planes with their distances lowered by n . v: the volume
    // moved by -v. A count of 64 or more is not stored.
    static void ShiftFrustum(Frustum const& frustum, Vec3 const& v, Frustum& out);
    // The hit through the nearest open portal of `region` along the ray (in
    // its frame), when nearer than `hit`.
    void GetIntersectionThroughPortals(Region* region, Ray const& ray, WorldIntersection& hit, PhysicsSurface surface,
                                       bool flag) const;
    // Reads the chunk area of the open map file (see Load). The whole area
    // is read before the world takes any of it: a refused map changes
    // nothing but what the host's chunk readers keep.
    bool LoadMap();
    // Replaces the regions, quest files, icons and instance groups with a
    // world file's, then loads its sector data file, and lets the pair go;
    // closes the file. A world file builds neither connectivity nor a world
    // grid.
    bool LoadWorldFile(FileSystem& fileSystem, File* file, ReplacementPairLock& pair);
    // The kind-4 event: a world or map file has been read.
    static void SendWorldLoadedEvent();
    // The first four bytes of a file: "MAP" and a version of at least 5, or
    // 6 when the current version is required.
    static bool IsValidMapFile(uint8_t const (&header)[4], bool requireCurrentVersion);
    // "WRL".
    static bool IsValidWorldFile(uint8_t const (&header)[4]);

private:
    // The actors among the entities in the box (given in `region`'s frame),
    // each with what carries its region's positions into `region`'s frame
    // (WorldActors.cpp).
    struct ActorInBox
    {
        Actor* actor;
        Vec3 shift;
    };
    void GetActorsInBox(Region* region, ABBox const& box, mem::vector<ActorInBox>& out) const;

    struct SpawnRecord
    {
        uint32_t regionIndex;
        Vec3 position;
    };
    struct MinimapRange
    {
        uint32_t offset;
        uint32_t length;
    };
    struct MapRegionRecord
    {
        WorldFile::Region record;
        uint32_t levelOffset;
        uint32_t levelLength;
    };
    // What the chunk area holds, read whole before the world takes any of
    // it (TakeMapChunks), so that a refused map leaves the world as it was.
    // A chunk that comes twice counts once, as its last copy says.
    struct MapChunkResults
    {
        std::optional<mem::vector<MapRegionRecord>> regions;
        std::optional<mem::vector<std::string>> questFiles;
        mem::vector<SpawnRecord> spawnPoints;
        mem::vector<MinimapRange> minimaps;
        // The bytes of every instance-group chunk that holds any, in file
        // order.
        mem::vector<mem::vector<uint8_t>> instanceGroups;
        // The sector data chunk, read into a manager of its own.
        std::unique_ptr<SectorDataManager> sectorData;
    };

    // Opens the file under the world's file name and reads it as a map or
    // world file; false refuses it (Load then puts the name back).
    bool LoadFile(bool buildConnectivity, bool requireCurrentMapVersion);
    // The file becomes the map file for LoadMap; when that refuses it, the
    // map file before it is put back.
    bool LoadMapFile(FileSystem& fileSystem, File* file, bool buildConnectivity);
    // The chunk area into `results`; false (logged) refuses the map.
    bool ReadMapChunks(MapChunkResults& results);
    // One chunk, through a reader over exactly its bytes; false fails the
    // load.
    bool ReadMapChunk(uint32_t chunkId, BinaryReader& chunk, int version, uint32_t fileLength,
                      MapChunkResults& results);
    bool ReadMapRegions(BinaryReader& chunk, int version, uint32_t fileLength, MapChunkResults& results);
    bool ReadMapQuestFiles(BinaryReader& chunk, MapChunkResults& results);
    // Into a sector data manager of the map's own; a stream it refuses leaves
    // the kinds it could not read empty and the map load goes on after the
    // chunk.
    void ReadMapSectorData(BinaryReader& chunk, MapChunkResults& results);
    // The whole chunk area read, the world takes it: regions, quest files,
    // sector data, instance groups, mini-maps, world bounds and spawn points.
    void TakeMapChunks(MapChunkResults& results);
    // Appends a region made from a world or map file's record.
    void AppendRegion(WorldFile::Region const& record, uint32_t levelOffset, uint32_t levelLength);
    // Under the map-file lock.
    void SetMapFile(File* file, FileSystem* fileSystem);
    // Deletes every region once no level load of it is pending, and what
    // names them: the identifiers, the loaded-region list, the spawn points.
    void DeleteAllRegions();
    void CloseMapFile();

    bool m_debugging = false;
    bool m_showConnections = true;
    bool m_regionsLoaded = false;
    bool m_connectivityBuilt = false;
    std::string m_fileName;
    mem::vector<std::string> m_questFiles;
    ABBox m_worldBounds;
    mem::vector<std::unique_ptr<Region>> m_regions;
    // Regions whose levels are post-loaded, in the order they became so.
    std::list<Region*> m_loadedRegions;
    mem::vector<WorldCoords> m_spawnPoints;
    std::map<RegionId, int> m_regionIds;
    File* m_mapFile = nullptr;
    // The file system that opened the map file, which closes it; the host
    // keeps it alive while a world is loaded.
    FileSystem* m_mapFileSystem = nullptr;
    CriticalSection m_mapFileLock;
    // Set while a thread holds the map file, under m_mapFileLock.
    bool m_mapFileLocked = false;
    float m_shadowSoftness = 1.5f;
    // Regions whose levels are created but not post-loaded yet, under
    // m_postLoadLock (taken inside a region lock, never around one).
    std::list<Region*> m_postLoadList;
    CriticalSection m_postLoadLock;
    LevelLoadQueue* m_levelLoadQueue = nullptr;
    std::unique_ptr<WorldGrid> m_worldGrid;
    // Where the last fog-of-war stamp was made, in world coordinates.
    Vec3 m_lastFOWPosition;
    std::unique_ptr<FOWManager> m_fowManager;
};

// The engine world's region with this identifier; null when there is none
// (the invalid identifier included).
Region* FindEngineRegion(RegionId const& id);

} // namespace GAME
