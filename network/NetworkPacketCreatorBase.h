#pragma once

#include "network/NetPacketBuffer.h"

namespace GAME {

// The host's packet factory: every packet the engine creates from a type,
// its own kinds included, comes from it. Installed with
// Engine::SetNetPacketCreator and not owned by the engine. Main thread.
class NetworkPacketCreatorBase
{
public:
    virtual ~NetworkPacketCreatorBase() = default;
    // A new packet of that type, owned by the caller; null for a type the
    // host does not know.
    virtual NetPacket* CreatePacket(PacketType type) = 0;
};

} // namespace GAME
