#pragma once

#include "platform/IpSockets.h"

#include <cstddef>
#include <cstdint>

namespace GAME::Bench {

// Two bare datagram sockets on 127.0.0.1, the yardstick of the network
// benchmarks: the sender aims at the receiver's port. Closed on destruction.
class LoopbackDatagrams
{
public:
    LoopbackDatagrams()
    {
        IpEndpoint loopback;
        m_open = sender != kInvalidSocket && receiver != kInvalidSocket &&
                 ParseNumericIpAddress(IP_FAMILY_V4, "127.0.0.1", loopback) && BindSocket(sender, loopback) &&
                 BindSocket(receiver, loopback) && GetSocketEndpoint(receiver, target);
    }
    ~LoopbackDatagrams()
    {
        CloseSocket(sender);
        CloseSocket(receiver);
    }
    LoopbackDatagrams(LoopbackDatagrams const&) = delete;
    LoopbackDatagrams& operator=(LoopbackDatagrams const&) = delete;

    bool IsOpen() const { return m_open; }
    void Send(void const* bytes, size_t size) { SendDatagram(sender, target, bytes, size); }
    // The next datagram's length, waiting for it as long as it takes.
    int Receive(void* buffer, size_t size)
    {
        int received;
        while ((received = ReceiveDatagram(receiver, buffer, size, nullptr)) < 0)
            WaitUntilReadable(receiver, 1000000);
        return received;
    }

    SocketHandle const sender = OpenUdpSocket(IP_FAMILY_V4);
    SocketHandle const receiver = OpenUdpSocket(IP_FAMILY_V4);
    IpEndpoint target;

private:
    bool m_open = false;
};

} // namespace GAME::Bench
