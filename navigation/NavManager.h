#pragma once

#include "core/CriticalSection.h"

#include <cstdint>
#include <map>

namespace GAME {

class Entity;
template <class T> class Singleton;

// The navigation manager: the obstacles that block paths, by id. Reached
// through Singleton<NavManager>::Get; its obstacle table has its own lock,
// so the level-loading thread and the main thread may both add and remove.
class NavManager
{
public:
    // A new obstacle for the entity's bounds widened by `padding`; its id is
    // never 0.
    uint32_t AddDynamicObstacle(Entity* entity, float padding);
    // An id that is unknown (or 0) is ignored.
    void RemoveDynamicObstacle(uint32_t id);
    size_t GetNumDynamicObstacles() const;
    // The entity of an obstacle, or null.
    Entity* GetObstacleEntity(uint32_t id) const;

private:
    friend class Singleton<NavManager>;
    NavManager() = default;
    ~NavManager() = default;

    struct Obstacle
    {
        Entity* entity = nullptr;
        float padding = 0.0f;
    };

    mutable CriticalSection m_lock;
    std::map<uint32_t, Obstacle> m_obstacles;
    uint32_t m_nextId = 1;
};

} // namespace GAME
