#include "navigation/NavManager.h"

#include "core/IntVec3.h"
#include "core/OBBox.h"
#include "navigation/NavAllocator.h"
#include "navigation/NavMesh.h"
#include "navigation/NavTileBuilder.h"
#include "world/Level.h"
#include "world/Region.h"

namespace GAME {

NavManager::NavManager()
{
    InstallNavigationAllocator();
    m_tileBuilder = std::make_unique<NavTileBuilder>();
    m_tileBuilder->Configure(m_config);
}

NavManager::~NavManager() = default;

void NavManager::CreateNavigationData(Vec3 const& min, Vec3 const& max, mem::vector<NavMesh> const& meshes,
                                      mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas,
                                      mem::vector<NavPortal> const& portals, void*& outData, unsigned& outSize)
{
    m_tileBuilder->BuildNavigationData(min, max, meshes, boxes, areas, portals, outData, outSize);
}

uint32_t NavManager::AddDynamicObstacle(Entity* entity, float padding)
{
    Obstacle obstacle;
    obstacle.entity = entity;
    obstacle.padding = padding;
    return AddObstacle(obstacle);
}

uint32_t NavManager::AddDynamicObstacle(Region* region, OBBox const& box)
{
    Obstacle obstacle;
    obstacle.hasBox = true;
    obstacle.box = box;
    if (region != nullptr)
        obstacle.box.center += ToVec3(region->GetOffsetFromWorld());
    return AddObstacle(obstacle);
}

uint32_t NavManager::AddObstacle(Obstacle const& obstacle)
{
    CriticalSectionLock lock(m_lock);
    uint32_t id = m_nextId++;
    if (id == 0)
        id = m_nextId++;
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
    CriticalSectionLock lock(m_lock);
    m_obstacles.erase(id);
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
    CriticalSectionLock lock(m_lock);
    m_blobs[level->GetNavigationData()] = Blob{level->GetNavigationDataSize(), region->GetName()};
}

void NavManager::RemoveData(Region* region)
{
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
        return;
    CriticalSectionLock lock(m_lock);
    m_blobs.erase(level->GetNavigationData());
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
