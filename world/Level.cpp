/*
 * Builds, updates and tears down the content of one region: its ground, water, sector layers,
 * navigation data and the space that files its entities. After a load, PostLoad announces each
 * entity to the level and queues it, and PostLoadEntities then sends the queue into the world, so
 * the two run in that order. Several walks over the space share the buffer m_scratch, so nothing
 * called inside one of them may start another. PostLoad and Unload keep their step number in
 * members, which lets a caller spread them over frames or finish them in one call.
 */
#include "world/Level.h"

#include "core/Frustum.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "navigation/NavManager.h"
#include "network/ConnectionManager.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "world/Entity.h"
#include "world/GridBase.h"
#include "world/LevelNetwork.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {
// Steps 0 to 2 do work and the fourth marks the post-load done; with a smaller count the loop in
// PostLoad would stop before that flag is set.
constexpr int kPostLoadSteps = 4;
// Entities one stepped unload call destroys.
constexpr int kUnloadBatch = 8;
// Without `all`, entity i is preloaded when i % 300 equals the counter modulo the number found.
// With 700 found and the counter at 10 that is entities 10, 310 and 610; with 100 found and the
// counter at 250 it is entity 50 alone.
constexpr uint32_t kFrustumPreloadCycle = 300;
constexpr uint32_t kFullPreloadCycle = 180;

} // namespace

Level::Level(Region* region)
    : m_region(region), m_staticBoundingBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(128.0f, 128.0f, 128.0f)), m_decalSet(region)
{}

// The region must still be alive here: its name goes into the log and UnloadStep asks it for its
// current level.
Level::~Level()
{
    // Owners unload a level before deleting it; one that did not would leave
    // its entities pointing into a freed space.
    if (m_loaded || m_space) {
        Log(LOG_WARNING, "Level of region '%s' deleted without being unloaded; unloading it now",
            m_region != nullptr ? m_region->GetName().c_str() : "");
        Unload(false);
    }
}

// Drops any earlier space without telling the entities filed in it, so a level that holds entities
// has to be unloaded first, as NewTerrain does.
void Level::CreateSpace(Vec2 const& centre, Vec2 const& halfSize)
{
    m_space = std::make_unique<Space<Entity>>(centre, halfSize);
}

void Level::NewTerrain(unsigned sizeX, unsigned sizeZ)
{
    Unload(false);
    // The space is square, sized by the longer side and centred on the terrain: 100 by 60 cells
    // give centre (50, 30) and half size 50, so z runs from -20 to 80.
    float const half = static_cast<float>(std::max(sizeX, sizeZ)) * 0.5f;
    CreateSpace(Vec2(sizeX * 0.5f, sizeZ * 0.5f), Vec2(half, half));
    auto terrain = std::make_unique<Terrain>(m_region);
    terrain->New(sizeX, sizeZ);
    m_terrain = std::move(terrain);
    // The sizes count cells, as the terrain takes them: one sector cell per
    // terrain quad.
    m_sectorLayers.Destroy();
    m_sectorLayers.Initialize(static_cast<int>(sizeX), static_cast<int>(sizeZ));
    m_sectorLayers.SetHeightCallbacks(m_terrain.get(), nullptr);
    m_loaded = true;
    m_renderDataLoaded = true;
    m_postLoadDone = true;
}

void Level::NewSpace(Vec2 const& halfSize)
{
    CreateSpace(Vec2(0.0f, 0.0f), halfSize);
    m_loaded = true;
    m_renderDataLoaded = true;
}

Water* Level::NewWater()
{
    m_water = std::make_unique<Water>(m_region);
    unsigned cellsX = 0;
    unsigned cellsZ = 0;
    if (m_terrain) {
        // There is one cell fewer than samples along each side. The test for zero matters because
        // the counts are unsigned and 0 - 1 would wrap to a huge size.
        cellsX = m_terrain->GetNumXSamples() > 0 ? m_terrain->GetNumXSamples() - 1 : 0;
        cellsZ = m_terrain->GetNumYSamples() > 0 ? m_terrain->GetNumYSamples() - 1 : 0;
    } else if (m_grid) {
        ABBox const box = m_grid->GetBoundingBox();
        cellsX = static_cast<unsigned>(2.0f * box.half.x);
        cellsZ = static_cast<unsigned>(2.0f * box.half.z);
    }
    m_water->Initialize(cellsX, cellsZ, m_terrain.get(), m_grid.get());
    return m_water.get();
}

void Level::SetWater(Water* water)
{
    // The level deletes the water it held, so `water` must not be the pointer it already owns.
    m_water.reset(water);
}

void Level::ResizeSectorLayers()
{
    unsigned width = 0;
    unsigned depth = 0;
    if (m_terrain) {
        width = m_terrain->GetNumXSamples() > 0 ? m_terrain->GetNumXSamples() - 1 : 0;
        depth = m_terrain->GetNumYSamples() > 0 ? m_terrain->GetNumYSamples() - 1 : 0;
    } else if (m_grid) {
        Vec3 const cell = m_grid->GetCellSize();
        width = static_cast<unsigned>(cell.x * m_grid->GetWidth());
        depth = static_cast<unsigned>(cell.z * m_grid->GetDepth());
    } else {
        return;
    }
    // An unchanged size returns here and keeps the layers as they are; any other size destroys
    // them and starts afresh.
    if (m_sectorLayers.IsInitialized() && m_sectorLayers.GetWidth() == width && m_sectorLayers.GetHeight() == depth)
        return;
    m_sectorLayers.Destroy();
    m_sectorLayers.Initialize(static_cast<int>(width), static_cast<int>(depth));
}

Terrain* Level::GetEditableTerrain() const
{
    // The cast below is unchecked and relies on type 0 meaning that the object really is a
    // Terrain.
    if (m_terrain && m_terrain->GetTerainType() == 0)
        return static_cast<Terrain*>(m_terrain.get());
    return nullptr;
}

ABBox Level::GetBoundingBox() const
{
    if (m_terrain) {
        ABBox box = m_terrain->GetBoundingBox();
        // Raising centre and half by the same 10 keeps the floor and lifts only the top: a box
        // from 0 to 10 becomes centre 15, half 15, so 0 to 30.
        box.center.y += 10.0f;
        box.half.y += 10.0f;
        return box;
    }
    if (m_grid)
        return m_grid->GetBoundingBox();
    if (m_space)
        return ABBox(m_space->GetRoot()->GetCentre(), m_space->GetRoot()->GetHalfExtents());
    return ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(100.0f, 100.0f, 100.0f));
}

float Level::GetGroundHeight(float x, float z) const
{
    return m_terrain ? m_terrain->GetHeightInterpolated(x, z) : 0.0f;
}

Vec3 Level::GetGroundNormal(float x, float z) const
{
    if (m_terrain)
        return m_terrain->GetNormalInterpolated(x, z);
    // A grid counts as flat ground; with no ground at all the result has zero length, so a caller
    // must not normalise it blindly.
    return m_grid ? Vec3(0.0f, 1.0f, 0.0f) : Vec3(0.0f, 0.0f, 0.0f);
}

bool Level::LoadRenderData()
{
    if (!m_renderDataLoaded) {
        if (m_terrain)
            m_terrain->LoadRenderData();
        m_renderDataLoaded = true;
    }
    return true;
}

std::unique_ptr<TerrainRenderData> Level::PrepareRenderData() const
{
    return m_terrain ? m_terrain->PrepareRenderData() : nullptr;
}

void Level::AdoptRenderData(std::unique_ptr<TerrainRenderData> data)
{
    // LoadRenderData may have run since the data was prepared; the ground then keeps what it has
    // and `data` is freed on return.
    if (m_renderDataLoaded)
        return;
    if (m_terrain)
        m_terrain->AdoptRenderData(std::move(data));
    m_renderDataLoaded = true;
}

void Level::PostLoadStep()
{
    switch (m_postLoadStep) {
    case 0:
        if (m_grid)
            m_grid->PostLoad();
        break;
    case 1:
        if (m_space) {
            m_scratch.clear();
            m_space->GetAll(m_scratch);
            for (Entity* entity : m_scratch) {
                entity->OnAddToLevel(this);
                // Entering the world waits for PostLoadEntities, so every entity of the space has
                // heard OnAddToLevel before the first OnAddToWorld of this queue.
                m_entitiesAwaitingWorld.push_back(entity);
            }
            m_scratch.clear();
        }
        break;
    case 2:
        if (Terrain* terrain = GetEditableTerrain(); terrain != nullptr && IsEditorMode())
            terrain->ProcessDirtyRects();
        break;
    default:
        m_postLoadDone = true;
        m_postLoadInProgress = false;
        break;
    }
    ++m_postLoadStep;
}

bool Level::PostLoad(bool stepped)
{
    if (m_postLoadDone)
        return true;
    if (!m_postLoadInProgress) {
        m_postLoadInProgress = true;
        m_postLoadStep = 0;
    }
    if (stepped) {
        PostLoadStep();
        return m_postLoadDone;
    }
    // Goes on from the step that earlier stepped calls reached, so a caller can begin in steps and
    // finish at once.
    while (!m_postLoadDone && m_postLoadStep < kPostLoadSteps)
        PostLoadStep();
    return true;
}

void Level::PostLoadEntities()
{
    // OnAddToWorld may add entities of its own; they wait for the next pass.
    mem::vector<Entity*> entities;
    entities.swap(m_entitiesAwaitingWorld);
    for (Entity* entity : entities)
        entity->OnAddToWorld();
}

// Entities go first, while the space and ground still exist, then the navigation data, then the
// rest. Stepped with 20 entities, and provided each removal empties its place in the space, the
// calls destroy 8, 8 and 4; the fourth finds none and advances, the fifth drops the navigation
// data and the sixth frees the ground and ends the unload.
void Level::UnloadStep(bool stepped)
{
    switch (m_unloadStep) {
    case 0:
        // Repeats until a call finds no entity left; at once all of them
        // when not stepped.
        if (!m_space || m_space->GetCount() == 0) {
            ++m_unloadStep;
            return;
        }
        DestroyAllEntities(stepped ? kUnloadBatch : -1);
        return;
    case 1:
        if (m_navigationData) {
            // The manager finds the blob through the region's current level:
            // a second level of the region (a copy read back from a save,
            // say) holds none there and must not take the live one away.
            if (m_region != nullptr && m_region->GetLevelPtr() == this)
                Singleton<NavManager>::Get()->RemoveData(m_region);
            m_navigationData.reset();
            m_navigationDataSize = 0;
        }
        break;
    default:
        m_space.reset();
        m_grid.reset();
        m_terrain.reset();
        m_water.reset();
        // NewTerrain gave the layers a raw pointer to the terrain, which must not outlive it.
        m_sectorLayers.SetHeightCallbacks(nullptr, nullptr);
        m_loaded = false;
        m_entityCount = 0;
        m_unloadInProgress = false;
        break;
    }
    ++m_unloadStep;
}

bool Level::Unload(bool stepped)
{
    // A space alone is enough to need unloading, even when the level was never marked loaded.
    if (!m_loaded && !m_space)
        return true;
    if (!m_unloadInProgress) {
        m_unloadInProgress = true;
        m_unloadStep = 0;
    }
    if (stepped) {
        UnloadStep(true);
        return !m_unloadInProgress;
    }
    while (m_unloadInProgress)
        UnloadStep(false);
    return true;
}

void Level::UnloadEntities()
{
    ClearPathableActors();
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetAll(m_scratch);
    for (Entity* entity : m_scratch)
        entity->OnUnload();
    m_scratch.clear();
}

bool Level::DestroyAllEntities(int maxCount)
{
    mem::vector<Entity*> entities;
    // Works from a separate list, since RemoveEntity changes what the level holds during the loop.
    GetEntities(entities, ENTITY_LIST_ALL);
    if (entities.empty())
        return true;
    size_t const count = maxCount < 0 ? entities.size() : std::min(entities.size(), static_cast<size_t>(maxCount));
    NetworkEntityList* const networkList = IsNetworkClient() ? CurrentNetworkEntityList() : nullptr;
    for (size_t i = 0; i < count; ++i) {
        Entity* const entity = entities[i];
        if (networkList != nullptr && networkList->DoesEntityExistOnAnyClient(entity))
            networkList->RemoveEntityFromAllClients(entity);
        RemoveEntity(entity, true);
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
    }
    // A limited call answers false even when it took the last entity; only the next call, finding
    // the list empty, answers true.
    return maxCount < 0;
}

void Level::UpdateEntity(Entity* entity, int elapsedMs)
{
    // Only a change of size is looked for here: a half extent going from 2 to 2.8 leaves the
    // entity filed as it was, while 2 to 3.5 on any axis files it again.
    Vec3 const before = entity->GetSpaceBox().half;
    entity->Update(elapsedMs);
    if (!entity->IsInSpace())
        return;
    Vec3 const after = entity->GetSpaceBox().half;
    if (std::fabs(after.x - before.x) <= 1.0f && std::fabs(after.y - before.y) <= 1.0f &&
        std::fabs(after.z - before.z) <= 1.0f)
        return;
    // The update may have carried the entity into another region, so the space to correct is that
    // of its present region, not necessarily this level's.
    Region* const region = entity->GetRegion();
    Level* const level = region != nullptr ? region->GetLevel(false) : nullptr;
    if (level != nullptr && level->m_space)
        level->m_space->Move(entity);
}

void Level::Update(int elapsedMs, Frustum const* frustums, unsigned int count)
{
    if (m_terrain)
        m_terrain->Update(frustums, count, elapsedMs);
    if (m_grid)
        m_grid->Update(frustums, static_cast<int>(count), elapsedMs);
    if (m_water && elapsedMs >= 1)
        m_water->Update(elapsedMs);
    if (elapsedMs >= 1 && m_space) {
        m_scratch.clear();
        m_space->GetEntitiesInFrustums(m_scratch, frustums, count, false, false, nullptr);
        bool const client = IsNetworkClient();
        int const hostId = GetLocalHostId();
        // This frame's server-spawned entities in view.
        mem::vector<Entity*> serverSpawned;
        for (Entity* entity : m_scratch) {
            if (!entity->IsInWorld())
                continue;
            if (client && entity->ShouldServerSpawn(hostId)) {
                // On a client, server-spawned entities are not updated in this loop. They are
                // remembered as seen and updated below, provided they are also in the network
                // list.
                m_seenByView.insert(entity);
                serverSpawned.push_back(entity);
                continue;
            }
            UpdateEntity(entity, elapsedMs);
        }
        if (client) {
            // Updating may change the list; walk a copy.
            mem::vector<Entity*> const listed = m_networkList;
            for (Entity* entity : listed) {
                if (entity != nullptr && m_seenByView.count(entity) != 0 && entity->IsInWorld())
                    UpdateEntity(entity, elapsedMs);
            }
            NetworkControllerBase* const controller = CurrentNetworkController();
            if (controller != nullptr) {
                uint32_t const generation = controller->GetUpdateGeneration();
                // A seen mark outlives the frame: a listed entity that leaves the view goes on
                // being updated until the controller's generation advances, and only then loses
                // its mark.
                if (generation > m_networkGeneration) {
                    for (Entity* entity : m_networkList) {
                        if (std::find(serverSpawned.begin(), serverSpawned.end(), entity) == serverSpawned.end())
                            m_seenByView.erase(entity);
                    }
                    m_networkGeneration = generation;
                }
            }
        }
        m_scratch.clear();
    }
    m_decalSet.Update(elapsedMs);
}

void Level::PreLoadFrustums(Frustum const* frustums, unsigned int count, bool all)
{
    if (m_terrain)
        m_terrain->PreLoadFrustums(frustums, count);
    if (m_grid)
        m_grid->PreLoadFrustums(frustums, static_cast<int>(count));
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetEntitiesInFrustums(m_scratch, frustums, count, false, false, &m_firstFrustumMarks);
    size_t const found = m_scratch.size();
    if (found > 0) {
        size_t const chosen = m_preloadCounter % found;
        for (size_t i = 0; i < found; ++i) {
            Entity* const entity = m_scratch[i];
            bool const marked = i < m_firstFrustumMarks.size() && m_firstFrustumMarks[i];
            // The mark is passed on in every call, whether or not it is this entity's turn to
            // preload.
            if (marked)
                entity->SetInRenderPreLoadFrustum();
            if (all || i % kFrustumPreloadCycle == chosen)
                entity->PreLoad(marked);
        }
    }
    if (!all)
        m_preloadCounter = (m_preloadCounter + 1) % kFrustumPreloadCycle;
    m_scratch.clear();
    m_firstFrustumMarks.clear();
}

void Level::PreLoad(bool inView, bool all)
{
    if (m_terrain)
        m_terrain->PreLoad(inView);
    if (m_grid)
        m_grid->PreLoad(inView);
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetAll(m_scratch);
    size_t const found = m_scratch.size();
    if (found > 0) {
        // The counter is shared with PreLoadFrustums; the test for found > 0 also keeps this
        // modulo from dividing by zero.
        size_t const chosen = m_preloadCounter % found;
        for (size_t i = 0; i < found; ++i) {
            if (inView)
                m_scratch[i]->SetInRenderPreLoadFrustum();
            if (all || i % kFullPreloadCycle == chosen)
                m_scratch[i]->PreLoad(inView);
        }
    }
    if (!all)
        m_preloadCounter = (m_preloadCounter + 1) % kFullPreloadCycle;
    m_scratch.clear();
}

void Level::PreDeviceReset()
{
    if (m_terrain)
        m_terrain->PreDeviceReset();
    if (m_water)
        m_water->PreDeviceReset();
}

void Level::PostDeviceReset()
{
    if (m_terrain)
        m_terrain->PostDeviceReset();
    if (m_water)
        m_water->PostDeviceReset();
    if (!m_space)
        return;
    m_scratch.clear();
    m_space->GetAll(m_scratch);
    // Gives each entity its own coordinates again, once the terrain and water have handled the
    // reset.
    for (Entity* entity : m_scratch)
        entity->SetCoords(entity->GetCoords());
    m_scratch.clear();
}

void Level::ReloadGenerationDependentData()
{
    if (m_terrain)
        m_terrain->ReloadGenerationDependentData();
}

void Level::CreatePhysics()
{
    if (m_terrain)
        m_terrain->CreatePhysics();
    if (m_water)
        m_water->CreatePhysics();
}

void Level::DestroyPhysics()
{
    if (m_terrain)
        m_terrain->DestroyPhysics();
    if (m_water)
        m_water->DestroyPhysics();
}

void Level::SetNavigationData(uint8_t const* data, uint32_t size)
{
    // The bytes are copied, so the caller keeps its buffer. The old blob is freed before the copy,
    // so `data` must not point into it. Nothing is registered with the navigation manager here.
    m_navigationData = std::make_unique<uint8_t[]>(size);
    std::copy(data, data + size, m_navigationData.get());
    m_navigationDataSize = size;
}

} // namespace GAME
