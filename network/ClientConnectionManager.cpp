/*
 * Runs the joining end of a session: it looks for servers, starts a connect attempt and then
 * carries the game's traffic over one server connection. A connect call binds that connection and
 * starts a resolver, which moves on in Update and through packets read from the link and the
 * control sockets. While m_connectedToServer is false, link packets go to the resolver; once it is
 * true they go to the game. Leaving moves the connection to a second slot until its goodbye is
 * acknowledged or the wait ends. The connect calls read m_mode and m_localAddress, so Initialize
 * has to run first.
 */
#include "network/ClientConnectionManager.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "network/AddressResolver.h"
#include "network/ControlSocket.h"
#include "network/DiscoveryPackets.h"
#include "network/EntityPackets.h"
#include "network/LinkPackets.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "network/NetworkEvents.h"
#include "network/NetworkUtils.h"
#include "network/SessionPackets.h"
#include "network/Socket.h"
#include "network/UdpConnection.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "platform/SteamAPI.h"

#include <cstdlib>

namespace GAME {

// The descriptions given to m_controlLines stand in the order of the ControlLine values,
// announcements first and stray rejections second, so a new kind of line needs an entry in both
// places.
ClientConnectionManager::ClientConnectionManager()
    : m_controlLines("Client control socket", {"server announcements", "connection rejections of other attempts"},
                     GetNetworkConnectionSettings().refusalLogInterval, "received")
{
    m_entityList = std::make_unique<ClientEntityList>();
}

// A virtual call made in a destructor runs this class's own DisconnectFromServer, not an override
// in a derived class. The resolver was built with a reference to this manager, so it is dropped
// here while the other members still exist.
ClientConnectionManager::~ClientConnectionManager()
{
    DisconnectFromServer();
    m_browser.ClearServerList();
    m_resolver.reset();
}

// InitializeControlSocket and the log line below both read m_localAddress, which is why the
// address lookup comes before everything else.
void ClientConnectionManager::Initialize(NetworkMode mode)
{
    // The machine's address as it is when the session starts.
    FindLocalIP();
    ConnectionManager::Initialize(mode);
    // Without a network mode only the base is set up, and the server browser is left alone.
    if (mode == NETWORK_MODE_NONE)
        return;
    Log(LOG_NORMAL, gLogRelease, "Initializing Client on Host %s (%s)\n", FindLocalHostName().c_str(),
        m_localAddress.ToString().c_str());
    m_browser.SetBrowsingMode(mode == NETWORK_MODE_LAN ? NETWORK_BROWSING_LAN : NETWORK_BROWSING_INTERNET);
    m_browser.InitializeLANBrowser();
}

// LAN mode adds one UDP control socket. Internet mode adds a Steam one and a UDP one, since a
// server of the internet lists may be joined over either.
void ClientConnectionManager::InitializeControlSocket()
{
    ConnectionManager::InitializeControlSocket();
    if (m_mode == NETWORK_MODE_LAN) {
        m_controlSockets.push_back(OpenControlSocket(m_localAddress, kClientControlPort, true, m_listeningPort));
    } else if (m_mode == NETWORK_MODE_INTERNET) {
        m_controlSockets.push_back(OpenSteamControlSocket());
        IPVNetworkAddress address = m_localAddress;
        // Without a usable local address the UDP socket binds to the IPv4 wildcard, so a failed
        // address lookup does not by itself rule out UDP control traffic.
        if (!address.IsValid())
            address = IPVNetworkAddress::Any(NETWORK_ADDRESS_IPV4, 0);
        m_controlSockets.push_back(OpenControlSocket(address, kClientControlPort, false, m_listeningPort));
    }
}

bool ClientConnectionManager::StartInternet()
{
    if (m_browser.InitializeInternetBrowser()) {
        Log(LOG_NORMAL, "Internet Server Browser Initialized.");
        return true;
    }
    PostNetworkProblem("InternetUnknownError", false, "Play");
    Log(LOG_WARNING, "Error initializing Internet Server Browser");
    return false;
}

// The order matters: DisconnectFromServer may park the link in m_leavingConnection, so
// CloseLeavingConnection has to come after it. The base shuts down last, once this class has let
// go of its resolver and links.
bool ClientConnectionManager::Shutdown()
{
    if (m_mode == NETWORK_MODE_NONE)
        return true;
    DropResolver();
    DisconnectFromServer();
    // No updates come after a shut-down to wait with.
    CloseLeavingConnection();
    if (m_mode == NETWORK_MODE_INTERNET)
        m_browser.ShutdownInternetBrowser();
    return ConnectionManager::Shutdown();
}

// Complete is called only on a resolver that was started; one that was created but not started is
// just destroyed. Calling this without a resolver does nothing.
void ClientConnectionManager::DropResolver()
{
    if (m_resolver != nullptr && m_resolver->IsStarted())
        m_resolver->Complete();
    m_resolver.reset();
}

// The flags are cleared last because SendPacket refuses while m_connectedToServer is false, and
// the goodbye would not go out. If the handshake has not finished, there is no goodbye: only the
// flags change, and the connection and resolver stay as they are.
void ClientConnectionManager::DisconnectFromServer()
{
    if (m_connectedToServer && m_serverConnection != nullptr) {
        m_serverConnection->CancelSteamTicket(this);
        ClientDisconnectPacket goodbye;
        bool const sent = SendPacket(goodbye);
        // The server acknowledges what it has in order: with the goodbye
        // that means every packet before it too.
        if (sent)
            m_serverConnection->RequestAcknowledgement();
        m_serverConnection->Update();
        if (sent) {
            // A packet lost before the goodbye holds it on the server until
            // it comes again: the link stays open to send it.
            CloseLeavingConnection();
            // The move leaves m_serverConnection null, so a new connect call can bind another link
            // while this one waits. There is one slot for a leaving link, which is why an earlier
            // one still waiting is closed first.
            m_leavingConnection = std::move(m_serverConnection);
            // The number is read after SendPacket, from the header of the packet that was sent.
            // UpdateLeavingConnection waits for exactly this sequence number.
            m_goodbyeSequence = goodbye.GetHeader().SequenceNumber;
            m_leavingTimer.Reset();
            m_goodbyeRetryTimer.Reset();
        } else {
            // A goodbye that was refused can't be acknowledged, so there is nothing to wait for
            // and the link closes now.
            m_serverConnection->Disconnect();
        }
        if (NetworkEntityList* list = CurrentNetworkEntityList())
            list->RemoveAllClients();
    }
    m_networkEnabled = false;
    m_connectedToServer = false;
}

// The acknowledgement is tested before the time-out, so a late one that has arrived still counts.
// The time-out is tested before the retry: with a wait of 2000 ms and an interval of 400 ms there
// are at most four retries, near 400, 800, 1200 and 1600 ms, and then the link closes.
void ClientConnectionManager::UpdateLeavingConnection()
{
    if (m_leavingConnection == nullptr)
        return;
    m_leavingConnection->Update();
    // The session is over: what the server still sends goes nowhere.
    while (m_leavingConnection->GetNextPacket() != nullptr) {
    }
    if (m_leavingConnection->IsAcknowledged(m_goodbyeSequence)) {
        Log(LOG_NORMAL, gLogRelease, "The server acknowledged the disconnect.");
        CloseLeavingConnection();
        return;
    }
    if (m_leavingTimer.GetTotalElapsedTime() >= kGoodbyeWait) {
        Log(LOG_WARNING, gLogRelease, "The server did not acknowledge the disconnect; closing the connection.");
        CloseLeavingConnection();
        return;
    }
    if (m_goodbyeRetryTimer.GetTotalElapsedTime() >= kGoodbyeRetryInterval) {
        m_goodbyeRetryTimer.Reset();
        m_leavingConnection->ResendUnacknowledged(kGoodbyeResendLimit);
        m_leavingConnection->RequestAcknowledgement();
    }
}

void ClientConnectionManager::CloseLeavingConnection()
{
    if (m_leavingConnection == nullptr)
        return;
    m_leavingConnection->Disconnect();
    m_leavingConnection.reset();
}

// A host id of -1 means the server has not assigned one yet. True says that the connection
// accepted the packet, not that it arrived; DisconnectFromServer uses the result to choose between
// waiting and closing at once.
bool ClientConnectionManager::SendPacket(NetPacket& packet)
{
    // Nothing leaves before the acknowledgement, in either mode: until then
    // the link signs with the key every engine knows.
    if (m_serverConnection == nullptr || !m_serverConnection->IsConnected() || !m_connectedToServer ||
        GetLocalHostID() == -1)
        return false;
    packet.SetHostID(GetLocalHostID());
    // The connection answers 0 for a send it refused.
    if (m_serverConnection->Send(packet) <= 0)
        return false;
    if (m_networkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetPacketType()))
        Log(LOG_NORMAL, "^ySending Packet of Type: %s", GetPacketTypeAsText(packet.GetPacketType()).c_str());
    return true;
}

void ClientConnectionManager::FindLANServer()
{
    if (m_mode != NETWORK_MODE_LAN)
        return;
    AnnouncedGame game;
    DescribeGame(game);
    ClientServerQueryPacket query;
    // The address carries the control socket's listening port in network byte order, which tells
    // the server where to answer.
    query.ClientIPAddress = IPVNetworkAddress(m_localAddress, HostToNetwork16(m_listeningPort));
    query.SetHostID(0);
    query.Timestamp = static_cast<uint32_t>(GetMachineTime());
    query.Pvp = game.info.GetPvP();
    IPVNetworkAddress const broadcast(NETWORK_ADDRESS_IPV4, GetNetworkConnectionSettings().lanBroadcastAddress.c_str(),
                                      HostToNetwork16(kServerControlPort));
    SendControlPackets(broadcast, query);
    Log(LOG_NORMAL, gLogRelease, "Sending Server Query Packet from %s to %s", query.ClientIPAddress.ToString().c_str(),
        broadcast.ToString().c_str());
}

void ClientConnectionManager::PingServer(IPVNetworkAddress const& address)
{
    if (m_mode == NETWORK_MODE_NONE || !address.IsValid())
        return;
    PingPacket ping;
    ping.Timestamp = static_cast<uint32_t>(GetMachineTime());
    SendControlPackets(address, ping);
}

bool ClientConnectionManager::ConnectToLANServer(IPVNetworkAddress const& server, std::wstring const& password)
{
    // A running session is left with its goodbye before the connection is replaced. A true result
    // only means that the attempt began: the resolver does the rest over later updates.
    if (m_connectedToServer)
        DisconnectFromServer();
    m_serverConnection = std::make_unique<UdpConnection>(m_mode);
    DropResolver();
    int const port = BindServerConnection();
    bool started = false;
    if (port < 0) {
        Log(LOG_WARNING, gLogRelease, "ConnectToLANServer: local bind of server connection failed.");
    } else {
        Log(LOG_NORMAL, gLogRelease, "Bound connection to %s",
            m_serverConnection->GetLocalAddress().ToString().c_str());
        m_resolver = CreateAddressResolver(m_serverConnection->GetInfrastructureType(), m_mode, password);
        if (m_resolver != nullptr) {
            m_resolver->Start(server, 0);
            started = true;
        }
    }
    return ConnectStarted(started);
}

int ClientConnectionManager::BindServerConnection()
{
    int const port = m_serverConnection->BindPortRange(m_localAddress, false, m_nextConnectionPort,
                                                       kFirstConnectionPort, kLastConnectionPort);
    // The next search starts past the port just bound, so a quick rejoin does not begin on the
    // port of a link that may still be waiting for its goodbye. A failure goes back to the first
    // port of the range.
    m_nextConnectionPort = port < 0 ? kFirstConnectionPort : GetNextEphemeralPort(port);
    // Logging and statistics settings belong to the manager while connections come and go, so they
    // are applied again on every successful bind.
    if (port >= 0) {
        m_serverConnection->GetSocket()->SetNetworkLogging(m_networkLogging);
        m_serverConnection->SetStatisticsGathering(m_statisticsGathering);
    }
    return port;
}

// The old connection is destroyed here, so a caller must drop any pointer to it. The new one stays
// owned by m_serverConnection, and the returned pointer lasts only until that is replaced or
// reset.
NetworkConnection* ClientConnectionManager::RenewServerConnection()
{
    // The game never took the old one: nothing of it is said goodbye to.
    m_serverConnection = std::make_unique<UdpConnection>(m_mode);
    if (BindServerConnection() < 0) {
        Log(LOG_WARNING, gLogRelease, "Local bind of a new server connection failed.");
        m_serverConnection.reset();
        return nullptr;
    }
    Log(LOG_NORMAL, gLogRelease, "Bound connection to %s", m_serverConnection->GetLocalAddress().ToString().c_str());
    return m_serverConnection.get();
}

// Hands its argument back, so that the connect calls can end with it on success and failure alike.
bool ClientConnectionManager::ConnectStarted(bool started)
{
    if (started) {
        m_browser.ClearServerList();
        return true;
    }
    Log(LOG_ERROR, gLogRelease, "Server connect failed.");
    PostNetworkProblem("NetworkProblem", false, "");
    return false;
}

SteamNetworkAddress ClientConnectionManager::GetOwnSteamAddress() const
{
    ISteamUser* user = SteamUser();
    // Steam channels are not negative, and channel 0 is the control
    // channel.
    int32_t channel = static_cast<int32_t>(m_startTime & 0x7fffffffu);
    // The mask keeps the low 31 bits: a start time of 0x80000005 gives channel 5, while 0x80000000
    // gives 0 and is moved to 1.
    if (channel == 0)
        channel = 1;
    return SteamNetworkAddress(user != nullptr ? user->GetSteamID() : 0, channel);
}

bool ClientConnectionManager::ConnectToInternetHost(ServerInfo const& server, std::wstring const& password)
{
    if (m_connectedToServer)
        DisconnectFromServer();
    bool const steam = server.serviceId != 0;
    NetworkConnection* connection = ResetServerConnection(steam ? NETWORK_IT_STEAM : NETWORK_IT_UDP);
    DropResolver();
    // The mode is checked only after the old session and resolver are gone, so a refused call
    // still ends whatever was under way.
    if (m_mode != NETWORK_MODE_INTERNET || connection == nullptr)
        return ConnectStarted(false);
    if (steam) {
        SteamNetworkAddress const self = GetOwnSteamAddress();
        // Both ends of the link use the same channel number, the one derived from this client's
        // start time.
        SteamNetworkAddress const remote(server.serviceId, self.GetChannel());
        // The tests run from left to right: without a Steam user nothing is bound, and without a
        // bind nothing connects.
        if (self.GetSteamId() == 0 || !connection->Bind(self) || !connection->Connect(remote))
            return ConnectStarted(false);
        Log(LOG_NORMAL, gLogRelease, "Bound connection to %s", self.ToString().c_str());
        Log(LOG_NORMAL, gLogRelease, "Creating connection to remote address %s", remote.ToString().c_str());
        m_resolver = CreateAddressResolver(NETWORK_IT_STEAM, m_mode, password);
        // The resolver starts on channel 0, the control channel, while the link bound above uses
        // the session's own channel.
        if (m_resolver != nullptr)
            m_resolver->Start(SteamNetworkAddress(server.serviceId, 0), 0);
        return ConnectStarted(m_resolver != nullptr);
    }
    int const port = BindServerConnection();
    if (port < 0) {
        Log(LOG_WARNING, gLogRelease, "ConnectToInternetHost: local bind of server connection failed.");
        return ConnectStarted(false);
    }
    Log(LOG_NORMAL, gLogRelease, "Bound connection to %s", connection->GetLocalAddress().ToString().c_str());
    connection->Connect(server);
    m_resolver = CreateAddressResolver(NETWORK_IT_UDP, m_mode, password);
    if (m_resolver != nullptr)
        m_resolver->Start(server, 0);
    // The server argument may be an entry of the browser's list, which ConnectStarted empties on
    // success, so it has to be read before that call.
    Log(LOG_NORMAL, gLogRelease, "Creating connection to remote address %s", server.ToString().c_str());
    return ConnectStarted(m_resolver != nullptr);
}

void ClientConnectionManager::ConnectionAttemptAborted(std::string const& reason)
{
    PostNetworkProblem(reason, true, "");
}

std::unique_ptr<NetworkAddressResolver> ClientConnectionManager::CreateAddressResolver(NetworkInfrastructureType type,
                                                                                       NetworkMode mode,
                                                                                       std::wstring const& password)
{
    // UDP gets a resolver in either mode, Steam only in internet mode. The resolvers keep to this
    // manager by reference and must not outlive it. Connect calls treat null as an attempt that
    // did not start.
    if (type == NETWORK_IT_UDP)
        return std::make_unique<DirectClientAddressResolver>(*this, password);
    if (type == NETWORK_IT_STEAM && mode == NETWORK_MODE_INTERNET)
        return std::make_unique<SteamClientAddressResolver>(*this, password);
    return nullptr;
}

// One pass first advances the links, then delivers what they received, reads the control sockets,
// moves the resolver on and last looks for a lost connection. Packets that came in are thus
// handled before the link is given up.
void ClientConnectionManager::Update(int milliseconds)
{
    ConnectionManager::Update(milliseconds);
    if (m_serverConnection != nullptr)
        m_serverConnection->Update();
    UpdateLeavingConnection();
    m_browser.Update(milliseconds);
    DeliverServerPackets();
    Socket* from = nullptr;
    while (std::unique_ptr<NetPacket> packet = ReceiveControlPacket(from))
        HandleControlSocketPacket(*from, *packet);
    m_controlLines.Flush();
    // After what arrived: an attempt that waits for the server to answer on
    // its link must have seen a goodbye among it before it counts itself in.
    if (m_resolver != nullptr) {
        m_resolver->Update();
        // The pointer is tested again because the resolver works on this manager, and its Update
        // may have led to its own removal.
        if (m_resolver != nullptr && m_resolver->IsDone()) {
            m_resolver->Complete();
            m_resolver.reset();
        }
    }
    if (m_connectedToServer && m_serverConnection != nullptr) {
        Socket const* socket = m_serverConnection->GetSocket();
        // A silent link counts as lost only while heartbeat monitoring is on; a fatal socket error
        // counts regardless.
        bool const lost =
            (m_heartbeatMonitoring && m_serverConnection->IsLinkLost()) ||
            (socket != nullptr && socket->GetErrorCount() != 0 && IsSocketErrorFatal(socket->GetErrors()));
        if (lost) {
            Log(LOG_WARNING, gLogRelease, "Lost Connection with Server, Disconnecting.");
            // The session is ended before the event is posted, so the game hears of the loss when
            // m_connectedToServer is already false.
            DisconnectFromServer();
            PostNetworkLost("tagMenuError15");
        }
    }
    UpdateFrameStats(false);
}

void ClientConnectionManager::DeliverServerPackets()
{
    // The pointer is read anew on each pass, since handling a packet can move the connection away,
    // as DisconnectFromServer does, or replace it, as RenewServerConnection does.
    while (m_serverConnection != nullptr) {
        std::unique_ptr<NetPacket> packet = m_serverConnection->GetNextPacket();
        if (packet == nullptr)
            break;
        // Taken before the resolver sees the packet. The packet that completes the join then goes
        // on to the game as its first, and the test at the end of the loop keeps the resolver from
        // getting it twice.
        bool const joining = !m_connectedToServer;
        if (joining) {
            // A link this client has left, or whose attempt has ended, has
            // nothing more for the game: it was told why already. One still
            // joining hears its answer here, or a goodbye.
            auto* resolver = dynamic_cast<ClientAddressResolver*>(m_resolver.get());
            if (resolver == nullptr || resolver->IsDone())
                continue;
            resolver->HandleLinkPacket(*packet);
            if (!m_connectedToServer)
                continue;
        }
        // Reached only by packets of a joined session, so objects are not processed for a link
        // whose handshake is still open.
        packet->FinishObjectProcessing();
        HandlePacket(packet.get());
        if (NetworkControllerBase* controller = CurrentNetworkController())
            controller->HandlePacket(packet.get());
        if (!joining && m_resolver != nullptr)
            m_resolver->HandlePacket(*packet);
    }
}

// Types outside the list return early and reach neither the browser nor the resolver. An
// announcement reaches both: it is listed first and then passed to a running attempt.
void ClientConnectionManager::HandleControlSocketPacket(Socket&, NetPacket& packet)
{
    // A control socket takes datagrams from anyone: only discovery answers
    // and the handshake's replies are read, and none of them ever creates
    // or resolves objects.
    switch (packet.GetPacketType()) {
    case PACKET_TYPE_SERVER_ANNOUNCE:
        // The type is a value in the packet, so the cast confirms the class before its fields are
        // read.
        if (auto* announce = dynamic_cast<ServerAnnouncePacket*>(&packet))
            ListAnnouncedServer(*announce);
        break;
    case PACKET_TYPE_SERVER_CONNECT_ACK:
    case PACKET_TYPE_SERVER_CONNECT_REJECT:
    case PACKET_TYPE_PING:
        break;
    default:
        return;
    }
    if (m_resolver != nullptr)
        m_resolver->HandlePacket(packet);
}

void ClientConnectionManager::ListAnnouncedServer(ServerAnnouncePacket const& announce)
{
    // Only the log lines are limited; the announcement itself is processed either way.
    if (m_controlLines.Count(CONTROL_LINE_ANNOUNCE)) {
        Log(LOG_NORMAL, gLogRelease, "Received response from: %s, connect on port %u\n",
            announce.ServerAddress.ToString().c_str(),
            static_cast<unsigned>(HostToNetwork16(announce.ServerAddress.GetPort())));
        std::string const gameName(announce.Info.GetGameName().begin(), announce.Info.GetGameName().end());
        Log(LOG_NORMAL, gLogRelease, "Game Name: %s\n", gameName.c_str());
    }
    // Entries are found by the address the datagram came from, not by the ServerAddress written
    // inside the announcement.
    IPVNetworkAddress const& sender = announce.GetHeader().Address;
    ServerInfo* server = m_browser.GetServer(sender);
    std::unique_ptr<ServerInfo> added;
    // A known server that changed between having a mod and having none loses its entry, and this
    // announcement adds nothing. The next one finds no entry and builds it anew, with a fresh
    // version and expansion level, which are filled only on creation.
    if (server != nullptr && announce.Info.GetModName().empty() != server->gameInfo.GetModName().empty()) {
        m_browser.RemoveServer(server);
        return;
    }
    if (server == nullptr) {
        added = std::make_unique<ServerInfo>();
        static_cast<IPVNetworkAddress&>(*added) = sender;
        added->version = announce.VersionText;
        added->expansionLevel = ReadServerNumber(announce.ExpansionLevel.c_str());
        server = added.get();
    }
    server->browsingMode = m_mode == NETWORK_MODE_LAN        ? NETWORK_BROWSING_LAN
                           : m_mode == NETWORK_MODE_INTERNET ? NETWORK_BROWSING_INTERNET
                                                             : NETWORK_BROWSING_NONE;
    server->gameInfo = announce.Info;
    int const now = GetMachineTime();
    server->lastSeenTime = now;
    // Unsigned subtraction stays right when the 32-bit clock wraps: a timestamp of 4294967290 and
    // a current time of 10 give 16.
    server->ping = static_cast<int>(static_cast<uint32_t>(now) - announce.Timestamp);
    // The first player's flag stands for the host; an empty list has no front element, so it falls
    // back to 0.
    server->hostFlagIndex = announce.Info.GetPlayers().empty() ? 0 : announce.Info.GetPlayers().front().flagIndex;
    server->passwordProtected = announce.HasPassword;
    // A new entry is handed over only once it is filled in, because the move gives up ownership.
    if (added != nullptr)
        m_browser.AddServer(std::move(added), NETWORK_IT_UDP);
}

void ClientConnectionManager::HandlePacket(NetPacket* packet)
{
    switch (packet->GetPacketType()) {
    case PACKET_TYPE_DISCONNECT_CLIENT:
        // Only the exact reason "ban" gives the ban message. Other reasons, and a packet that
        // fails the cast, are reported as a plain loss.
        if (auto* goodbye = dynamic_cast<DisconnectClientPacket*>(packet);
            goodbye != nullptr && goodbye->DisconnectReason == "ban") {
            Log(LOG_NORMAL, gLogRelease, "Server disconnected this client.  Reason: Banned");
            PostNetworkLost("tagMenuError16");
        } else {
            PostNetworkLost("tagMenuError15");
        }
        break;
    case PACKET_TYPE_STEAM_AUTH_RESPONSE:
        if (auto* response = dynamic_cast<SteamAuthResponsePacket*>(packet))
            HandleSteamAuthResponse(*response);
        break;
    case PACKET_TYPE_LINK_MTU_TEST:
        Log(LOG_ERROR, "Received MTU test packet (payload size %d) from host %d, returning it.",
            static_cast<int>(packet->GetHeader().PacketSize) - NetPacketHeader::kSize,
            static_cast<int>(packet->GetHeader().HostID));
        // The test packet goes back under this client's own host id. The size logged above leaves
        // out the header, so it is the payload being tested.
        packet->SetHostID(GetLocalHostID());
        SendPacketToServer(*packet);
        break;
    default:
        if (packet->GetPacketType() == kServerSpawnCompletePacketType && m_serverConnection != nullptr) {
            m_serverConnection->SetMaxPingSamples(6);
            m_serverConnection->AddPingSample(0);
        }
        break;
    }
}

void ClientConnectionManager::HandleSteamAuthResponse(SteamAuthResponsePacket const& response)
{
    SteamId const me = GetOwnSteamAddress().GetSteamId();
    // Approvals and answers about other users are ignored. The test for id 0 keeps a client
    // without Steam from matching a response that carries 0.
    if (response.AuthResult || me == 0 || response.SteamId != me)
        return;
    // The server will not let this user play: the attempt ends here
    // instead of waiting on a game that never opens.
    Log(LOG_WARNING, gLogRelease, "Steam authorization refused.  Reason: %s", response.RejectReason.c_str());
    ConnectionAttemptAborted(response.RejectReason);
    DisconnectFromServer();
}

void ClientConnectionManager::DumpStats()
{
    if (m_serverConnection != nullptr)
        m_serverConnection->GetStats().DumpStats("Server Connection");
}

void ClientConnectionManager::DumpStatsToString(std::string& text)
{
    // Cleared first, so without a connection the caller gets an empty string and not its old text.
    text.clear();
    if (m_serverConnection != nullptr)
        m_serverConnection->GetStats().DumpStatsToString("Server Connection", text);
}

void ClientConnectionManager::DumpHostTable()
{
    Log(LOG_NORMAL, "+-------------- Client Host Table -------------------------");
    Log(LOG_NORMAL, "| HostID\tAddress\t\t\t\t\tPing");
    if (m_connectedToServer && m_serverConnection != nullptr) {
        Log(LOG_NORMAL, "| %4d\t\t\t%s\t\t\t\t%4d", GetLocalHostID(),
            m_serverConnection->GetRemoteAddress().ToString().c_str(), m_serverConnection->GetPing());
        Log(LOG_NORMAL, "|");
        Log(LOG_NORMAL, "| Link Stats:");
        // The connection may have no socket, so the interface lines are optional.
        if (Socket* socket = m_serverConnection->GetSocket())
            socket->DumpInterfaceInfo("| ");
        Log(LOG_NORMAL, "|");
    }
    Log(LOG_NORMAL, "+----------------------------------------------------------");
}

} // namespace GAME
