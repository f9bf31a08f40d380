#include "navigation/NavManager.h"

namespace GAME {

uint32_t NavManager::AddDynamicObstacle(Entity* entity, float padding)
{
    CriticalSectionLock lock(m_lock);
    uint32_t id = m_nextId++;
    if (id == 0)
        id = m_nextId++;
    m_obstacles[id] = Obstacle{entity, padding};
    return id;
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

} // namespace GAME
