/*
 * Runs one link to a peer over a datagram socket, adding order, resending, signatures and loss
 * detection. Send numbers, signs and stores a packet before it goes out; a heartbeat's answer
 * later frees what the peer has. Update drives the rest: it sends heartbeats, asks for missing
 * packets, reads the socket, and passes what is accepted through ReceivePacket to ProcessPacket.
 * Link packets are handled there, and the others wait in m_inbound for GetNextPacket. Control
 * packets have their own numbers and store, since they must work while ordered packets are held
 * up.
 */
#include "network/NetworkConnection.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/MD5.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "network/ConnectionManager.h"
#include "network/LinkPackets.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetworkUtils.h"
#include "network/Socket.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace GAME {

namespace {

// Signing and checking both use these two values, so the signature is taken to be bytes 8 to 15 of
// a packet. Changing them on one side alone makes the peers refuse each other's packets.
constexpr unsigned kSignatureOffset = 8;
constexpr unsigned kSignatureSize = 8;

// The current connection manager's host id: -1 until the session gives one.
int LocalHostId()
{
    ConnectionManager const* manager = CurrentConnectionManager();
    return manager != nullptr ? manager->GetLocalHostID() : -1;
}

// Spare record bytes kept at most; enough for the packets of one heartbeat
// period of a busy link.
constexpr size_t kMaxSpareBytes = 8u * 1024u * 1024u;

// Answered resend requests remembered one by one; older ones fall below the
// floor.
constexpr size_t kRememberedRequests = 64;

std::array<char const*, RefusalLog::kMaxKinds> const kRefusalNames = {"from other sources",
                                                                      "with bad signatures",
                                                                      "beyond the receive window",
                                                                      "impossible fragments",
                                                                      "for want of assembly memory",
                                                                      "resend requests answered before",
                                                                      "duplicates"};

} // namespace

// The initialiser of m_refusals reads m_settings, which must therefore be declared before it in
// the class.
NetworkConnection::NetworkConnection(NetworkMode mode, NetworkInfrastructureType type)
    : m_infrastructureType(type), m_networkMode(mode),
      m_heartbeatInterval(GetNetworkConnectionSettings().heartbeatInterval), m_lastAuthenticTime(GetMachineTime()),
      m_settings(GetNetworkConnectionSettings()),
      m_refusals("Connection " + std::to_string(Id()), kRefusalNames, m_settings.refusalLogInterval)
{
    // Filling the samples with zeros gives a new link time: IsLinkLost needs every sample to be
    // kUnansweredPing, and an empty list would count as lost at once.
    m_pingSamples.assign(kDefaultMaxPingSamples, 0);
    MD5Digest const digest = ComputeMD5(m_settings.preHandshakeKeyText.data(), m_settings.preHandshakeKeyText.size());
    uint8_t key[16];
    digest.GetBytes(key);
    SetKey(key, sizeof(key));
    // Remembered so that later checks can tell whether a key has been agreed since: the newest key
    // then differs from this one.
    m_builtInKey = GetNewestKey();
}

NetworkConnection::~NetworkConnection()
{
    Disconnect();
}

bool NetworkConnection::Bind(NetworkAddress const& address)
{
    if (m_socket == nullptr)
        return false;
    // Follows the latest try, so a failed second Bind also clears an earlier success.
    m_bound = m_socket->Bind(address);
    // The socket counted the failure: its line, when written, has this one
    // beside it.
    if (!m_bound && m_socket->WasBindFailureLogged())
        Log(LOG_ERROR, "NetworkConnection socket bind error.");
    return m_bound;
}

// Binds nothing and returns -1 whatever range is asked for.
int NetworkConnection::BindPortRange(IPVNetworkAddress const&, bool, uint16_t, uint16_t, uint16_t)
{
    return -1;
}

bool NetworkConnection::Connect(NetworkAddress const& address)
{
    if (m_socket == nullptr)
        return false;
    m_connected = m_socket->Connect(address);
    // A new peer has said nothing yet.
    m_heardFromPeer = false;
    m_repeatSequence = 0;
    NetworkAddress& remote = m_socket->GetRemoteAddress();
    // The address is copied for UDP alone, as the cast needs. For another transport
    // m_remoteAddress is not set here; while it is invalid, IsFromPeer accepts every source and
    // GetRemoteAddress asks the socket.
    if (m_connected && remote.GetNetworkIT() == NETWORK_IT_UDP)
        m_remoteAddress = static_cast<IPVNetworkAddress const&>(remote);
    return m_connected;
}

void NetworkConnection::CancelSteamTicket(ConnectionManager*) {}

void NetworkConnection::EndSteamAuthSession(ConnectionManager*) {}

// Forgets the peer's address and the verified source. m_bound, the stores and the sequence numbers
// are left as they were.
bool NetworkConnection::Disconnect()
{
    if (m_socket != nullptr)
        m_socket->Disconnect();
    m_remoteAddress = IPVNetworkAddress();
    m_verifiedSource = IPVNetworkAddress();
    m_connected = false;
    m_repeatSequence = 0;
    return true;
}

NetworkAddress& NetworkConnection::GetLocalAddress()
{
    return m_socket != nullptr ? m_socket->GetLocalAddress() : GetDefaultAddress();
}

NetworkAddress& NetworkConnection::GetRemoteAddress()
{
    if (m_remoteAddress.IsValid())
        return m_remoteAddress;
    return m_socket != nullptr ? m_socket->GetRemoteAddress() : GetDefaultAddress();
}

// Returns 0 without a socket, a value that Send also takes as unable to send.
unsigned NetworkConnection::GetMTU()
{
    if (m_socket == nullptr) {
        Log(LOG_ERROR, "NetworkConnection: Attempt to query socket mtu on uninitialized socket.");
        return 0;
    }
    return m_socket->GetMTU();
}

// Ownership of the old socket passes to the caller. Either pointer may be null, which is why the
// methods here test m_socket before using it.
std::unique_ptr<Socket> NetworkConnection::ReplaceSocket(std::unique_ptr<Socket> socket)
{
    std::swap(socket, m_socket);
    return socket;
}

uint32_t NetworkConnection::GetOldestStoredSequence() const
{
    return m_transmitStore.empty() ? 0 : m_transmitStore.front().sequence;
}

// Made from the object's address to tell connections apart in the log. Where pointers are 64 bits
// wide the upper half is lost, so it is not a unique key.
int NetworkConnection::Id() const
{
    return static_cast<int>(reinterpret_cast<uintptr_t>(this));
}

NetPacket* NetworkConnection::CreatePacket(PACKET_TYPE type) const
{
    return CreatePacketFrom(m_creator, type);
}

// Returns 0 when nothing was sent, otherwise the socket's result; for a fragmented packet that is
// the result of the last fragment. An out-of-band packet goes out once and is not stored, so this
// method gives it neither a number nor a second try.
int NetworkConnection::Send(NetPacket& packet)
{
    if (m_socket == nullptr || m_socket->GetMTU() == 0)
        return 0;
    if (!m_bound || !m_connected) {
        Log(LOG_WARNING, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    NetPacketHeader& header = packet.GetHeader();
    int result = 0;
    if (header.IsOutOfBand) {
        unsigned const length = packet.PrepareOutBuffer();
        uint8_t* const bytes = packet.GetOutBufferForWriting();
        SignPacket(bytes, length, kSignatureOffset, kSignatureSize);
        result = m_socket->Send(bytes, static_cast<int>(length), 0, true);
    } else {
        // Tested before a number is taken: a number used up without a packet would leave the peer
        // waiting at a gap that cannot be filled.
        if (m_storeOverflowed)
            return 0;
        header.SequenceNumber = m_nextSequence++;
        // The order matters: the number must be in the header before the buffer is prepared, and
        // the signature is put into the finished bytes.
        unsigned const length = packet.PrepareOutBuffer();
        uint8_t* const bytes = packet.GetOutBufferForWriting();
        SignPacket(bytes, length, kSignatureOffset, kSignatureSize);
        unsigned const mtu = m_socket->GetMTU();
        // Keeps the finished, signed bytes, so a resend repeats the same number and signature and
        // the peer can recognise a second copy.
        TransmitRecord record;
        record.sequence = header.SequenceNumber;
        if (length <= mtu) {
            record.data = TakeBuffer(bytes, length);
            // Stored before sending and before the limit is checked, so the packet that reaches
            // the limit is still sent; the next one is refused.
            m_transmitStore.push_back(std::move(record));
            CheckTransmitStore();
            result = m_socket->Send(bytes, static_cast<int>(length), 0, true);
            if (m_packetTracing)
                Log(LOG_NORMAL, "Connection %d: Sending packet seq num %d", Id(),
                    static_cast<int>(header.SequenceNumber));
        } else {
            // The whole packet was signed before being cut up, and the fragments get no signature
            // of their own. The receiver has to join them before it can check anything.
            auto fragments = FragmentPacket::MakeFragments(bytes, length, mtu);
            for (auto& fragment : fragments) {
                unsigned const fragmentLength = fragment->PrepareOutBuffer();
                uint8_t const* const fragmentBytes = fragment->GetOutBuffer();
                result = m_socket->Send(fragmentBytes, static_cast<int>(fragmentLength), 0, true);
                if (m_packetTracing)
                    Log(LOG_NORMAL, "Connection %d: Sending packet fragment with seq num %d", Id(),
                        static_cast<int>(header.SequenceNumber));
                record.fragments.push_back(TakeBuffer(fragmentBytes, fragmentLength));
            }
            m_transmitStore.push_back(std::move(record));
            CheckTransmitStore();
            Log(LOG_WARNING, "Packet (%s) exceeds MTU of %d.  Fragmenting into %d fragments.",
                GetPacketTypeAsText(header.PacketType).c_str(), static_cast<int>(mtu),
                static_cast<int>(fragments.size()));
        }
    }
    if (m_statisticsGathering)
        m_stats.ProcessTransmit(packet);
    return result;
}

// Sends an out-of-band packet under the control counter, which runs apart from m_nextSequence, so
// control traffic opens no gaps in the ordered packets. With `reliable` a copy is kept until
// AcknowledgeControl finds its number or ResendControl gives up.
int NetworkConnection::SendControl(NetPacket& packet, bool reliable)
{
    if (m_socket == nullptr)
        return 0;
    if (!m_bound || !m_connected) {
        Log(LOG_WARNING, "Attempt to send packet on a connection that is unbound or unconnected");
        return 0;
    }
    NetPacketHeader& header = packet.GetHeader();
    if (!header.IsOutOfBand) {
        Log(LOG_ERROR, "Attempt to send a non-out of band packet on a control link.  Packet dropped");
        return 0;
    }
    header.SequenceNumber = m_nextControlSequence++;
    unsigned const length = packet.PrepareOutBuffer();
    uint8_t* const bytes = packet.GetOutBufferForWriting();
    SignPacket(bytes, length, kSignatureOffset, kSignatureSize);
    // Stored before the drop test below, so a packet dropped for testing is repeated like one lost
    // on the way.
    if (reliable) {
        TransmitRecord record;
        record.sequence = header.SequenceNumber;
        record.sentTime = GetMachineTime();
        record.data = TakeBuffer(bytes, length);
        m_controlStore.push_back(std::move(record));
    }
    if (m_statisticsGathering)
        m_stats.ProcessTransmit(packet);
    // Maps the random number to 1 to 100: 0 gives 1.0 and kRandMax gives 100.0. A drop percentage
    // of 0 therefore drops nothing and 100 drops everything. Resends do not pass through this
    // test.
    float const draw = static_cast<float>(Rand()) * 99.0f / static_cast<float>(kRandMax) + 1.0f;
    if (draw > static_cast<float>(m_dropPercent))
        return m_socket->Send(bytes, static_cast<int>(length), 0, true);
    if (m_packetTracing)
        Log(LOG_WARNING, "Connection %d: Dropped control transmit packet (sequence number %d) for testing", Id(),
            static_cast<int>(header.SequenceNumber));
    return 0;
}

// Must be called regularly, since timeouts, resends and reading happen nowhere else. Errors are
// collected first, the allowed sources are set before the socket is read, and held packets are
// delivered after the reading, when gaps may have closed.
void NetworkConnection::Update()
{
    if (m_socket == nullptr)
        return;
    m_socket->Update();
    CheckSocketErrors();
    if (m_connected && m_bound && m_heartbeatsEnabled && m_heartbeatTimer.GetTotalElapsedTime() >= m_heartbeatInterval)
        SendHeartbeat(true);
    // Without heartbeats nothing would ever free the store: past its limit
    // the link asks for an acknowledgement itself.
    if (m_connected && m_bound && m_transmitStore.size() > m_settings.transmitStoreHeartbeatLimit &&
        (!m_heartbeatSent || MachineTimeElapsed(m_lastHeartbeatTime, GetMachineTime()) >= kStoreHeartbeatInterval))
        SendHeartbeat(false);
    ExpireAssemblies();
    RequestMissingOnTimeout();
    // A verified source the link is not re-pointed at yet is read too.
    bool const elsewhere =
        MayTakeVerifyFromElsewhere() || (m_verifiedSource.IsValid() && !(m_verifiedSource == m_remoteAddress));
    m_socket->SetOtherSources(!m_remoteAddress.IsValid() ? Socket::OTHER_SOURCES_TAKEN
                              : elsewhere                ? Socket::OTHER_SOURCES_FEW
                                                         : Socket::OTHER_SOURCES_REFUSED);
    while (NetPacket* received = m_socket->Receive()) {
        // Receive hands over a raw pointer; taking it at once frees the packet on every way out of
        // the loop.
        std::unique_ptr<NetPacket> packet(received);
        // Strangers count nowhere, not even as authentication failures. The
        // one exception is the joining client's verify, which comes from the
        // socket of its connection rather than the control socket it asked
        // from, with what that socket sent after it; they must prove the
        // agreed key.
        if (!IsFromPeer(*packet) && !IsVerifyUnderAgreedKey(*packet) && !IsFromVerifiedSource(*packet)) {
            // Refuse is called for each packet turned away, and its result decides whether a line
            // is written.
            if (Refuse(REFUSED_OTHER_SOURCE))
                Log(LOG_WARNING, "Connection %d: Packet from %s tossed: the link's peer is %s", Id(),
                    packet->GetHeader().Address.ToString().c_str(), m_remoteAddress.ToString().c_str());
            continue;
        }
        Fragments fragments;
        // A null result means there is no whole packet to go on with. `fragments` receives the
        // pieces of a joined one, which LogAuthenticPacket needs later.
        packet = JoinFragment(std::move(packet), fragments);
        if (packet != nullptr)
            packet = ReceivePacket(std::move(packet), fragments);
        if (packet != nullptr)
            ProcessPacket(std::move(packet));
        // Handling a packet may have taken the socket away, and both the loop and the steps after
        // it need one.
        if (m_socket == nullptr)
            return;
    }
    DeliverInOrder();
    RepeatUnheard();
    ResendControl();
    m_refusals.Flush();
}

// True from the moment a key other than the built-in one is the newest until a source has been
// verified. Update asks this to decide how many other sources the socket lets through.
bool NetworkConnection::MayTakeVerifyFromElsewhere() const
{
    return !m_keys.empty() && m_keys.back().bytes != m_builtInKey && !m_verifiedSource.IsValid();
}

uint64_t NetworkConnection::GetRefusedCount(Refusal reason) const
{
    uint64_t refused = m_refusals.GetTotal(reason);
    // Adds the socket's own count, since what the socket turns away does not reach the loop in
    // Update.
    if (reason == REFUSED_OTHER_SOURCE && m_socket != nullptr)
        refused += m_socket->GetOtherSourceDatagramCount();
    return refused;
}

// While no valid peer address is known, every source counts as the peer.
bool NetworkConnection::IsFromPeer(NetPacket const& packet) const
{
    return !m_remoteAddress.IsValid() || packet.GetHeader().Address == m_remoteAddress;
}

// This test changes state: on success the sender becomes m_verifiedSource, and later packets from
// it pass IsFromVerifiedSource. The signature is checked last, as it costs a copy of the packet.
bool NetworkConnection::IsVerifyUnderAgreedKey(NetPacket const& packet)
{
    NetPacketHeader const& header = packet.GetHeader();
    if (header.PacketType != PACKET_TYPE_CONNECTION_VERIFY || header.IsOutOfBand || !IsSignedByAgreedKey(packet))
        return false;
    m_verifiedSource = header.Address;
    return true;
}

// The address alone is not enough; the signature is checked again for each packet, as a sender's
// address can be forged.
bool NetworkConnection::IsFromVerifiedSource(NetPacket const& packet)
{
    return m_verifiedSource.IsValid() && packet.GetHeader().Address == m_verifiedSource && IsSignedByAgreedKey(packet);
}

// Accepts the newest key alone and only when it is not the built-in one, so a packet signed with
// an older key proves nothing here. A fragment is refused because the signature belongs to the
// joined packet.
bool NetworkConnection::IsSignedByAgreedKey(NetPacket const& packet)
{
    if (packet.GetPacketType() == PACKET_TYPE_FRAGMENT || m_keys.empty() || m_keys.back().bytes == m_builtInKey)
        return false;
    uint8_t const* const bytes = packet.GetReceiveBuffer();
    unsigned const length = packet.GetReceiveBufferSize();
    if (bytes == nullptr || length == 0)
        return false;
    // Checked on a copy, which leaves the receive buffer as it came. m_scratch is shared with
    // PassesAuthentication and holds nothing between calls.
    m_scratch.assign(bytes, bytes + length);
    return IsSignedByNewestKeys(1, m_scratch.data(), length, kSignatureOffset, kSignatureSize);
}

// Once the limit is reached, Send refuses ordered packets and IsLinkLost reports the link as gone.
// The flag also keeps the log line to a single one.
void NetworkConnection::CheckTransmitStore()
{
    if (m_storeOverflowed || m_transmitStore.size() < m_settings.transmitStoreHardLimit)
        return;
    m_storeOverflowed = true;
    Log(LOG_ERROR,
        "Connection %d: %d packets sent are still unacknowledged; the peer is taken as lost and nothing more is sent",
        Id(), static_cast<int>(m_transmitStore.size()));
}

void NetworkConnection::CheckSocketErrors()
{
    std::vector<int> const errors = m_socket->GetErrors();
    for (int code : errors)
        m_stats.LogSocketError(code);
    // Fatal errors stay in the socket, where they can still be read after this call.
    if (!ConnectionManager::IsSocketErrorFatal(errors))
        m_socket->ClearErrors();
}

// A periodic heartbeat adds an unanswered sample in advance, and its answer adds the measured time
// behind it. When answers stop coming, the unanswered samples push out the others until IsLinkLost
// is true. Heartbeats sent just to get an acknowledgement add no sample and so do not bring that
// closer.
void NetworkConnection::SendHeartbeat(bool periodic)
{
    if (periodic) {
        // Logged before the unanswered sample goes in, so the value describes the samples gathered
        // so far.
        m_stats.LogPing(static_cast<unsigned>(GetPing()));
        m_heartbeatTimer.Reset();
        AddPingSample(kUnansweredPing);
    }
    m_heartbeatSent = true;
    m_lastHeartbeatTime = GetMachineTime();
    HeartbeatPacket heartbeat;
    heartbeat.SetHostID(LocalHostId());
    heartbeat.TimeStamp = static_cast<uint32_t>(GetMachineTime());
    Send(heartbeat);
}

// Hands over the oldest waiting packet and its ownership, or null when none waits.
std::unique_ptr<NetPacket> NetworkConnection::GetNextPacket()
{
    if (m_inbound.empty())
        return nullptr;
    std::unique_ptr<NetPacket> packet = std::move(m_inbound.front());
    m_inbound.pop_front();
    return packet;
}

// Returns a packet that can be processed now, or null when it was refused or is held behind a gap.
// The signature comes first: nothing in an unchecked packet may move the counters, the window or
// the receive store.
std::unique_ptr<NetPacket> NetworkConnection::ReceivePacket(std::unique_ptr<NetPacket> packet,
                                                            Fragments const& fragments)
{
    NetPacketHeader const& header = packet->GetHeader();
    uint32_t const sequence = header.SequenceNumber;
    if (!header.IsOutOfBand && m_packetTracing)
        Log(LOG_NORMAL, "Connection %d: Raw receive of packet seq num %d", Id(), static_cast<int>(sequence));
    // Out-of-band packets are signed on sending like every other, so they
    // are checked too: an unchecked resend request or acknowledgement would
    // let anyone who can reach the port steer the link.
    if (!PassesAuthentication(*packet)) {
        if (Refuse(REFUSED_BAD_SIGNATURE))
            Log(LOG_ERROR, "Packet tossed due to bad authentication (sequence number: %d, pktType %d)",
                static_cast<int>(sequence), static_cast<int>(header.PacketType));
        ++m_authFailures;
        return nullptr;
    }
    // One good packet ends a run of failures, so m_authFailures counts failures in a row.
    m_authFailures = 0;
    m_lastAuthenticTime = GetMachineTime();
    if (IsFromPeer(*packet))
        m_heardFromPeer = true;
    // Held packets are bounded: one far beyond what is in flight is not a
    // packet this link sent, and would make the peer resend everything.
    if (!header.IsOutOfBand && sequence > m_lastInOrder && sequence - m_lastInOrder > m_settings.receiveWindow) {
        // With 100 delivered and a window of 50, packet 150 is kept and 151 refused. Refuse stands
        // first in the condition so that the refusal is counted even when tracing is off.
        if (Refuse(REFUSED_BEYOND_WINDOW) && m_packetTracing)
            Log(LOG_NORMAL, "Connection %d: Packet %d lies beyond the receive window", Id(),
                static_cast<int>(sequence));
        return nullptr;
    }
    // Only the peer's own packets are its statistics.
    if (m_statisticsGathering)
        m_stats.ProcessReceive(*packet);
    // Out-of-band packets skip the ordering below; their numbers come from another counter and
    // mean nothing beside m_lastInOrder.
    if (header.IsOutOfBand) {
        LogAuthenticPacket(*packet, fragments);
        return packet;
    }
    // A copy of what the link has (a replay of the peer's own packet among
    // them) is never named: anyone can send one again.
    if (sequence <= m_lastInOrder) {
        if (Refuse(REFUSED_DUPLICATE) && (m_packetTracing || m_linkLogging))
            Log(LOG_WARNING, "Connection %d: NetworkConnection: Duplicate packet received (seq num %d)", Id(),
                static_cast<int>(sequence));
        if (m_statisticsGathering)
            m_stats.LogDuplicatePacketReceived(1);
        return nullptr;
    }
    // A number already held is a copy, so it is not logged a second time. This has to happen here,
    // before the packet is moved into the store.
    if (m_receiveStore.count(sequence) == 0)
        LogAuthenticPacket(*packet, fragments);
    // The common case passes straight through. While packets are held, even the next one in order
    // goes into the store, and DeliverInOrder then releases the whole run.
    if (m_receiveStore.empty() && sequence == m_lastInOrder + 1) {
        m_lastInOrder = sequence;
        return packet;
    }
    // The gap before the packet is asked for now, or was when the gap it
    // splits was.
    ReceiveEntry asked;
    asked.asked = true;
    asked.askedTime = GetMachineTime();
    // Both bounds of a request lie outside the gap: with 5 delivered and 9 arriving, it names 5
    // and 9 and gets 6, 7 and 8.
    if (m_receiveStore.empty()) {
        RequestResend(m_lastInOrder, sequence);
        if (m_packetTracing || m_linkLogging)
            Log(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d", Id(), static_cast<int>(m_lastInOrder),
                static_cast<int>(sequence));
        if (m_statisticsGathering)
            m_stats.LogRetransmitRequest(static_cast<int>(sequence - m_lastInOrder));
    } else {
        uint32_t const highest = m_receiveStore.rbegin()->first;
        // Earlier gaps have been asked for already, so just the new one is: with 9 the highest
        // held and 12 arriving, 10 and 11 are requested. Packet 10 would open no gap.
        if (sequence > highest + 1) {
            RequestResend(highest, sequence);
            if (m_packetTracing || m_linkLogging)
                Log(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d (it->first == %d)", Id(),
                    static_cast<int>(highest), static_cast<int>(sequence), static_cast<int>(highest));
            if (m_statisticsGathering)
                m_stats.LogRetransmitRequest(static_cast<int>(sequence - highest));
        } else if (sequence < highest) {
            // A gap's timer lives in the entry that follows it. With 5 delivered and 9 held, an
            // arriving 7 splits the gap and takes over the timer of 9, so 6 and 8 are not asked
            // for again at once. An entry above `sequence` exists, because `highest` is greater.
            ReceiveEntry const& split = m_receiveStore.upper_bound(sequence)->second;
            asked.asked = split.asked;
            asked.askedTime = split.askedTime;
            asked.silentAsks = split.silentAsks;
        }
    }
    if (m_packetTracing)
        Log(LOG_NORMAL, "Connection %d: Inserting entry %d into receiveStore", Id(), static_cast<int>(sequence));
    // The empty entry goes in first to find out whether the number is already held; a second copy
    // ends here and the held packet stays as it was.
    auto const [position, inserted] = m_receiveStore.try_emplace(sequence);
    if (!inserted) {
        if (m_packetTracing)
            Log(LOG_ERROR, "Connection %d: Insert of entry %d into receiveStore failed", Id(),
                static_cast<int>(sequence));
        return nullptr;
    }
    asked.packet = std::move(packet);
    position->second = std::move(asked);
    return nullptr;
}

// Logs what arrived on the wire: the headers of the fragments when the packet was joined from
// some, otherwise its own. It relies on m_socket being set, which Update has tested.
void NetworkConnection::LogAuthenticPacket(NetPacket const& packet, Fragments const& fragments)
{
    if (!m_socket->GetNetworkLogging())
        return;
    if (fragments.empty())
        m_socket->LogPeerPacket(packet.GetHeader());
    for (auto const& fragment : fragments)
        m_socket->LogPeerPacket(fragment->GetHeader());
}

bool NetworkConnection::PassesAuthentication(NetPacket const& packet)
{
    uint8_t const* const bytes = packet.GetReceiveBuffer();
    unsigned const length = packet.GetReceiveBufferSize();
    if (bytes == nullptr || length == 0)
        return false;
    m_scratch.assign(bytes, bytes + length);
    // The refusal is logged by the caller, within its bounds.
    return IsAuthentic(m_scratch.data(), length, kSignatureOffset, kSignatureSize);
}

// Goes out of band, so the peer handles it even while its own incoming packets wait at a gap, and
// reliably, so a lost request is repeated.
void NetworkConnection::RequestResend(uint32_t first, uint32_t last)
{
    RequestResendPacket request;
    request.GetHeader().IsOutOfBand = true;
    request.SetHostID(LocalHostId());
    request.FirstSequenceNumberRequested = first;
    request.LastSequenceNumberRequested = last;
    SendControl(request, true);
}

// Stops at the first gap: with 5 delivered and 6, 7 and 9 held, 6 and 7 go out and 9 stays.
void NetworkConnection::DeliverInOrder()
{
    while (!m_receiveStore.empty() && m_receiveStore.begin()->first == m_lastInOrder + 1) {
        std::unique_ptr<NetPacket> packet = std::move(m_receiveStore.begin()->second.packet);
        m_receiveStore.erase(m_receiveStore.begin());
        // Counted before processing, so a heartbeat answered in ProcessPacket already acknowledges
        // itself.
        ++m_lastInOrder;
        ProcessPacket(std::move(packet), true);
    }
}

// Waits two smoothed round trips plus four times their variation: 100 ms with a variation of 50
// gives 200 + 200 = 400 ms, within the configured bounds. The ceiling is at least 1 and the floor
// is fitted below it, since std::clamp needs its lower bound not to exceed the upper.
int NetworkConnection::GetReRequestWait() const
{
    int const ceiling = std::max(m_settings.reRequestTimeout, 1);
    int const floor = std::clamp(m_settings.reRequestFloor, 1, ceiling);
    if (!m_roundTripMeasured)
        return std::clamp(kUnmeasuredReRequestWait, floor, ceiling);
    double const wait = 2.0 * m_smoothedRoundTrip + 4.0 * m_roundTripVariation;
    return static_cast<int>(std::clamp(wait, static_cast<double>(floor), static_cast<double>(ceiling)));
}

// A first sample of 100 ms sets the average to 100 and the variation to 50. A second of 180 ms
// moves the variation by (80 - 50) / 4 to 57.5 and the average by 80 / 8 to 110. Negative times
// are ignored.
void NetworkConnection::AddRoundTrip(int milliseconds)
{
    if (milliseconds < 0)
        return;
    // One stalled answer must not hold every gap for long.
    double const sample = std::min(milliseconds, std::max(m_settings.reRequestTimeout, 1));
    if (!m_roundTripMeasured) {
        m_roundTripMeasured = true;
        m_smoothedRoundTrip = sample;
        m_roundTripVariation = sample / 2.0;
        return;
    }
    // The variation must be updated first, as it measures the distance from the old average.
    m_roundTripVariation += (std::abs(sample - m_smoothedRoundTrip) - m_roundTripVariation) / 4.0;
    m_smoothedRoundTrip += (sample - m_smoothedRoundTrip) / 8.0;
}

// Walks the held packets in rising order; a gap lies wherever a number does not directly follow
// the one before it, starting from m_lastInOrder.
void NetworkConnection::RequestMissingOnTimeout()
{
    int const now = GetMachineTime();
    int const ceiling = std::max(m_settings.reRequestTimeout, 1);
    int const wait = GetReRequestWait();
    uint32_t previous = m_lastInOrder;
    unsigned requests = 0;
    // Each gap on its own timer, oldest first: the gaps that hold up
    // delivery are asked for before later ones.
    for (auto& [sequence, entry] : m_receiveStore) {
        uint32_t const before = previous;
        // Moved on before any `continue`, so the next gap starts from the right packet even when
        // this one is skipped.
        previous = sequence;
        if (sequence == before + 1)
            continue;
        if (!entry.asked) {
            entry.asked = true;
            entry.askedTime = now;
            continue;
        }
        int const elapsed = MachineTimeElapsed(entry.askedTime, now);
        // A peer that has said nothing since the last ask may be gone or
        // swamped: each such ask waits twice as long as the one before.
        int64_t const due = std::min<int64_t>(int64_t(wait) << std::min(entry.silentAsks, 16u), ceiling);
        // With a wait of 400 ms and two silent asks the gap is due after 1600 ms, or at the
        // ceiling if that is lower. The 64-bit shift of at most 16 places cannot overflow.
        if (elapsed <= due)
            continue;
        // Bounds the requests of one update. The remaining overdue gaps keep their timers and get
        // their turn in a later update.
        if (requests == kMaxReRequestsPerUpdate)
            break;
        ++requests;
        // Has to be worked out before askedTime is overwritten. A peer heard from since the last
        // ask brings the wait back to its undoubled length.
        bool const heard = MachineTimeElapsed(entry.askedTime, m_lastAuthenticTime) > 0;
        entry.silentAsks = heard ? 0 : entry.silentAsks + 1;
        entry.askedTime = now;
        RequestResend(before, sequence);
        if (m_packetTracing || m_linkLogging)
            Log(LOG_WARNING, "Connection %d: Re-requesting packets %d to %d based on timeout", Id(),
                static_cast<int>(before), static_cast<int>(sequence));
        if (m_statisticsGathering)
            m_stats.LogRetransmitRequest(static_cast<int>(sequence - before));
    }
}

// `held` is true for packets that waited in the receive store. The dynamic_casts guard against a
// type number whose object is of another class; such a packet is dropped without an answer.
void NetworkConnection::ProcessPacket(std::unique_ptr<NetPacket> packet, bool held)
{
    NetPacketHeader const& header = packet->GetHeader();
    if (m_packetTracing)
        Log(LOG_NORMAL, "Connection %d: Processing packet %d, type %s", Id(), static_cast<int>(header.SequenceNumber),
            GetPacketTypeAsText(header.PacketType).c_str());
    switch (header.PacketType) {
    case PACKET_TYPE_HEARTBEAT:
        if (auto const* heartbeat = dynamic_cast<HeartbeatPacket const*>(packet.get())) {
            HeartbeatResponsePacket response;
            response.SetHostID(LocalHostId());
            response.RemoteTimestamp = heartbeat->TimeStamp;
            response.LocalTimestamp = static_cast<uint32_t>(GetMachineTime());
            // Tells the peer how far the ordered packets have arrived; its ReleaseAcknowledged
            // frees its store by this number.
            response.AckSequenceNumber = m_lastInOrder;
            Send(response);
        }
        return;
    case PACKET_TYPE_HEARTBEAT_RESPONSE:
        if (auto const* response = dynamic_cast<HeartbeatResponsePacket const*>(packet.get())) {
            // RemoteTimestamp is this side's own time, sent in the heartbeat and returned, so the
            // two clocks need not agree. Unsigned subtraction stays right when the 32-bit time
            // wraps.
            m_lastRoundTrip = static_cast<int>(static_cast<uint32_t>(GetMachineTime()) - response->RemoteTimestamp);
            ++m_answeredHeartbeats;
            AddPingSample(m_lastRoundTrip);
            // A held answer includes its time in the receive store, which would make the round
            // trip look longer than it is.
            if (!held)
                AddRoundTrip(m_lastRoundTrip);
            ReleaseAcknowledged(response->AckSequenceNumber);
            // Only numbers this link gave out can be acknowledged.
            m_acknowledgedThrough =
                std::max(m_acknowledgedThrough, std::min(response->AckSequenceNumber, m_nextSequence - 1));
        }
        return;
    case PACKET_TYPE_REQUEST_RESEND:
        if (auto const* request = dynamic_cast<RequestResendPacket const*>(packet.get())) {
            // A copy of a request, the peer's own resend or a replay, is
            // neither acknowledged nor answered again.
            if (IsAnsweredRequest(header.SequenceNumber)) {
                if (Refuse(REFUSED_ANSWERED_REQUEST) && m_packetTracing)
                    Log(LOG_NORMAL, "Connection %d: Resend request %d was answered before", Id(),
                        static_cast<int>(header.SequenceNumber));
                return;
            }
            RememberAnsweredRequest(header.SequenceNumber);
            LinkControlAckPacket ack;
            ack.GetHeader().IsOutOfBand = true;
            ack.SetHostID(LocalHostId());
            ack.AckSequenceNumber = header.SequenceNumber;
            SendControl(ack, false);
            ResendRange(request->FirstSequenceNumberRequested, request->LastSequenceNumberRequested);
        }
        return;
    case PACKET_TYPE_LINK_CONTROL_ACK:
        if (auto const* ack = dynamic_cast<LinkControlAckPacket const*>(packet.get()))
            AcknowledgeControl(ack->AckSequenceNumber);
        return;
    default:
        m_inbound.push_back(std::move(packet));
        return;
    }
}

// Numbers below the floor count as answered without being looked up, including one that arrives
// for the first time after the floor has passed it.
bool NetworkConnection::IsAnsweredRequest(uint32_t controlSequence) const
{
    return controlSequence < m_answeredFloor || m_answeredRequests.count(controlSequence) != 0;
}

// When a 65th number comes in, the smallest is dropped and the floor set just above it: with 1 to
// 65 remembered, 1 goes and the floor becomes 2. The floor is read before the erase, which ends
// the iterator.
void NetworkConnection::RememberAnsweredRequest(uint32_t controlSequence)
{
    m_answeredRequests.insert(controlSequence);
    if (m_answeredRequests.size() > kRememberedRequests) {
        m_answeredFloor = *m_answeredRequests.begin() + 1;
        m_answeredRequests.erase(m_answeredRequests.begin());
    }
}

void NetworkConnection::ResendRange(uint32_t first, uint32_t last)
{
    if (m_socket == nullptr)
        return;
    ResendStored(first, last);
    if (m_linkLogging)
        Log(LOG_ERROR, "Connection %d: Resending transmit packets %d to %d", Id(), static_cast<int>(first),
            static_cast<int>(last));
    if (m_statisticsGathering)
        m_stats.LogRetransmit(static_cast<int>(last - first));
}

// Sends again the stored packets strictly between `first` and `last`, in their original bytes, and
// returns how many packets went, not datagrams. Send appends in rising order, so the loop can stop
// at the first number past the range. Packets skipped by the throttle do not use up `limit`.
unsigned NetworkConnection::ResendStored(uint32_t first, uint32_t last, bool throttled, size_t limit)
{
    int const now = GetMachineTime();
    unsigned resent = 0;
    for (TransmitRecord& record : m_transmitStore) {
        if (record.sequence >= last || resent >= limit)
            break;
        if (record.sequence <= first)
            continue;
        // However many requests name it, a packet goes again at most once in
        // half the re-request floor: a peer asks for a gap again no sooner.
        if (throttled && record.resent && MachineTimeElapsed(record.resentTime, now) < m_settings.reRequestFloor / 2)
            continue;
        // Marked on unthrottled sends too, so a request arriving shortly afterwards does not send
        // the same packet once more.
        record.resent = true;
        record.resentTime = now;
        if (record.fragments.empty()) {
            m_socket->Send(record.data.data(), static_cast<int>(record.data.size()), 0, true);
        } else {
            for (auto const& fragment : record.fragments)
                m_socket->Send(fragment.data(), static_cast<int>(fragment.size()), 0, true);
        }
        ++m_resentPackets;
        ++resent;
    }
    return resent;
}

// Watches one packet at a time: a later call replaces the number. Nothing is started once the peer
// has been heard.
void NetworkConnection::RepeatUntilHeard(uint32_t sequence)
{
    if (m_heardFromPeer)
        return;
    m_repeatSequence = sequence;
    m_repeatTime = GetMachineTime();
}

void NetworkConnection::RepeatUnheard()
{
    if (m_repeatSequence == 0)
        return;
    // The peer answers on this link: the packet has done its work.
    if (m_heardFromPeer) {
        m_repeatSequence = 0;
        return;
    }
    int const now = GetMachineTime();
    if (!m_connected || !m_bound || MachineTimeElapsed(m_repeatTime, now) < m_settings.resendInterval)
        return;
    // Set before the attempt, so when the packet is no longer stored the next try still waits a
    // full interval.
    m_repeatTime = now;
    // Both bounds are exclusive, so for packet 7 the range 6 to 8 names 7 alone.
    if (ResendStored(m_repeatSequence - 1, m_repeatSequence + 1) == 0)
        return;
    if (m_linkLogging)
        Log(LOG_WARNING, "Connection %d: Sending packet %d again: the peer has not answered on this link yet", Id(),
            static_cast<int>(m_repeatSequence));
    if (m_statisticsGathering)
        m_stats.LogRetransmit(1);
}

// Uses a heartbeat because its answer carries the number the peer has reached.
void NetworkConnection::RequestAcknowledgement()
{
    if (m_connected && m_bound)
        SendHeartbeat(false);
}

// Covers the numbers after the last acknowledged one up to the latest given out. The throttle is
// off, so `limit` is what bounds a call; a further call starts again from the oldest.
unsigned NetworkConnection::ResendUnacknowledged(size_t limit)
{
    if (m_socket == nullptr || !m_connected || !m_bound)
        return 0;
    unsigned const resent = ResendStored(m_acknowledgedThrough, m_nextSequence, false, limit);
    if (resent != 0 && m_statisticsGathering)
        m_stats.LogRetransmit(static_cast<int>(resent));
    return resent;
}

// Frees the numbers below the acknowledged one: an acknowledgement of 10 removes up to 9, and 10
// itself stays until a later one.
void NetworkConnection::ReleaseAcknowledged(uint32_t sequence)
{
    while (!m_transmitStore.empty() && m_transmitStore.front().sequence < sequence) {
        RecycleRecord(m_transmitStore.front());
        m_transmitStore.pop_front();
    }
}

// Takes a spare buffer when there is one, which saves an allocation if its capacity is large
// enough.
std::vector<uint8_t> NetworkConnection::TakeBuffer(uint8_t const* bytes, unsigned length)
{
    std::vector<uint8_t> buffer;
    if (!m_spareBuffers.empty()) {
        buffer = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
        // Subtracted before the assign, which may enlarge the buffer; m_spareBytes has to lose
        // exactly the capacity that RecycleRecord added.
        m_spareBytes -= buffer.capacity();
    }
    buffer.assign(bytes, bytes + length);
    return buffer;
}

void NetworkConnection::RecycleRecord(TransmitRecord& record)
{
    auto keep = [&](std::vector<uint8_t>& buffer) {
        // Capacity is counted rather than size, as that is the memory held. A buffer that would
        // pass the limit stays in its record and is freed with it.
        if (buffer.capacity() == 0 || m_spareBytes + buffer.capacity() > kMaxSpareBytes)
            return;
        m_spareBytes += buffer.capacity();
        m_spareBuffers.push_back(std::move(buffer));
    };
    keep(record.data);
    for (auto& fragment : record.fragments)
        keep(fragment);
}

// With a limit of 3, a control packet without an acknowledgement is sent once by SendControl and
// three more times here, then dropped in the following update.
void NetworkConnection::ResendControl()
{
    // A record resent in an earlier update is forgotten now: its loss is
    // reported nowhere.
    std::erase_if(m_controlStore, [&](TransmitRecord const& record) { return record.resends >= m_controlRetryLimit; });
    int const now = GetMachineTime();
    for (TransmitRecord& record : m_controlStore) {
        if (MachineTimeElapsed(record.sentTime, now) <= m_controlResendTimeout)
            continue;
        m_socket->Send(record.data.data(), static_cast<int>(record.data.size()), 0, true);
        if (m_statisticsGathering)
            m_stats.LogRetransmit(1);
        // Restarts the timeout for the next resend. AcknowledgeControl measures no round trip for
        // such a record, since the answer may belong to either sending.
        record.sentTime = now;
        ++record.resends;
        if (m_packetTracing || m_linkLogging)
            Log(LOG_ERROR, "Connection %d: Resending control packet %d because of ack timeout", Id(),
                static_cast<int>(record.sequence));
    }
}

void NetworkConnection::AcknowledgeControl(uint32_t sequence)
{
    auto const found = std::find_if(m_controlStore.begin(), m_controlStore.end(),
                                    [&](TransmitRecord const& record) { return record.sequence == sequence; });
    // An unknown number is ignored: the record was acknowledged before or has been given up.
    if (found == m_controlStore.end())
        return;
    // The peer acknowledges a resend request as it sends what it names: the
    // round trip a gap takes to fill, unless the request went twice.
    if (found->resends == 0)
        AddRoundTrip(MachineTimeElapsed(found->sentTime, GetMachineTime()));
    m_controlStore.erase(found);
}

// Samples are added at the back, so this is the oldest answered one still kept. Without an
// answered sample it returns kUnansweredPing.
int NetworkConnection::GetPing() const
{
    for (int sample : m_pingSamples) {
        if (sample != kUnansweredPing)
            return sample;
    }
    return kUnansweredPing;
}

void NetworkConnection::AddPingSample(int milliseconds)
{
    // A loop and not a single step, so the list also shrinks when m_maxPingSamples is now smaller
    // than the number held.
    while (!m_pingSamples.empty() && m_pingSamples.size() >= m_maxPingSamples)
        m_pingSamples.pop_front();
    m_pingSamples.push_back(milliseconds);
}

// One answered sample still in the list is enough to keep the link, unless the transmit store has
// overflowed.
bool NetworkConnection::IsLinkLost() const
{
    return m_storeOverflowed || std::all_of(m_pingSamples.begin(), m_pingSamples.end(),
                                            [](int sample) { return sample == kUnansweredPing; });
}

} // namespace GAME
