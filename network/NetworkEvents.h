#pragma once

#include "core/EventManager.h"

#include <string>

namespace GAME {

// Told to the host game on the event bus when a session cannot start or a
// connect attempt gives up: the text names the problem (a server's
// rejection reason, or empty on a time-out).
struct NetworkProblemEvent : GameEvent
{
    static constexpr uint32_t kKind = 58;
    NetworkProblemEvent() { kind = kKind; }
    std::string text;
    bool flag = false;
    std::string context;
};

// Told to the host game on the event bus when a link is lost or refused: the
// text is a localisation tag.
struct NetworkLostEvent : GameEvent
{
    static constexpr uint32_t kKind = 29;
    NetworkLostEvent() { kind = kKind; }
    std::string text;
};

// Posts the events on the current event bus; nothing without one.
inline void PostNetworkProblem(std::string const& text, bool flag, std::string const& context)
{
    NetworkProblemEvent event;
    event.text = text;
    event.flag = flag;
    event.context = context;
    if (EventManager* events = EventManager::Get())
        events->Send(&event, NetworkProblemEvent::kKind);
}

inline void PostNetworkLost(std::string const& tag)
{
    NetworkLostEvent event;
    event.text = tag;
    if (EventManager* events = EventManager::Get())
        events->Send(&event, NetworkLostEvent::kKind);
}

} // namespace GAME
