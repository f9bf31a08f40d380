#pragma once

#include "platform/IpSockets.h"

#include <malloc.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME::Bench {

// Two bare datagram sockets on 127.0.0.1, the yardstick of the network
// benchmarks: the sender aims at the receiver's port. Closed on destruction.
// One thread at a time.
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

    // compress2 sets up and frees some 270 KB of zlib state for every
    // datagram. Kept by the heap, so that whether those blocks happen to lie
    // at its top (and go back to the system, to be faulted in again at the
    // next datagram, ten times the work) does not decide the figure. Called
    // once, before the benchmarks.
    static void KeepFreedHeapPages() { mallopt(M_TRIM_THRESHOLD, 256 << 20); }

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

    // The least a datagram of a zlib link costs: compress2 at the default
    // level, then one sendto. The bytes that went on the wire.
    size_t SendCompressed(void const* bytes, size_t size)
    {
        uLongf compressed = m_compressed.size();
        if (compress2(m_compressed.data(), &compressed, static_cast<Bytef const*>(bytes), static_cast<uLong>(size),
                      Z_DEFAULT_COMPRESSION) != Z_OK)
            return 0;
        Send(m_compressed.data(), compressed);
        return compressed;
    }
    // The next datagram, waited for, through uncompress into `plain`: its
    // length, 0 when it did not inflate.
    size_t ReceiveUncompressed(void* plain, size_t size)
    {
        int const received = Receive(m_received.data(), m_received.size());
        uLongf inflated = size;
        if (uncompress(static_cast<Bytef*>(plain), &inflated, m_received.data(), static_cast<uLong>(received)) != Z_OK)
            return 0;
        return inflated;
    }

    SocketHandle const sender = OpenUdpSocket(IP_FAMILY_V4);
    SocketHandle const receiver = OpenUdpSocket(IP_FAMILY_V4);
    IpEndpoint target;

private:
    bool m_open = false;
    std::vector<uint8_t> m_compressed = std::vector<uint8_t>(65536);
    std::vector<uint8_t> m_received = std::vector<uint8_t>(65536);
};

} // namespace GAME::Bench
