#pragma once

#include "core/ABBox.h"
#include "core/Color.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/CriticalSection.h"
#include "core/IntVec3.h"
#include "core/RegionId.h"
#include "core/RegionSpace.h"
#include "core/ValueWriter.h"
#include "core/Vec3.h"
#include "scene/GeometryBus.h"
#include "world/EntityListType.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Entity;
class FogOfWar;
class GraphicsScene;
class Level;
class Portal;
class RenderTexture;
class Skybox;
class TerrainRenderData;
class World;
class WorldCoords;
class WorldFrustum;
class WorldVec3;
struct Frustum;
struct Ray;
struct Sphere;
struct UniqueId;

// One streamed area of the world: a space of its own placed at an integer
// offset in the world, with its name (the level file path), bounds (in its
// own space), identifier, the records the game reads (zone, shrine, sky box),
// the portals that lead out of it, the regions it touches, its mini-map image
// and icon. Positions, frames and frustums of placed things are kept relative
// to a region and re-based between regions by the exact difference of their
// offsets.
//
// Main thread, except what the level-loading thread reads while it loads the
// region's level: the name, the map-file ranges and the marks below, which
// are atomics so that the main thread may poll them while the thread works.
// Lock order: the region lock first; inside it, one at a time and briefly,
// the world's post-load lock or map-file lock.
class Region
{
public:
    // An all-zero identifier is replaced by a fresh one. With a world, the
    // identifier is registered there under `index`.
    Region(World* world, int index, std::string const& name, ABBox const& bounds, IntVec3 const& offset,
           RegionId const& id, uint32_t levelDataOffset, uint32_t levelDataLength);
    // The editor's stand-alone region: no world, a fresh identifier, and at
    // once an empty post-loaded level whose space spans the bounds' x and z
    // half extents, so that entities go in and draw without any loading.
    explicit Region(ABBox const& bounds);
    virtual ~Region();
    Region(Region const&) = delete;
    Region& operator=(Region const&) = delete;

    RegionId const& GetRegionId() const { return m_id; }
    // A fresh identifier in place of the current one, registered with the
    // world under the region's index (the old one no longer finds it).
    void CreateUniqueId();
    World* GetWorld() const { return m_world; }
    // The position in the world's region list.
    int GetWorldIndex() const { return m_worldIndex; }
    void SetWorldIndex(int index) { m_worldIndex = index; }
    IntVec3 const& GetOffsetFromWorld() const { return m_offset; }
    void SetOffsetFromWorld(IntVec3 const& offset) { m_offset = offset; }
    std::string const& GetName() const { return m_name; }
    void SetName(std::string const& name) { m_name = name; }
    // In the region's own space.
    ABBox const& GetBoundingBox() const { return m_bounds; }
    // The level's static box when there is a level, else the bounds.
    ABBox const& GetStaticBoundingBox() const;
    // With a level, the bounds become the level's box.
    void UpdateBoundingBox();
    // Where the level's bytes lie in the world's map file; both 0 for a
    // region without map data.
    uint32_t GetLevelDataOffset() const { return m_levelDataOffset; }
    uint32_t GetLevelDataLength() const { return m_levelDataLength; }

    // Whether the region's level is usable (not marked loading) and
    // post-loaded.
    bool IsLevelLoaded() const;
    // A level exists and no load of it is marked.
    bool IsLoadingFinished() const;
    // The level without the lock (the owner's view).
    Level* GetLevelPtr() const { return m_level.load(std::memory_order_acquire); }
    // Null while the level is loading; otherwise the level read under the
    // region lock. Without `keepIdle` the idle count restarts.
    Level* GetLevel(bool keepIdle);
    // The level for a caller that needs one now: a region without one loads
    // it on the calling thread first (LoadLevel); the idle count restarts.
    // Null while another load is under way or when the level cannot be read.
    Level* GuaranteedGetLevel(bool renderData);
    // Editor and tests: deletes the current level (unloading it) and attaches
    // `level`; the region joins the world's loaded list, takes the level's
    // bounds and a fresh identifier.
    void SetLevel(Level* level);

    // ---- Streaming (RegionLoading.cpp) ----
    // The forced load on the calling thread: InternalLoadLevel, then the
    // post-load; true when the level is there (with its render data when
    // asked). A load the loading thread has under way is waited for.
    bool LoadLevel(bool renderData, bool ignoreUniqueIds);
    // Under the region lock, for a load marked as queued or forced (false at
    // once when neither mark is set): reads the level from the world's map file (the
    // region's range) or else from GetLoadFileName, restores a saved state
    // kept in memory, creates its physics and navigation data, and with
    // `renderData` its render data; clears both loading marks. The render
    // data (the ground's and the sky box) is built aside and reaches the
    // level through PublishRenderData, so that a level in use is never
    // written here. False, with the level gone, when it cannot be read;
    // false without a message when the level is there already and needs
    // nothing.
    bool InternalLoadLevel(bool renderData, bool ignoreUniqueIds);
    // Main thread: hands render data a finished load built to the level and
    // the region's sky box. Nothing while a load is marked. The post-load,
    // the forced load and the frame's update call it.
    void PublishRenderData();
    // Queues the load on the level-loading thread unless the level needs
    // nothing or a load is marked already.
    void BackgroundLoadLevel(bool renderData);
    // Main thread: false while there is no level or it is marked loading;
    // otherwise post-loads it (one step a call with `stepped`) and, once
    // done, the region joins the world's loaded list.
    bool PostLoadLevel(bool stepped);
    void PostLoadEntities();
    // Under the region lock, with a level: tells its entities, keeps its
    // state with `saveState` (the level in a temporary file in editor mode;
    // the state-keeping entities in memory when ShouldKeepLevelState), then
    // deletes the level. `clearSavedMark` forgets any saved state first.
    void UnloadLevel(bool saveState, bool clearSavedMark);
    // Unloads and deletes the level, under the region lock; the region leaves
    // the world's post-load and loaded lists.
    void DeleteLevel();
    void DestroyLevelEntities();
    // Spins until the region is no longer queued on the loading thread.
    void WaitForLoadingToFinish() const;
    // The temporary level file in editor mode once a state is saved, else
    // the region's name.
    std::string GetLoadFileName() const;
    // The file of its own in the system's temporary folder that holds the
    // level saved in editor mode (the last part of its name and a random
    // tag, made new by each save, removed with the region); empty while no
    // save made one.
    std::string GetTemporaryLevelFileName() const;
    // A saved state of the level exists (in memory, or in editor mode the
    // temporary level file).
    bool HasSavedState() const { return m_savedStateMark.load(std::memory_order_acquire); }
    // Bytes of the saved state kept in memory; 0 when none is.
    size_t GetSavedStateSize() const;

    // The per-frame update from World::Update with the viewer frustums
    // re-based into this region and the view flags the world found; the
    // last argument is not used. Once a frame.
    void Update(int elapsedMs, Frustum const* frustums, unsigned int count, bool anyView, bool nearView,
                bool firstViewerWide, bool firstViewerExact, unsigned int unused);
    // The whole region in view: its level with render data, loaded on the
    // calling thread when not ready. Once a frame.
    void Update(int elapsedMs);
    void PreLoad(bool renderData, bool all);
    void PreLoadFrustums(Frustum const* frustums, unsigned int count, bool all);
    // Puts the idle count just below the limit (599), or with `randomise`
    // anywhere below it, so that the level goes once nobody uses it.
    void PrepareUnload(bool randomise);
    // One frame of World::UpdateRegionUsage for this region; the argument is
    // not used. Never waits for the region lock.
    void UpdateUsage(Region* unused);
    // Idle frames above which the level unloads: 600 plus a stagger of 0 to
    // 22 frames by the region's index.
    uint32_t GetIdleLimit() const;
    bool IsUpdating() const;
    // The region lock: held for a whole load or unload, and briefly by every
    // reader of the level.
    CriticalSection& GetLock() const { return m_lock; }

    // Places the entity in the level at the coordinates (which must be this
    // region's); false, with the entity destroyed, when the level is not
    // usable and the entity is deleted on entering an unloaded level.
    bool AddEntity(Entity* entity, WorldCoords const& coords, bool noNetworkNotice, bool addToWorld);
    // Out of the level (with the world notification when `notifyWorld`); the
    // placement is cleared either way.
    void RemoveEntity(Entity* entity, bool notifyWorld);
    // True while a load of the level is queued on the level-loading thread or
    // being worked on there; whoever deletes the region waits for it to clear.
    bool IsLevelLoading() const { return m_queued.load(std::memory_order_acquire); }
    // True while the level's data is being loaded (queued or on any thread).
    bool IsLoadingMarked() const { return m_loadingMark.load(std::memory_order_acquire); }
    bool IsRenderDataLoadingMarked() const { return m_renderDataLoadingMark.load(std::memory_order_acquire); }
    // Frames since the region was last used; a used region's level stays.
    uint32_t GetFramesNotUpdated() const { return m_framesNotUpdated.load(std::memory_order_relaxed); }
    void MarkAsUsedThisFrame() { m_framesNotUpdated.store(0, std::memory_order_relaxed); }

    // The position re-based into this region: its local vector plus the
    // offset difference of the two regions; (0, 0, 0) without a region.
    Vec3 GetRelativePosition(WorldVec3 const& position) const;
    // Identity rotation at (this offset - the other's); the identity for
    // null.
    Coords GetRelativeTransformation(Region const* other) const;
    // The six faces of the bounds as planes whose positive sides face in.
    Frustum GetEnclosingFrustum() const;

    // ---- Queries (RegionQueries.cpp) ----
    // With a world, World::GetRegionsInFrustum from this region (connected or
    // not); without one, this region when its bounds meet the frustum.
    void GetRegionsInFrustum(mem::vector<Region*>& out, Frustum const& frustum);
    // With a world, World::GetEntitiesInSphere from this region; without one,
    // the post-loaded level's entities when the sphere touches the bounds.
    void GetEntitiesInSphere(mem::vector<Entity*>& out, Sphere const& sphere, bool useAltBox, EntityListType type);
    // The portal walk from this region, coming from nowhere, not exact.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox, EntityListType type,
                              bool followPortals);
    // The level's entities in the frustum (this region's frame), then, with
    // `followPortals`, the walk on through each open portal the frustum meets
    // into its connected region (never straight back into `cameFrom`). Each
    // portal is crossed at most once a walk and each entity listed once, so
    // that a cycle of open portals in level data ends.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox,
                              Region const* cameFrom, EntityListType type, bool exact, bool followPortals);
    // Under the region lock, with a level: the terrain's and grid's triangles
    // inside the box (given in `reference`'s frame), in that frame.
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, Region const* reference);
    void GeometryBusStop(Region const* reference, ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY);

    // Record names, kept normalised (lower case, '/').
    std::string const& GetZoneRecord() const { return m_zoneRecord; }
    // The zone's colour, opaque; opaque black for a zone the zone manager
    // does not know. Makes the zone manager on first use.
    Color GetTintColor() const;
    void SetZoneRecord(std::string const& record);
    std::string const& GetShrineRecord() const { return m_shrineRecord; }
    void SetShrineRecord(std::string const& record);
    // Storing a sky box record builds the region's sky box from it at once
    // (none for an empty record).
    std::string const& GetSkyboxRecord() const { return m_skyboxRecord; }
    void SetSkyboxRecord(std::string const& record);
    Skybox* GetSkybox() const { return m_skybox.get(); }
    // Builds the sky box once per record, when the record is not empty.
    void CreateSkybox();

    // A new portal of this region, appended to its list.
    Portal* CreatePortal();
    // Removes the portal from the list and deletes it; nothing for a portal
    // of another region.
    void DestroyPortal(Portal* portal);
    int GetNumPortals() const { return static_cast<int>(m_portals.size()); }
    // Null for an index out of range.
    Portal* GetPortal(int index) const;
    // The portal with this identifier, or null.
    Portal* GetPortal(UniqueId const& id) const;
    // Among the open portals, the one hit nearest along the segment
    // (Portal::GetIntersection with `bothSides`) below `distance`, which is
    // lowered to that hit; null when none is.
    Portal* TraceSegmentAgainstPortals(Ray const& segment, float& distance, bool bothSides) const;

    // Appends every other region of `regions` whose bounds, moved into this
    // region's space, come within 2 units of this region's bounds on every
    // axis (touching counts). The list is not emptied first.
    void BuildRegionConnectivity(mem::vector<Region*> const& regions);
    // True for this region and the regions it is connected to.
    bool IsNeighbor(Region const* region) const;
    // Removes the region from the connected list (the last entry takes its
    // place); nothing when it is not there.
    void RemoveNeighbor(Region const* region);
    mem::vector<Region*> const& GetConnectedRegions() const { return m_connectedRegions; }

    // The largest magnitude of a centre coordinate or half extent that a
    // world or map file may give a region. Region coordinates are floats:
    // at 2^20 they still resolve an eighth of a unit, and what is derived
    // from the bounds in integers (fog grids over twice the extents, map
    // pictures at a few pixels a unit) stays far inside an int.
    static constexpr float kMaxBoundsCoordinate = 1048576.0f;
    // Every centre coordinate and half extent finite and no larger in
    // magnitude than kMaxBoundsCoordinate.
    static bool AreBoundsInRange(ABBox const& bounds);

    // The editor draws a region's icon and mini-map into one render surface,
    // whose sides stay within what every device makes (as the font textures'
    // do): a decoded picture with a longer side is refused before its texels
    // are made.
    static constexpr uint32_t kMaxMapImageSide = 4096;

    // The mini-map image's range in the world's map file.
    void SetMinimapData(uint32_t offset, uint32_t length);
    uint32_t GetMinimapOffset() const { return m_minimapOffset; }
    uint32_t GetMinimapLength() const { return m_minimapLength; }
    // The mini-map texture; with `load`, read from the map file first when
    // missing. Null without an image or a render device.
    RenderTexture* GetMinimapImage(bool load);
    void ReleaseMinimapImage();
    // Copies the mini-map bytes out of the world's map file and decodes them
    // into the mini-map texture; nothing when the region has none.
    void LoadMinimapImage();

    // Reads the icon: a u32 icon word, u32 width, u32 height, a u32 byte
    // count n and n bytes of an encoded image, whose texture is made at
    // once. Any earlier icon goes first. False (no icon kept) when the words
    // are not all there or n runs past the data.
    bool LoadRegionIcon(BinaryReader& reader);
    // Writes the form LoadRegionIcon reads, through any writer.
    template <class Writer> void SaveRegionIcon(ValueWriter<Writer>& writer) const
    {
        writer.WriteUInt32(m_iconWord);
        writer.WriteUInt32(m_iconWidth);
        writer.WriteUInt32(m_iconHeight);
        writer.WriteUInt32(static_cast<uint32_t>(m_iconData.size()));
        static_cast<Writer&>(writer).WriteBytes(m_iconData.data(), m_iconData.size());
    }
    // The region's record of the world file: name, bounds, offset,
    // identifier (word 0 first), then the zone, shrine and sky box records.
    // False, with nothing written and a logged line, for bounds that no
    // reader takes back (AreBoundsInRange): the file would not load again.
    bool Save(ChunkedBinaryWriter& writer) const;
    uint32_t GetIconWord() const { return m_iconWord; }
    uint32_t GetIconWidth() const { return m_iconWidth; }
    uint32_t GetIconHeight() const { return m_iconHeight; }
    mem::vector<uint8_t> const& GetIconData() const { return m_iconData; }
    RenderTexture* GetIcon() const { return m_iconTexture; }

    // ---- Editor map data (RegionMapData.cpp) ----
    // Draws the region's icon (half a pixel a unit) and its mini-map image (2
    // pixels a unit, 4 underground) with the regions within a unit around
    // it, from its level with render data and its navigation data; the icon
    // becomes the region's, the mini-map image goes to the level's name with
    // ".tga" for its last four characters, through the engine's file system.
    // False when the level cannot be had. The texture reduction is 2 while
    // it draws and goes back afterwards.
    bool RebuildMapData();

    // ---- Drawing (RegionScene.cpp) ----
    // Nothing while a queued load is marked; the sky box in the main view of
    // its own camera region; then the level (read under the region lock)
    // with the frustum in this region's frame.
    void AddToScene(GraphicsScene& scene, Coords const& frame, Frustum const& frustum, WorldFrustum const* viewer);
    // Loads the level on the calling thread (without render data) when it
    // has none: true when the level has a grid.
    bool IsUnderground();

    // ---- Fog of war ----
    // Under the fog lock: when the region has no fog of war, one is made and
    // filled from the world's store by the region's name, or fresh and fully
    // fogged over the bounds.
    void LoadFOW();
    // Under the fog lock: the fog of war goes to the world's store under the
    // region's name and is deleted. UnloadFOW is the same.
    void SaveFOW();
    void UnloadFOW() { SaveFOW(); }
    // With `current`, the current-visibility grid (main thread only, made on
    // first use); otherwise the fog of war, loaded when missing.
    FogOfWar* GetFogOfWar(bool current);
    bool HasFogOfWar() const;
    // A region that has no fog of war, or whose grid could not be made (no
    // grid covers its bounds), counts every point as in fog.
    bool IsInFog(WorldVec3 const& position);
    // The lock around the fog-of-war grid (not the current-visibility one).
    CriticalSection& GetFogLock() const { return m_fogLock; }

    // Device objects are released before the render device resets and made
    // again after it.
    void PreDeviceReset();
    void PostDeviceReset();
    // Under the region lock: the level's ground takes again what depends on
    // the render generation (its ground types' bump maps).
    void ReloadGenerationDependentData();

private:
    // Puts the level saved in editor mode in a new temporary level file,
    // letting the one before go; false, errno saying why, leaving it. Under
    // the region lock.
    bool SaveTemporaryLevelFile(void const* bytes, size_t length);
    void RemoveTemporaryLevelFile();

    // The level-loading thread sets and clears the queued flag.
    friend class LevelLoadingThread;

    // Usable and post-loaded, read without the lock (marks first).
    bool IsUsableAndPostLoaded() const;
    // One step of the portal walk; `crossed` holds the portals passed.
    void WalkEntitiesInFrustum(mem::vector<Entity*>& out, Frustum const& frustum, bool useAltBox,
                               Region const* cameFrom, EntityListType type, bool exact, bool followPortals,
                               mem::vector<Portal const*>& crossed);
    // The icon becomes this encoded picture of that size; its texture is
    // made again.
    void AdoptIcon(uint32_t width, uint32_t height, uint8_t const* bytes, uint32_t count);
    // Tries the region lock and unloads when it is free.
    void UnloadWhenIdle();

    // The region lock: around loading, unloading and reading the level, and
    // around the device objects in a reset.
    mutable CriticalSection m_lock;
    // Taken inside the region lock when both are held, never around it.
    mutable CriticalSection m_fogLock;
    std::unique_ptr<FogOfWar> m_fog;
    std::unique_ptr<FogOfWar> m_currentVisibility;
    RegionId m_id;
    World* m_world;
    int m_worldIndex;
    IntVec3 m_offset;
    std::string m_name;
    // Owned; written under the region lock, read without it by the owner.
    std::atomic<Level*> m_level{nullptr};
    ABBox m_bounds;
    std::atomic<uint32_t> m_framesNotUpdated{0};
    uint32_t m_lastUpdatedFrame = 0;
    // The saved level state outside editor mode, under the region lock.
    std::unique_ptr<BinaryWriter> m_savedState;
    // The temporary level file in editor mode, under the region lock.
    std::string m_temporaryLevelFile;
    std::atomic<bool> m_loadingMark{false};
    std::atomic<bool> m_renderDataLoadingMark{false};
    std::atomic<bool> m_savedStateMark{false};
    std::atomic<bool> m_queued{false};
    uint32_t m_levelDataOffset;
    uint32_t m_levelDataLength;
    uint32_t m_minimapOffset = 0;
    uint32_t m_minimapLength = 0;
    mem::vector<std::unique_ptr<Portal>> m_portals;
    std::string m_zoneRecord;
    std::string m_shrineRecord;
    mem::vector<Region*> m_connectedRegions;
    uint32_t m_iconWord = 0;
    mem::vector<uint8_t> m_iconData;
    uint32_t m_iconWidth = 0;
    uint32_t m_iconHeight = 0;
    RenderTexture* m_iconTexture = nullptr;
    RenderTexture* m_minimapTexture = nullptr;
    std::string m_skyboxRecord;
    // Main thread only: drawing reads it without the lock.
    std::unique_ptr<Skybox> m_skybox;
    bool m_skyboxCreated = false;
    // Render data a load built for the level, under the region lock until
    // PublishRenderData hands it over; the flag is read first, without it.
    std::unique_ptr<TerrainRenderData> m_preparedTerrainData;
    std::unique_ptr<Skybox> m_preparedSkybox;
    std::atomic<bool> m_renderDataPrepared{false};
};

} // namespace GAME
