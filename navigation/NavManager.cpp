/*
 * Fronts the navigation parts: it builds them in the order they depend on one another, passes
 * crowd calls to the agent handler's CrowdManager, and hands obstacles and level blobs to the
 * core. The core only queues that work for its thread, so two tables kept here, obstacles by id
 * and blobs by address, answer lookups at once. m_lock guards these tables and is not held during
 * calls into the core. Update has to run every frame, because it moves the core's finished work
 * into the mesh and wakes its thread.
 */
#include "navigation/NavManager.h"

#include "core/Clock.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/OBBox.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "navigation/AgentHandler.h"
#include "navigation/CrowdManager.h"
#include "navigation/NavAllocator.h"
#include "navigation/NavManagerImpl.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTileBuilder.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"

#include <algorithm>
#include <thread>

namespace GAME {

NavManager::NavManager()
{
    // The allocator hooks go in before the first library object is made. The parts are built in
    // the body because m_config is declared after them and has its values only once the member
    // initializers have run.
    InstallNavigationAllocator();
    m_tileBuilder = std::make_unique<NavTileBuilder>();
    m_tileBuilder->Configure(m_config);
    m_impl = std::make_unique<NavManagerImpl>(m_config);
    m_agents = std::make_unique<AgentHandler>(m_impl->GetNavMesh(), m_impl->GetQueryExtents());
    m_impl->SetAgentManager(m_agents.get());
}

NavManager::~NavManager()
{
    // The core takes the handler's lock while it changes the mesh, so it
    // must not outlive the handler it was given.
    m_impl->SetAgentManager(nullptr);
    // The handler was built on the core's mesh, which the core's destructor frees, so the handler
    // goes first.
    m_agents.reset();
    m_impl.reset();
    m_tileBuilder.reset();
}

void NavManager::Update(int ms)
{
    int const start = GetMachineTime();
    // The core goes first, so that the crowd steps on a mesh that already holds the tiles entered
    // this frame.
    m_impl->Update();
    m_agents->GetCrowdManager().Update(ms);
    m_updateTime = MachineTimeElapsed(start, GetMachineTime());
}

void NavManager::Cleanup()
{
    if (IsEditorMode())
        return;
    for (;;) {
        // Needed on each pass: this call sets the thread's work event and queues follow-up
        // commands, such as the commit after obstacle changes.
        m_impl->Update();
        if (m_impl->IsQueueDrained())
            return;
        // The path-finding thread needs the core to run the commands.
        std::this_thread::yield();
    }
}

void NavManager::DebugRender(Region* region)
{
    m_impl->DebugRender(region);
    m_agents->DebugRender();
    if (m_debugReason != nullptr)
        AddStatisticLine("%s", m_debugReason);
}

void NavManager::AddObject(Entity* entity)
{
    m_agents->GetCrowdManager().AddAgent(entity);
}

void NavManager::RemoveObject(Entity* entity)
{
    m_agents->GetCrowdManager().RemoveAgent(entity);
}

bool NavManager::MoveObject(Entity* entity, Vec3 const& target)
{
    return m_agents->GetCrowdManager().MoveAgent(entity, target);
}

void NavManager::StopObject(Entity* entity)
{
    m_agents->GetCrowdManager().StopAgent(entity);
}

bool NavManager::HasObject(Entity* entity) const
{
    return m_agents->GetCrowdManager().GetHandle(entity) != nullptr;
}

void NavManager::ResetObject(Entity* entity)
{
    CROWD::AgentHandle* const handle = m_agents->GetCrowdManager().GetHandle(entity);
    if (handle == nullptr)
        return;
    Vec3 position = handle->data.position;
    Vec3 direction = handle->data.movementDirection;
    handle->agent->CrowdAgentCreated(position, direction, handle->params);
}

void NavManager::CreateNavigationData(Vec3 const& min, Vec3 const& max, mem::vector<NavMesh> const& meshes,
                                      mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas,
                                      mem::vector<NavPortal> const& portals, void*& outData, unsigned& outSize)
{
    m_tileBuilder->BuildNavigationData(min, max, meshes, boxes, areas, portals, outData, outSize);
}

uint32_t NavManager::AddDynamicObstacle(Entity* entity, float padding)
{
    if (entity == nullptr)
        return 0;
    // Extents of 0.3 with padding 0.2 give extent 0.5, radius 0.7 and height 1. For an actor of
    // scale (1, 1, 1), whose length is about 1.73, the radius becomes about 1.21.
    float const extent = std::max(entity->GetExtents(), 0.5f);
    float radius = extent + padding;
    float height = 2.0f * extent;
    if (Actor const* const actor = RegistryCast<Actor>(entity)) {
        radius *= Length(actor->GetCurrentScale());
        height = actor->GetHeight();
    }
    Obstacle obstacle;
    obstacle.entity = entity;
    obstacle.padding = padding;
    Vec3 const position = entity->GetCoords().GetOrigin().GetWorldPosition();
    return AddObstacle(obstacle, m_impl->AddCylinderObstacle(position, radius, height));
}

uint32_t NavManager::AddDynamicObstacle(Region* region, OBBox const& box)
{
    Obstacle obstacle;
    obstacle.hasBox = true;
    obstacle.box = box;
    if (region != nullptr)
        obstacle.box.center += ToVec3(region->GetOffsetFromWorld());
    return AddObstacle(obstacle, m_impl->AddDynamicObstacle(obstacle.box));
}

uint32_t NavManager::AddObstacle(Obstacle const& obstacle, uint32_t id)
{
    // The core has queued the obstacle under this id by now; the entry is what lets the lookups
    // and RemoveDynamicObstacle find it.
    CriticalSectionLock lock(m_lock);
    m_obstacles[id] = obstacle;
    return id;
}

bool NavManager::GetObstacleBox(uint32_t id, OBBox& box) const
{
    CriticalSectionLock lock(m_lock);
    auto const it = m_obstacles.find(id);
    if (it == m_obstacles.end() || !it->second.hasBox)
        return false;
    box = it->second.box;
    return true;
}

void NavManager::RemoveDynamicObstacle(uint32_t id)
{
    {
        CriticalSectionLock lock(m_lock);
        // The erase decides who removes: of two callers with the same id only one gets past this,
        // so the core receives a single removal.
        if (m_obstacles.erase(id) == 0)
            return;
    }
    m_impl->RemoveDynamicObstacle(id);
}

size_t NavManager::GetNumDynamicObstacles() const
{
    CriticalSectionLock lock(m_lock);
    return m_obstacles.size();
}

Entity* NavManager::GetObstacleEntity(uint32_t id) const
{
    CriticalSectionLock lock(m_lock);
    auto const it = m_obstacles.find(id);
    return it == m_obstacles.end() ? nullptr : it->second.entity;
}

void NavManager::AddData(Region* region)
{
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
        return;
    // The blob's address is its key both here and in the core. The core's command copies the bytes
    // when it is queued, so the thread does not read the level's memory later.
    void const* const key = level->GetNavigationData();
    uint32_t const size = level->GetNavigationDataSize();
    {
        CriticalSectionLock lock(m_lock);
        m_blobs[key] = Blob{size, region->GetName()};
    }
    m_impl->AddSection(key, region->GetOffsetFromWorld(), key, static_cast<int>(size), region->GetName());
}

void NavManager::RemoveData(Region* region)
{
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
        return;
    void const* const key = level->GetNavigationData();
    {
        CriticalSectionLock lock(m_lock);
        m_blobs.erase(key);
    }
    // Commands run in the order queued, so this follows the section's own add even when a level
    // goes right after it came.
    m_impl->RemoveSection(key);
}

bool NavManager::HasData(void const* data) const
{
    CriticalSectionLock lock(m_lock);
    return m_blobs.count(data) != 0;
}

size_t NavManager::GetNumData() const
{
    CriticalSectionLock lock(m_lock);
    return m_blobs.size();
}

} // namespace GAME
