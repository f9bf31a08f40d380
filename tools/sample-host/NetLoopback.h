#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {
class UdpConnection;
}

// How the loopback link is run.
struct NetLoopbackOptions
{
    // Non-zero: each side's datagrams are dropped, doubled and held back
    // from a generator with this seed, so that resends show.
    uint32_t lossSeed = 0;
    // The connections' heartbeat period in milliseconds; 0 keeps the
    // setting's.
    int heartbeatInterval = 0;
};

// Two UDP connections on 127.0.0.1 inside the host, each aimed at the other
// with heartbeats on, sending one MTU test packet each way a frame. Needs the
// engine's packet creator. Main thread only.
class NetLoopback
{
public:
    explicit NetLoopback(NetLoopbackOptions const& options = {});
    ~NetLoopback();
    NetLoopback(NetLoopback const&) = delete;
    NetLoopback& operator=(NetLoopback const&) = delete;

    // False when the connections could not be bound.
    bool IsOpen() const { return m_open; }
    // Sends a packet each way and updates both connections.
    void Frame();
    // Lets what is still on its way arrive; then whether every packet sent
    // was delivered once and in order.
    bool Finish();
    // Delivered, resent, the ping from answered heartbeats and the transmit
    // stores left, as one line.
    std::string Summary() const;

private:
    void Receive(GAME::UdpConnection& connection, int side);

    std::unique_ptr<GAME::UdpConnection> m_connections[2];
    bool m_open = false;
    unsigned m_sent[2] = {};
    unsigned m_delivered[2] = {};
    bool m_inOrder = true;
    bool m_lossy = false;
    bool m_keyAgreed = false;
    bool m_heartbeatsAsked = false;
};
