#include "network/SpawnActorPacket.h"

#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"

namespace GAME {

SpawnActorPacket::SpawnActorPacket() : ObjectContainerPacket(PACKET_TYPE_SPAWN_ACTOR), ActorObjectId(*this) {}

unsigned SpawnActorPacket::PrepareOutBuffer()
{
    ActorObjectId.MarkForReplication(true);
    NetPacketOutBuffer out(*this);
    out.Add(ActorObjectId);
    return out.Done(false);
}

void SpawnActorPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    // The entity's data ends the packet: bytes its class did not read mean
    // the sender and this machine disagree on it.
    if (in.Remove(ActorObjectId) && in.GetRemaining() != 0)
        in.MarkMalformed();
}

std::string SpawnActorPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Actor Object Id: ", static_cast<unsigned>(ActorObjectId.GetObjectId()), 0);
    return describer.GetDescription();
}

} // namespace GAME
