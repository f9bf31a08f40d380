#include "core/UniqueIdMap.h"

#include <atomic>
#include <mutex>

namespace GAME {

namespace {
// The level-loading thread registers ids while the main thread may make the
// map first: creation and destruction are serialised, the common read is one
// atomic load.
std::mutex gInstanceMutex;
std::atomic<UniqueIdMap*> gInstance{nullptr};
} // namespace

UniqueIdMap* UniqueIdMap::s_instance = nullptr;

UniqueIdMap* UniqueIdMap::Get()
{
    if (UniqueIdMap* map = gInstance.load(std::memory_order_acquire))
        return map;
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    if (s_instance == nullptr) {
        s_instance = new UniqueIdMap;
        gInstance.store(s_instance, std::memory_order_release);
    }
    return s_instance;
}

void UniqueIdMap::Destroy()
{
    std::lock_guard<std::mutex> lock(gInstanceMutex);
    gInstance.store(nullptr, std::memory_order_release);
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
