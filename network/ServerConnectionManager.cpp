/*
 * Runs the server end of a session: it answers discovery, turns connect requests into hosts of the
 * host table, and moves packets between those hosts and the game. Update drives it all once a
 * frame, control sockets first, then resolvers, then the hosts' connections, and lastly the
 * removal of hosts that failed. A connect request passes admission, starts or joins a resolver,
 * and may end as a seat in the table. The table owns clients' connections, while the server's own
 * player is host 0 over m_serverConnection, which the table only points at. Steam players must
 * also be authorised before they are enabled.
 */
#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "network/AddressResolver.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/DiscoveryPackets.h"
#include "network/EntityPackets.h"
#include "network/LinkPackets.h"
#include "network/LoopbackConnection.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "network/NetworkEvents.h"
#include "network/NetworkSocket.h"
#include "network/NetworkUtils.h"
#include "network/RouterServices.h"
#include "network/ServerAdvertiser.h"
#include "network/SessionPackets.h"
#include "network/Socket.h"
#include "network/SteamAuth.h"
#include "network/SteamConnection.h"
#include "network/UdpConnection.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <utility>

namespace GAME {

namespace {

// Host 0 gives "host 0 (Server)", host 3 gives just "host 3".
std::string HostStatsLabel(int hostId)
{
    return "host " + std::to_string(hostId) + (hostId == 0 ? " (Server)" : "");
}

// The values are positions in the list of texts the constructor hands to m_controlLines:
// CONTROL_LINE_UNKNOWN is 2 and its text is the third there. A new value needs its text at the
// same place.
enum ControlLine : unsigned
{
    CONTROL_LINE_QUERY,
    CONTROL_LINE_UNANSWERED,
    CONTROL_LINE_UNKNOWN,
    CONTROL_LINE_UNANSWERED_IN_ALL,
};

// The first port of the connection range that `take` takes, walking from
// `from` and trying each port once; -1 when it takes none.
template <class Take> int FirstConnectionPortTaken(uint16_t from, Take const& take)
{
    // `tried` only counts the attempts; the port itself starts at `from` and moves by
    // GetNextEphemeralPort. A search may so begin in the middle of the range and still make no
    // more tries than the range has ports.
    uint16_t port = from;
    for (int tried = ConnectionManager::kFirstConnectionPort; tried <= ConnectionManager::kLastConnectionPort;
         ++tried) {
        if (take(port))
            return port;
        port = ConnectionManager::GetNextEphemeralPort(port);
    }
    return -1;
}

} // namespace

// These counters take events that strangers can cause in any number, so the log gets sums at an
// interval in place of a line for each one. Where the code asks Count or CountRequestLine, the
// answer decides whether the detailed line is written too; Update flushes all three.
ServerConnectionManager::ServerConnectionManager()
    : m_requestLines("ServerConnectionManager",
                     {"connect requests beyond the key pairs an address may have", "connect requests rejected",
                      "connect requests no connection was made for", "failed binds of client connections",
                      "links closed for want of a verify", "connect requests with refused key blocks",
                      "repeated connect requests beyond the answers an address may have a second",
                      "verified clients the game had no seat left for", "connect requests under no tag",
                      "connect requests answered with a cookie while loaded",
                      "connect requests no waiting link could have room for",
                      "waiting links closed to make room for another"},
                     GetNetworkConnectionSettings().refusalLogInterval),
      m_answerLines("ServerConnectionManager", {"connect acknowledgements"},
                    GetNetworkConnectionSettings().refusalLogInterval, "sent"),
      m_controlLines("Server control socket",
                     {"LAN queries", "queries and pings left unanswered over their source's rate",
                      "packets of types it does not take", "LAN queries left unanswered over the rate of all sources"},
                     GetNetworkConnectionSettings().refusalLogInterval, "received")
{
    m_entityList = std::make_unique<ServerEntityList>();
}

ServerConnectionManager::~ServerConnectionManager()
{
    // The resolvers were built with a reference to this manager, so they go while its other
    // members still exist.
    m_resolvers.clear();
    UnmapControlPort();
}

// A mapped port of 0 means the router holds nothing for this server. Resetting it here makes a
// second call harmless, which matters because Shutdown and the destructor both come this way.
void ServerConnectionManager::UnmapControlPort()
{
    // Router services gone already are not made again just for this.
    if (m_mappedPort != 0 && Singleton<RouterServices>::HasInstantiated())
        Singleton<RouterServices>::Get()->UnmapPort(UPnP::UDP, m_mappedPort);
    m_mappedPort = 0;
}

void ServerConnectionManager::Initialize(NetworkMode mode)
{
    // What was learned about joining addresses belongs to one session, so it is dropped before the
    // base class starts the next one, and also when the mode is NETWORK_MODE_NONE.
    m_joinMemory.Clear();
    m_admission.Clear();
    // The machine's address as it is when the session starts.
    FindLocalIP();
    ConnectionManager::Initialize(mode);
    if (mode == NETWORK_MODE_NONE)
        return;
    // Only an internet session makes the Steam provider here. IsAuthorisedToPlay lets players
    // through when there is no provider, so a LAN game does not wait for a verdict.
    if (mode == NETWORK_MODE_INTERNET)
        EnableSteamAuthentication();
    // The server itself is host 0. The broadcast functions below leave that id out, and
    // AttachOwnPlayer accepts no other for the local player.
    SetLocalHostID(0);
    Log(LOG_NORMAL, gLogRelease, "Initializing Server on Host %s (%s)", FindLocalHostName().c_str(),
        m_localAddress.ToString().c_str());
    if (ConnectToLoopback()) {
        Log(LOG_NORMAL, gLogRelease, "Connected loopback to local server %s", m_localAddress.ToString().c_str());
        return;
    }
    Log(LOG_WARNING, gLogRelease, "Error connecting loopback to local server\n");
    PostNetworkProblem("NetworkProblem", false, "Play");
}

// The base class runs first, then the server adds its own sockets to m_controlSockets: one UDP
// socket in both modes and, ahead of it, a Steam socket on the internet. Modes other than LAN and
// internet leave with a warning and no socket added here.
void ServerConnectionManager::InitializeControlSocket()
{
    ConnectionManager::InitializeControlSocket();
    if (m_mode != NETWORK_MODE_LAN && m_mode != NETWORK_MODE_INTERNET) {
        Log(LOG_WARNING,
            "NetworkConnectionManager: Attempt to initialize control socket with invalid network configuration.");
        return;
    }
    IPVNetworkAddress address = m_localAddress;
    // On the internet the socket listens on every interface when the adapter
    // has no usable address; on the LAN only the adapter's will do.
    if (m_mode == NETWORK_MODE_INTERNET) {
        m_controlSockets.push_back(OpenSteamControlSocket());
        if (!address.IsValid())
            address = IPVNetworkAddress::Any(NETWORK_ADDRESS_IPV4, 0);
    }
    m_controlSockets.push_back(OpenControlSocket(address, kServerControlPort, false, m_listeningPort));
    // A LAN game is reached directly and needs no mapping, and a listening port of 0 leaves
    // nothing to map.
    if (m_mode != NETWORK_MODE_INTERNET || m_listeningPort == 0)
        return;
    // Clients on the internet reach the port through the router.
    if (m_mappedPort != m_listeningPort)
        UnmapControlPort();
    // m_mappedPort records only a mapping that succeeded, so UnmapControlPort never gives back a
    // port that was not obtained. When the port is the same as before, the mapping is asked for
    // again without being removed first.
    m_mappedPort = Singleton<RouterServices>::Get()->MapPort(UPnP::UDP, m_listeningPort) ? m_listeningPort : 0;
}

// Both ways of connecting the local player run this before they replace m_serverConnection. The
// order is to disconnect, remove the table's entry and only then delete the connection the entry
// points at.
void ServerConnectionManager::DetachOwnPlayer()
{
    if (m_connectedToServer)
        DisconnectFromServer();
    // Host 0's entry does not own the server connection: it goes with the
    // connection, or it would point at a deleted one.
    HostTable::HostEntry const* own = m_hostTable.FindHost(0);
    // The pointers are compared so that an entry under id 0 that belongs to some other connection
    // stays where it is.
    if (own != nullptr && own->connection == m_serverConnection.get())
        m_hostTable.RemoveHost(0);
    m_serverConnection.reset();
}

// Enters m_serverConnection as host 0 and connects it to `peer`; a null `peer` tells that no
// address could be bound and goes straight to the failure path. The `false` given to AddHost
// leaves ownership with m_serverConnection. Only id 0 will do: if the table handed out 3, entry 3
// would be removed again, the connection disconnected and false returned, with m_connectedToServer
// still false.
bool ServerConnectionManager::AttachOwnPlayer(NetworkAddress const* peer, char const* failure)
{
    NetworkConnection* connection = m_serverConnection.get();
    int const hostId = peer != nullptr ? m_hostTable.AddHost(connection, false, 0) : -1;
    HostTable::HostEntry* entry = hostId == 0 ? m_hostTable.FindActiveHost(0) : nullptr;
    if (entry == nullptr) {
        Log(LOG_WARNING, gLogRelease, "%s", failure);
        connection->Disconnect();
        if (hostId >= 0)
            m_hostTable.RemoveHost(hostId);
        return false;
    }
    connection->Connect(*peer);
    m_connectedToServer = true;
    entry->linkState = HostTable::LINK_CONNECTED;
    return true;
}

bool ServerConnectionManager::ConnectToLoopback()
{
    DetachOwnPlayer();
    m_serverConnection = std::make_unique<LoopbackConnection>();
    if (!AttachOwnPlayer(&m_serverConnection->GetDefaultAddress(), "Loopback connection failed."))
        return false;
    Log(LOG_NORMAL, gLogRelease, "Accepted local connection from loopback");
    return true;
}

// Neither argument is read, as the only server to join is this one. The connection binds a port of
// the range on the local address and then takes that same address and port as its peer.
bool ServerConnectionManager::ConnectToLANServer(IPVNetworkAddress const&, unsigned short)
{
    DetachOwnPlayer();
    m_serverConnection = std::make_unique<UdpConnection>(m_mode);
    int const port = m_serverConnection->BindPortRange(m_localAddress, false, m_nextConnectionPort,
                                                       kFirstConnectionPort, kLastConnectionPort);
    // The next search continues after the port just taken, so it does not start among ports
    // already in use; after a failure it starts over at the first one. The range position is
    // shared with the clients' connections.
    m_nextConnectionPort = port < 0 ? kFirstConnectionPort : GetNextEphemeralPort(port);
    IPVNetworkAddress const self(m_localAddress, HostToNetwork16(static_cast<uint16_t>(port < 0 ? 0 : port)));
    if (!AttachOwnPlayer(port < 0 ? nullptr : &self, "LAN Network connection failed."))
        return false;
    Log(LOG_NORMAL, gLogRelease, "Accepted local connection from: %s", self.ToString().c_str());
    return true;
}

// The order of the steps carries meaning: requests read from the control sockets can start
// resolvers that are updated in the same frame, and hosts are dropped and purged only after the
// walk over the table. Removing entries during the walk would shift the indexes it relies on.
void ServerConnectionManager::Update(int milliseconds)
{
    // Every request of the frame, whatever part of it reads them, counts its
    // key pairs against the frame's one reading of the clock.
    m_admission.BeginFrame();
    ConnectionManager::Update(milliseconds);
    Socket* from = nullptr;
    while (std::unique_ptr<NetPacket> packet = ReceiveControlPacket(from))
        HandleControlSocketPacket(*from, *packet);
    m_controlLines.Flush();
    m_requestLines.Flush();
    m_answerLines.Flush();
    // Polled after the control packets and before the resolvers run, so that MayHaveArrived
    // answers from this frame's look at the sockets.
    LookAtWaitingLinks();
    for (auto& resolver : m_resolvers)
        resolver->Update();
    // Entries may be added while packets are handled: walk by index.
    for (size_t i = 0; i < m_hostTable.GetHosts().size(); ++i) {
        // The table holds its entries by pointer, so this reference stays good even when handling
        // a packet adds a host and the list of pointers grows.
        HostTable::HostEntry& entry = *m_hostTable.GetHosts()[i];
        if (entry.removed || entry.connection == nullptr)
            continue;
        entry.connection->Update();
        if (entry.delivery)
            DeliverHostPackets(entry);
    }
    // Failures are judged after the connections were updated, so packets that arrived this frame
    // have already been read. Entries marked as removed, by this step or by a packet, are then
    // purged together.
    DropFailingHosts();
    m_hostTable.PurgeRemovedHosts();
    if (m_advertisers)
        m_advertisers->Update(milliseconds);
    // A finished resolver is completed once and then destroyed. This waits until the end of the
    // frame because the delivery of host packets above also walks m_resolvers, and erasing there
    // would break that walk.
    for (auto it = m_resolvers.begin(); it != m_resolvers.end();) {
        if ((*it)->IsDone()) {
            (*it)->Complete();
            it = m_resolvers.erase(it);
        } else {
            ++it;
        }
    }
    UpdateFrameStats(true);
}

// The id and the connection are kept in locals because handling a packet may disconnect the host.
// The entry is looked up again for each packet for the same reason.
void ServerConnectionManager::DeliverHostPackets(HostTable::HostEntry& entry)
{
    int const hostId = entry.hostId;
    NetworkConnection* connection = entry.connection;
    while (std::unique_ptr<NetPacket> packet = connection->GetNextPacket()) {
        // What a host says it is counts for nothing: its packets are the
        // delivering connection's host's.
        packet->SetHostID(hostId);
        // A packet whose host is no longer active, whose id now belongs to another connection, or
        // whose class is not accepted from the host is taken off the queue and dropped; the loop
        // goes on with the next.
        HostTable::HostEntry const* current = m_hostTable.FindActiveHost(hostId);
        if (current == nullptr || current->connection != connection || !IsReceiveOk(hostId, packet->GetPacketClass()))
            continue;
        packet->FinishObjectProcessing();
        HandlePacket(packet.get());
        if (NetworkControllerBase* controller = CurrentNetworkController())
            controller->HandlePacket(packet.get());
        for (auto& resolver : m_resolvers)
            resolver->HandlePacket(*packet);
        // Handling this packet has removed the host, so its connection may be gone too and must
        // not be asked for another packet.
        if (m_hostTable.FindActiveHost(hostId) == nullptr)
            return;
    }
}

// Cases that break hand the packet on to the resolvers at the end; cases that return have finished
// with it. A query goes on to them even when AnswerQuery left it unanswered.
void ServerConnectionManager::HandleControlSocketPacket(Socket& socket, NetPacket& packet)
{
    // A control socket takes datagrams from anyone: nothing but discovery and
    // the start of a handshake is read there, and no packet of it ever
    // creates or resolves objects.
    switch (packet.GetPacketType()) {
    case PACKET_TYPE_CLIENT_SERVER_QUERY:
        AnswerQuery(socket, packet);
        break;
    case PACKET_TYPE_SERVER_CONNECT_REQUEST:
        // Admission comes before the resolver, so a request that was answered with a cookie leaves
        // no state here. One that is admitted starts a resolver and then reaches it through the
        // loop at the end, as the resolver's first packet.
        if (!AdmitNewAttempt(packet))
            return;
        StartResolverFor(packet);
        break;
    case PACKET_TYPE_SERVER_ANNOUNCE:
        break;
    case PACKET_TYPE_PING:
        // The type is checked before MayAnswer, so a packet that is no PingPacket does not use up
        // its source's allowance. The echo returns the sender's own timestamp, which lets the
        // sender work out the round trip without the two clocks agreeing.
        if (auto* ping = dynamic_cast<PingPacket*>(&packet); ping != nullptr && MayAnswer(packet, "ping")) {
            PingPacket echo;
            echo.Timestamp = ping->Timestamp;
            SendControlPacket(socket, packet.GetHeader().Address, echo);
        }
        return;
    default:
        if (m_controlLines.Count(CONTROL_LINE_UNKNOWN))
            Log(LOG_WARNING, "Server received unknown packet of type %u from %s",
                static_cast<unsigned>(packet.GetPacketType()), packet.GetHeader().Address.ToString().c_str());
        return;
    }
    for (auto& resolver : m_resolvers)
        resolver->HandlePacket(packet);
}

// Makes sure a resolver exists for the request without handing the request to it; the callers do
// that in their own loops. Requests come here from the control sockets and also, through
// HandlePacket, from hosts already connected.
void ServerConnectionManager::StartResolverFor(NetPacket const& request)
{
    // A repeated request belongs to the resolver already at work on it. Without this check each
    // repeat would add another resolver.
    for (auto& resolver : m_resolvers) {
        if (resolver->Matches(request))
            return;
    }
    auto const* connect = dynamic_cast<ServerConnectRequestPacket const*>(&request);
    bool const steam = connect != nullptr && connect->ClientSteamId != 0;
    // A Steam join is the user's that Steam says sent it, or nobody's.
    if (steam && request.GetHeader().SenderSteamId != connect->ClientSteamId)
        return;
    // Steam resolvers exist only in internet mode, so a Steam request to a LAN game gets null here
    // and is dropped with the warning below.
    std::unique_ptr<NetworkAddressResolver> resolver =
        CreateAddressResolver(steam ? NETWORK_IT_STEAM : NETWORK_IT_UDP, m_mode);
    if (resolver == nullptr) {
        Log(LOG_WARNING, gLogRelease, "Unable to create address resolver for connect (tag=%u) to %s",
            connect != nullptr ? connect->ClientTag : 0u, request.GetHeader().Address.ToString().c_str());
        return;
    }
    // A Steam join is answered at the user id and port given in the request, the id having been
    // checked against the sender above. Any other join is answered at the address its datagram
    // came from.
    if (steam)
        resolver->Start(SteamNetworkAddress(connect->ClientSteamId, static_cast<int32_t>(connect->ClientSteamPort)),
                        connect->ClientTag);
    else
        resolver->Start(request.GetHeader().Address, 0);
    m_resolvers.push_back(std::move(resolver));
}

// An attempt is known by source address and tag together, so the same tag from another address, or
// another tag from the same address, counts as new.
bool ServerConnectionManager::IsAttemptUnderWay(ServerConnectRequestPacket const& request) const
{
    // Asked of every request a flood sends: the resolvers are walked as they
    // stand, no list of them made.
    for (auto const& resolver : m_resolvers) {
        // std::as_const selects the const form of AsServerResolver, as a const method should not
        // hand itself a resolver it could change.
        ServerAddressResolver const* server = std::as_const(*resolver).AsServerResolver();
        if (server != nullptr && server->HoldsAttempt(request.GetHeader().Address, request.ClientTag))
            return true;
    }
    return false;
}

// False means that the request has been dealt with by a cookie and must go no further. True means
// only that it goes on to a resolver, not that it will get a seat: a request to a full table also
// returns true.
bool ServerConnectionManager::AdmitNewAttempt(NetPacket const& packet)
{
    auto const* request = dynamic_cast<ServerConnectRequestPacket const*>(&packet);
    // Steam names a request's sender, and tag 0 starts nothing: both go on
    // as they always did.
    if (request == nullptr || request->ClientSteamId != 0 || request->ClientTag == 0 || IsAttemptUnderWay(*request))
        return true;
    // No seat: nothing a new attempt could cost is spent, and nothing is
    // answered (the resolver says so in its lines).
    if (m_hostTable.IsFull())
        return true;
    IPVNetworkAddress const& source = packet.GetHeader().Address;
    switch (m_admission.GateNewAttempt(source, request->ClientTag)) {
    case JoinAdmission::GATE_PASS:
        return true;
    case JoinAdmission::GATE_COOKIE: {
        // The answer goes where the request came from: only a sender that
        // hears it can ask again under the cookie.
        ServerConnectRejectPacket cookie;
        // The cookie travels as the reason text of an ordinary reject. The client's own tag goes
        // with it so that the answer can be matched to the attempt, and the cookie is made from
        // the source address.
        cookie.ClientTag = request->ClientTag;
        cookie.Reason = JoinAdmission::CookieReason(m_admission.MakeCookie(source));
        SendControlPackets(source, cookie);
        if (CountRequestLine(REQUEST_LINE_COOKIE))
            Log(LOG_NORMAL, gLogRelease,
                "Answered a connect request (tag=%u) from %s with a cookie: the server is loaded.", request->ClientTag,
                source.ToString().c_str());
        return false;
    }
    }
    return true;
}

// Describes the running game to whoever asked. Queries are counted before the limits are applied,
// so the count also covers those that get no answer.
void ServerConnectionManager::AnswerQuery(Socket& socket, NetPacket& packet)
{
    auto* query = dynamic_cast<ClientServerQueryPacket*>(&packet);
    if (query == nullptr)
        return;
    // The one answer is kept for both log lines, so a response is logged only when its query was.
    bool const logged = m_controlLines.Count(CONTROL_LINE_QUERY);
    if (logged)
        Log(LOG_NORMAL, gLogRelease, "Received LAN Query (%4d bytes) From %s",
            static_cast<int>(query->GetHeader().PacketSize), query->ClientIPAddress.ToString().c_str());
    // Each source's share first: one loud address must not use up everyone's.
    if ((m_mode != NETWORK_MODE_LAN && m_mode != NETWORK_MODE_INTERNET) || !MayAnswer(packet, "LAN query") ||
        !MayAnswerAnyQuery(packet))
        return;
    // The description is built only once the limits have let the query through, so refused queries
    // do not cost that work.
    AnnouncedGame game;
    DescribeGame(game);
    ServerAnnouncePacket announce;
    announce.Info = game.info;
    // The address object takes its port in network byte order. On a little-endian machine port
    // 0x1234 is therefore handed over as 0x3412.
    announce.ServerAddress = IPVNetworkAddress(m_localAddress, HostToNetwork16(m_listeningPort));
    announce.VersionText = ServerAnnouncePacket::kVersionText;
    announce.ExpansionLevel = std::to_string(game.expansionLevel);
    announce.Info.SetGameStartTime(game.info.GetGameStartTime());
    // The query's timestamp goes back unchanged, so the client can measure the round trip by its
    // own clock.
    announce.Timestamp = query->Timestamp;
    announce.SetHostID(GetLocalHostID());
    // The answer goes where the datagram came from: the address written in
    // the query is the sender's word only.
    IPVNetworkAddress const& source = packet.GetHeader().Address;
    SendControlPacket(socket, source, announce);
    if (logged)
        Log(LOG_NORMAL, gLogRelease, "Sent Server Response Packet to %s.", source.ToString().c_str());
}

// Pings and LAN queries from one address draw on the same allowance, so a source that uses it up
// with pings gets no query answers either until it recovers. `what` serves only the log line.
bool ServerConnectionManager::MayAnswer(NetPacket const& packet, char const* what)
{
    IPVNetworkAddress const& source = packet.GetHeader().Address;
    if (m_controlAnswers.Allow(source))
        return true;
    if (m_controlLines.Count(CONTROL_LINE_UNANSWERED))
        Log(LOG_WARNING, "Server left a %s from %s unanswered: more than %u a second from one address", what,
            source.ToString().c_str(), kControlAnswersPerSecond);
    return false;
}

// The limiter works by address, so a default address stands here for everybody and all sources
// share one allowance. AnswerQuery asks this last, which keeps queries already refused for their
// own source from using the shared part.
bool ServerConnectionManager::MayAnswerAnyQuery(NetPacket const& query)
{
    if (m_allQueryAnswers.Allow(IPVNetworkAddress()))
        return true;
    if (m_controlLines.Count(CONTROL_LINE_UNANSWERED_IN_ALL))
        Log(LOG_WARNING, "Server left a LAN query from %s unanswered: more than %u a second from all addresses",
            query.GetHeader().Address.ToString().c_str(), kQueryAnswersPerSecondInAll);
    return false;
}

// Sorts failing hosts into lists first and disconnects them afterwards, because DisconnectHost
// changes the table this loop walks. The tests exclude each other, so a host lands in one list at
// most and is disconnected for one reason; the earlier test wins.
void ServerConnectionManager::DropFailingHosts()
{
    std::vector<int> lost;
    std::vector<int> fatal;
    std::vector<int> unverified;
    std::vector<int> halfOpen;
    int const now = GetMachineTime();
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->removed || entry->connection == nullptr)
            continue;
        // A Steam join holds its seat from its request (Steam names its
        // sender), only until its verify is overdue.
        if (entry->awaitingVerify && entry->linkState == HostTable::LINK_CONNECTING &&
            (MachineTimeElapsed(entry->latestAnsweredTime, now) >= settings.halfOpenHostTimeout ||
             MachineTimeElapsed(entry->firstAnsweredTime, now) >= settings.halfOpenHostMaxWait)) {
            // Either limit is enough. If the timeout were 5 seconds and the longest wait 20, a
            // join last answered 3 seconds ago but first answered 21 seconds ago would end here,
            // so repeated requests cannot hold a seat for good.
            halfOpen.push_back(entry->hostId);
            continue;
        }
        NetworkConnection& connection = *entry->connection;
        // Turning heartbeat monitoring off disables only this test; fatal socket errors and
        // packets that fail to verify still end a link.
        if (m_heartbeatMonitoring && connection.IsLinkLost())
            lost.push_back(entry->hostId);
        else if (Socket* socket = connection.GetSocket();
                 socket != nullptr && socket->GetErrorCount() != 0 && IsSocketErrorFatal(socket->GetErrors()))
            fatal.push_back(entry->hostId);
        // Anyone can send datagrams under the host's address: failures count
        // only while the host itself has gone quiet.
        else if (connection.GetAuthFailures() > kMaxAuthFailures &&
                 MachineTimeElapsed(connection.GetLastAuthenticTime(), now) >= settings.authFailureSilence)
            unverified.push_back(entry->hostId);
    }
    for (int hostId : halfOpen) {
        Log(LOG_WARNING, gLogRelease, "No connection verify from Host %4d in time.  Disconnecting Host.", hostId);
        DisconnectHost(hostId, nullptr);
    }
    for (int hostId : lost) {
        Log(LOG_WARNING, gLogRelease, "Lost Connection to Host %4d.  Disconnecting Host.", hostId);
        DisconnectHost(hostId, nullptr);
    }
    for (int hostId : fatal) {
        Log(LOG_WARNING, gLogRelease, "Fatal socket error on host %d.", hostId);
        DisconnectHost(hostId, nullptr);
        // Host 0 is the server's own player, so its loss is also a loss for the game on this
        // machine and is announced there.
        if (hostId == 0)
            PostNetworkLost("tagMenuError14");
    }
    for (int hostId : unverified) {
        Log(LOG_WARNING, gLogRelease, "Unable to verify packets from Host %4d.  Disconnecting Host.", hostId);
        DisconnectHost(hostId, nullptr);
        if (hostId == 0)
            PostNetworkLost("tagMenuError14");
    }
}

// Expects the host id to have been set by DeliverHostPackets from the delivering connection. Types
// without a case are no error: the controller and the resolvers get the same packet afterwards.
void ServerConnectionManager::HandlePacket(NetPacket* packet)
{
    int const hostId = packet->GetHeader().HostID;
    switch (packet->GetPacketType()) {
    case PACKET_TYPE_SERVER_CONNECT_REQUEST:
        StartResolverFor(*packet);
        break;
    case PACKET_TYPE_STEAM_AUTH_REQUEST:
        HandleSteamAuthRequest(hostId, *packet);
        break;
    case PACKET_TYPE_CLIENT_READY:
        // The host may have gone since it sent this, in which case there is nothing to enable.
        if (HostTable::HostEntry* entry = m_hostTable.FindActiveHost(hostId)) {
            if (!IsAuthorisedToPlay(*entry)) {
                // A Steam player may be ready before Steam's verdict: its OK
                // enables the host then, a denial disconnects it.
                entry->readyBeforeAuthorisation = true;
                Log(LOG_WARNING, gLogRelease, "Host %4d is not authorized by steam yet; enabled once it is.", hostId);
                break;
            }
            EnableHost(*entry);
        }
        break;
    case PACKET_TYPE_CLIENT_DISCONNECT:
        // The packet being handled came over the connection that is ended here. DeliverHostPackets
        // looks the host up again after handling and stops reading once it is gone.
        DisconnectHost(hostId, nullptr);
        Log(LOG_NORMAL, gLogRelease, "Disconnecting Host %4d (Disconnect requested by client).", hostId);
        break;
    case PACKET_TYPE_LINK_MTU_TEST:
        // PacketSize includes the header, so the payload is what remains: a packet 100 bytes
        // larger than the header is logged as 100.
        Log(LOG_ERROR, gLogRelease, "Received MTU test packet (payload size %d) from host %d.",
            static_cast<int>(packet->GetHeader().PacketSize) - NetPacketHeader::kSize, hostId);
        break;
    default:
        break;
    }
}

// Hosts are disconnected before the base class shuts down, and the port mapping is given back
// after its sockets have closed. The later steps run in NETWORK_MODE_NONE too; the result is true
// there and otherwise the base class's.
bool ServerConnectionManager::Shutdown()
{
    bool result = true;
    if (m_mode != NETWORK_MODE_NONE) {
        // The ids are copied because DisconnectHost changes the table, which must not happen while
        // its list is being walked.
        std::vector<int> hosts;
        for (auto const& entry : m_hostTable.GetHosts())
            hosts.push_back(entry->hostId);
        for (int hostId : hosts)
            DisconnectHost(hostId, nullptr);
        result = ConnectionManager::Shutdown();
        // The control socket no longer listens.
        UnmapControlPort();
        if (m_advertisers)
            m_advertisers->SetActive(false);
        m_advertisers.reset();
    }
    m_resolvers.clear();
    // A server opened for loading is closed again even when it never ran.
    DisconnectFromServer();
    // Collected afresh, since the table can still hold entries: those of a server that never ran,
    // and any the disconnects above left in it.
    std::vector<int> hosts;
    for (auto const& entry : m_hostTable.GetHosts())
        hosts.push_back(entry->hostId);
    for (int hostId : hosts)
        m_hostTable.RemoveHost(hostId);
    return result;
}

// Ends the link but keeps the connection object; DetachOwnPlayer is what deletes it. The flags are
// cleared even when there was no connection, so a repeated call changes nothing more.
void ServerConnectionManager::DisconnectFromServer()
{
    if (m_connectedToServer && m_serverConnection != nullptr)
        m_serverConnection->Disconnect();
    m_connectedToServer = false;
    m_networkEnabled = false;
}

// A packet whose objects do not pass the check for this host is skipped, and that counts as
// success. True therefore does not prove that anything was sent.
bool ServerConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    if (!packet.CheckObjects(hostId))
        return true;
    return ConnectionManager::SendPacketToHost(packet, hostId);
}

// Host 0 is left out of broadcasts in any case, so naming it as the excluded host leaves out
// nobody else.
bool ServerConnectionManager::SendPacket(NetPacket& packet)
{
    return SendPacketExcluding(0, packet);
}

// Sends to the hosts other than 0 and `hostId`, from a copy of the ids so that a send which alters
// the table cannot disturb the walk. The result is true whatever the single sends returned, and
// also when there was no host to send to.
bool ServerConnectionManager::SendPacketExcluding(int hostId, NetPacket& packet)
{
    std::vector<int> hosts;
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->hostId != 0 && entry->hostId != hostId)
            hosts.push_back(entry->hostId);
    }
    for (int host : hosts)
        SendPacketToHost(packet, host);
    return true;
}

bool ServerConnectionManager::SendPacketToGroup(NetPacket& packet, std::vector<uint32_t> const& objectIds)
{
    // One send a host, however many of its objects the group names.
    bool sentTo[16] = {};
    bool sent = false;
    for (uint32_t id : objectIds) {
        // The top four bits of an object id are its host. 0x30000012 >> 28 is 3, while ids up to
        // 0x0FFFFFFF give 0 and are skipped. Four bits cannot exceed 15, so the index stays within
        // sentTo.
        int const hostId = static_cast<int>(id >> 28);
        if (id <= 0x0FFFFFFFu || hostId == 0 || sentTo[hostId])
            continue;
        sentTo[hostId] = true;
        SendPacketToHost(packet, hostId);
        sent = true;
    }
    // True says that a send was tried for at least one host, not that it succeeded.
    return sent;
}

// The way for the local player's packets to reach the server: they are marked as host 0 and sent
// over m_serverConnection. Returns false when the player is not connected or the connection
// refused the packet, and only a packet that was taken is logged.
bool ServerConnectionManager::SendPacketToServer(NetPacket& packet)
{
    if (!m_connectedToServer || m_serverConnection == nullptr)
        return false;
    packet.SetHostID(0);
    // The connection answers 0 for a send it refused.
    if (m_serverConnection->Send(packet) <= 0)
        return false;
    if (m_networkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetPacketType()))
        Log(LOG_NORMAL, "^ySending Packet of Type: %s", GetPacketTypeAsText(packet.GetPacketType()).c_str());
    return true;
}

// Only notes the id on the host's entry and sends nothing. FindHost is used and not
// FindActiveHost, and an unknown host is ignored.
void ServerConnectionManager::RemoveEntity(int hostId, uint32_t objectId)
{
    if (HostTable::HostEntry* entry = m_hostTable.FindHost(hostId))
        entry->removedEntityIds.push_back(objectId);
}

void ServerConnectionManager::DumpStats()
{
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->connection != nullptr)
            entry->connection->GetStats().DumpStats(HostStatsLabel(entry->hostId));
    }
}

void ServerConnectionManager::DumpStatsToString(std::string& text)
{
    // Cleared once before the loop because the hosts share this one string; clearing it inside
    // would keep only the last host's figures.
    text.clear();
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->connection != nullptr)
            entry->connection->GetStats().DumpStatsToString(HostStatsLabel(entry->hostId), text);
    }
}

void ServerConnectionManager::DumpHostTable()
{
    // Before the table is printed, an object of each packet type from 0 to 220 is made to see
    // whether its type has a readable name. Numbers for which no packet can be made give null and
    // are passed over.
    for (int type = 0; type <= 220; ++type) {
        std::unique_ptr<NetPacket> packet(CreateEnginePacket(static_cast<PACKET_TYPE>(type)));
        if (packet != nullptr && GetPacketTypeAsText(packet->GetPacketType()) == "Unknown Packet Type")
            Log(LOG_WARNING, "Packet Type Text missing for type %d", type);
    }
    Log(LOG_NORMAL, "+-------------- Server Host Table -------------------------");
    Log(LOG_NORMAL, "| HostID\tAddress\t\t\t\t\tPing");
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->connection == nullptr)
            continue;
        Log(LOG_NORMAL, "| %4d\t\t\t%s\t\t\t\t%4d", entry->hostId,
            entry->connection->GetRemoteAddress().ToString().c_str(), entry->connection->GetPing());
        Log(LOG_NORMAL, "|");
        Log(LOG_NORMAL, "| Link Stats:");
        if (Socket* socket = entry->connection->GetSocket())
            socket->DumpInterfaceInfo("| ");
        Log(LOG_NORMAL, "|");
    }
    Log(LOG_NORMAL, "+----------------------------------------------------------");
}

// Null means that this kind of connection has no resolver in this mode; StartResolverFor turns
// that into a warning and drops the request.
std::unique_ptr<NetworkAddressResolver> ServerConnectionManager::CreateAddressResolver(NetworkInfrastructureType type,
                                                                                       NetworkMode mode)
{
    if (type == NETWORK_IT_UDP)
        return std::make_unique<DirectServerAddressResolver>(*this);
    if (type == NETWORK_IT_STEAM && mode == NETWORK_MODE_INTERNET)
        return std::make_unique<SteamServerAddressResolver>(*this);
    return nullptr;
}

// Binds first and enters the table second, so a connection that could not get a port never becomes
// a host. If the table then refuses it, `connection` still owns the object and deletes it on
// return.
int ServerConnectionManager::CreateNewConnection(std::unique_ptr<NetworkConnection> connection,
                                                 NetworkAddress const* bindAddress, NetworkAddress const* peer,
                                                 uint32_t clientTag)
{
    // No port is bound for a host the table cannot take.
    if (connection == nullptr || m_hostTable.IsFull() || !BindConnection(*connection, bindAddress, peer))
        return -1;
    int const hostId = m_hostTable.AddHost(connection.get(), true, clientTag);
    if (hostId != -1)
        EnterConnectingHost(std::move(connection), hostId);
    return hostId;
}

// The same pointer must already be in the table under `hostId`, added with ownership. Without the
// release below it would be deleted twice, and the entry is used without a null check.
void ServerConnectionManager::EnterConnectingHost(std::unique_ptr<NetworkConnection> connection, int hostId)
{
    // The table owns the connection from here on.
    connection.release();
    m_hostTable.FindHost(hostId)->linkState = HostTable::LINK_CONNECTING;
    // The listing is refreshed at once only when this host filled the last seat, so that players
    // looking for a game soon see it as full.
    if (m_advertisers && m_hostTable.CountActiveHosts() >= static_cast<unsigned>(m_maxHosts))
        m_advertisers->PublishNow();
}

// Gives a connection its local port and peer without entering it in the table. With a bind address
// only that one is tried; without one a port of the connection range is searched for. A null peer
// leaves the connection bound but not connected.
bool ServerConnectionManager::BindConnection(NetworkConnection& connection, NetworkAddress const* bindAddress,
                                             NetworkAddress const* peer)
{
    Socket* const socket = connection.GetSocket();
    // A stranger's request may start a port search among ports in use: its
    // failures are counted, not logged one by one.
    if (socket != nullptr)
        socket->SetBindFailureLines(&m_requestLines, REQUEST_LINE_BIND_FAILURE);
    // Holds -1 for failure, 0 for success on the given address, or else the port the search found.
    // Only -1 is tested below.
    int port = 0;
    if (bindAddress != nullptr) {
        port = connection.Bind(*bindAddress) ? 0 : -1;
    } else {
        port = KeepsLinksInForwardedRange() ? BindInForwardedRange(connection)
                                            : connection.BindPortRange(m_localAddress, false, m_nextConnectionPort,
                                                                       kFirstConnectionPort, kLastConnectionPort);
        // Moves the shared start of the search past the port just taken, or back to the first port
        // after a search that found none.
        m_nextConnectionPort = port == -1 ? kFirstConnectionPort : GetNextEphemeralPort(port);
    }
    // The counter is attached only while this bind runs. It is taken off on failure too, as this
    // comes before the early return.
    if (socket != nullptr)
        socket->SetBindFailureLines(nullptr, 0);
    if (port == -1)
        return false;
    if (peer != nullptr)
        connection.Connect(*peer);
    if (socket != nullptr)
        socket->SetNetworkLogging(m_networkLogging);
    connection.SetStatisticsGathering(m_statisticsGathering);
    return true;
}

// Prepares a link while its client still holds no seat; the host table is not touched until
// SeatClient is called with the connection.
bool ServerConnectionManager::BindClientConnection(NetworkConnection& connection, IPVNetworkAddress const& peer)
{
    return BindConnection(connection, nullptr, &peer);
}

// Tries nothing outside the connection range, since a link on another port could not be reached
// through the forwarded address. Returns -1 when no port of the range can be bound.
int ServerConnectionManager::BindInForwardedRange(NetworkConnection& connection)
{
    return FirstConnectionPortTaken(m_nextConnectionPort, [&](uint16_t port) {
        return connection.Bind(IPVNetworkAddress(m_localAddress, HostToNetwork16(port)));
    });
}

// Finds out by binding a throwaway socket to the ports in turn. One socket serves for all tries
// because the walk ends with the first bind that succeeds. The answer holds only for the moment:
// the probe is closed again and nothing is reserved.
bool ServerConnectionManager::HasFreeForwardedPort() const
{
    SocketHandle const probe =
        OpenUdpSocket(m_localAddress.GetAddressType() == NETWORK_ADDRESS_IPV6 ? IP_FAMILY_V6 : IP_FAMILY_V4);
    // Without a socket nothing can be learned, so the answer is yes and the real bind is left to
    // decide.
    if (probe == kInvalidSocket)
        return true;
    bool const free =
        FirstConnectionPortTaken(m_nextConnectionPort, [&](uint16_t port) {
            return BindSocket(probe, IPVNetworkAddress(m_localAddress, HostToNetwork16(port)).ToEndpoint());
        }) != -1;
    CloseSocket(probe);
    return free;
}

// Keeps the link's port and replaces only the address by one that clients can reach. On the
// internet that is the public address; otherwise it is the configured reachable address, or the
// link's own when the setting gives no valid one.
IPVNetworkAddress ServerConnectionManager::AddressForClients(IPVNetworkAddress const& link) const
{
    uint16_t const port = link.GetPort();
    if (m_mode == NETWORK_MODE_INTERNET)
        return IPVNetworkAddress(m_publicAddress, port);
    IPVNetworkAddress const reachable(NETWORK_ADDRESS_IPV4, GetNetworkConnectionSettings().reachableAddress.c_str(),
                                      port);
    return reachable.IsValid() ? reachable : link;
}

// True when clients are told another IP address than the one the sockets are bound to. Something
// between them then forwards ports, and only those of the connection range can be counted on.
bool ServerConnectionManager::KeepsLinksInForwardedRange() const
{
    return !AddressForClients(m_localAddress).IsIPAddressEqual(m_localAddress);
}

// The pointers are borrowed from m_resolvers and hold only until a resolver is erased, so the list
// is made anew for each use and not stored.
std::vector<ServerAddressResolver*> ServerConnectionManager::ServerResolvers() const
{
    std::vector<ServerAddressResolver*> found;
    found.reserve(m_resolvers.size());
    for (auto const& resolver : m_resolvers) {
        if (ServerAddressResolver* server = resolver->AsServerResolver())
            found.push_back(server);
    }
    return found;
}

size_t ServerConnectionManager::GetWaitingLinkCount() const
{
    size_t waiting = 0;
    for (ServerAddressResolver const* resolver : ServerResolvers())
        waiting += resolver->GetWaitingLinkCount();
    return waiting;
}

// Chooses an id to tell a client before it has verified. Nothing is reserved: several waiting
// links may be promised the same id, and the table settles who gets it in SeatClient. Returns -1
// when the table is full or no id below the limit is free.
int ServerConnectionManager::PromiseHostId()
{
    if (m_hostTable.IsFull())
        return -1;
    std::vector<ServerAddressResolver::HostIdPromise> promises;
    for (ServerAddressResolver* resolver : ServerResolvers())
        resolver->CollectPromises(promises);
    // A full table's ids are below its host limit: an id past it would be
    // the id of objects made offline.
    int const limit = std::min(m_maxHosts, HostTable::kHostIdCount);
    int const now = GetMachineTime();
    int best = -1;
    size_t bestHolders = 0;
    int bestLatestAge = 0;
    for (int id = 0; id < limit; ++id) {
        if (m_hostTable.FindHost(id) != nullptr)
            continue;
        size_t holders = 0;
        // An id that nobody was promised keeps INT_MAX, as if its last promise lay infinitely far
        // back.
        int latestAge = INT_MAX;
        for (ServerAddressResolver::HostIdPromise const& promise : promises) {
            if (promise.hostId == id) {
                ++holders;
                latestAge = std::min(latestAge, MachineTimeElapsed(promise.time, now));
            }
        }
        // With more links waiting than seats free, an id goes to the fewest
        // links, and among those to the ones promised longest ago: a client
        // verifies within moments, so the links it shares its seat with are
        // likely strangers', and two clients asking one after another get
        // seats of their own.
        if (best == -1 || holders < bestHolders || (holders == bestHolders && latestAge > bestLatestAge)) {
            // Say ids 2, 3 and 4 are free: 2 has one promise 50 old, 3 has one 400 old and 4 has
            // two. Id 3 wins, having as few holders as 2 but an older promise. An id without
            // promises would beat all three, and on a full tie the lowest id stays.
            best = id;
            bestHolders = holders;
            bestLatestAge = latestAge;
        }
    }
    return best;
}

namespace {

// The links waiting for their verify, as the room rule sees them, and the
// resolver of each.
struct WaitingLinks
{
    // The two lists run in parallel: owners[i] is the resolver that holds the link described by
    // views[i].
    std::vector<JoinAdmission::WaitingLinkView> views;
    std::vector<ServerAddressResolver*> owners;
};

WaitingLinks CollectWaitingLinks(std::vector<ServerAddressResolver*> const& resolvers)
{
    WaitingLinks links;
    for (ServerAddressResolver* resolver : resolvers) {
        resolver->CollectWaitingLinks(links.views);
        // The resize fills just the places of the views added by this resolver. If A adds two and
        // B three, the owners become A, A, B, B, B. MakeRoomForWaitingLink relies on each
        // resolver's links lying together like this.
        links.owners.resize(links.views.size(), resolver);
    }
    return links;
}

} // namespace

// Decides without changing anything whether one more waiting link from `source` fits: freely, by
// closing the link at index `close` of `links`, or not at all. `rangeShort` becomes true only when
// the forwarded range had no free port.
JoinAdmission::Room ServerConnectionManager::FindWaitingRoom(std::vector<JoinAdmission::WaitingLinkView> const& links,
                                                             IPVNetworkAddress const& source, bool& rangeShort)
{
    rangeShort = false;
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    int const now = GetMachineTime();
    JoinAdmission::Room const room =
        JoinAdmission::FindRoom(links, source, now, settings.waitingLinkMinimumLife, settings.maxWaitingLinks);
    // Without a forwarded range the general rule is the whole answer, and with no room under that
    // rule the range cannot help.
    if (room.kind == JoinAdmission::ROOM_NONE || !KeepsLinksInForwardedRange())
        return room;
    // The range is short of the table from the start: an address (an IPv6
    // /64, as the admission counts it) keeps one link there, and starts over
    // in its own room.
    std::vector<JoinAdmission::WaitingLinkView> own;
    std::vector<size_t> ownIndex;
    for (size_t i = 0; i < links.size(); ++i) {
        if (JoinAdmission::IsSameAddress(links[i].source, source)) {
            own.push_back(links[i]);
            ownIndex.push_back(i);
        }
    }
    // An address that already waits can only replace a link of its own. Passing own.size() as the
    // limit makes its small list count as full, so room can come only from closing one of them.
    if (!own.empty()) {
        JoinAdmission::Room ownRoom =
            JoinAdmission::FindRoom(own, source, now, settings.waitingLinkMinimumLife, own.size());
        // The index found refers to `own` and is turned back into one of `links`: with ownIndex
        // {2, 5}, closing 1 means closing 5. Any other result becomes no room, so the address
        // waits until its present link may be closed.
        if (ownRoom.kind == JoinAdmission::ROOM_BY_CLOSING)
            ownRoom.close = ownIndex[ownRoom.close];
        else
            ownRoom.kind = JoinAdmission::ROOM_NONE;
        return ownRoom;
    }
    // Closing a link gives up its port as well, so the ports are probed only when the link would
    // be an additional one.
    if (room.kind == JoinAdmission::ROOM_BY_CLOSING || HasFreeForwardedPort())
        return room;
    // No port free: the links there are all the range holds, and the
    // address holding the most gives one.
    rangeShort = true;
    // The present number of links serves as the limit, which makes the general rule treat the
    // range as full and look for a link to close.
    return JoinAdmission::FindRoom(links, source, now, settings.waitingLinkMinimumLife, links.size());
}

// Only asks the question; MakeRoomForWaitingLink does the closing. A refusal because the address's
// own link is still too young is logged but notes no shortage, unless the table is full as well.
bool ServerConnectionManager::HasRoomForWaitingLink(IPVNetworkAddress const& source)
{
    WaitingLinks const links = CollectWaitingLinks(ServerResolvers());
    bool rangeShort = false;
    if (FindWaitingRoom(links.views, source, rangeShort).kind != JoinAdmission::ROOM_NONE)
        return true;
    // A table (or a forwarded range) full of links too young to close: new
    // attempts take a cookie round trip until it eases, so a spoofed stream
    // cannot keep it full.
    if (links.views.size() >= GetNetworkConnectionSettings().maxWaitingLinks || rangeShort)
        m_admission.NoteShortage();
    if (CountRequestLine(REQUEST_LINE_NO_ROOM))
        Log(LOG_WARNING, gLogRelease,
            "Left a connect request from %s unanswered: no waiting link could make room for it (%zu waiting%s).",
            source.ToString().c_str(), links.views.size(), rangeShort ? ", no port of the forwarded range free" : "");
    return false;
}

// Polls the sockets of all waiting links in one call a frame, so that links on which nothing
// arrived need not be read one by one. The result is sorted by handle for the binary search in
// MayHaveArrived.
void ServerConnectionManager::LookAtWaitingLinks()
{
    std::vector<SocketHandle> sockets;
    for (ServerAddressResolver const* resolver : ServerResolvers())
        resolver->CollectWaitingSockets(sockets);
    // Bytes are used because FindReadableSockets needs a plain array to write to, which
    // std::vector<bool> does not offer.
    std::vector<uint8_t> readable(sockets.size());
    FindReadableSockets(sockets.data(), sockets.size(), readable.data());
    m_waitingReadiness.clear();
    for (size_t i = 0; i < sockets.size(); ++i)
        m_waitingReadiness.emplace_back(sockets[i], readable[i] != 0);
    std::sort(m_waitingReadiness.begin(), m_waitingReadiness.end());
}

// Answers false only for a socket that was polled this frame and had nothing to read. A link made
// after the poll, or one whose socket is of another kind, gets true, so that its packets are not
// overlooked.
bool ServerConnectionManager::MayHaveArrived(NetworkConnection const& link) const
{
    auto const* socket = dynamic_cast<NetworkSocket const*>(link.GetSocket());
    if (socket == nullptr)
        return true;
    SocketHandle const handle = socket->GetSocketHandle();
    // Pairs sort false before true, so searching for (handle, false) lands on the handle's entry
    // whichever value it holds.
    auto const found =
        std::lower_bound(m_waitingReadiness.begin(), m_waitingReadiness.end(), std::make_pair(handle, false));
    return found == m_waitingReadiness.end() || found->first != handle || found->second;
}

// Applies the same rule as HasRoomForWaitingLink to a fresh list of links and carries it out,
// closing a link if that is what it takes. False means that there is no room and nothing was
// closed.
bool ServerConnectionManager::MakeRoomForWaitingLink(IPVNetworkAddress const& source)
{
    WaitingLinks const links = CollectWaitingLinks(ServerResolvers());
    bool rangeShort = false;
    JoinAdmission::Room const room = FindWaitingRoom(links.views, source, rangeShort);
    if (room.kind != JoinAdmission::ROOM_BY_CLOSING)
        return room.kind == JoinAdmission::ROOM_FREE;
    IPVNetworkAddress const closed = links.views[room.close].source;
    // Counted for the log line alone; the choice of the link has been made already.
    size_t held = 0;
    for (JoinAdmission::WaitingLinkView const& view : links.views)
        held += JoinAdmission::IsSameAddress(view.source, closed) ? 1 : 0;
    ServerAddressResolver* owner = links.owners[room.close];
    // The owner's own index of the link: its views came in its order.
    size_t first = room.close;
    while (first > 0 && links.owners[first - 1] == owner)
        --first;
    // The resolver counts its links from 0. With owners A, A, B, B, B and close = 3, `first` moves
    // back to 2 and B is told to close its link 1.
    uint32_t const tag = owner->CloseWaitingLink(room.close - first);
    if (CountRequestLine(REQUEST_LINE_ROOM_MADE))
        Log(LOG_WARNING, gLogRelease,
            "Closed the link waiting for tag %u from %s (its address held %zu of %zu) to make room for a request "
            "from %s.",
            tag, closed.ToString().c_str(), held, links.views.size(), source.ToString().c_str());
    return true;
}

// Turns a verified link into a host, asking for the id it was promised. Callers must use the
// returned id, which is the one the table gave. On -1 the connection is deleted on return.
int ServerConnectionManager::SeatClient(std::unique_ptr<NetworkConnection> connection, int hostId, uint32_t clientTag)
{
    if (connection == nullptr)
        return -1;
    int const seated = m_hostTable.AddHostAt(hostId, connection.get(), true, clientTag);
    if (seated == -1) {
        DisconnectClientPacket goodbye;
        goodbye.DisconnectReason = "GameFull";
        connection->Send(goodbye);
        // Nobody updates this connection again before it is deleted, so this call gives the
        // goodbye its chance to leave.
        connection->Update();
        return -1;
    }
    EnterConnectingHost(std::move(connection), seated);
    return seated;
}

// Repeated requests have an allowance of their own for each address, separate from the one for
// pings and queries.
bool ServerConnectionManager::MayAnswerRepeat(IPVNetworkAddress const& source)
{
    if (m_repeatAnswers.Allow(source))
        return true;
    if (CountRequestLine(REQUEST_LINE_REPEAT_RATE))
        Log(LOG_WARNING, gLogRelease, "Left a repeated connect request from %s unanswered: more than %u a second.",
            source.ToString().c_str(), kRepeatAnswersPerSecond);
    return false;
}

// Differs from AllowNewKeyPair only in what it asks the admission. Both pass the verdict through
// KeyPairGranted, so a refusal is counted by either one.
bool ServerConnectionManager::MayHaveNewKeyPair(IPVNetworkAddress const& source)
{
    return KeyPairGranted(source, m_admission.CheckKeyPair(source));
}

bool ServerConnectionManager::AllowNewKeyPair(IPVNetworkAddress const& source)
{
    return KeyPairGranted(source, m_admission.AllowKeyPair(source));
}

// A refusal for the source's own rate is that address's affair and does not note a shortage, so
// one loud address does not by itself make others take the cookie round trip. The remaining
// refusals concern the shared budget and do note it.
bool ServerConnectionManager::KeyPairGranted(IPVNetworkAddress const& source, JoinAdmission::KeyPairVerdict verdict)
{
    if (verdict == JoinAdmission::KEY_PAIR_GRANTED)
        return true;
    // Addresses ask for more than the budget gives: new attempts show they
    // hear their answers first.
    if (verdict != JoinAdmission::KEY_PAIR_SOURCE_RATE)
        m_admission.NoteShortage();
    if (CountRequestLine(REQUEST_LINE_KEY_PAIR_RATE))
        Log(LOG_WARNING, gLogRelease, "Ignored a connect request from %s: %s.", source.ToString().c_str(),
            verdict == JoinAdmission::KEY_PAIR_SOURCE_RATE    ? "too many new keys asked for from its address"
            : verdict == JoinAdmission::KEY_PAIR_NOT_ITS_TURN ? "its address's turn at the new keys has not come"
            : verdict == JoinAdmission::KEY_PAIR_NO_PLACE     ? "no place for its address among the turns"
                                                              : "the new keys of the moment are spent");
    return false;
}

size_t ServerConnectionManager::GetStoredTagKeyCount() const
{
    size_t keys = 0;
    for (ServerAddressResolver const* resolver : ServerResolvers())
        keys += resolver->GetKeyCount();
    return keys;
}

// The first resolver that holds a key for the tag supplies it; false means that none does.
bool ServerConnectionManager::GetClientTagHasAuthKey(uint32_t clientTag, std::vector<uint8_t>& key) const
{
    for (ServerAddressResolver const* resolver : ServerResolvers()) {
        if (resolver->GetTagKey(clientTag, key))
            return true;
    }
    return false;
}

// Sets up the listings for the internet; one of the two kinds is enough for success. They are
// switched on only by GlobalEnableNetwork, so this has to run before it.
bool ServerConnectionManager::StartInternet()
{
    m_advertisers = std::make_unique<ServerAdvertiserList>();
    IPVNetworkAddress const gameAddress(m_localAddress, HostToNetwork16(m_listeningPort));
    // The callback captures this manager and describes the game when it is called, so a listing
    // shows the state of that moment and not the state at creation.
    auto const game = [this](AnnouncedGame& announced) { DescribeGame(announced); };
    bool const steam = m_advertisers->Create(NETWORK_IT_STEAM, gameAddress, game, [this] { AuthorizeMe(); });
    // The UDP listing stands on the left of || so that it is created even when the Steam one
    // succeeded; the other way round it would be skipped then.
    if (m_advertisers->Create(NETWORK_IT_UDP, gameAddress, game) || steam)
        return true;
    Log(LOG_ERROR, gLogRelease, "Server initialization failed!");
    PostNetworkProblem("InternetUnknownError", false, "Play");
    return false;
}

// Without a list of advertisers, as in a LAN game, only the base class's part applies. Otherwise
// the listings are made active before the first publish.
void ServerConnectionManager::GlobalEnableNetwork()
{
    ConnectionManager::GlobalEnableNetwork();
    if (!m_advertisers)
        return;
    m_advertisers->SetActive(true);
    m_advertisers->Publish();
}

// The Steam session is ended first, while the entry still has its connection. The listing is
// refreshed after the base class has finished, so that it counts the freed seat.
void ServerConnectionManager::DisconnectHost(int hostId, char const* reason)
{
    if (HostTable::HostEntry* entry = m_hostTable.FindHost(hostId); entry != nullptr && entry->connection != nullptr)
        entry->connection->EndSteamAuthSession(this);
    ConnectionManager::DisconnectHost(hostId, reason);
    if (m_advertisers)
        m_advertisers->PublishNow();
}

void ServerConnectionManager::EnableSteamAuthentication()
{
    // A denied player goes; the Steam client is not running without its
    // user, so a verdict may find the manager already shut down.
    m_steamProvider = std::make_unique<SteamAuthProvider>([this](SteamId user, bool authorised) {
        if (authorised) {
            CompleteSteamAuth(user);
            return;
        }
        // The user may have left before the verdict came, which gives -1. The test for more than 0
        // covers that and also keeps the server's own player from being refused.
        int const hostId = FindSteamHost(user);
        Log(LOG_WARNING, gLogRelease, "Steam denied authorization.");
        Log(LOG_WARNING, "For steam user %llu.", static_cast<unsigned long long>(user));
        if (hostId > 0)
            RefuseSteamUser(hostId, user);
    });
}

// A user id of 0 matches nobody. Connections that are not Steam's, and entries without a
// connection, fail the cast and are passed over.
int ServerConnectionManager::FindSteamHost(SteamId user)
{
    for (auto const& entry : m_hostTable.GetHosts()) {
        auto* steam = dynamic_cast<SteamConnection*>(entry->connection);
        if (!entry->removed && steam != nullptr && user != 0 && steam->GetPeerSteamId() == user)
            return entry->hostId;
    }
    return -1;
}

void ServerConnectionManager::CompleteSteamAuth(SteamId user)
{
    Log(LOG_NORMAL, gLogRelease, "ServerConnectionManager: Completing steam authorization.");
    Log(LOG_NORMAL, "For user %llu.", static_cast<unsigned long long>(user));
    int const hostId = FindSteamHost(user);
    if (hostId == -1)
        return;
    SteamAuthResponsePacket response;
    response.AuthResult = true;
    response.SteamId = user;
    SendPacketToHost(response, hostId);
    // Looked up only after the response was sent and only among active hosts, since the send may
    // have cost the host its place. This is the other half of the early CLIENT_READY case: a host
    // that was ready too soon is enabled here.
    HostTable::HostEntry* entry = m_hostTable.FindActiveHost(hostId);
    if (entry != nullptr && entry->readyBeforeAuthorisation && IsAuthorisedToPlay(*entry))
        EnableHost(*entry);
}

// Reached from CLIENT_READY or from Steam's verdict, whichever comes last. Setting LINK_CONNECTED
// also ends the watch for an overdue verify in DropFailingHosts, which applies only to hosts still
// connecting.
void ServerConnectionManager::EnableHost(HostTable::HostEntry& entry)
{
    entry.readyBeforeAuthorisation = false;
    entry.linkState = HostTable::LINK_CONNECTED;
    if (entry.connection != nullptr) {
        entry.connection->SetMaxPingSamples(6);
        entry.connection->AddPingSample(0);
    }
    Log(LOG_NORMAL, gLogRelease, "Enabled Host %4d", entry.hostId);
}

// Players who did not come over Steam need no verdict. A Steam user must be listed by the provider
// as authorised: one that is missing there or still pending is not yet let through.
bool ServerConnectionManager::IsAuthorisedToPlay(HostTable::HostEntry const& entry)
{
    auto* steam = dynamic_cast<SteamConnection*>(entry.connection);
    if (steam == nullptr || m_steamProvider == nullptr)
        return true;
    SteamAuthProvider::Entry const* listed = m_steamProvider->Find(steam->GetPeerSteamId());
    return listed != nullptr && listed->state == SteamAuthProvider::STATE_AUTHORISED;
}

// The cast relies on the packet type that HandlePacket has switched on, so this must not be called
// with any other packet.
void ServerConnectionManager::HandleSteamAuthRequest(int hostId, NetPacket& packet)
{
    auto& request = static_cast<SteamAuthRequestPacket&>(packet);
    HostTable::HostEntry* entry = m_hostTable.FindActiveHost(hostId);
    auto* steam = entry != nullptr ? dynamic_cast<SteamConnection*>(entry->connection) : nullptr;
    // The ticket must prove the user the link reaches: the id the client
    // writes is only its claim.
    SteamId const peer = steam != nullptr ? steam->GetPeerSteamId() : 0;
    // Success only begins the check, and the verdict comes later through the provider's callback.
    // If the link reaches user 5 and the request claims 7, the ticket is not even looked at and
    // the host is refused below.
    if (peer != 0 && request.SteamId == peer && m_steamProvider != nullptr &&
        m_steamProvider->Validate(request.AuthTicket, peer)) {
        Log(LOG_NORMAL, gLogRelease, "Initiating authorization session.");
        Log(LOG_NORMAL, "For steam user %llu.", static_cast<unsigned long long>(peer));
        return;
    }
    if (entry == nullptr)
        return;
    Log(LOG_WARNING, gLogRelease, "Authorization failed.");
    Log(LOG_WARNING, "For steam user %llu (claimed %llu).", static_cast<unsigned long long>(peer),
        static_cast<unsigned long long>(request.SteamId));
    RefuseSteamUser(hostId, peer);
}

// Serves both a ticket that could not be accepted and a later denial by Steam. The host is gone
// from play afterwards, so callers must not go on using its entry.
void ServerConnectionManager::RefuseSteamUser(int hostId, SteamId user)
{
    // Told why before the link goes, so its join ends with the reason.
    SteamAuthResponsePacket response;
    response.AuthResult = false;
    response.RejectReason = SteamAuthResponsePacket::kRejectReason;
    response.SteamId = user;
    SendPacketToHost(response, hostId);
    DisconnectHost(hostId, SteamAuthResponsePacket::kRejectReason);
}

} // namespace GAME
