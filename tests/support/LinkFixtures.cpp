/*
 * Lets link tests run a connection without a real network or over a bad one. RecordingConnection
 * swaps in a socket that collects datagrams, and tagged packets let a test follow single packets
 * through it. LossySocket wraps a connection's own socket and asks a LossDraw for the fate of each
 * outgoing datagram, while receiving goes straight to the wrapped socket. The remaining helpers
 * prepare settings, ports and a game description for sessions on one machine.
 */
#include "tests/support/LinkFixtures.h"

#include "network/LinkPackets.h"
#include "network/NetworkSocket.h"
#include "platform/IpSockets.h"

#include <algorithm>
#include <cstring>

namespace GAME::Test {

RecordingConnection::RecordingConnection(unsigned mtu) : NetworkConnection(NETWORK_MODE_LAN, NETWORK_IT_UDP)
{
    auto socket = std::make_unique<RecordingSocket>();
    socket->SetMTU(mtu);
    m_socket = std::move(socket);
    // The flags are set directly, with no Bind or Connect, so the connection counts as open from
    // the start.
    m_bound = true;
    m_connected = true;
}

std::vector<std::vector<uint8_t>> RecordingConnection::TakeDatagrams()
{
    RecordingSocket& socket = GetRecordingSocket();
    // Flushes what is still queued first; the swap then empties the socket's list, so each
    // datagram is handed out once.
    socket.Update();
    std::vector<std::vector<uint8_t>> datagrams;
    datagrams.swap(socket.datagrams);
    return datagrams;
}

void RecordingConnection::Deliver(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source)
{
    GetRecordingSocket().Split(datagram, source, false);
}

std::vector<std::unique_ptr<NetPacket>> RecordingConnection::TakeInbound()
{
    std::vector<std::unique_ptr<NetPacket>> packets;
    while (std::unique_ptr<NetPacket> packet = GetNextPacket())
        packets.push_back(std::move(packet));
    return packets;
}

std::vector<std::unique_ptr<NetPacket>> PacketsOf(std::vector<uint8_t> const& datagram)
{
    RecordingSocket socket;
    socket.Split(datagram, IPVNetworkAddress(), false);
    return socket.TakeAll();
}

std::unique_ptr<NetPacket> TaggedPacket(uint32_t tag, unsigned size)
{
    auto packet = std::make_unique<LinkMTUTestPacket>();
    // The size counts 20 bytes besides the payload: 40 gives 20 payload bytes, and anything below
    // 24 is raised to 24, which leaves just the four for the tag.
    packet->Payload.assign(std::max(size, 24u) - 20, 0x5A);
    std::memcpy(packet->Payload.data(), &tag, sizeof(tag));
    return packet;
}

uint32_t TagOf(NetPacket const& packet)
{
    auto const* test = dynamic_cast<LinkMTUTestPacket const*>(&packet);
    // A payload too short for a tag gets the same answer as a foreign packet, so UINT32_MAX is no
    // use as a tag.
    if (test == nullptr || test->Payload.size() < sizeof(uint32_t))
        return UINT32_MAX;
    uint32_t tag = 0;
    std::memcpy(&tag, test->Payload.data(), sizeof(tag));
    return tag;
}

LossySocket::LossySocket(std::unique_ptr<Socket> inner, uint32_t seed, LossProfile profile)
    : Socket(inner->GetSocketType()), m_inner(std::move(inner)), m_draw(seed, profile)
{
    // The parameter was moved from above, so the MTU is read through the member.
    SetMTU(m_inner->GetMTU());
}

LossySocket::~LossySocket() = default;

int LossySocket::SendDatagram(uint8_t const* bytes, int length, int flags)
{
    // Holding is ruled out while one datagram waits, so m_held is never overwritten before it is
    // sent.
    LossDraw::Fate const fate = m_draw.Next(!m_holding);
    if (fate == LossDraw::FATE_DROP) {
        ++m_dropped;
        // Reports a full send, so the caller cannot tell the loss from a success.
        return length;
    }
    if (fate == LossDraw::FATE_HOLD) {
        m_held.assign(bytes, bytes + length);
        m_holding = true;
        m_heldUpdates = 0;
        ++m_reordered;
        return length;
    }
    int const sent = m_inner->SendDatagram(bytes, length, flags);
    if (fate == LossDraw::FATE_SEND_TWICE) {
        ++m_duplicated;
        m_inner->SendDatagram(bytes, length, flags);
    }
    // The held datagram follows the one that overtook it: 1 held, then 2 sent, goes out as 2, 1. A
    // dropped datagram returned earlier and does not release it.
    if (m_holding) {
        m_holding = false;
        m_inner->SendDatagram(m_held.data(), static_cast<int>(m_held.size()), flags);
    }
    return sent;
}

void LossySocket::Update()
{
    Socket::Update();
    // A datagram held back waits one update for another to overtake it.
    if (m_holding && ++m_heldUpdates > 1) {
        // The first update raises the count to 1 and waits; the second makes it 2 and sends, so
        // the last datagram of a burst is not stuck.
        m_holding = false;
        m_inner->SendDatagram(m_held.data(), static_cast<int>(m_held.size()), 0);
    }
}

void MakeLossy(NetworkConnection& connection, uint32_t seed, LossProfile profile)
{
    // The old socket has to be taken out first, because the wrapper owns it; the connection has no
    // socket between the two calls.
    std::unique_ptr<Socket> inner = connection.ReplaceSocket(nullptr);
    connection.ReplaceSocket(std::make_unique<LossySocket>(std::move(inner), seed, profile));
}

NetworkConnectionSettings LoopbackLanSettings()
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    // Only this copy changes; the caller has to put it in force, for instance with
    // ScopedConnectionSettings.
    settings.localAddress = "127.0.0.1";
    settings.lanBroadcastAddress = "127.0.0.1";
    return settings;
}

void ShareControlPorts(ConnectionManager const& manager)
{
    for (auto const& socket : manager.GetControlSockets()) {
        if (auto const* udp = dynamic_cast<NetworkSocket const*>(socket.get()))
            SetSocketReuseAddress(udp->GetSocketHandle());
    }
}

SessionDescription AdmittingLanGame()
{
    SessionDescription game;
    game.numPlayers = 1;
    game.maxPlayers = 4;
    game.playerLevel = 10;
    game.levelRange = 15;
    return game;
}

} // namespace GAME::Test
