#pragma once

#include "network/NetPacket.h"

#include <vector>

namespace GAME {

class SmartObjectId;

// A packet that names world entities through SmartObjectIds (its members or
// its lists' ids, registered with it as they are made). Before sending to a
// host, CheckObjects leaves the entity data out of ids that host already
// holds; once a received packet is accepted, FinishObjectProcessing turns the
// entities its ids carried into world entities. One thread at a time.
class ObjectInteractionPacket : public NetPacket
{
public:
    explicit ObjectInteractionPacket(PACKET_TYPE type) : NetPacket(type) {}

    void RegisterId(SmartObjectId* id) { m_ids.push_back(id); }
    std::vector<SmartObjectId*> const& GetRegisteredIds() const { return m_ids; }

    // False when an entity the packet names is not on host `hostId` yet
    // (the packet cannot go there until it is); ids the host holds lose
    // their replication mark and travel alone.
    bool CheckObjects(int hostId) override;
    // For the sender the header names: the managers set HostID to the host
    // the packet's connection belongs to before they call it.
    void FinishObjectProcessing() override;

private:
    std::vector<SmartObjectId*> m_ids;
};

// Sends its ids' entity data to every host: the receiver makes them.
class ObjectContainerPacket : public ObjectInteractionPacket
{
public:
    using ObjectInteractionPacket::ObjectInteractionPacket;
    bool CheckObjects(int) override { return true; }
};

} // namespace GAME
