#pragma once

#include "platform/IpSockets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// The datagram socket a server list or an advertiser speaks to the
// matchmaking service through: non-blocking, aimed at the service's port of
// the configured host and deaf to every other sender. Once connected, a
// service that is not listening also fails the next receive, so the owner
// opens a new socket. Main thread.
class MatchmakingSocket
{
public:
    MatchmakingSocket() = default;
    ~MatchmakingSocket() { Close(); }
    MatchmakingSocket(MatchmakingSocket const&) = delete;
    MatchmakingSocket& operator=(MatchmakingSocket const&) = delete;

    // Closes any socket and opens a new one, bound to `local` when given
    // (else the system binds it at the first send); false when no socket
    // could be made or bound.
    bool Open(IpEndpoint const* local, int receiveBufferBytes);
    void Close();
    // Connects the socket to the service's list port (after any query to
    // the echo, which a connected socket would no longer hear).
    bool Connect();
    SocketHandle GetHandle() const { return m_handle; }

    // The configured host at `port` (host byte order); false without a
    // usable host.
    static bool GetServiceEndpoint(uint16_t port, IpEndpoint& endpoint);
    // Sends to the service's list port; false when it did not all leave.
    bool Send(std::vector<uint8_t> const& message);

    enum ReceiveResult
    {
        RECEIVED,
        NOTHING,
        // Any failure but an empty queue: the caller opens the socket anew.
        FAILED,
    };
    // One datagram of the service into `buffer`, its size in `size`; a
    // datagram of anyone else is dropped and counts as nothing.
    ReceiveResult Receive(uint8_t* buffer, size_t capacity, size_t& size);

private:
    SocketHandle m_handle = kInvalidSocket;
};

} // namespace GAME
