#pragma once

#include "core/Timer.h"
#include "network/ConnectionManager.h"
#include "network/RefusalLog.h"
#include "network/ServerBrowser.h"

#include <memory>
#include <string>

namespace GAME {

class NetworkAddressResolver;
class ServerAnnouncePacket;
class SteamAuthResponsePacket;
class Socket;

// The joining side of a session: finds servers (LAN queries, pings, the
// browser), joins one through the connect handshake and keeps the one
// connection, to the server. Main thread.
class ClientConnectionManager : public ConnectionManager
{
public:
    // A host-game packet type: the server has spawned this client's player.
    static constexpr PACKET_TYPE kServerSpawnCompletePacketType = static_cast<PACKET_TYPE>(36);
    // A link this client left stays open this many milliseconds at most for
    // the server to acknowledge the goodbye, asking again every
    // kGoodbyeRetryInterval and sending again meanwhile the oldest packets
    // the server has not acknowledged, at most kGoodbyeResendLimit a time.
    static constexpr int kGoodbyeWait = 2000;
    static constexpr int kGoodbyeRetryInterval = 400;
    static constexpr size_t kGoodbyeResendLimit = 256;

    ClientConnectionManager();
    ~ClientConnectionManager() override;

    void Update(int milliseconds) override;
    void HandlePacket(NetPacket* packet) override;
    void Initialize(NetworkMode mode) override;
    // Closes a link still waiting for its goodbye's acknowledgement at once.
    bool Shutdown() override;
    // Says goodbye and leaves the session at once; the link itself stays
    // open (see IsLeavingServer) so that the goodbye, or a packet missing
    // before it, can still be sent again.
    void DisconnectFromServer() override;
    void DumpHostTable() override;
    void DumpStats() override;
    void DumpStatsToString(std::string& text) override;
    void InitializeControlSocket() override;
    bool StartInternet() override;
    // Over the server connection once the handshake has connected it and
    // given this host its id; the connection's own answer otherwise.
    bool SendPacket(NetPacket& packet) override;
    bool SendPacketToServer(NetPacket& packet) override { return SendPacket(packet); }
    bool SendPacketToGroup(NetPacket& packet, std::vector<uint32_t> const&) override { return SendPacket(packet); }

    // Asks every server on the local network to announce itself (LAN only).
    void FindLANServer();
    void PingServer(IPVNetworkAddress const& address);
    // Starts joining the server at its control address; false when the
    // attempt could not start.
    bool ConnectToLANServer(IPVNetworkAddress const& server, std::wstring const& password);
    // Starts joining a server of the internet lists (internet mode only):
    // over Steam when the server has a Steam id, else over UDP at its
    // address; false when the attempt could not start.
    bool ConnectToInternetHost(ServerInfo const& server, std::wstring const& password);
    // This user's Steam id and the channel its link to a server uses (the
    // session's start time, kept clear of the control channel); id 0
    // without a Steam client.
    SteamNetworkAddress GetOwnSteamAddress() const;
    // Tells the host game that the connect attempt ended, with the server's
    // reason (empty on a time-out).
    virtual void ConnectionAttemptAborted(std::string const& reason);
    // The resolver of a connect attempt over the infrastructure; null for one
    // this engine cannot join over.
    std::unique_ptr<NetworkAddressResolver> CreateAddressResolver(NetworkInfrastructureType type, NetworkMode mode,
                                                                  std::wstring const& password);
    NetworkAddressResolver* GetAddressResolver() const { return m_resolver.get(); }
    // A new UDP server connection in place of the current one, bound as a
    // connect call binds it: a join whose link the server replaced starts
    // its numbering afresh. Null (the old one gone) when none could be bound.
    NetworkConnection* RenewServerConnection();
    // Whether the link of a session this client left is still open, waiting
    // for the server to acknowledge the goodbye; the updates close it.
    bool IsLeavingServer() const { return m_leavingConnection != nullptr; }
    NetworkServerBrowser& GetServerBrowser() { return m_browser; }

    // A packet that arrived at the control socket, from anyone: only the
    // discovery and handshake types are taken.
    void HandleControlSocketPacket(Socket& socket, NetPacket& packet);
    // Counts a rejection of another attempt than the one under way; true
    // when it is to be logged on its own line.
    bool CountStrayReject() { return m_controlLines.Count(CONTROL_LINE_STRAY_REJECT); }
    uint64_t GetStrayRejectCount() const { return m_controlLines.GetTotal(CONTROL_LINE_STRAY_REJECT); }

private:
    void DropResolver();
    // Binds the server connection from the next connection port; the bound
    // port, or -1.
    int BindServerConnection();
    // The packets the server connection delivered: the game's once in it,
    // the joining attempt's before.
    void DeliverServerPackets();
    // The left link: closed once the goodbye is acknowledged or the wait is
    // over, the goodbye and what precedes it sent again meanwhile.
    void UpdateLeavingConnection();
    void CloseLeavingConnection();
    // Ends the connect call: the browser's list goes on success; a failure
    // is logged and told to the host game.
    bool ConnectStarted(bool started);
    void ListAnnouncedServer(ServerAnnouncePacket const& announce);
    // A refusal naming this user ends the join.
    void HandleSteamAuthResponse(SteamAuthResponsePacket const& response);

    NetworkServerBrowser m_browser;
    std::unique_ptr<NetworkAddressResolver> m_resolver;
    enum ControlLine : unsigned
    {
        CONTROL_LINE_ANNOUNCE,
        CONTROL_LINE_STRAY_REJECT,
    };
    // Announcements, and rejections a stranger's request drew from the
    // server, come as often as anyone likes: their lines are bounded like
    // refusals.
    RefusalLog m_controlLines;
    std::unique_ptr<NetworkConnection> m_leavingConnection;
    uint32_t m_goodbyeSequence = 0;
    SystemTimer m_leavingTimer;
    SystemTimer m_goodbyeRetryTimer;
};

} // namespace GAME
