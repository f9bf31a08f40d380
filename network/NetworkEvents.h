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

} // namespace GAME
