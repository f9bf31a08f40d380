#pragma once

#include "network/ObjectInteractionPacket.h"
#include "network/SmartObjectId.h"

#include <cstdint>
#include <string>

namespace GAME {

// Brings an entity into being on the receiver: 16 Actor Object Id, a
// SmartObjectId always marked for replication, so the entity's record,
// placement, motion and state follow its id while the entity exists (21
// bytes when it does not). Nothing may follow it. One thread at a time.
class SpawnActorPacket : public ObjectContainerPacket
{
public:
    SpawnActorPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    SmartObjectId ActorObjectId;
};

} // namespace GAME
