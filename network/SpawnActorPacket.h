#pragma once

#include "network/NetPacket.h"

#include <cstdint>

namespace GAME {

// Asks peers to create the entity of the given object id.
class SpawnActorPacket : public NetPacket
{
public:
    SpawnActorPacket() : NetPacket(PACKET_TYPE_SPAWN_ACTOR) {}
    uint32_t objectId = 0;
};

} // namespace GAME
