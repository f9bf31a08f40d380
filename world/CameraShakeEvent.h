#pragma once

#include "core/EventManager.h"
#include "core/WorldVec3.h"

#include <cstdint>

namespace GAME {

// The game event that asks the host to shake the camera near a point.
struct CameraShakeEvent : GameEvent
{
    static constexpr uint32_t kKind = 7;

    CameraShakeEvent() { kind = kKind; }

    // Milliseconds.
    float duration = 0.0f;
    float amplitude = 0.0f;
    WorldVec3 position;
    uint32_t reserved = 0;
};

} // namespace GAME
