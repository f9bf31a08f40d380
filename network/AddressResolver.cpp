#include "network/AddressResolver.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "network/ClientConnectionManager.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/EntityPackets.h"
#include "network/SessionPackets.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkKeyExchange.h"
#include "network/NetworkSocket.h"
#include "network/ServerConnectionManager.h"
#include "network/SteamAuth.h"
#include "network/SteamConnection.h"
#include "network/UdpConnection.h"
#include "platform/IpSockets.h"
#include "platform/SecureRandom.h"

#include <algorithm>

namespace GAME {

namespace {

// A client's attempt goes under a tag drawn at random, so that nobody who
// does not see its requests can answer it. A server takes tag 0 for "none
// yet"; 0 comes back when the random source fails.
uint32_t NewClientTag()
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint32_t tag = 0;
        if (!FillSecureRandomBytes(&tag, sizeof(tag)))
            return 0;
        if (tag != 0)
            return tag;
    }
    return 0;
}

} // namespace

NetworkAddressResolver::NetworkAddressResolver() = default;

NetworkAddressResolver::~NetworkAddressResolver() = default;

ClientAddressResolver::ClientAddressResolver(ClientConnectionManager& manager, std::wstring password)
    : m_manager(manager), m_password(std::move(password)), m_clientTag(NewClientTag())
{}

void ClientAddressResolver::Start(NetworkAddress const& server, uint32_t)
{
    m_keyHolder = std::make_unique<NetworkKeyHolder>();
    if (!m_keyHolder->IsReady() || m_clientTag == 0) {
        // Without a key pair of its own the link's key could be guessed, and
        // without a random tag anyone could answer the attempt.
        Log(LOG_ERROR, gLogRelease, "Unable to generate a connection key, aborting.");
        Abort(kLocalProblem);
        return;
    }
    SetServer(server);
    m_requesting = true;
    m_keyExchangeStarted = true;
    m_resendTimer.Reset();
}

void ClientAddressResolver::Update()
{
    if (m_requesting && m_resendTimer.GetTotalElapsedTime() > kResendInterval) {
        SendConnectRequest();
        m_resendTimer.Reset();
    }
    NetworkConnection* connection = m_manager.GetServerConnection();
    if (m_verifying && !m_done && connection != nullptr) {
        if (connection->HasHeardFromPeer()) {
            Log(LOG_NORMAL, gLogRelease, "The server answered on the connection: in the game as host %d.",
                m_linkHostId);
            Join();
        } else {
            // The verify goes again on its own; each time a request to
            // acknowledge goes with it, which a seated link answers.
            if (m_answerRequestTimer.GetTotalElapsedTime() >= GetNetworkConnectionSettings().resendInterval) {
                m_answerRequestTimer.Reset();
                connection->RequestAcknowledgement();
            }
            // The link may have closed before the verify reached it: the
            // request goes again, and is answered with the link that waits
            // or a new one.
            if (m_verifyTimer.GetTotalElapsedTime() > kResendInterval) {
                Log(LOG_WARNING, gLogRelease, "The server has not answered on the connection; asking again (tag=%u).",
                    m_clientTag);
                SendConnectRequest();
                m_verifyTimer.Reset();
            }
        }
    }
    if (m_started && !m_done && m_abortTimer.GetTotalElapsedTime() >= kAbortTime) {
        // The player is told which: no answer at all, or an acknowledgement
        // but never an answer on the link it named.
        bool const acknowledged = m_linkHostId != -1;
        if (acknowledged)
            Log(LOG_ERROR, gLogRelease, "The server acknowledged the connection but never answered on it.");
        Abort(acknowledged ? kNoAnswerOnConnection : kNoAnswer);
        Log(LOG_ERROR, gLogRelease, "Timeout while attempting to connect to server, aborting.");
    }
}

void ClientAddressResolver::Abort(std::string const& reason)
{
    m_manager.ConnectionAttemptAborted(reason);
    m_done = true;
    m_requesting = false;
    m_verifying = false;
    // A link the game never took stops repeating itself.
    if (!m_manager.IsConnectedToServer()) {
        if (NetworkConnection* connection = m_manager.GetServerConnection())
            connection->Disconnect();
    }
    m_manager.DisconnectFromServer();
}

void ClientAddressResolver::SendConnectRequest()
{
    if (m_done)
        return;
    if (!m_started) {
        m_abortTimer.Reset();
        m_started = true;
    }
    SessionDescription const self = m_manager.DescribeSession();
    ServerConnectRequestPacket request;
    request.ClientTag = m_clientTag;
    request.Password = m_password;
    request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    request.DatabaseChecksum = self.databaseChecksum;
    m_keyHolder->WriteKeyParams(request.KeyParams);
    m_keyHolder->WriteKey(request.Key);
    request.ModName = self.modName;
    request.MapName = self.mapName;
    request.MapChecksum = self.mapChecksum;
    request.PlayerLevel = self.playerLevel;
    request.PlayerHardcore = self.hardcore;
    SendRequest(request);
}

void ClientAddressResolver::HandlePacket(NetPacket& packet)
{
    if (m_done || !m_keyExchangeStarted)
        return;
    if (auto* reject = dynamic_cast<ServerConnectRejectPacket*>(&packet))
        HandleReject(*reject, packet);
    else if (auto* ack = dynamic_cast<ServerConnectAckPacket*>(&packet))
        HandleAck(*ack, packet);
}

void ClientAddressResolver::HandleReject(ServerConnectRejectPacket const& reject, NetPacket const& packet)
{
    // Only the server being joined may end the attempt, only once it was
    // asked, and only by refusing this attempt's request. Anyone may write
    // this client's address on a request the server refuses: the server
    // answers it under that request's tag. An older server answers a first
    // request under tag 0, which is taken as this attempt's.
    if (!m_started || !IsFromServer(packet) || (reject.ClientTag != 0 && reject.ClientTag != m_clientTag)) {
        if (m_manager.CountStrayReject())
            Log(LOG_WARNING, gLogRelease, "Ignored a connection rejection (tag=%u) from %s: not this attempt's.",
                reject.ClientTag, packet.GetHeader().Address.ToString().c_str());
        return;
    }
    uint32_t cookie = 0;
    if (reject.ClientTag == m_clientTag && JoinAdmission::ReadCookieReason(reject.Reason, cookie)) {
        // A loaded server asks to hear from this address again, under the
        // cookie it sent there: the attempt goes on under it.
        Log(LOG_NORMAL, gLogRelease, "The server is busy: asking again under its cookie (tag=%u).", cookie);
        m_clientTag = cookie;
        m_verifying = false;
        m_requesting = true;
        SendConnectRequest();
        m_resendTimer.Reset();
        return;
    }
    Log(LOG_NORMAL, gLogRelease, "Connection Rejected.  Reason: %s", reject.Reason.c_str());
    Abort(reject.Reason);
}

void ClientAddressResolver::HandleAck(ServerConnectAckPacket const& ack, NetPacket const& packet)
{
    NetworkConnection* connection = m_manager.GetServerConnection();
    if (!m_started || ack.ClientTag != m_clientTag || connection == nullptr || !IsFromServer(packet))
        return;
    std::vector<uint8_t> shared;
    if (!m_keyHolder->DeriveSharedKey(ack.Key, shared)) {
        Log(LOG_ERROR, gLogRelease, "Refused the key of the connect acknowledgement (tag=%u).", m_clientTag);
        return;
    }
    shared.resize(std::min(shared.size(), size_t(NetworkConnection::kMaxKeyLength)));
    bool const sameLink =
        ack.ServerAddress == m_linkAddress && static_cast<int>(ack.ClientHostID) == m_linkHostId && shared == m_linkKey;
    // The answer to a repeat, naming the link the verify is on its way to:
    // nothing changes.
    if (m_verifying && sameLink)
        return;
    if (m_linkHostId != -1 && !sameLink) {
        // Another link than the one named before, which closed (or whose
        // tag the attempt left for a cookie): a fresh connection numbers its
        // packets from the start, as the new link expects.
        connection = m_manager.RenewServerConnection();
        if (connection == nullptr) {
            Abort(kLocalProblem);
            return;
        }
    }
    if (!Acknowledged(ack, packet, *connection))
        return;
    Log(LOG_NORMAL, gLogRelease, "Client is assigned hostID %d", static_cast<int>(ack.ClientHostID));
    m_manager.SetLocalHostID(static_cast<int>(ack.ClientHostID));
    connection->SetKey(shared.data(), shared.size());
    // Only the agreed key signs from here on: the built-in one is known to
    // every engine.
    connection->CleanKeyList();
    Log(LOG_NORMAL, "Setting key:");
    m_requesting = false;
    m_linkAddress = ack.ServerAddress;
    m_linkHostId = static_cast<int>(ack.ClientHostID);
    m_linkKey = shared;
    ConnectionVerifyPacket verify;
    verify.ClientTag = m_clientTag;
    verify.SetHostID(m_linkHostId);
    // Until the verify re-points the server's end, the server refuses
    // everything else this link sends and answers elsewhere: a lost verify
    // goes again until the server is heard on the link.
    if (connection->Send(verify) > 0)
        connection->RepeatUntilHeard(verify.GetHeader().SequenceNumber);
    // Heartbeats from the verify on: their answers free what the server
    // stored for this link.
    connection->SetHeartbeatsEnabled(true);
    Log(LOG_WARNING, gLogRelease, "Sending ConnectionVerifyPacket to server.");
    if (JoinsAtAcknowledgement()) {
        Join();
        return;
    }
    m_verifying = true;
    m_verifyTimer.Reset();
    m_answerRequestTimer.Reset();
}

void ClientAddressResolver::HandleLinkPacket(NetPacket& packet)
{
    // Over Steam the server refuses a join over the link itself.
    if (!m_verifying) {
        HandlePacket(packet);
        return;
    }
    if (m_done)
        return;
    if (auto const* goodbye = dynamic_cast<DisconnectClientPacket const*>(&packet)) {
        Log(LOG_NORMAL, gLogRelease, "Connection Rejected.  Reason: %s", goodbye->DisconnectReason.c_str());
        Abort(goodbye->DisconnectReason);
        return;
    }
    Log(LOG_NORMAL, gLogRelease, "The server answered on the connection: in the game as host %d.", m_linkHostId);
    Join();
}

void ClientAddressResolver::Join()
{
    m_verifying = false;
    m_requesting = false;
    m_manager.SetConnectedToServer(true);
    bool const going = Verified();
    m_done = true;
    // An attempt that ended at the verify leaves the game closed.
    if (going)
        m_manager.GlobalEnableNetwork();
}

void ClientAddressResolver::Complete()
{
    m_done = false;
    if (NetworkConnection* connection = m_manager.GetServerConnection()) {
        connection->SetHeartbeatsEnabled(true);
        connection->CleanKeyList();
    }
    Log(LOG_WARNING, "Connection complete, cleaning key list.");
}

void DirectClientAddressResolver::SetServer(NetworkAddress const& server)
{
    m_serverAddress = IPVNetworkAddress::FromNetworkAddress(server);
}

void DirectClientAddressResolver::SendRequest(ServerConnectRequestPacket& request)
{
    request.ClientControlPort = m_manager.GetListeningPort();
    if (NetworkConnection* connection = m_manager.GetServerConnection())
        request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(connection->GetLocalAddress());
    m_manager.SendControlPackets(m_serverAddress, request);
    Log(LOG_NORMAL, gLogRelease, "Sending Server connect request (tag=%u) to %s.", request.ClientTag,
        m_serverAddress.ToString().c_str());
}

bool DirectClientAddressResolver::IsFromServer(NetPacket const& packet) const
{
    // The port too: any program on the server's machine can send from its
    // address.
    return m_serverAddress.IsValid() && packet.GetHeader().Address == m_serverAddress;
}

bool DirectClientAddressResolver::Acknowledged(ServerConnectAckPacket const& ack, NetPacket const& packet,
                                               NetworkConnection& connection)
{
    Log(LOG_NORMAL, gLogRelease, "Received Server Connect Ack Packet (tag=%u) from %s, connect to %s:%u", ack.ClientTag,
        packet.GetHeader().Address.ToString().c_str(), IPVNetworkAddress(ack.ServerAddress, 0).ToString().c_str(),
        static_cast<unsigned>(HostToNetwork16(ack.ServerAddress.GetPort())));
    connection.Connect(ack.ServerAddress);
    return true;
}

void SteamClientAddressResolver::SetServer(NetworkAddress const& server)
{
    if (server.GetNetworkIT() == NETWORK_IT_STEAM)
        m_server = static_cast<SteamNetworkAddress const&>(server);
    Log(LOG_NORMAL, gLogRelease, "Starting Address resolver for connection to %s", m_server.ToString().c_str());
}

void SteamClientAddressResolver::SendRequest(ServerConnectRequestPacket& request)
{
    SteamNetworkAddress const self = m_manager.GetOwnSteamAddress();
    request.ClientSteamId = self.GetSteamId();
    request.ClientSteamPort = static_cast<uint32_t>(self.GetChannel());
    SteamNetworkAddress const control(m_server.GetSteamId(), 0);
    m_manager.SendControlPackets(control, request);
    Log(LOG_NORMAL, gLogRelease, "Sending connect request from STEAM:%llu:%d to %s",
        static_cast<unsigned long long>(self.GetSteamId()), static_cast<int>(self.GetChannel()),
        control.ToString().c_str());
}

bool SteamClientAddressResolver::IsFromServer(NetPacket const& packet) const
{
    // Steam names the user a packet came from; nobody else can end the
    // attempt.
    return m_server.GetSteamId() != 0 && packet.GetHeader().SenderSteamId == m_server.GetSteamId();
}

bool SteamClientAddressResolver::Acknowledged(ServerConnectAckPacket const&, NetPacket const& packet,
                                              NetworkConnection&)
{
    // Only the server user's answer keys the link; it stays on this
    // client's channel, with nothing to re-point.
    if (!IsFromServer(packet))
        return false;
    Log(LOG_NORMAL, gLogRelease, "Received Server Connect Ack Packet from %s", m_server.ToString().c_str());
    return true;
}

bool SteamClientAddressResolver::Verified()
{
    SteamAuthRequester const* requester = m_manager.GetSteamAuthRequester();
    if (requester == nullptr || requester->GetTicket().empty()) {
        Log(LOG_ERROR, gLogRelease, "GetAuthTicket failed, not requesting authorization request from the server.");
        Abort(SteamAuthResponsePacket::kRejectReason);
        return false;
    }
    SteamAuthRequestPacket proof;
    proof.AuthTicket = requester->GetTicket();
    proof.SteamId = m_manager.GetOwnSteamAddress().GetSteamId();
    m_manager.SendPacketToServer(proof);
    return true;
}

ServerAddressResolver::ServerAddressResolver(ServerConnectionManager& manager) : m_manager(manager) {}

bool ServerAddressResolver::Matches(NetPacket const& packet)
{
    auto const* request = dynamic_cast<ServerConnectRequestPacket const*>(&packet);
    if (request == nullptr || !request->ClientAddress.IsIPAddressEqual(m_clientAddress) ||
        !packet.GetHeader().Address.IsIPAddressEqual(m_sourceAddress))
        return false;
    // Once its client verified, only its own tag is this join's: another
    // attempt from the address is a join of its own.
    HostTable::HostEntry const* host = HostOfTag();
    return host == nullptr || !host->verified || request->ClientTag == m_clientTag;
}

bool ServerAddressResolver::IsDeadTag(uint32_t tag) const
{
    return std::find(m_deadTags.begin(), m_deadTags.end(), tag) != m_deadTags.end();
}

NetworkAddress const& ServerAddressResolver::ClientOf(NetPacket const& packet) const
{
    return packet.GetHeader().Address;
}

bool ServerAddressResolver::IsGivenUp(uint32_t tag, NetPacket const& packet)
{
    return IsDeadTag(tag) || m_manager.GetJoinMemory().IsGivenUp(ClientOf(packet), tag);
}

void ServerAddressResolver::Update()
{
    UpdateWaitingLinks();
    // The client's seat went (it left, or its link was lost): nothing is
    // left to answer for, and a request of its tag starts afresh.
    if (!m_done && m_hostId != -1 && HostOfTag() == nullptr) {
        m_hostId = -1;
        m_seatedKey.clear();
        m_done = m_waiting.empty();
    }
    if (m_started && !m_done && m_lifetimeTimer.GetTotalElapsedTime() >= kLifetime) {
        m_done = true;
        Log(LOG_NORMAL, gLogRelease, "Completing Direct Connect Address Resolver for connection to %s",
            DescribeClient().c_str());
    }
}

void ServerAddressResolver::HandlePacket(NetPacket& packet)
{
    if (m_done)
        return;
    if (auto const* request = dynamic_cast<ServerConnectRequestPacket const*>(&packet)) {
        // Every resolver sees every request: once it serves a client, it
        // leaves the others' to their own resolvers.
        if (!m_started || Matches(packet))
            HandleRequest(*request);
    } else if (auto const* verify = dynamic_cast<ConnectionVerifyPacket const*>(&packet)) {
        HandleVerify(*verify);
    }
}

HostTable::HostEntry* ServerAddressResolver::HostOfTag()
{
    HostTable::HostEntry* entry = m_manager.GetHostTable().FindActiveHost(m_hostId);
    return entry != nullptr && m_clientTag != 0 && entry->clientTag == m_clientTag ? entry : nullptr;
}

void ServerAddressResolver::Reject(ServerConnectRequestPacket const& request, std::string const& reason)
{
    ServerConnectRejectPacket reject;
    // The refused request's own tag: a client takes only the refusal of its
    // own attempt to heart.
    reject.ClientTag = request.ClientTag;
    reject.Reason = reason;
    m_manager.SendControlPackets(request.GetHeader().Address, reject);
    IPVNetworkAddress client = request.ClientAddress;
    client.SetPort(HostToNetwork16(static_cast<uint16_t>(request.ClientControlPort)));
    if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_REJECTED))
        Log(LOG_WARNING, gLogRelease, "Rejecting connection from client %s, reason: %s (tag=%u)",
            client.ToString().c_str(), reason.c_str(), request.ClientTag);
    // Anyone may write the client's address on a request: one under a tag
    // this resolver does not serve is refused, and the join goes on.
    if (request.ClientTag != m_clientTag) {
        EndIfEmpty();
        return;
    }
    if (HostTable::HostEntry* entry = FindConnection(request))
        m_manager.DisconnectHost(entry->hostId, nullptr);
    m_done = true;
}

void ServerAddressResolver::EndIfEmpty()
{
    if (m_waiting.empty() && HostOfTag() == nullptr) {
        m_clientTag = 0;
        m_done = true;
    }
}

void ServerAddressResolver::HandleRequest(ServerConnectRequestPacket const& request)
{
    if (!m_started) {
        m_lifetimeTimer.Reset();
        m_started = true;
    }
    // Tag 0 names no attempt, and no engine client asks under it: a
    // refusal under it would be taken by every client at the address.
    if (request.ClientTag == 0) {
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_UNTAGGED))
            Log(LOG_WARNING, gLogRelease, "Dropped a connect request under no tag from %s.",
                request.GetHeader().Address.ToString().c_str());
        EndIfEmpty();
        return;
    }
    std::string const reason = CheckConnectRequest(request, m_manager.DescribeSession(), m_manager.GetHostTable());
    if (!reason.empty()) {
        Reject(request, reason);
        return;
    }
    IPVNetworkAddress const& source = request.GetHeader().Address;
    if (FindWaiting(source, request.ClientTag) != nullptr ||
        (request.ClientTag == m_clientTag && HostOfTag() != nullptr)) {
        AnswerRepeat(request);
        return;
    }
    // No seat: the request goes unanswered, and the client's repeats find
    // one that came free meanwhile.
    if (m_manager.GetHostTable().IsFull()) {
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_NO_CONNECTION))
            Log(LOG_ERROR, gLogRelease, "Error creating client connection.");
        EndIfEmpty();
        return;
    }
    // The address's turn first (a glance, so that a flood's requests out of
    // turn cost no more), then room, then the key pair counted: each costs
    // two exponentiations, and a stream of new tags must not buy them
    // without bound, nor for links that could not be kept.
    if (!m_manager.MayHaveNewKeyPair(source) || !m_manager.HasRoomForWaitingLink(source) ||
        !m_manager.AllowNewKeyPair(source) || !OpenWaitingLink(request))
        EndIfEmpty();
}

ServerAddressResolver::WaitingLink* ServerAddressResolver::FindWaiting(IPVNetworkAddress const& source, uint32_t tag)
{
    for (WaitingLink& link : m_waiting) {
        if (link.tag == tag && link.source == source)
            return &link;
    }
    return nullptr;
}

ServerAddressResolver::WaitingLink const* ServerAddressResolver::FindWaiting(IPVNetworkAddress const& source,
                                                                             uint32_t tag) const
{
    return const_cast<ServerAddressResolver*>(this)->FindWaiting(source, tag);
}

NetworkConnection* ServerAddressResolver::FindWaitingLink(uint32_t tag)
{
    for (WaitingLink& link : m_waiting) {
        if (link.tag == tag)
            return link.connection.get();
    }
    return nullptr;
}

bool ServerAddressResolver::HoldsAttempt(IPVNetworkAddress const& source, uint32_t tag) const
{
    if (tag == 0)
        return false;
    if (FindWaiting(source, tag) != nullptr)
        return true;
    // The host table last: every request a flood sends asks every resolver.
    if (tag != m_clientTag || m_hostId == -1 || !source.IsIPAddressEqual(m_seatedSource))
        return false;
    HostTable::HostEntry const* host = m_manager.GetHostTable().FindActiveHost(m_hostId);
    return host != nullptr && host->clientTag == m_clientTag;
}

size_t ServerAddressResolver::GetKeyCount() const
{
    return m_waiting.size() + (m_seatedKey.empty() ? 0 : 1);
}

bool ServerAddressResolver::GetTagKey(uint32_t tag, std::vector<uint8_t>& key) const
{
    for (WaitingLink const& link : m_waiting) {
        if (link.tag == tag) {
            key = link.key;
            return true;
        }
    }
    if (m_seatedKey.empty() || tag == 0 || tag != m_clientTag)
        return false;
    key = m_seatedKey;
    return true;
}

void ServerAddressResolver::CollectPromises(std::vector<HostIdPromise>& promises) const
{
    for (WaitingLink const& link : m_waiting)
        promises.push_back({link.promisedHostId, link.firstAnswered});
}

void ServerAddressResolver::CollectWaitingLinks(std::vector<JoinAdmission::WaitingLinkView>& links) const
{
    for (WaitingLink const& link : m_waiting)
        links.push_back({link.source, link.firstAnswered});
}

void ServerAddressResolver::CollectWaitingSockets(std::vector<SocketHandle>& sockets) const
{
    for (WaitingLink const& link : m_waiting) {
        if (auto const* socket = dynamic_cast<NetworkSocket const*>(link.connection->GetSocket()))
            sockets.push_back(socket->GetSocketHandle());
    }
}

uint32_t ServerAddressResolver::CloseWaitingLink(size_t index)
{
    if (index >= m_waiting.size())
        return 0;
    uint32_t const tag = m_waiting[index].tag;
    DropWaiting(index);
    EndIfEmpty();
    return tag;
}

void ServerAddressResolver::DropWaiting(size_t index)
{
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(index));
}

bool ServerAddressResolver::OpenWaitingLink(ServerConnectRequestPacket const& request)
{
    IPVNetworkAddress const& source = request.GetHeader().Address;
    NetworkKeyHolder const keys(request.KeyParams);
    std::vector<uint8_t> shared;
    if (!keys.DeriveSharedKey(request.Key, shared)) {
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_KEY_REFUSED))
            Log(LOG_ERROR, gLogRelease, "Refused the key blocks of the connect request (tag=%u) from %s: %s.",
                request.ClientTag, source.ToString().c_str(),
                NetworkKeyHolder::DescribeRefusal(keys.CheckPeerKey(request.Key)));
        return false;
    }
    // The room was there before the key pair was made, and nothing has moved
    // since. It is made before the link binds: a link closed for it frees
    // the port of the forwarded range the new one may need.
    if (!m_manager.MakeRoomForWaitingLink(source))
        return false;
    std::unique_ptr<NetworkConnection> connection = OpenWaitingConnection(source);
    if (connection == nullptr) {
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_NO_CONNECTION))
            Log(LOG_ERROR, gLogRelease, "Error creating client connection.");
        return false;
    }
    connection->SetKey(shared.data(), shared.size());
    // Only the agreed key signs from here on: with the built-in one still
    // listed, anyone could take the link's first numbers, the client's
    // verify among them.
    connection->CleanKeyList();
    int const now = GetMachineTime();
    WaitingLink link;
    link.source = source;
    link.tag = request.ClientTag;
    link.connection = std::move(connection);
    keys.WriteKey(link.key);
    link.promisedHostId = m_manager.PromiseHostId();
    link.firstAnswered = now;
    link.latestAnswered = now;
    link.playerIds = request.UniqueId;
    m_waiting.push_back(std::move(link));
    // Making room may have closed this resolver's own oldest link and, with
    // nothing else left, ended it: the new link keeps it going.
    m_done = false;
    m_sourceAddress = source;
    m_clientAddress = request.ClientAddress;
    m_clientTag = request.ClientTag;
    m_keyExchangeStarted = true;
    m_manager.GetAdmission().RememberAnswered(source, request.ClientTag);
    WaitingLink const& made = m_waiting.back();
    SendAck(request, *made.connection, made.promisedHostId, made.key);
    return true;
}

void ServerAddressResolver::AnswerRepeat(ServerConnectRequestPacket const& request)
{
    IPVNetworkAddress const& source = request.GetHeader().Address;
    if (!m_manager.MayAnswerRepeat(source))
        return;
    if (WaitingLink* link = FindWaiting(source, request.ClientTag)) {
        // Its answer may have been lost: the wait runs from this one.
        link->latestAnswered = GetMachineTime();
        SendAck(request, *link->connection, link->promisedHostId, link->key);
    } else if (HostTable::HostEntry* host = HostOfTag(); host != nullptr && !m_seatedKey.empty()) {
        SendAck(request, *host->connection, host->hostId, m_seatedKey);
    }
}

void ServerAddressResolver::RefuseAtVerify(WaitingLink const& link, char const* reason)
{
    ServerConnectRejectPacket reject;
    reject.ClientTag = link.tag;
    reject.Reason = reason;
    m_manager.SendControlPackets(link.source, reject);
}

void ServerAddressResolver::SendAck(ServerConnectRequestPacket const& request, NetworkConnection& connection,
                                    int hostId, std::vector<uint8_t> const& key)
{
    IPVNetworkAddress const& source = request.GetHeader().Address;
    ServerConnectAckPacket ack;
    ack.ClientHostID = static_cast<uint32_t>(hostId);
    ack.ServerAddress = m_manager.AddressForClients(IPVNetworkAddress::FromNetworkAddress(connection.GetLocalAddress()));
    ack.ClientTag = request.ClientTag;
    ack.Key = key;
    if (m_manager.CountAckLine())
        Log(LOG_NORMAL, gLogRelease, "Sending Connection Ack packet (tag=%u) to client %s, connect to %s:%u",
            request.ClientTag, source.ToString().c_str(), IPVNetworkAddress(ack.ServerAddress, 0).ToString().c_str(),
            static_cast<unsigned>(HostToNetwork16(ack.ServerAddress.GetPort())));
    m_manager.SendControlPackets(source, ack);
}

std::unique_ptr<NetworkConnection> ServerAddressResolver::OpenWaitingConnection(IPVNetworkAddress const& peer)
{
    auto connection = std::make_unique<UdpConnection>(m_manager.GetNetworkMode());
    if (!m_manager.BindClientConnection(*connection, peer))
        return nullptr;
    return connection;
}

void ServerAddressResolver::UpdateWaitingLinks()
{
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    int const now = GetMachineTime();
    for (size_t i = 0; i < m_waiting.size();) {
        WaitingLink& link = m_waiting[i];
        // The link takes nothing but what its agreed key signed: the verify
        // first, then what the client sent after it, which stays on the link
        // for the seated host. It sends nothing meanwhile, so one whose
        // socket has nothing to read has nothing to do.
        IPVNetworkAddress verifiedAt;
        if (m_manager.MayHaveArrived(*link.connection)) {
            link.connection->Update();
            while (std::unique_ptr<NetPacket> packet = link.connection->GetNextPacket()) {
                auto const* verify = dynamic_cast<ConnectionVerifyPacket const*>(packet.get());
                if (verify != nullptr && verify->ClientTag == link.tag) {
                    verifiedAt = verify->GetHeader().Address;
                    break;
                }
            }
        }
        if (verifiedAt.IsValid()) {
            WaitingLink verified = std::move(link);
            m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
            SeatClient(verified, verifiedAt);
            continue;
        }
        if (MachineTimeElapsed(link.latestAnswered, now) >= settings.halfOpenHostTimeout ||
            MachineTimeElapsed(link.firstAnswered, now) >= settings.halfOpenHostMaxWait) {
            if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_LAPSED))
                Log(LOG_WARNING, gLogRelease, "No connection verify for tag %u from %s in time.  Closing its link.",
                    link.tag, m_sourceAddress.ToString().c_str());
            DropWaiting(i);
            EndIfEmpty();
            continue;
        }
        ++i;
    }
}

void ServerAddressResolver::SeatClient(WaitingLink& link, IPVNetworkAddress const& source)
{
    NetworkConnection& connection = *link.connection;
    connection.Connect(source);
    connection.CleanKeyList();
    int const hostId = m_manager.SeatClient(std::move(link.connection), link.promisedHostId, link.tag);
    if (hostId == -1) {
        // A client is told it cannot play only once it proved its address:
        // over its link, and as a refused request is told, for a client that
        // counts itself in only once the server answers on its link.
        RefuseAtVerify(link, "GameFull");
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_FULL_AT_VERIFY))
            Log(LOG_WARNING, gLogRelease, "No seat left for the verified client %s (tag=%u).",
                source.ToString().c_str(), link.tag);
        EndIfEmpty();
        return;
    }
    HostTable::HostEntry& entry = *m_manager.GetHostTable().FindActiveHost(hostId);
    entry.playerIds = link.playerIds;
    entry.verified = true;
    // Heartbeats from here on: only their answers free what the link stored
    // for the client.
    entry.connection->SetHeartbeatsEnabled(true);
    m_hostId = hostId;
    m_clientTag = link.tag;
    m_seatedKey = link.key;
    m_seatedSource = link.source;
    // The client counts itself in once the server answers on its link: the
    // answer goes at once, a request to acknowledge what came.
    entry.connection->RequestAcknowledgement();
    Log(LOG_NORMAL, gLogRelease, "Final connection to host: %s", source.ToString().c_str());
}

HostTable::HostEntry* ServerAddressResolver::ConnectionFor(ServerConnectRequestPacket const& request)
{
    HostTable::HostEntry* entry = FindConnection(request);
    // A repeat after the verify re-pointed the link is still this client's.
    if (entry == nullptr && request.ClientTag == m_clientTag)
        entry = HostOfTag();
    if (entry != nullptr && request.ClientTag != 0 && request.ClientTag != entry->clientTag &&
        !IsGivenUp(request.ClientTag, request) && !IsGivenUp(entry->clientTag, request)) {
        // The client started over: its old connection and key go.
        m_manager.DisconnectHost(entry->hostId, nullptr);
        // The tag of the connection given up: a Steam join's resolver holds
        // the new tag from its start. The server keeps it too: this resolver
        // may end before the attempt's last datagram comes.
        m_deadTags.push_back(entry->clientTag);
        m_manager.GetJoinMemory().GiveUp(ClientOf(request), entry->clientTag);
        if (m_deadTags.size() > kMaxDeadTags)
            m_deadTags.erase(m_deadTags.begin());
        m_lifetimeTimer.Reset();
        m_clientAddress = IPVNetworkAddress();
        m_clientTag = 0;
        m_keyHolder.reset();
        entry = nullptr;
    }
    if (entry == nullptr) {
        m_sourceAddress = request.GetHeader().Address;
        m_clientAddress = request.ClientAddress;
        m_clientTag = request.ClientTag;
        // No connection, and no port, for a host the table cannot take.
        int const hostId = m_manager.GetHostTable().IsFull() ? -1 : CreateConnection();
        entry = hostId == -1 ? nullptr : m_manager.GetHostTable().FindActiveHost(hostId);
        if (entry == nullptr) {
            if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_NO_CONNECTION))
                Log(LOG_ERROR, gLogRelease, "Error creating client connection.");
            // Nothing was made under the tag.
            m_clientTag = 0;
            return nullptr;
        }
        m_hostId = hostId;
        Log(LOG_ERROR, "Created client connection for host %u", static_cast<unsigned>(hostId));
        entry->playerIds = request.UniqueId;
        if (entry->clientTag == 0 || entry->clientTag == request.ClientTag)
            entry->clientTag = request.ClientTag;
    }
    // The seat waits for the verify from the first answered request on; a
    // repeat (its answer may have been lost) extends the wait up to a bound,
    // or a stranger's repeats would hold the seat for ever.
    if (!entry->verified) {
        int const now = GetMachineTime();
        if (!entry->awaitingVerify)
            entry->firstAnsweredTime = now;
        entry->awaitingVerify = true;
        entry->latestAnsweredTime = now;
    }
    if (m_keyHolder != nullptr) {
        std::vector<uint8_t> params;
        m_keyHolder->WriteKeyParams(params);
        if (params != request.KeyParams)
            m_keyHolder.reset();
    }
    if (m_keyHolder == nullptr) {
        m_keyHolder = std::make_unique<NetworkKeyHolder>(request.KeyParams);
        if (!m_keyHolder->IsReady()) {
            // A refused group, or no random numbers: no key to agree on.
            Log(LOG_ERROR, gLogRelease, "Unable to make a connection key for the client (tag=%u).", m_clientTag);
            m_keyHolder.reset();
            return entry;
        }
        m_keyExchangeStarted = true;
    }
    return entry;
}

HostTable::HostEntry* ServerAddressResolver::FindConnection(NetPacket const& packet)
{
    IPVNetworkAddress const& source = packet.GetHeader().Address;
    for (auto const& entry : m_manager.GetHostTable().GetHosts()) {
        NetworkConnection* connection = entry->connection;
        if (entry->removed || connection == nullptr || connection->GetInfrastructureType() != NETWORK_IT_UDP)
            continue;
        // Once verified, the link points at the client's connection socket,
        // and the client asks from its control socket: a request from the
        // link's address is anyone's but the client's.
        if (entry->verified || entry->linkState != HostTable::LINK_CONNECTING)
            continue;
        NetworkAddress& remote = connection->GetRemoteAddress();
        if (remote.GetNetworkIT() == NETWORK_IT_UDP && static_cast<IPVNetworkAddress&>(remote) == source)
            return entry.get();
    }
    return nullptr;
}

int ServerAddressResolver::CreateConnection()
{
    auto connection = std::make_unique<UdpConnection>(m_manager.GetNetworkMode());
    return m_manager.CreateNewConnection(std::move(connection), nullptr, &m_sourceAddress, m_clientTag);
}

HostTable::HostEntry* ServerAddressResolver::VerifiedHost(ConnectionVerifyPacket const& verify)
{
    if (IsDeadTag(verify.ClientTag)) {
        Log(LOG_ERROR, gLogRelease, "Received connection verify packet from dead connection with tag %d.",
            static_cast<int>(verify.ClientTag));
        return nullptr;
    }
    // Other clients' verifies are their resolvers' business.
    if (m_clientTag == 0 || verify.ClientTag != m_clientTag)
        return nullptr;
    HostTable::HostEntry* entry = nullptr;
    for (auto const& host : m_manager.GetHostTable().GetHosts()) {
        if (!host->removed && host->connection != nullptr && host->clientTag == verify.ClientTag)
            entry = host.get();
    }
    if (entry == nullptr)
        Log(LOG_WARNING, gLogRelease, "Connection verify failure: host with tag %d not found.",
            static_cast<int>(verify.ClientTag));
    return entry;
}

void ServerAddressResolver::HandleVerify(ConnectionVerifyPacket const&)
{
    // Over UDP the verify is read from the link that waits for it (see
    // UpdateWaitingLinks); one a seated host's link delivers is a copy.
}

void ServerAddressResolver::Complete()
{
    m_done = false;
    m_keyExchangeStarted = false;
    // The attempt is over: a late request with one of its tags starts
    // afresh, and the keys of its links go with them.
    m_deadTags.clear();
    m_seatedKey.clear();
    while (!m_waiting.empty())
        DropWaiting(m_waiting.size() - 1);
    for (auto const& entry : m_manager.GetHostTable().GetHosts()) {
        if (entry->removed || entry->connection == nullptr || m_clientTag == 0 || entry->clientTag != m_clientTag)
            continue;
        entry->connection->SetHeartbeatsEnabled(true);
        entry->connection->CleanKeyList();
        Log(LOG_WARNING, "Connection complete for host %s, cleaning key list",
            entry->connection->GetRemoteAddress().ToString().c_str());
        return;
    }
}

void SteamServerAddressResolver::Start(NetworkAddress const& client, uint32_t tag)
{
    if (client.GetNetworkIT() == NETWORK_IT_STEAM)
        m_client = static_cast<SteamNetworkAddress const&>(client);
    m_clientTag = tag;
    m_lifetimeTimer.Reset();
    m_started = true;
}

bool SteamServerAddressResolver::Matches(NetPacket const& packet)
{
    auto const* request = dynamic_cast<ServerConnectRequestPacket const*>(&packet);
    return request != nullptr && request->ClientSteamId != 0 && request->ClientSteamId == m_client.GetSteamId() &&
           request->ClientTag == m_clientTag;
}

void SteamServerAddressResolver::HandlePacket(NetPacket& packet)
{
    if (m_done)
        return;
    if (packet.GetPacketType() != PACKET_TYPE_STEAM_AUTH_REQUEST) {
        ServerAddressResolver::HandlePacket(packet);
        return;
    }
    // The client's ticket ends the join, whatever Steam makes of it: the
    // manager validates it.
    HostTable::HostEntry const* entry = m_manager.GetHostTable().FindHostBySteamId(m_client.GetSteamId());
    if (entry != nullptr && entry->hostId == packet.GetHeader().HostID && entry->clientTag == m_clientTag)
        m_done = true;
}

HostTable::HostEntry* SteamServerAddressResolver::FindConnection(NetPacket const& packet)
{
    auto const* request = dynamic_cast<ServerConnectRequestPacket const*>(&packet);
    if (request == nullptr || request->ClientSteamId == 0)
        return nullptr;
    return m_manager.GetHostTable().FindHostBySteamId(request->ClientSteamId);
}

int SteamServerAddressResolver::CreateConnection()
{
    auto connection = std::make_unique<SteamConnection>();
    return m_manager.CreateNewConnection(std::move(connection), &m_client, &m_client, m_clientTag);
}

void SteamServerAddressResolver::HandleRequest(ServerConnectRequestPacket const& request)
{
    // Steam names the user a request came from: one that claims another
    // user's id would key, or push out, that user's link.
    if (request.GetHeader().SenderSteamId != request.ClientSteamId) {
        Log(LOG_WARNING, gLogRelease, "Ignored a connect request for steam user %llu from user %llu.",
            static_cast<unsigned long long>(request.ClientSteamId),
            static_cast<unsigned long long>(request.GetHeader().SenderSteamId));
        return;
    }
    // A late request of a join the user gave up by starting over: its tag's
    // host is gone, and the new join's is not its to take.
    if (IsGivenUp(request.ClientTag, request)) {
        m_done = true;
        return;
    }
    HostTable::HostEntry* entry = ConnectionFor(request);
    if (entry == nullptr || m_keyHolder == nullptr) {
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_NO_CONNECTION))
            Log(LOG_WARNING, gLogRelease, "Error processing ServerConnectReqestPacket, host %d, keyGen %d.",
                entry != nullptr ? entry->hostId : -1, m_keyHolder != nullptr ? 1 : 0);
        // Nothing was made, and the tag was let go: the user's repeat starts
        // a resolver of its own, and this one has nothing left to do.
        if (entry == nullptr)
            m_done = true;
        return;
    }
    int const hostId = entry->hostId;
    std::string const reason = CheckConnectRequest(request, m_manager.DescribeSession(), m_manager.GetHostTable());
    if (!reason.empty()) {
        ServerConnectRejectPacket reject;
        reject.ClientTag = m_clientTag;
        reject.Reason = reason;
        m_manager.SendPacketToHost(reject, hostId);
        if (m_manager.CountRequestLine(ServerConnectionManager::REQUEST_LINE_REJECTED)) {
            Log(LOG_WARNING, gLogRelease, "Rejecting connection.");
            Log(LOG_WARNING, "Rejecting connection from steam user %s", m_client.ToString().c_str());
        }
        m_manager.DisconnectHost(hostId, nullptr);
        m_done = true;
        return;
    }
    std::vector<uint8_t> shared;
    if (!m_keyHolder->DeriveSharedKey(request.Key, shared)) {
        Log(LOG_ERROR, gLogRelease, "Refused the key of the connect request (tag=%u).", request.ClientTag);
        return;
    }
    NetworkConnection& connection = *entry->connection;
    connection.SetKey(shared.data(), shared.size());
    // Only the agreed key signs from here on, as on the direct path.
    connection.CleanKeyList();
    ServerConnectAckPacket ack;
    ack.ClientHostID = static_cast<uint32_t>(hostId);
    ack.ServerAddress = m_manager.GetLocalAddress();
    ack.ClientTag = m_clientTag;
    m_keyHolder->WriteKey(ack.Key);
    if (SteamAuthProvider* provider = m_manager.GetSteamAuthProvider())
        provider->Add(m_client.GetSteamId());
    m_manager.SendControlPackets(SteamNetworkAddress(m_client.GetSteamId(), 0), ack);
    Log(LOG_NORMAL, gLogRelease, "Sending Connection Ack packet to steam user %s", m_client.ToString().c_str());
    Log(LOG_NORMAL, "User: %llu", static_cast<unsigned long long>(m_client.GetSteamId()));
}

void SteamServerAddressResolver::HandleVerify(ConnectionVerifyPacket const& verify)
{
    HostTable::HostEntry* entry = VerifiedHost(verify);
    if (entry == nullptr)
        return;
    entry->verified = true;
    entry->awaitingVerify = false;
    Log(LOG_NORMAL, gLogRelease, "Connected to steam user.  Waiting for authorization request.");
    Log(LOG_NORMAL, "Connected to steam user %s", m_client.ToString().c_str());
    m_lifetimeTimer.Reset();
}

} // namespace GAME
