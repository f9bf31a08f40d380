#pragma once

#include <memory>
#include <string>

namespace GAME {
class UdpConnection;
}

// Two UDP connections on 127.0.0.1 inside the host, each aimed at the other
// with heartbeats on, sending one MTU test packet each way a frame. Needs the
// engine's packet creator. Main thread only.
class NetLoopback
{
public:
    NetLoopback();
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
    // Delivered, resent and the ping, as one line.
    std::string Summary() const;

private:
    void Receive(GAME::UdpConnection& connection, int side);

    std::unique_ptr<GAME::UdpConnection> m_connections[2];
    bool m_open = false;
    unsigned m_sent[2] = {};
    unsigned m_delivered[2] = {};
    bool m_inOrder = true;
};
