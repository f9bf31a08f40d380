#pragma once

#include "engine/GameInfo.h"
#include "network/NetworkAddress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

enum NETWORK_BROWSING_MODE : int
{
    NETWORK_BROWSING_NONE = 0,
    NETWORK_BROWSING_LAN = 1,
    NETWORK_BROWSING_INTERNET = 2,
};

// The internet list an update asks for.
enum ServerListType : int
{
    SERVER_LIST_INTERNET = 0,
    SERVER_LIST_FRIENDS = 1,
    SERVER_LIST_HISTORY = 2,
};

// One listed server: its address, then what it said of itself.
struct ServerInfo : public IPVNetworkAddress
{
    int browsingMode = NETWORK_BROWSING_NONE;
    // Milliseconds; -1 until measured.
    int ping = -1;
    int hostFlagIndex = 0;
    std::string version;
    int expansionLevel = 0;
    // Machine time of the last LAN answer that refreshed the record.
    int lastSeenTime = 0;
    // The hosting user's Steam id; a non-zero one names the server across lists.
    uint64_t serviceId = 0;
    GameInfo gameInfo;
    bool passwordProtected = false;
    // The infrastructure bits of the lists that named the server.
    int reachableBy = 0;
};

// A number a server tells of itself (a key's value, a field of its LAN
// answer) as atoi reads it, without its undefined overflow: out-of-range
// values clamp to an int.
int ReadServerNumber(char const* text);

class NetworkServerBrowser;

// An internet list of servers feeding the browser that owns it.
class NetworkServerBrowserImpl
{
public:
    // Player keys name at most this many players: the index comes from
    // outside and must not size the player list.
    static constexpr int kMaxKeyedPlayers = 64;

    explicit NetworkServerBrowserImpl(NetworkServerBrowser& browser) : m_browser(browser) {}
    virtual ~NetworkServerBrowserImpl() = default;
    NetworkServerBrowserImpl(NetworkServerBrowserImpl const&) = delete;
    NetworkServerBrowserImpl& operator=(NetworkServerBrowserImpl const&) = delete;

    // Applies one of the pairs a server describes itself with. Numbers read
    // as atoi reads them, flags are false only for "0", a player key's
    // index outside 0..kMaxKeyedPlayers-1 and an unknown key are ignored.
    virtual void ParseServerKey(ServerInfo& server, std::string const& key, std::string const& value);

    virtual void Update(int elapsedMs) = 0;
    virtual void AddFilter(std::string const& key, std::string const& value) = 0;
    virtual bool UpdateServerList(ServerListType type) = 0;
    // Forgets the records it added (the browser owns them).
    virtual void ClearServerList() = 0;
    virtual void CancelServerListUpdate() = 0;
    virtual int GetServerCount() = 0;
    virtual bool IsServerListUpdating() = 0;

protected:
    NetworkServerBrowser& m_browser;
};

// The servers a client can join, found on the local network or listed by the
// internet lists, in one browsing mode at a time. Owns its records and its
// lists. Main thread.
class NetworkServerBrowser
{
public:
    NetworkServerBrowser() = default;
    virtual ~NetworkServerBrowser();
    NetworkServerBrowser(NetworkServerBrowser const&) = delete;
    NetworkServerBrowser& operator=(NetworkServerBrowser const&) = delete;

    void SetBrowsingMode(NETWORK_BROWSING_MODE mode) { m_browsingMode = mode; }
    NETWORK_BROWSING_MODE GetBrowsingMode() const { return m_browsingMode; }
    void InitializeLANBrowser() { m_lanEnabled = true; }
    void ShutdownLANBrowser();
    // True when an internet list could be made.
    bool InitializeInternetBrowser();
    void ShutdownInternetBrowser();
    bool IsBrowserEnabled() const;
    // Takes an internet list (the browser's own factory makes the standard ones).
    void AddImplementation(std::unique_ptr<NetworkServerBrowserImpl> implementation);

    // Internet lists update in mode 2; in mode 1 records not seen for longer
    // than the time-out are dropped.
    void Update(int elapsedMs);
    // Lists a record of the browser's mode, merging it into a listed one with
    // the same non-zero service id; anything else is dropped.
    void AddServer(std::unique_ptr<ServerInfo> server, NetworkInfrastructureType infrastructure);
    // Deletes a listed record; the last record takes its place.
    void RemoveServer(ServerInfo const* server);
    void ClearServerList();
    bool UpdateServerList(ServerListType type);
    void AddFilter(std::string const& key, std::string const& value);
    bool IsServerListUpdating() const;
    void CancelServerListUpdate();

    bool IsInServerList(IPVNetworkAddress const& address) const { return GetServer(address) != nullptr; }
    ServerInfo* GetServer(IPVNetworkAddress const& address) const;
    int GetPing(IPVNetworkAddress const& address) const;
    // The caller keeps the index below the count.
    ServerInfo* GetServer(unsigned index) const { return m_servers[index].get(); }
    int GetTotalServerCount() const { return static_cast<int>(m_servers.size()); }
    int Size() const { return GetTotalServerCount(); }
    std::vector<std::unique_ptr<ServerInfo>> const& GetServerList() const { return m_servers; }
    static void GetPlayerLevel(ServerInfo const& server, int& level, int& range);
    void SetServerListTimeout(int milliseconds) { m_serverListTimeout = milliseconds; }

    void PingResponse(IPVNetworkAddress const&, unsigned) {}
    void ScrubServerList() {}
    void ServerListUpdateComplete() {}

private:
    // The matchmaking service's list for UDP; Steam's while Steam runs.
    std::unique_ptr<NetworkServerBrowserImpl> CreateImplementation(NetworkInfrastructureType type);

    bool m_lanEnabled = false;
    bool m_internetEnabled = false;
    NETWORK_BROWSING_MODE m_browsingMode = NETWORK_BROWSING_NONE;
    std::vector<std::unique_ptr<ServerInfo>> m_servers;
    int m_serverListTimeout = 0x7fffffff;
    std::vector<std::unique_ptr<NetworkServerBrowserImpl>> m_implementations;
};

} // namespace GAME
