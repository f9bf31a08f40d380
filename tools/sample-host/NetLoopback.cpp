#include "tools/sample-host/NetLoopback.h"

#include "core/Clock.h"
#include "network/LinkPackets.h"
#include "network/NetworkKeyExchange.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkSocket.h"
#include "network/UdpConnection.h"
#include "platform/IpSockets.h"
#include "tests/support/LinkFixtures.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace {
// The bytes of each test packet: well inside the MTU, so every frame's
// packet travels whole.
constexpr unsigned kPayloadBytes = 600;
// Rounds of updates Finish gives the packets still on their way (and, when
// a heartbeat period was asked for, a heartbeat to be answered): a resent
// packet lost again is asked for only after the 8 s re-request time, maybe
// more than once.
constexpr int kDrainRounds = 200;
// A tenth of the datagrams each way dropped, doubled and held back.
constexpr GAME::Test::LossProfile kLoss{10, 10, 10};

// The socket that reads from the system: under the lossy wrapper, if any.
NetworkSocket& SystemSocket(UdpConnection& connection)
{
    Socket* socket = connection.GetSocket();
    if (auto* lossy = dynamic_cast<GAME::Test::LossySocket*>(socket))
        socket = &lossy->GetInner();
    return *static_cast<NetworkSocket*>(socket);
}

// A side's ping: the latest answered heartbeat's round trip.
std::string PingText(UdpConnection const& connection)
{
    if (connection.GetAnsweredHeartbeatCount() == 0)
        return "unknown (no heartbeat answered)";
    return std::to_string(connection.GetLastRoundTrip()) + " ms (" +
           std::to_string(connection.GetAnsweredHeartbeatCount()) + " heartbeats answered)";
}
constexpr int64_t kWaitMicroseconds = 100000;
} // namespace

NetLoopback::NetLoopback(NetLoopbackOptions const& options)
{
    IPVNetworkAddress const loopback(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0);
    NetworkConnectionSettings const previous = GetNetworkConnectionSettings();
    if (options.heartbeatInterval > 0) {
        NetworkConnectionSettings settings = previous;
        settings.heartbeatInterval = options.heartbeatInterval;
        SetNetworkConnectionSettings(settings);
        m_heartbeatsAsked = true;
    }
    m_open = true;
    for (auto& connection : m_connections) {
        connection = std::make_unique<UdpConnection>(NETWORK_MODE_LAN);
        m_open = m_open && connection->Bind(loopback);
        connection->SetHeartbeatsEnabled(true);
        // Resends are the point of a lossy run, not a line each.
        connection->SetLinkLogging(options.lossSeed == 0);
    }
    SetNetworkConnectionSettings(previous);
    m_open = m_open && m_connections[0]->Connect(m_connections[1]->GetLocalAddress()) &&
             m_connections[1]->Connect(m_connections[0]->GetLocalAddress());
    // The two sides agree a key as a connect handshake does, and each keeps
    // only that key: a packet signed with the built-in key no longer counts.
    if (m_open) {
        NetworkKeyHolder const client;
        std::vector<uint8_t> params;
        client.WriteKeyParams(params);
        NetworkKeyHolder const server(params);
        std::vector<uint8_t> clientKey, serverKey, clientShared, serverShared;
        client.WriteKey(clientKey);
        server.WriteKey(serverKey);
        m_keyAgreed = client.DeriveSharedKey(serverKey, clientShared) &&
                      server.DeriveSharedKey(clientKey, serverShared) && clientShared == serverShared;
        if (m_keyAgreed) {
            m_connections[0]->SetKey(clientShared.data(), clientShared.size());
            m_connections[1]->SetKey(serverShared.data(), serverShared.size());
            for (auto& connection : m_connections)
                connection->CleanKeyList();
        }
    }
    if (m_open && options.lossSeed != 0) {
        m_lossy = true;
        GAME::Test::MakeLossy(*m_connections[0], options.lossSeed, kLoss);
        GAME::Test::MakeLossy(*m_connections[1], options.lossSeed + 1, kLoss);
    }
}

NetLoopback::~NetLoopback() = default;

void NetLoopback::Frame()
{
    if (!m_open)
        return;
    for (int side = 0; side < 2; ++side) {
        LinkMTUTestPacket packet;
        packet.Payload.assign(kPayloadBytes, static_cast<uint8_t>(side));
        uint32_t const number = m_sent[side];
        std::memcpy(packet.Payload.data(), &number, sizeof(number));
        if (m_connections[side]->Send(packet) > 0)
            ++m_sent[side];
    }
    for (int side = 0; side < 2; ++side) {
        m_connections[side]->Update();
        Receive(*m_connections[side], side);
    }
}

void NetLoopback::Receive(UdpConnection& connection, int side)
{
    // A connection receives what the other side sent.
    int const from = 1 - side;
    while (std::unique_ptr<NetPacket> packet = connection.GetNextPacket()) {
        auto const* test = dynamic_cast<LinkMTUTestPacket const*>(packet.get());
        uint32_t number = 0;
        if (test == nullptr || test->Payload.size() != kPayloadBytes) {
            m_inOrder = false;
            continue;
        }
        std::memcpy(&number, test->Payload.data(), sizeof(number));
        m_inOrder = m_inOrder && number == m_delivered[from] && test->Payload.back() == from;
        ++m_delivered[from];
    }
}

bool NetLoopback::Finish()
{
    auto answered = [&] {
        return !m_heartbeatsAsked || (m_connections[0]->GetAnsweredHeartbeatCount() > 0 &&
                                      m_connections[1]->GetAnsweredHeartbeatCount() > 0);
    };
    for (int round = 0; m_open && round < kDrainRounds; ++round) {
        if (m_delivered[0] == m_sent[0] && m_delivered[1] == m_sent[1] && answered())
            break;
        // The frames no longer advance the clocks the heartbeats go by.
        UpdateTime();
        for (int side = 0; side < 2; ++side) {
            m_connections[side]->Update();
            WaitUntilReadable(SystemSocket(*m_connections[side]).GetSocketHandle(), kWaitMicroseconds);
            m_connections[side]->Update();
            Receive(*m_connections[side], side);
        }
    }
    return m_open && m_inOrder && m_delivered[0] == m_sent[0] && m_delivered[1] == m_sent[1];
}

std::string NetLoopback::Summary() const
{
    if (!m_open)
        return "net loopback: the connections could not be bound on 127.0.0.1";
    char line[512];
    std::snprintf(line, sizeof(line),
                  "net loopback: delivered %u of %u and %u of %u packets%s%s%s, resent %llu, ping %s and %s, "
                  "transmit stores left %zu and %zu",
                  m_delivered[1], m_sent[1], m_delivered[0], m_sent[0], m_inOrder ? " in order" : " OUT OF ORDER",
                  m_lossy ? " through lossy sockets" : "",
                  m_keyAgreed ? " signed with a key the two agreed (Diffie-Hellman over the RFC 2409 group)"
                              : " signed with the built-in key (NO KEY AGREED)",
                  static_cast<unsigned long long>(m_connections[0]->GetResentPacketCount() +
                                                  m_connections[1]->GetResentPacketCount()),
                  PingText(*m_connections[0]).c_str(), PingText(*m_connections[1]).c_str(),
                  m_connections[0]->GetTransmitStoreSize(), m_connections[1]->GetTransmitStoreSize());
    return line;
}
