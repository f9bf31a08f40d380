#pragma once

#include "network/ConnectAdmission.h"
#include "network/HostTable.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"
#include "network/NetworkLinkStats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

struct AnnouncedGame;
class NetworkConnection;
class NetworkEntityList;
class SteamAuthProvider;
class SteamAuthRequester;
class Socket;

// How a connection manager is running: on the local network, over the
// internet, or not at all (made, or shut down).
enum NetworkMode : int
{
    NETWORK_MODE_LAN = 0,
    NETWORK_MODE_INTERNET = 1,
    NETWORK_MODE_NONE = 2,
};

// What a manager's links carried: per frame, or in all since the session
// started. The wire byte counts are what the sockets sent and took after
// compression. Plain record; the statistics display reads it.
struct NetworkFrameStats
{
    uint64_t packetsTransmitted = 0;
    uint64_t packetsReceived = 0;
    uint64_t bytesTransmitted = 0;
    uint64_t bytesTransmittedOnWire = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesReceivedOnWire = 0;
    uint32_t errors = 0;
    NetPacketCounts transmittedByType;
    NetPacketCounts receivedByType;
};

// How the router's and Steam's views of this machine's public address
// compare.
enum PublicIPCheckState : int
{
    // The Steam game server is not logged on: no answer yet.
    PUBLIC_IP_STEAM_NOT_LOGGED_ON = 1,
    PUBLIC_IP_MATCH = 2,
    PUBLIC_IP_MISMATCH = 3,
    PUBLIC_IP_NO_UPNP = 4,
};

// A network adapter of the machine with a usable IPv4 address.
struct NetworkAdapter
{
    IPVNetworkAddress address;
    std::string friendlyName;
    std::string adapterName;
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
    // The ports the connections of a session take, in turn.
    static constexpr uint16_t kFirstConnectionPort = 42852;
    static constexpr uint16_t kLastConnectionPort = 42872;

    ConnectionManager();
    virtual ~ConnectionManager();
    ConnectionManager(ConnectionManager const&) = delete;
    ConnectionManager& operator=(ConnectionManager const&) = delete;

    // The frame's network work, with the elapsed frame time; the engine does
    // not call it while the mode is NETWORK_MODE_NONE.
    virtual void Update(int milliseconds);
    // A packet the role takes for itself before the host game sees it.
    virtual void HandlePacket(NetPacket*) {}
    // Starts a session in `mode`; a running one is shut down first.
    virtual void Initialize(NetworkMode mode);
    // Closes what the manager has open and returns it to NETWORK_MODE_NONE;
    // true when it could.
    virtual bool Shutdown();
    // Opens the session for game loading.
    virtual void GlobalEnableNetwork() { m_networkEnabled = true; }
    virtual void DisconnectFromServer() {}
    virtual bool IsReadyForGameLoad() const { return m_connectedToServer && m_networkEnabled; }
    // Tells the host why it goes (not host 0, the server's own player), tells
    // everyone it went, and marks its entry removed. A reason of "ban" bans
    // the player ids it joined with.
    virtual void DisconnectHost(int hostId, char const* reason);
    // Sends to one host when its link state admits the packet's class.
    virtual bool SendPacketToHost(NetPacket& packet, int hostId);
    // Sends what the host's connection holds now.
    virtual void FlushConnection(int hostId);
    virtual bool SendPacket(NetPacket&) { return false; }
    virtual bool SendPacketToServer(NetPacket&) { return false; }
    virtual bool SendPacketToGroup(NetPacket&, std::vector<uint32_t> const&) { return false; }
    virtual bool SendPacketExcluding(int, NetPacket&) { return false; }
    // Diagnostic logs of the hosts and of the link statistics.
    virtual void DumpHostTable() {}
    virtual void DumpStats() {}
    // The link statistics as text; empty when there are none.
    virtual void DumpStatsToString(std::string& text) { text.clear(); }
    // The replicated-entity list of this role; null while the role has none.
    virtual NetworkEntityList* GetNetworkEntityList() const { return m_entityList.get(); }
    HostTable& GetHostTable() { return m_hostTable; }
    virtual void RemoveEntity(int, uint32_t) {}
    virtual bool StartInternet() { return false; }
    virtual bool StartLAN() { return false; }
    // Opens the role's connectionless sockets; the base closes them all.
    virtual void InitializeControlSocket();

    // One rule for both directions: the host's entry exists and is
    // connected, or is connecting and the packet belongs to the handshake.
    bool IsSendOk(int hostId, PACKET_CLASS packetClass);
    bool IsReceiveOk(int hostId, PACKET_CLASS packetClass) { return IsSendOk(hostId, packetClass); }
    bool IsHostConnected(int hostId) { return m_hostTable.FindActiveHost(hostId) != nullptr; }
    // Whether the ids match a banned list exactly. The ids are what a client
    // says it is, so a ban holds only until it sends others.
    bool IsBanned(std::vector<uint32_t> const& playerIds) const { return m_hostTable.IsBanned(playerIds); }
    bool IsConnectedToServer() const { return m_connectedToServer; }
    void EnableHeartbeat(bool enabled) { m_heartbeatMonitoring = enabled; }
    bool GetHeartbeatMonitoring() const { return m_heartbeatMonitoring; }
    uint16_t GetListeningPort() const { return m_listeningPort; }
    uint16_t GetNextConnectionPort() const { return m_nextConnectionPort; }
    uint32_t GetStartTime() const { return m_startTime; }
    std::vector<std::unique_ptr<Socket>> const& GetControlSockets() const { return m_controlSockets; }
    // The connection to the server: a client's, to the server it joins.
    NetworkConnection* GetServerConnection() const { return m_serverConnection.get(); }
    void SetServerConnection(std::unique_ptr<NetworkConnection> connection);
    void SetConnectedToServer(bool connected) { m_connectedToServer = connected; }
    // Sends a packet outside any connection, at once, from the role's
    // control socket; false when there is none or not every byte left.
    virtual bool SendControlPackets(NetworkAddress const& address, NetPacket& packet);
    // The game as the connect handshake sees it; the engine installs where it
    // comes from. Empty without a source.
    void SetSessionDescriptionSource(std::function<SessionDescription()> source)
    {
        m_describeSession = std::move(source);
    }
    SessionDescription DescribeSession() const
    {
        return m_describeSession ? m_describeSession() : SessionDescription();
    }
    // The game as queries and announcements carry it; the engine installs
    // where it comes from. Left as it is without a source.
    void SetAnnouncedGameSource(std::function<void(AnnouncedGame&)> source) { m_describeGame = std::move(source); }
    void DescribeGame(AnnouncedGame& game) const
    {
        if (m_describeGame)
            m_describeGame(game);
    }
    // Replaces the role's list, deleting the old one.
    void SetEntityList(std::unique_ptr<NetworkEntityList> list);

    // The machine's adapters with a usable IPv4 address (loopback and
    // link-local ones are not), built anew on each call. `recommended`
    // receives the index of the adapter named by the option networkAdapter,
    // else of the first, or -1 when there is none.
    static std::vector<NetworkAdapter> GetNetworkAdapters(int& recommended);
    // The recommended adapter's address, or the address the connection
    // settings force; left as it is when there is neither.
    static void GetRecommendedNetworkAdapterAddress(IPVNetworkAddress& address);
    void FindLocalIP() { GetRecommendedNetworkAdapterAddress(m_localAddress); }

    // The connection port after `port`, walking the connection ports and
    // wrapping; -1 starts the walk.
    static uint16_t GetNextEphemeralPort(int port);

    NetworkMode GetNetworkMode() const { return m_mode; }
    bool IsInitialized() const { return m_mode != NETWORK_MODE_NONE; }
    bool IsNetworkEnabled() const { return m_networkEnabled; }

    // Per-packet logging and per-link statistics.
    // Also set on every socket and connection the manager has.
    virtual void SetNetworkLogging(bool enabled);
    virtual void SetNetworkStatisticsGathering(bool enabled);
    bool GetNetworkLogging() const { return m_networkLogging; }
    bool GetNetworkStatisticsGathering() const { return m_statisticsGathering; }

    // Whether a socket's errors call for closing it: any code other than
    // would-block, in progress, already in progress, family not supported, no
    // buffer space or try again. An empty list is not.
    static bool IsSocketErrorFatal(std::vector<int> const& errors);

    // -1 until the session has given this host its id (0 on a server).
    int GetLocalHostID() const { return m_localHostId.load(std::memory_order_relaxed); }
    void SetLocalHostID(int hostId) { m_localHostId.store(hostId, std::memory_order_relaxed); }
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
    // The router's view of this machine, as it stood at Initialize.
    IPVNetworkAddress const& GetPublicIP() const { return m_publicAddress; }

    // The server connection's ping; 0 while not running.
    int GetPing() const;
    // A live host's ping, else 0.
    int GetPingForHost(int hostId);
    // Fills both views of the public address (cleared first) and says how
    // they compare.
    PublicIPCheckState CheckPublicIP(IPVNetworkAddress& routerView, IPVNetworkAddress& steamView) const;
    // This machine's name; empty (logged) when the system cannot say.
    static std::string FindLocalHostName();

    // Internet mode's Steam authentication: this user's ticket (both roles)
    // and a server's validation of its players'; null otherwise.
    SteamAuthRequester* GetSteamAuthRequester() const { return m_steamRequester.get(); }
    SteamAuthProvider* GetSteamAuthProvider() const { return m_steamProvider.get(); }
    // A listen server validates its own user's ticket like a player's.
    void AuthorizeMe();

    NetworkFrameStats const& GetNetworkFrameStats() const { return m_frameStats; }
    NetworkFrameStats const& GetNetworkTotalFrameStats() const { return m_totalFrameStats; }

protected:
    // One packet, outside any connection, at once on the socket; true when
    // every byte left.
    bool SendControlPacket(Socket& socket, NetworkAddress const& address, NetPacket& packet);
    // The first packet a control socket holds, with that socket; null when
    // none has one.
    std::unique_ptr<NetPacket> ReceiveControlPacket(Socket*& from);
    // A new server connection over the infrastructure (loopback, UDP or
    // Steam; none for another), replacing the old one.
    NetworkConnection* ResetServerConnection(NetworkInfrastructureType type);
    // The frame's figures from the links' totals: a server's hosts but its
    // own player (the first entry), or a client's server connection.
    void UpdateFrameStats(bool server);
    // `result` = `newer` - `older`, type by type; a type only in `newer` is
    // copied, and a count that fell (its link went) gives 0.
    static void SubtractPacketCounts(NetPacketCounts const& newer, NetPacketCounts const& older,
                                     NetPacketCounts& result);

    // Logs the refusal of a socket that is shut down.
    static bool IsControlSocketUsable(Socket const& socket);
    // The server connection, then every host's.
    std::vector<NetworkConnection*> GetConnections() const;

    std::vector<std::unique_ptr<Socket>> m_controlSockets;
    std::unique_ptr<NetworkConnection> m_serverConnection;
    std::unique_ptr<SteamAuthRequester> m_steamRequester;
    std::unique_ptr<SteamAuthProvider> m_steamProvider;
    std::function<SessionDescription()> m_describeSession;
    std::function<void(AnnouncedGame&)> m_describeGame;
    IPVNetworkAddress m_localAddress;
    IPVNetworkAddress m_publicAddress;
    NetworkFrameStats m_frameStats;
    NetworkFrameStats m_totalFrameStats;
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
    bool m_connectedToServer = false;
    bool m_heartbeatMonitoring = true;
    uint16_t m_nextConnectionPort = kFirstConnectionPort;
    uint16_t m_listeningPort = 0;
    uint32_t m_startTime = UINT32_MAX;
};

} // namespace GAME
