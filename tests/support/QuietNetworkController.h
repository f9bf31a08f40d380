#pragma once

// A network controller that does nothing with what the connection managers
// hand it: fixtures and the sample host derive from it and override only
// what they record.

#include "network/NetworkControllerBase.h"

namespace GAME::Test {

class QuietNetworkController : public NetworkControllerBase
{
public:
    void HandlePacket(NetPacket*) override {}
    void HostDisconnected(int) override {}
    void ReservedOperation3() override {}
    void ReservedOperation4() override {}
    void ReservedOperation5() override {}
    void SendEntityToClient(int, Entity*) override {}
    void RemoveEntitiesFromClient(int, mem::vector<Entity*> const&) override {}
    void EntityAddedToWorld(Entity*, bool) override {}
    void EntityDropped(unsigned) override {}
    void ReservedOperation10() override {}
    uint32_t GetUpdateGeneration() override { return 0; }
};

} // namespace GAME::Test
