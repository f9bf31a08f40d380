#pragma once

#include "network/NetworkSocket.h"

namespace GAME {

// A non-blocking UDP socket. Datagrams leave compressed with zlib and are
// decompressed on arrival; every received packet carries its datagram's
// source address. Frame thread only.
class UdpSocket final : public NetworkSocket
{
public:
    // Bytes read and inflated a round from other sources while they are
    // taken as few: room for a verify's datagram whatever else it carries,
    // and all a flood from strangers can cost beyond its reading.
    static constexpr uint32_t kOtherSourceBytesPerRound = 64u * 1024u;

    // An IPv6 socket for addressKind 2, else IPv4, with the MTU given in
    // place of the option (control sockets pass 65507).
    UdpSocket(int addressKind, unsigned mtu);
    ~UdpSocket() override;

    int SendDatagram(uint8_t const* bytes, int length, int flags) override;
    // Reads waiting datagrams until one yields a packet or none is left,
    // then hands out the oldest packet. Received and inflated bytes are
    // counted from the first call after a null to the next null: once they
    // pass the budget, the held packets are handed out and then null, the
    // remaining datagrams left for the next round of calls. A datagram that
    // inflates past the larger of the MTU and the inflation ratio times its
    // length is dropped; a failed inflate costs what it produced or what it
    // read, whichever is more. Datagrams from other than the remote address
    // are handled as SetOtherSources says: when refused, they cost only the
    // bytes read, and the peer's still arrive however many come.
    NetPacket* Receive() override;
    // Closes the handle and deletes the packets not yet taken.
    void Disconnect() override;

    // The system's buffer sizes as read back after setting them.
    int GetReceiveBufferSize() const { return m_systemReceiveBuffer; }
    int GetSendBufferSize() const { return m_systemSendBuffer; }

private:
    // The most a datagram of `length` bytes may inflate to.
    unsigned InflateLimit(unsigned length) const;

    int m_systemReceiveBuffer = 0;
    uint32_t m_receiveBudget;
    uint32_t m_inflationRatio;
    uint64_t m_drainedBytes = 0;
    // Other sources' bytes read and inflated this round.
    uint64_t m_otherSourceBytes = 0;
    int m_systemSendBuffer = 0;
};

} // namespace GAME
