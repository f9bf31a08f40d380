#pragma once

#include "core/Containers.h"
#include "core/WorldFrustum.h"

#include <cstdint>

namespace GAME {

class Region;
class ResourceLoader;

// Brings a set of regions into memory ahead of play (a loading screen, a
// teleport) and tells the host when they are ready: their levels loaded and
// post-loaded, their navigation data registered, the resources their
// pre-loads queued loaded (six successive resource markers a region, each
// made once the previous one was passed) and the deferred deletions done.
// The host calls Update every frame while it shows its screen and polls
// GetIsDone and GetAreLevelsLoaded; once done, the loader keeps its regions
// used until the host deletes it. Main thread only.
class RegionLoader
{
public:
    // One entry per region, measured against `resourceLoader`; no frustum.
    RegionLoader(ResourceLoader& resourceLoader, mem::vector<Region*> const& regions, bool renderData);
    // The engine's resource loader (markers pass at once without one); the
    // regions the frustum, inflated by 30,
    // finds from its region (connected or not). The frustum itself is kept.
    RegionLoader(WorldFrustum const& frustum, bool renderData);
    virtual ~RegionLoader();
    RegionLoader(RegionLoader const&) = delete;
    RegionLoader& operator=(RegionLoader const&) = delete;

    WorldFrustum const& GetFrustum() const { return m_frustum; }
    void SetFrustum(WorldFrustum const& frustum);
    // The argument is not used.
    void Update(int elapsedMs);
    bool GetIsDone() const { return m_done; }
    bool GetAreLevelsLoaded() const { return m_levelsLoaded; }
    size_t GetNumRegions() const { return m_entries.size(); }
    // Queues every region's level on the loading thread, unless the world's
    // regions came from a world file (its regions-loaded flag clear).
    virtual void StartLoading();

private:
    struct Entry
    {
        Region* region = nullptr;
        bool done = false;
        // 0 while none was made.
        uint32_t marker = 0;
        uint32_t markersLeft = 0;
    };
    RegionLoader(ResourceLoader* resourceLoader, mem::vector<Region*> const& regions, bool renderData);
    uint32_t CreateMarker();
    // With a frustum, the level's pre-load through it; else the region's own.
    void PreLoad(Entry const& entry) const;
    static bool IsPathingReady(Region const& region);
    static void KeepUsed(Region& region);

    // Null when the engine has none.
    ResourceLoader* m_resourceLoader;
    mem::vector<Entry> m_entries;
    WorldFrustum m_frustum;
    bool m_hasFrustum = false;
    bool m_renderData;
    bool m_extraRegionsReleased = false;
    bool m_done = false;
    bool m_levelsLoaded = false;
    bool m_started = false;
};

} // namespace GAME
