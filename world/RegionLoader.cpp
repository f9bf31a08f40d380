/*
 * Brings the levels of a chosen set of regions into memory and holds them there, driven by
 * repeated Update calls. The first call queues the loads; that call and later ones wait for each
 * level and its pathing data, pre-load its resources and take the region through a chain of
 * resource markers. Once every region is through and no deleted objects are left, the next call
 * has the world unload its extra regions, and from then on Update only keeps its own regions in
 * use.
 */
#include "world/RegionLoader.h"

#include "core/CriticalSection.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "navigation/NavManager.h"
#include "resources/ResourceLoader.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

namespace GAME {

namespace {

// Markers after the first that a region waits for.
constexpr uint32_t kFurtherMarkers = 5;
// How far beyond the view the loader looks for regions.
constexpr float kFrustumReach = 30.0f;

// Empty without a world. The widened frustum stays in the frame of the frustum's own region, from
// which the search starts.
mem::vector<Region*> RegionsAround(WorldFrustum const& frustum)
{
    mem::vector<Region*> regions;
    World const* world = CurrentWorld();
    if (world == nullptr)
        return regions;
    Frustum inflated;
    Frustum::Inflate(frustum.GetFrustum(), kFrustumReach, inflated);
    world->GetRegionsInFrustum(regions, frustum.GetRegion(), inflated, false);
    return regions;
}

} // namespace

RegionLoader::RegionLoader(ResourceLoader& resourceLoader, mem::vector<Region*> const& regions, bool renderData)
    : RegionLoader(&resourceLoader, regions, renderData)
{}

RegionLoader::RegionLoader(ResourceLoader* resourceLoader, mem::vector<Region*> const& regions, bool renderData)
    : m_resourceLoader(resourceLoader), m_renderData(renderData)
{
    m_entries.reserve(regions.size());
    // Null regions are dropped here, so that the other methods can use an entry's region
    // unchecked.
    for (Region* region : regions)
        if (region != nullptr)
            m_entries.push_back(Entry{region});
}

RegionLoader::RegionLoader(WorldFrustum const& frustum, bool renderData)
    : RegionLoader(CurrentResourceLoader(), RegionsAround(frustum), renderData)
{
    // The regions were picked with the widened frustum, but PreLoad works with the original one.
    m_frustum = frustum;
    m_hasFrustum = true;
}

RegionLoader::~RegionLoader() = default;

// Changes only what PreLoad asks for; the list of regions stays as the constructor made it.
void RegionLoader::SetFrustum(WorldFrustum const& frustum)
{
    m_frustum = frustum;
    m_hasFrustum = true;
}

void RegionLoader::StartLoading()
{
    World const* world = CurrentWorld();
    // A world file's regions stream as the viewers see them.
    if (world == nullptr || !world->RegionsLoaded())
        return;
    for (Entry const& entry : m_entries)
        entry.region->BackgroundLoadLevel(m_renderData);
}

bool RegionLoader::IsPathingReady(Region const& region)
{
    if (region.IsLoadingMarked())
        return false;
    Level const* level = region.GetLevelPtr();
    if (level == nullptr || !level->IsLoaded())
        return false;
    // A level without navigation data has nothing to wait for and counts as ready.
    return level->GetNavigationData() == nullptr || Singleton<NavManager>::Get()->HasData(level->GetNavigationData());
}

void RegionLoader::KeepUsed(Region& region)
{
    // The region lock is held for a whole load, so taking it during one would stall the caller
    // until the load ended.
    if (region.IsLoadingMarked())
        return;
    CriticalSectionLock hold(region.GetLock());
    region.MarkAsUsedThisFrame();
}

uint32_t RegionLoader::CreateMarker()
{
    // Without a resource loader nothing is queued: a marker is passed at once.
    return m_resourceLoader != nullptr ? m_resourceLoader->CreateMarker() : 1;
}

void RegionLoader::PreLoad(Entry const& entry) const
{
    Region& region = *entry.region;
    if (!region.IsLevelLoaded())
        return;
    Level* const level = region.GetLevelPtr();
    if (m_hasFrustum) {
        Frustum local;
        m_frustum.GetRelativeFrustum(&region, local);
        level->PreLoadFrustums(&local, 1, true);
    } else {
        region.PreLoad(level->HasLoadedRenderData(), true);
    }
}

void RegionLoader::Update(int)
{
    if (!m_started) {
        StartLoading();
        m_started = true;
    }
    if (m_done) {
        if (!m_extraRegionsReleased) {
            if (World* world = CurrentWorld())
                world->UnloadExtraRegions(true);
            m_extraRegionsReleased = true;
        }
        // Kept in memory for as long as the loader lives.
        for (Entry const& entry : m_entries) {
            if (entry.marker == 0)
                continue;
            PreLoad(entry);
            KeepUsed(*entry.region);
        }
        return;
    }

    bool allReady = true;
    bool allDone = true;
    for (Entry& entry : m_entries) {
        Region& region = *entry.region;
        if (region.IsLevelLoaded() && IsPathingReady(region)) {
            if (entry.marker != 0)
                PreLoad(entry);
            if (!entry.done) {
                if (entry.marker == 0) {
                    // The pre-load comes before the marker, so that passing the marker covers what
                    // was queued here.
                    PreLoad(entry);
                    entry.marker = CreateMarker();
                    entry.markersLeft = kFurtherMarkers;
                } else if (m_resourceLoader == nullptr || m_resourceLoader->GetHasMarkerPast(entry.marker)) {
                    // Each marker is made once the previous one is passed, so
                    // what the pre-loads queued meanwhile is waited for too.
                    if (entry.markersLeft > 0) {
                        // Six markers in all: the count starts at 5, the first five passes each
                        // make a new marker and lower it, and the sixth finds 0 and ends the wait.
                        entry.marker = CreateMarker();
                        --entry.markersLeft;
                    } else {
                        entry.done = true;
                    }
                }
            }
            KeepUsed(region);
        } else {
            allReady = false;
        }
        // The done flag stays set even if the level goes away later, while allReady is worked out
        // afresh on each call. An empty list is done at once.
        allDone = allDone && entry.done;
    }
    m_levelsLoaded = allReady;
    if (allDone) {
        ObjectManager* objects = ObjectManager::Get();
        // If deleted objects remain after this, the loader is not done yet and the next Update
        // tries again.
        objects->DestroyPendingObjects(0);
        if (objects->GetNumDeletedObjects() == 0)
            m_done = true;
    }
}

} // namespace GAME
