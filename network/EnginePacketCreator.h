#pragma once

#include "network/NetPacket.h"

namespace GAME {

// A new packet of one of the engine's own classes for that type, owned by
// the caller; null for a type the engine leaves to the host. A host's
// creator hands the engine's types on to it.
NetPacket* NewEnginePacket(PACKET_TYPE type);

} // namespace GAME
