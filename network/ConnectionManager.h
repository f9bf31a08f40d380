#pragma once

#include <atomic>

namespace GAME {

class NetworkEntityList;

// Base of the three network-role managers (stub, server, client) that the
// engine creates at start-up; the engine's network role picks the current
// one. The object manager reads the local host id from it for the high bits
// of the object ids it makes. Main thread, except for the host-id getters,
// which any thread may call.
class ConnectionManager
{
public:
    // The maximum number of hosts of the standard build.
    static constexpr int kDefaultMaxHosts = 4;

    ConnectionManager();
    virtual ~ConnectionManager();
    ConnectionManager(ConnectionManager const&) = delete;
    ConnectionManager& operator=(ConnectionManager const&) = delete;

    // The replicated-entity list of this role; null while the role has none.
    virtual NetworkEntityList* GetNetworkEntityList() const { return nullptr; }

    // -1 until the session has given this host its id (0 on a server).
    int GetLocalHostID() const { return m_localHostId.load(std::memory_order_relaxed); }
    // The host index of object ids made while the local host id is unassigned:
    // one past the largest host count, so it is no real host's.
    int GetOfflineHostID() const { return m_maxHosts + 1; }
    void SetMaxHosts(int maxHosts) { m_maxHosts = maxHosts; }

protected:
    int m_maxHosts = kDefaultMaxHosts;
    // Written by the session on the main thread, read by object creation on
    // any thread.
    std::atomic<int> m_localHostId{-1};
};

} // namespace GAME
