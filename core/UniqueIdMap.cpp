#include "core/UniqueIdMap.h"

namespace GAME {

UniqueIdMap* UniqueIdMap::s_instance = nullptr;

UniqueIdMap* UniqueIdMap::Get()
{
    if (s_instance == nullptr)
        s_instance = new UniqueIdMap;
    return s_instance;
}

void UniqueIdMap::Destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

void UniqueIdMap::AddEntity(UniqueId const& id, Entity* entity)
{
    // One lock span for the test and the insertion, so two threads adding the
    // same id cannot both see it absent.
    CriticalSectionLock lock(m_lock);
    auto const [entry, inserted] = m_entities.emplace(id, entity);
    if (!inserted && entry->second == nullptr)
        entry->second = entity;
}

void UniqueIdMap::RemoveEntity(UniqueId const& id)
{
    CriticalSectionLock lock(m_lock);
    m_entities.erase(id);
}

Entity* UniqueIdMap::GetEntity(UniqueId const& id) const
{
    CriticalSectionLock lock(m_lock);
    auto const found = m_entities.find(id);
    return found != m_entities.end() ? found->second : nullptr;
}

} // namespace GAME
