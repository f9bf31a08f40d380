#pragma once

#include "core/CriticalSection.h"
#include "core/UniqueId.h"

#include <map>

namespace GAME {

class Entity;

// The process-wide index from UniqueId to the live entity that carries it; it
// does not own the entities. Every map operation holds the map's lock, so the
// loading thread and the main thread may both use it. Get is safe from any
// thread, its first call included; Destroy only when no other thread uses it.
class UniqueIdMap
{
public:
    // The instance, created on first use.
    static UniqueIdMap* Get();
    static void Destroy();

    // Enters the entity unless the id already maps to one (the first stays).
    void AddEntity(UniqueId const& id, Entity* entity);
    void RemoveEntity(UniqueId const& id);
    // The entity of the id, or null.
    Entity* GetEntity(UniqueId const& id) const;

private:
    UniqueIdMap() = default;
    ~UniqueIdMap() = default;
    UniqueIdMap(UniqueIdMap const&) = delete;
    UniqueIdMap& operator=(UniqueIdMap const&) = delete;

    static UniqueIdMap* s_instance;

    std::map<UniqueId, Entity*> m_entities;
    mutable CriticalSection m_lock;
};

} // namespace GAME
