#pragma once

#include "network/NetPacket.h"

namespace GAME {

// The host's packet factory, the only one: every packet the engine creates
// from a type, its own kinds included, comes from it. Installed with
// Engine::SetNetPacketCreator and not owned by the engine. Called on the
// thread that reads the sockets (the main thread).
class NetworkPacketCreatorBase
{
public:
    virtual ~NetworkPacketCreatorBase() = default;
    // A new packet of that type, owned by the caller; null for a type the
    // host does not know.
    virtual NetPacket* CreatePacket(PACKET_TYPE type) = 0;
};

} // namespace GAME
