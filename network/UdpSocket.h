#pragma once

#include "network/NetworkSocket.h"

namespace GAME {

// A non-blocking UDP socket. Datagrams leave compressed with zlib and are
// decompressed on arrival; every received packet carries its datagram's
// source address. Frame thread only.
class UdpSocket final : public NetworkSocket
{
public:
    // An IPv6 socket for addressKind 2, else IPv4, with the MTU given in
    // place of the option (control sockets pass 65507).
    UdpSocket(int addressKind, unsigned mtu);
    ~UdpSocket() override;

    int SendDatagram(uint8_t const* bytes, int length, int flags) override;
    // Reads waiting datagrams until one yields a packet or none is left,
    // then hands out the oldest packet.
    NetPacket* Receive() override;
    // Closes the handle and deletes the packets not yet taken.
    void Disconnect() override;

    // The system's buffer sizes as read back after setting them.
    int GetReceiveBufferSize() const { return m_systemReceiveBuffer; }
    int GetSendBufferSize() const { return m_systemSendBuffer; }

private:
    int m_systemReceiveBuffer = 0;
    int m_systemSendBuffer = 0;
};

} // namespace GAME
