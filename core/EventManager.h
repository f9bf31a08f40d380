#pragma once

#include "core/CriticalSection.h"
#include "core/Singleton.h"

#include <cstdint>
#include <map>
#include <vector>

namespace GAME {

// An event on the bus: its first field is its kind; the rest is the sender's
// own, per kind. The bus never reads it.
struct GameEvent
{
    uint32_t kind = 0;
};

// A receiver of bus events. The bus does not own receivers.
class EventHandlerInterface
{
public:
    virtual ~EventHandlerInterface() = default;
    virtual void HandleEvent(GameEvent const* event) = 0;
    // Names the receiver's type for the debug log, which tells types apart
    // by the returned pointer.
    virtual char const* GetHandlerTypeName() const = 0;
};

// The synchronous publish-and-subscribe bus between the engine and the host's
// gameplay code: Send hands an event to every receiver of its id, in
// registration order, on the sending thread, before it returns. Any thread
// may send, register and unregister; the bus lock is re-entrant and held
// while receivers run, so a receiver may send, register and unregister on
// its own thread, but must not wait for another thread that is sending.
class EventManager : public Singleton<EventManager>
{
public:
    virtual ~EventManager();

    // Appends the receiver to the id's list; registered twice, it receives
    // the event twice.
    void Register(uint32_t id, EventHandlerInterface* handler);
    // Removes the receiver's first entry for the id, keeping the order of the
    // rest; an absent receiver is ignored.
    void UnRegister(uint32_t id, EventHandlerInterface* handler);
    // Calls every receiver of `id` (senders pass the event's kind). Entries
    // are visited by index with the list's length read anew at each step:
    // a receiver registered for the id during the dispatch runs in it, and
    // one unregistered during it shifts the later entries down one place, so
    // the entry after it is skipped this time.
    void Send(GameEvent const* event, uint32_t id);
    // With debugging on, each send that finds the id logs how many receivers
    // of which types it reaches.
    void EnableDebugging(bool enable);

private:
    friend class Singleton<EventManager>;
    EventManager() = default;

    void LogReceivers(uint32_t id, std::vector<EventHandlerInterface*> const& handlers) const;

    CriticalSection m_lock;
    std::map<uint32_t, std::vector<EventHandlerInterface*>> m_handlers;
    bool m_debugging = false;
};

} // namespace GAME
