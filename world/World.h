#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "scene/GeometryBus.h"
#include "world/RegionId.h"
#include "world/WorldCoords.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace GAME {

class BinaryReader;
class DecalType;
class Entity;
class File;
class Level;
class FileSystem;
class MapChunkCallback;
class Region;
class WorldVec3;
struct IntVec3;
struct Vec3;
enum SplashType : int32_t;

// The loaded world: the ordered set of regions, each at its integer offset,
// the map file their levels stream from, the quest files and player spawn
// points, and the lookups that region-relative positions rely on (by
// identifier, by point). One exists, owned by the engine from the end of its
// start-up to its shut-down (Engine::GetWorld); the host loads a map into it
// with Load.
//
// Main thread, except the map file: the level-loading thread reads it between
// LockMapFile and UnlockMapFile. Lock order: a region's lock first, then the
// map-file lock, briefly.
class World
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
    // the regions then find their neighbours. False when the file cannot be
    // opened, has no known header, or its reader fails (regions read before
    // the failure stay, and the map file stays attached until Unload).
    bool Load(std::string const& fileName, bool buildConnectivity, bool requireCurrentMapVersion);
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
    // Every region finds the regions it touches (Region::BuildRegionConnectivity).
    void BuildConnectivity();

    // The first region whose bounding box (inclusive) holds the point, given
    // relative to `start` and re-based into each region in turn; null when
    // none does.
    Region* GetRegionContainingPoint(Region const* start, Vec3 const& point) const;
    // Puts the position on the floor of its region's level; false when the
    // region has no loaded level or no floor is found (the position is then
    // unchanged).
    bool PutOnFloor(WorldVec3& position) const;

    // The open map file, for reading ranges of it (File::Lock, File::Unlock),
    // then UnlockMapFile once. Null, with nothing held, when there is no map
    // file or the calling thread holds it already; any other thread waits
    // until the holder unlocks. Any thread.
    File* LockMapFile();
    void UnlockMapFile();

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
    // The ground triangles of the region's terrain whose bounds overlap the
    // box (in the region's frame), whole and raised 0.01; a grid region
    // gives none. Actors' faces join when the actors hand the bus their
    // meshes; until then the last two arguments are not read.
    void GeometryBusStop(Region* region, ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, bool includeActors, float minNormalY);
    // Point disturbances of radius 1 every unit from `start` towards `end`,
    // the end itself excluded; none for a distance below 1.
    void CreateLineDisturbance(WorldVec3 const& start, WorldVec3 const& end, float strength, SplashType splash);
    // Into the decal set of the coordinates' level, raised 0.01 along the
    // frame's y axis; nothing without a usable level or with the
    // "detailObjects" option off.
    void PlaceDecal(WorldCoords const& coords, DecalType* type, uint32_t flags);
    void PlaceDecalOnGround(WorldCoords const& coords, DecalType* type, uint32_t flags);
    void ReloadGenerationDependentData();
    // Every usable level drops sector-layer mappings of records that no
    // longer exist.
    void ValidateSectorLayers();

    // Logs every region whose level is loaded, and how many are.
    void LogRegionStates() const;

protected:
    // Reads the chunk area of the open map file (see Load).
    bool LoadMap();
    // The first four bytes of a file: "MAP" and a version of at least 5, or
    // 6 when the current version is required.
    static bool IsValidMapFile(uint8_t const (&header)[4], bool requireCurrentVersion);
    // "WRL".
    static bool IsValidWorldFile(uint8_t const (&header)[4]);

private:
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
    // What the chunks leave for after the chunk area: the spawn points and
    // the mini-map table need the regions, which may come later.
    struct MapChunkResults
    {
        mem::vector<SpawnRecord> spawnPoints;
        mem::vector<MinimapRange> minimaps;
    };

    // One chunk, through a reader over exactly its bytes; false fails the
    // load.
    bool ReadMapChunk(uint32_t chunkId, BinaryReader& chunk, int version, uint32_t fileLength,
                      MapChunkResults& results);
    bool ReadMapRegions(BinaryReader& chunk, int version, uint32_t fileLength);
    bool ReadMapQuestFiles(BinaryReader& chunk);
    // Into the engine's sector data; a stream it refuses leaves the kinds it
    // could not read empty and the map load goes on after the chunk.
    void ReadMapSectorData(BinaryReader& chunk);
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
};

// The engine's world; null without an engine or before its start-up made one.
World* GetEngineWorld();
// The engine world's region with this identifier; null when there is none
// (the invalid identifier included).
Region* FindEngineRegion(RegionId const& id);

} // namespace GAME
