#pragma once

#include "network/HostTable.h"
#include "network/NetworkAddress.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class NetworkEntityList;

// How a connection manager is running: on the local network, over the
// internet, or not at all (made, or shut down).
enum NetworkMode : int
{
    NETWORK_MODE_LAN = 0,
    NETWORK_MODE_INTERNET = 1,
    NETWORK_MODE_NONE = 2,
};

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

    // The frame's network work, with the elapsed frame time; the engine does
    // not call it while the mode is NETWORK_MODE_NONE.
    virtual void Update(int milliseconds);
    // Closes what the manager has open and returns it to NETWORK_MODE_NONE;
    // true when it could.
    virtual bool Shutdown();
    // Opens the session for game loading.
    virtual void GlobalEnableNetwork() { m_networkEnabled = true; }
    virtual void DisconnectFromServer() {}
    // Diagnostic logs of the hosts and of the link statistics.
    virtual void DumpHostTable() {}
    virtual void DumpStats() {}
    // The link statistics as text; empty when there are none.
    virtual void DumpStatsToString(std::string& text) { text.clear(); }
    // The replicated-entity list of this role; null while the role has none.
    virtual NetworkEntityList* GetNetworkEntityList() const { return m_entityList.get(); }
    HostTable& GetHostTable() { return m_hostTable; }

    NetworkMode GetNetworkMode() const { return m_mode; }
    bool IsInitialized() const { return m_mode != NETWORK_MODE_NONE; }
    bool IsNetworkEnabled() const { return m_networkEnabled; }

    // Per-packet logging and per-link statistics.
    virtual void SetNetworkLogging(bool enabled) { m_networkLogging = enabled; }
    virtual void SetNetworkStatisticsGathering(bool enabled) { m_statisticsGathering = enabled; }
    bool GetNetworkLogging() const { return m_networkLogging; }
    bool GetNetworkStatisticsGathering() const { return m_statisticsGathering; }

    // Whether a socket's errors call for closing it: any code other than
    // would-block, in progress, already in progress, family not supported, no
    // buffer space or try again. An empty list is not.
    static bool IsSocketErrorFatal(std::vector<int> const& errors);

    // -1 until the session has given this host its id (0 on a server).
    int GetLocalHostID() const { return m_localHostId.load(std::memory_order_relaxed); }
    // The host index of object ids made while the local host id is unassigned:
    // one past the largest host count, so it is no real host's.
    int GetOfflineHostID() const { return m_maxHosts + 1; }
    void SetMaxHosts(int maxHosts)
    {
        m_maxHosts = maxHosts;
        m_hostTable.SetMaxHosts(static_cast<unsigned>(maxHosts));
    }

    // This machine's address as the manager knows it; the router services
    // point their port mappings at it. Empty (no family) until it is known.
    IPVNetworkAddress const& GetLocalAddress() const { return m_localAddress; }

protected:
    IPVNetworkAddress m_localAddress;
    // The role's own list, made by the role's constructor.
    std::unique_ptr<NetworkEntityList> m_entityList;
    HostTable m_hostTable;
    int m_maxHosts = kDefaultMaxHosts;
    // Written by the session on the main thread, read by object creation on
    // any thread.
    std::atomic<int> m_localHostId{-1};
    NetworkMode m_mode = NETWORK_MODE_NONE;
    bool m_networkEnabled = false;
    bool m_networkLogging = false;
    bool m_statisticsGathering = false;
};

} // namespace GAME
