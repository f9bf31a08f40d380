/*
 * Delivers events by looking the id up in a map of receiver lists and calling the receivers in
 * list order while the lock is held. Receivers may come back into these methods from inside Send,
 * so lists are never taken out of the map, and Send walks the live list rather than a copy.
 */
#include "core/EventManager.h"

#include "core/Log.h"

#include <algorithm>
#include <utility>

namespace GAME {

EventManager::~EventManager() = default;

void EventManager::Register(uint32_t id, EventHandlerInterface* handler)
{
    CriticalSectionLock lock(m_lock);
    m_handlers[id].push_back(handler);
}

void EventManager::UnRegister(uint32_t id, EventHandlerInterface* handler)
{
    CriticalSectionLock lock(m_lock);
    // Creates an empty list for an id not seen before. A list that becomes empty stays too, since
    // a Send in progress may hold a reference to it.
    std::vector<EventHandlerInterface*>& handlers = m_handlers[id];
    auto const found = std::find(handlers.begin(), handlers.end(), handler);
    if (found != handlers.end())
        handlers.erase(found);
}

void EventManager::Send(GameEvent const* event, uint32_t id)
{
    CriticalSectionLock lock(m_lock);
    // Looks up without inserting, so that sending to an unknown id does not grow the map.
    auto const entry = m_handlers.find(id);
    if (entry == m_handlers.end())
        return;
    // The map's node stays put while receivers register and unregister; the
    // vector may move, so it is indexed afresh each time.
    std::vector<EventHandlerInterface*> const& handlers = entry->second;
    if (m_debugging)
        LogReceivers(id, handlers);
    for (size_t i = 0; i < handlers.size(); ++i)
        handlers[i]->HandleEvent(event);
}

void EventManager::EnableDebugging(bool enable)
{
    CriticalSectionLock lock(m_lock);
    m_debugging = enable;
}

void EventManager::LogReceivers(uint32_t id, std::vector<EventHandlerInterface*> const& handlers) const
{
    Log(LOG_NORMAL, "Event '0x%08x' sent to %d receivers", id, static_cast<int>(handlers.size()));
    // Types in the order first seen.
    std::vector<std::pair<char const*, int>> types;
    for (EventHandlerInterface const* handler : handlers) {
        char const* type = handler->GetHandlerTypeName();
        // Receivers whose names come back as A, B, A are counted as A 2, B 1.
        auto const found =
            std::find_if(types.begin(), types.end(), [type](auto const& counted) { return counted.first == type; });
        if (found != types.end())
            ++found->second;
        else
            types.emplace_back(type, 1);
    }
    for (auto const& [type, count] : types)
        Log(LOG_NORMAL, " * %d receivers of type %s", count, type);
}

} // namespace GAME
