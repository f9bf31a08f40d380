#include "tools/sample-host/NetLoopback.h"

#include "network/LinkPackets.h"
#include "network/NetworkSocket.h"
#include "network/UdpConnection.h"
#include "platform/IpSockets.h"

#include <cstdio>
#include <cstring>

using namespace GAME;

namespace {
// The bytes of each test packet: well inside the MTU, so every frame's
// packet travels whole.
constexpr unsigned kPayloadBytes = 600;
// Rounds of updates Finish gives the packets still on their way.
constexpr int kDrainRounds = 50;
constexpr int64_t kWaitMicroseconds = 100000;
} // namespace

NetLoopback::NetLoopback()
{
    IPVNetworkAddress const loopback(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0);
    m_open = true;
    for (auto& connection : m_connections) {
        connection = std::make_unique<UdpConnection>(NETWORK_MODE_LAN);
        m_open = m_open && connection->Bind(loopback);
        connection->SetHeartbeatsEnabled(true);
    }
    m_open = m_open && m_connections[0]->Connect(m_connections[1]->GetLocalAddress()) &&
             m_connections[1]->Connect(m_connections[0]->GetLocalAddress());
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
    for (int round = 0; m_open && round < kDrainRounds; ++round) {
        if (m_delivered[0] == m_sent[0] && m_delivered[1] == m_sent[1])
            break;
        for (int side = 0; side < 2; ++side) {
            auto* socket = static_cast<NetworkSocket*>(m_connections[side]->GetSocket());
            m_connections[side]->Update();
            WaitUntilReadable(socket->GetSocketHandle(), kWaitMicroseconds);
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
    char line[256];
    std::snprintf(line, sizeof(line),
                  "net loopback: delivered %u of %u and %u of %u packets%s, resent %llu, ping %d ms and %d ms",
                  m_delivered[1], m_sent[1], m_delivered[0], m_sent[0], m_inOrder ? " in order" : " OUT OF ORDER",
                  static_cast<unsigned long long>(m_connections[0]->GetResentPacketCount() +
                                                  m_connections[1]->GetResentPacketCount()),
                  m_connections[0]->GetPing(), m_connections[1]->GetPing());
    return line;
}
