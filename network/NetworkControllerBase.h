#pragma once

#include "core/Containers.h"

#include <cstdint>

namespace GAME {

class Entity;
class NetPacket;

// The host game's side of networking: the engine hands it every delivered
// packet and tells it of hosts, entities and replication events; the host
// installs its own derived object with Engine::SetNetworkController and keeps
// it alive while a network role runs. The order of the operations is fixed,
// since hosts derive from it. Main thread.
class NetworkControllerBase
{
public:
    virtual ~NetworkControllerBase() = default;

    // 1: every packet a connection manager delivers; the manager deletes it
    // afterwards.
    virtual void HandlePacket(NetPacket* packet) = 0;
    // 2: a host left the session.
    virtual void HostDisconnected(int hostId) = 0;
    // 3 to 5: the engine does not call these.
    virtual void ReservedOperation3() = 0;
    virtual void ReservedOperation4() = 0;
    virtual void ReservedOperation5() = 0;
    // 6: a server-spawned entity inside a client's view that the client has
    // not been sent yet.
    virtual void SendEntityToClient(int hostId, Entity* entity) = 0;
    // 7: entities the client acknowledged that have left its view.
    virtual void RemoveEntitiesFromClient(int hostId, mem::vector<Entity*> const& entities) = 0;
    // 8: an entity entered the world through a local add; `accepted` is
    // whether its level took it.
    virtual void EntityAddedToWorld(Entity* entity, bool accepted) = 0;
    // 9: this machine dropped a replicated entity (by its object id).
    virtual void EntityDropped(unsigned objectId) = 0;
    // 10: the engine does not call this.
    virtual void ReservedOperation10() = 0;
    // 11: a counter that grows when the host wants levels to redo their
    // network bookkeeping.
    virtual uint32_t GetUpdateGeneration() = 0;

    bool IsCommunciationsEnabled() const { return m_communicationsEnabled; }

protected:
    // The host's class sets it.
    bool m_communicationsEnabled = false;
};

} // namespace GAME
