/*
 * Runs the session side that server and client roles share: it owns the control sockets, the
 * connection to the server and the entity list, and keeps the host table through which packets
 * reach individual hosts. Initialize sets the mode, control sockets and Steam ticket before
 * starting the internet or LAN role; Update then drives the sockets, the server connection and the
 * entities, and Shutdown returns the mode to none. Control packets go straight through a control
 * socket to an address, while session packets go to a host id and are filtered by that host's link
 * state. The rest gathers traffic figures and picks the local address.
 */
#include "network/ConnectionManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkControllerBase.h"
#include "network/NetworkEntityList.h"
#include "network/LoopbackConnection.h"
#include "network/NetworkUtils.h"
#include "network/RouterServices.h"
#include "network/SessionPackets.h"
#include "network/Socket.h"
#include "network/SteamAuth.h"
#include "network/SteamConnection.h"
#include "network/UdpConnection.h"
#include "platform/IpSockets.h"
#include "platform/SteamAPI.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace GAME {

namespace {

// More interfaces than any machine this runs on has.
constexpr size_t kMaxAdapters = 64;

// Loopback and link-local (self-assigned) addresses reach no other machine.
bool IsUsableAdapterAddress(IpEndpoint const& endpoint)
{
    uint8_t const* bytes = endpoint.address;
    return !(bytes[0] == 127 || (bytes[0] == 169 && bytes[1] == 254));
}

} // namespace

ConnectionManager::ConnectionManager()
{
    m_hostTable.SetMaxHosts(static_cast<unsigned>(m_maxHosts));
    FindLocalIP();
}

// Sockets are disconnected only while a session is running; Shutdown sets the mode to none and has
// by then disconnected them itself, so they are not disconnected twice.
ConnectionManager::~ConnectionManager()
{
    for (auto& socket : m_controlSockets) {
        if (m_mode != NETWORK_MODE_NONE)
            socket->Disconnect();
    }
}

// Starts a session in the given mode, ending a running one first. The order matters: Shutdown
// resets the mode, so the new mode is stored after it, and the sockets and the connection must
// exist before the logging and statistics settings are applied to them.
void ConnectionManager::Initialize(NetworkMode mode)
{
    if (m_mode != NETWORK_MODE_NONE)
        Shutdown();
    m_mode = mode;
    m_nextConnectionPort = kFirstConnectionPort;
    m_startTime = static_cast<uint32_t>(GetMachineTime());
    if (mode == NETWORK_MODE_NONE) {
        // Not a session: no sockets, no services.
        ConnectionManager::InitializeControlSocket();
        return;
    }
    // The router's singleton is used without a null test, so it must exist before a mode other
    // than none is initialized.
    RouterServices const& router = *Singleton<RouterServices>::Get();
    Log(LOG_NORMAL, gLogRelease,
        router.ServicesAvailable() ? "UPnP services available." : "UPnP services not available.");
    Log(LOG_NORMAL, gLogRelease, router.ServicesEnabled() ? "UPnP services enabled." : "UPnP services not enabled.");
    m_publicAddress = router.GetPublicIP();
    Log(LOG_WARNING, gLogRelease, "Public IP (RouterServices): %s", m_publicAddress.ToString().c_str());
    InitializeControlSocket();
    // A stand-in until the role makes its own: a server's loopback link, a
    // client's link to the server it joins.
    m_serverConnection = std::make_unique<SteamConnection>();
    SetNetworkLogging(false);
    SetNetworkStatisticsGathering(false);
    // The ticket is fetched before StartInternet so that the request is already under way when the
    // role starts. Without this block AuthorizeMe finds no requester and does nothing.
    if (mode == NETWORK_MODE_INTERNET && SteamUser() != nullptr) {
        m_steamRequester = std::make_unique<SteamAuthRequester>();
        m_steamRequester->FetchTicket();
    }
    if (mode == NETWORK_MODE_INTERNET)
        StartInternet();
    else if (mode == NETWORK_MODE_LAN)
        StartLAN();
    // Without a Steam client there is no user to name.
    if (ISteamUser* user = SteamUser()) {
        // The account id is the low 32 bits of the 64-bit Steam id: 76561197960265729 is
        // 0x0110000100000001, which gives account 1.
        SteamId const id = user->GetSteamID();
        Log(LOG_NORMAL, "Steam user id: %llu", static_cast<unsigned long long>(id));
        Log(LOG_NORMAL, "Steam account id: %d", static_cast<int>(static_cast<uint32_t>(id)));
    }
}

// This version only drops the sockets, leaving none. Clearing the list destroys them, so a Socket
// pointer obtained from ReceiveControlPacket must not be kept across this call.
void ConnectionManager::InitializeControlSocket()
{
    m_controlSockets.clear();
}

// Advances the sockets first, then the server connection, then the entities, and looks for socket
// errors last, so errors raised during this pass are handled in the same pass.
void ConnectionManager::Update(int milliseconds)
{
    for (auto& socket : m_controlSockets)
        socket->Update();
    // The mode is tested as well as the pointer because Shutdown leaves m_serverConnection in
    // place; a session that has ended must not go on driving it.
    if (m_mode != NETWORK_MODE_NONE && m_serverConnection != nullptr)
        m_serverConnection->Update();
    if (m_entityList != nullptr)
        m_entityList->Update(milliseconds);
    bool fatal = false;
    // The errors are only noted in this loop. InitializeControlSocket changes the list being
    // walked, so the reset waits until the loop is over. One socket with a fatal error resets them
    // all.
    for (auto& socket : m_controlSockets) {
        if (socket->GetErrorCount() != 0 && IsSocketErrorFatal(socket->GetErrors()))
            fatal = true;
    }
    if (fatal) {
        Log(LOG_WARNING, gLogRelease, "Resetting control sockets due to socket errors.");
        for (auto& socket : m_controlSockets)
            socket->Disconnect();
        InitializeControlSocket();
    }
}

// Every code outside the list is fatal, and one such code is enough: {10035, 10036} is not fatal,
// {10035, 10054} is. An empty list is not fatal.
bool ConnectionManager::IsSocketErrorFatal(std::vector<int> const& errors)
{
    static constexpr int kTransient[] = {10035, 10036, 10037, 10047, 10055, 11002};
    return std::any_of(errors.begin(), errors.end(), [](int code) {
        return std::find(std::begin(kTransient), std::end(kTransient), code) == std::end(kTransient);
    });
}

// Registers the local Steam user with this process's own provider and validates the ticket fetched
// in Initialize. It needs the requester, the provider and a Steam user, and returns silently if
// one of them is absent. The user is added before Validate is called for the same id.
void ConnectionManager::AuthorizeMe()
{
    ISteamUser* user = SteamUser();
    if (m_steamRequester == nullptr || m_steamProvider == nullptr || user == nullptr)
        return;
    SteamId const me = user->GetSteamID();
    m_steamProvider->Add(me);
    m_steamProvider->Validate(m_steamRequester->GetTicket(), me);
}

// Ends the session but leaves the server connection, the host table and the entity list as they
// are. Ticket and provider are closed with Cancel and EndAll before the objects are destroyed. It
// can be called again: the Steam pointers are then null and are skipped.
bool ConnectionManager::Shutdown()
{
    if (m_steamRequester != nullptr)
        m_steamRequester->Cancel();
    m_steamRequester.reset();
    if (m_steamProvider != nullptr)
        m_steamProvider->EndAll();
    m_steamProvider.reset();
    m_networkEnabled = false;
    m_connectedToServer = false;
    m_mode = NETWORK_MODE_NONE;
    // The sockets are disconnected but stay in the list until InitializeControlSocket replaces
    // them.
    for (auto& socket : m_controlSockets)
        socket->Disconnect();
    // Relaxed order makes only this value atomic. A thread that reads -1 cannot conclude from it
    // that the other changes made here are visible.
    m_localHostId.store(-1, std::memory_order_relaxed);
    m_nextConnectionPort = kFirstConnectionPort;
    return true;
}

// A connected host may be sent any packet, while one still connecting gets only packets of the
// connection class, so the handshake can finish before other traffic starts. Hosts in other link
// states, and ids with no active entry, get nothing.
bool ConnectionManager::IsSendOk(int hostId, PACKET_CLASS packetClass)
{
    HostTable::HostEntry const* entry = m_hostTable.FindActiveHost(hostId);
    if (entry == nullptr)
        return false;
    return entry->linkState == HostTable::LINK_CONNECTED ||
           (entry->linkState == HostTable::LINK_CONNECTING && packetClass == PACKET_CLASS_CONNECTION);
}

// Returns false when the host has no active entry or no connection, when the link state filters
// the packet out, or when Send reports -1. The packet's host id is set to 0 even if the send then
// fails, so a caller cannot rely on the id it had put there.
bool ConnectionManager::SendPacketToHost(NetPacket& packet, int hostId)
{
    packet.SetHostID(0);
    HostTable::HostEntry* entry = m_hostTable.FindActiveHost(hostId);
    if (entry == nullptr || entry->connection == nullptr)
        return false;
    bool const logged = m_networkLogging && !GetPacketTypeIsExcludedFromLog(packet.GetPacketType());
    if (!IsSendOk(hostId, packet.GetPacketClass())) {
        if (logged)
            Log(LOG_NORMAL, "^rFiltered Packet of Type: %s due to link state.  Link state: %d, packet class: %d",
                GetPacketTypeAsText(packet.GetPacketType()).c_str(), entry->linkState,
                static_cast<int>(packet.GetPacketClass()));
        return false;
    }
    if (entry->connection->Send(packet) == -1)
        return false;
    if (logged)
        Log(LOG_NORMAL, "^ySending Packet of Type: %s to host %d (%s)",
            GetPacketTypeAsText(packet.GetPacketType()).c_str(), hostId,
            entry->connection->GetRemoteAddress().ToString().c_str());
    return true;
}

// Gives one host's connection an extra Update now instead of waiting for the next regular pass. An
// unknown host or one without a connection is ignored.
void ConnectionManager::FlushConnection(int hostId)
{
    HostTable::HostEntry* entry = m_hostTable.FindActiveHost(hostId);
    if (entry != nullptr && entry->connection != nullptr)
        entry->connection->Update();
}

// Removes a host in an order that must be kept: the goodbye goes out while the link state still
// allows it, then the ban is recorded, the controller and the entity list are told, and only at
// the end is the entry marked removed. Marking it first would make IsSendOk filter the goodbye.
// Host 0 gets no goodbye, ban or notification, but its removal packet is still sent and its entry
// is still marked.
void ConnectionManager::DisconnectHost(int hostId, char const* reason)
{
    if (hostId != 0) {
        DisconnectClientPacket goodbye;
        // A null reason becomes an empty string, as building a std::string from a null pointer is
        // undefined.
        goodbye.DisconnectReason = reason != nullptr ? reason : "";
        SendPacketToHost(goodbye, hostId);
        FlushConnection(hostId);
        HostTable::HostEntry const* entry = m_hostTable.FindHost(hostId);
        // The reason text doubles as a command: exactly "ban" bans the host, while any other text,
        // such as "Ban" or "banned", only disconnects it.
        if (entry != nullptr && goodbye.DisconnectReason == "ban") {
            m_hostTable.Ban(entry->playerIds);
            // The cast gives null for a connection of another kind and for no connection at all.
            // The warning is therefore logged only when there is neither a Steam id nor a player
            // id to ban.
            auto const* steam = dynamic_cast<SteamConnection const*>(entry->connection);
            if (steam != nullptr && steam->GetPeerSteamId() != 0)
                m_hostTable.BanSteamUser(steam->GetPeerSteamId());
            else if (entry->playerIds.empty())
                Log(LOG_WARNING, gLogRelease, "Host %d sent no player ids: its ban keeps nobody out.", hostId);
        }
        if (NetworkControllerBase* controller = CurrentNetworkController())
            controller->HostDisconnected(hostId);
        if (NetworkEntityList* list = CurrentNetworkEntityList())
            list->RemoveClient(hostId);
    }
    RemoveClientPacket removal;
    removal.ClientHostID = static_cast<uint32_t>(hostId);
    SendPacket(removal);
    // The entry is looked up afresh because the controller, the entity list and SendPacket have
    // run since the first lookup. It is only marked here and not erased.
    if (HostTable::HostEntry* entry = m_hostTable.FindHost(hostId)) {
        entry->linkState = HostTable::LINK_NONE;
        entry->removed = true;
    }
}

// Stores the flag for the manager's own send messages and passes it to the sockets that exist now.
// A socket created later does not get it from here. Connections without a socket are skipped.
void ConnectionManager::SetNetworkLogging(bool enabled)
{
    m_networkLogging = enabled;
    for (auto& socket : m_controlSockets)
        socket->SetNetworkLogging(enabled);
    for (NetworkConnection* connection : GetConnections()) {
        if (Socket* socket = connection->GetSocket())
            socket->SetNetworkLogging(enabled);
    }
}

void ConnectionManager::SetNetworkStatisticsGathering(bool enabled)
{
    m_statisticsGathering = enabled;
    for (NetworkConnection* connection : GetConnections())
        connection->SetStatisticsGathering(enabled);
}

// Returns borrowed pointers, the server connection first and then the hosts' connections. They are
// good only until a connection is replaced or destroyed, so callers use them at once. A connection
// held in both places is listed twice, which does no harm for setting a flag but would for adding
// up counts.
std::vector<NetworkConnection*> ConnectionManager::GetConnections() const
{
    std::vector<NetworkConnection*> connections;
    if (m_serverConnection != nullptr)
        connections.push_back(m_serverConnection.get());
    for (auto const& entry : m_hostTable.GetHosts()) {
        if (entry->connection != nullptr)
            connections.push_back(entry->connection);
    }
    return connections;
}

// Takes ownership and destroys the previous connection, so pointers to that one become invalid.
void ConnectionManager::SetServerConnection(std::unique_ptr<NetworkConnection> connection)
{
    m_serverConnection = std::move(connection);
}

// Chooses the control socket by the kind of address, aims it at that address and sends the packet
// as a single datagram. Returns false when no socket of that kind exists, when it is shut down or
// cannot be aimed, or when the packet is too large.
bool ConnectionManager::SendControlPackets(NetworkAddress const& address, NetPacket& packet)
{
    Socket::Type wanted = Socket::TYPE_UDP;
    switch (address.GetNetworkIT()) {
    case NETWORK_IT_STEAM:
        wanted = Socket::TYPE_STEAM;
        break;
    // The numbers in the two enumerations do not line up: reserved kind 4 uses socket type 3, and
    // kind 8 uses type 4. Each pair is therefore mapped by hand and not by a cast.
    case NETWORK_IT_RESERVED4:
        wanted = Socket::TYPE_RESERVED3;
        break;
    case NETWORK_IT_RESERVED8:
        wanted = Socket::TYPE_RESERVED4;
        break;
    default:
        break;
    }
    auto const found = std::find_if(m_controlSockets.begin(), m_controlSockets.end(),
                                    [&](auto const& socket) { return socket->GetSocketType() == wanted; });
    if (found == m_controlSockets.end())
        return false;
    Socket& socket = **found;
    if (!IsControlSocketUsable(socket) || !socket.Connect(address))
        return false;
    // The size is that of the packet before compression, and both limits are tested against it. A
    // packet equal to a limit still passes. PrepareOutBuffer has to run before GetOutBuffer is
    // read below.
    unsigned const size = packet.PrepareOutBuffer();
    if (size > Socket::kSendQueueSize) {
        Log(LOG_ERROR, gLogRelease, "Socket::Send() - tried to send more than SEND_QUEUE_SIZE.");
        return false;
    }
    if (size > socket.GetMTU()) {
        Log(LOG_ERROR, gLogRelease,
            "Socket::Send() - attempt to send a packet larger (%d) than the mtu of this link (%d).",
            static_cast<int>(size), static_cast<int>(socket.GetMTU()));
        return false;
    }
    // What went on the wire is the compressed datagram, seldom as long as
    // the packet.
    return socket.SendDatagram(packet.GetOutBuffer(), static_cast<int>(size), 0) > 0;
}

bool ConnectionManager::IsControlSocketUsable(Socket const& socket)
{
    if (!socket.IsShutdown())
        return true;
    Log(LOG_ERROR, "NetworkConnectionManager: Attempt to send control packet on invalid controlSocket.");
    return false;
}

// Sends on a socket the caller has already chosen, such as the one ReceiveControlPacket reported.
// Unlike SendControlPackets it goes through Socket::Send and tests no size itself.
bool ConnectionManager::SendControlPacket(Socket& socket, NetworkAddress const& address, NetPacket& packet)
{
    if (!IsControlSocketUsable(socket) || !socket.Connect(address))
        return false;
    unsigned const size = packet.PrepareOutBuffer();
    return socket.Send(packet.GetOutBuffer(), static_cast<int>(size), 0, false) > 0;
}

// Returns at most one packet a call, from the first socket in list order that has one, so callers
// repeat it until it returns null. The caller owns the packet; from is only borrowed, and is null
// when there is no packet.
std::unique_ptr<NetPacket> ConnectionManager::ReceiveControlPacket(Socket*& from)
{
    for (auto& socket : m_controlSockets) {
        if (NetPacket* packet = socket->Receive()) {
            from = socket.get();
            return std::unique_ptr<NetPacket>(packet);
        }
    }
    from = nullptr;
    return nullptr;
}

// Destroys the old connection before building the new one, so the two never exist together. A type
// without a case leaves no connection and returns null. The UDP connection is given the current
// mode, so the mode must be set before this call.
NetworkConnection* ConnectionManager::ResetServerConnection(NetworkInfrastructureType type)
{
    m_serverConnection.reset();
    switch (type) {
    case NETWORK_IT_LOOPBACK:
        m_serverConnection = std::make_unique<LoopbackConnection>();
        break;
    case NETWORK_IT_UDP:
        m_serverConnection = std::make_unique<UdpConnection>(m_mode);
        break;
    case NETWORK_IT_STEAM:
        m_serverConnection = std::make_unique<SteamConnection>();
        break;
    default:
        break;
    }
    return m_serverConnection.get();
}

// Returns 0 when there is no session or connection, which a caller cannot tell from a measured
// ping of 0.
int ConnectionManager::GetPing() const
{
    if (m_mode == NETWORK_MODE_NONE || m_serverConnection == nullptr)
        return 0;
    return m_serverConnection->GetPing();
}

int ConnectionManager::GetPingForHost(int hostId)
{
    HostTable::HostEntry const* entry = m_hostTable.FindActiveHost(hostId);
    return entry != nullptr && entry->connection != nullptr ? entry->connection->GetPing() : 0;
}

// Compares the public address the router reports with the one Steam sees. Both outputs are cleared
// first, so an early return leaves them as default addresses and not as the caller's old values.
PublicIPCheckState ConnectionManager::CheckPublicIP(IPVNetworkAddress& routerView, IPVNetworkAddress& steamView) const
{
    routerView = IPVNetworkAddress();
    steamView = IPVNetworkAddress();
    RouterServices const& router = *Singleton<RouterServices>::Get();
    if (!router.ServicesEnabled())
        return PUBLIC_IP_NO_UPNP;
    ISteamGameServer* const server = SteamGameServer();
    if (server == nullptr || !server->BLoggedOn())
        return PUBLIC_IP_STEAM_NOT_LOGGED_ON;
    routerView = router.GetPublicIP();
    // The Steam address is converted to network byte order for the address type. Only the IP
    // addresses are compared, so the port of 0 given here plays no part.
    steamView = IPVNetworkAddress(HostToNetwork32(server->GetPublicIP()), 0);
    // Both addresses must be valid, otherwise two lookups that both failed could pass for a match.
    return routerView.IsValid() && steamView.IsValid() && routerView.IsIPAddressEqual(steamView)
               ? PUBLIC_IP_MATCH
               : PUBLIC_IP_MISMATCH;
}

// A failure is logged but not reported to the caller, who gets the name just as GetLocalHostName
// left it.
std::string ConnectionManager::FindLocalHostName()
{
    std::string name;
    if (!GetLocalHostName(name))
        Log(LOG_ERROR, gLogRelease, "%s", GetSystemErrorText(GetLastSocketErrorNumber()).c_str());
    return name;
}

namespace {

// newer - older, or 0 when the count fell because a link went.
template <typename T> T CountSince(T newer, T older)
{
    // Without the test an unsigned count would wrap: in 32 bits 5 - 8 gives 4294967293.
    return newer >= older ? newer - older : 0;
}

} // namespace

// Computes what was added per packet type between two totals. A type new since the older total is
// taken whole, a type found only in the older one is dropped, and an unchanged type stays with a
// count of 0. The result is cleared first, so it must not be the same map as either input.
void ConnectionManager::SubtractPacketCounts(NetPacketCounts const& newer, NetPacketCounts const& older,
                                             NetPacketCounts& result)
{
    result.clear();
    for (auto const& [type, entry] : newer) {
        auto const before = older.find(type);
        if (before == older.end()) {
            result.emplace(type, entry);
            continue;
        }
        NetPacketCounterEntry difference = entry;
        difference.count = CountSince(entry.count, before->second.count);
        difference.total = CountSince(entry.total, before->second.total);
        result.emplace(type, difference);
    }
}

// Adds up the running totals of the links and stores the difference from the last call as this
// frame's figures. If the links total 100 packets and then 130, the frame shows 30. If a link that
// had counted 50 then goes, the total falls to 80, the frame shows 0, and counting goes on from
// 80.
void ConnectionManager::UpdateFrameStats(bool server)
{
    std::vector<NetworkConnection*> links;
    if (server) {
        // The first entry is the server's own player.
        auto const& hosts = m_hostTable.GetHosts();
        for (size_t i = 1; i < hosts.size(); ++i) {
            if (hosts[i]->connection != nullptr)
                links.push_back(hosts[i]->connection);
        }
    } else if (m_serverConnection != nullptr) {
        links.push_back(m_serverConnection.get());
    }
    NetworkFrameStats totals;
    for (NetworkConnection* link : links) {
        NetworkLinkStats const& stats = link->GetStats();
        totals.packetsTransmitted += stats.GetTransmitPacketCount();
        totals.packetsReceived += stats.GetReceivePacketCount();
        totals.bytesTransmitted += stats.GetTransmitByteCount();
        totals.bytesReceived += stats.GetReceiveByteCount();
        totals.errors += stats.GetNumberOfErrors();
        // Only links with a socket have on-wire counts, so the on-wire totals can cover fewer
        // links than the byte totals above.
        if (Socket const* socket = link->GetSocket()) {
            totals.bytesTransmittedOnWire += socket->GetBytesSentCompressed();
            totals.bytesReceivedOnWire += socket->GetBytesRecvCompressed();
        }
        stats.AddTransmitPacketCounts(totals.transmittedByType);
        stats.AddReceivePacketCounts(totals.receivedByType);
    }
    NetworkFrameStats const& previous = m_totalFrameStats;
    m_frameStats.packetsTransmitted = CountSince(totals.packetsTransmitted, previous.packetsTransmitted);
    m_frameStats.packetsReceived = CountSince(totals.packetsReceived, previous.packetsReceived);
    m_frameStats.bytesTransmitted = CountSince(totals.bytesTransmitted, previous.bytesTransmitted);
    m_frameStats.bytesTransmittedOnWire = CountSince(totals.bytesTransmittedOnWire, previous.bytesTransmittedOnWire);
    m_frameStats.bytesReceived = CountSince(totals.bytesReceived, previous.bytesReceived);
    m_frameStats.bytesReceivedOnWire = CountSince(totals.bytesReceivedOnWire, previous.bytesReceivedOnWire);
    m_frameStats.errors = CountSince(totals.errors, previous.errors);
    SubtractPacketCounts(totals.transmittedByType, previous.transmittedByType, m_frameStats.transmittedByType);
    SubtractPacketCounts(totals.receivedByType, previous.receivedByType, m_frameStats.receivedByType);
    // This has to come last: previous refers to m_totalFrameStats, and the subtractions above
    // still need the old totals.
    m_totalFrameStats = std::move(totals);
}

void ConnectionManager::SetEntityList(std::unique_ptr<NetworkEntityList> list)
{
    m_entityList = std::move(list);
}

// Steps through the connection ports and goes back to the first after the last; -1 means no port
// has been used yet. The cast turns 65535 + 1 into 0, which the lower bound then catches, as it
// does any port from below the range.
uint16_t ConnectionManager::GetNextEphemeralPort(int port)
{
    if (port == -1)
        return kFirstConnectionPort;
    auto const next = static_cast<uint16_t>(port + 1);
    return next > kLastConnectionPort || next < kFirstConnectionPort ? kFirstConnectionPort : next;
}

// Lists the usable adapters and sets recommended to an index into the returned list, or to -1 when
// the list is empty. A failure to list the interfaces also gives an empty list.
std::vector<NetworkAdapter> ConnectionManager::GetNetworkAdapters(int& recommended)
{
    recommended = -1;
    std::vector<NetworkAdapter> adapters;
    std::vector<IpInterface> interfaces;
    if (!ListIpInterfaces(interfaces, kMaxAdapters))
        return adapters;
    Options const* options = ExistingOptions();
    std::string const wanted = options != nullptr ? options->GetString(Options::networkAdapter) : std::string();
    for (IpInterface const& found : interfaces) {
        if (!IsUsableAdapterAddress(found.address))
            continue;
        // One address an adapter: the system lists each of them.
        auto const same = [&](NetworkAdapter const& a) { return a.adapterName == found.name; };
        if (std::any_of(adapters.begin(), adapters.end(), same))
            continue;
        NetworkAdapter adapter;
        adapter.address = IPVNetworkAddress::FromEndpoint(found.address);
        adapter.address.SetPort(0);
        adapter.friendlyName = found.name;
        adapter.adapterName = found.name;
        adapters.push_back(adapter);
        // The first usable adapter is the default, and the one named in the options replaces it.
        // If the wanted adapter is third in the list, recommended goes from 0 to 2. A wanted name
        // that is not found leaves the default in place.
        if (recommended == -1 || (!wanted.empty() && adapter.adapterName == wanted))
            recommended = static_cast<int>(adapters.size()) - 1;
    }
    return adapters;
}

// A valid forced address from the settings wins over the adapters; an invalid one is logged and
// the adapters are used instead. When no adapter is usable the address is left untouched, so the
// caller must give it a sensible value beforehand.
void ConnectionManager::GetRecommendedNetworkAdapterAddress(IPVNetworkAddress& address)
{
    std::string const& forced = GetNetworkConnectionSettings().localAddress;
    if (!forced.empty()) {
        IPVNetworkAddress const parsed(NetworkAddressType::NETWORK_ADDRESS_IPV4, forced.c_str(), 0);
        if (parsed.IsValid()) {
            address = parsed;
            return;
        }
        Log(LOG_WARNING, gLogRelease, "The forced local address %s is not an IPv4 address.", forced.c_str());
    }
    int recommended = -1;
    std::vector<NetworkAdapter> const adapters = GetNetworkAdapters(recommended);
    if (recommended >= 0)
        address = adapters[static_cast<size_t>(recommended)].address;
}

} // namespace GAME
