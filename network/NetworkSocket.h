#pragma once

#include "network/NetworkAddress.h"
#include "network/Socket.h"
#include "platform/IpSockets.h"

namespace GAME {

// A socket over the system's IP sockets: its handle and the two addresses.
// Connecting makes no system call; the remote address is only where
// datagrams go. Frame thread only.
class NetworkSocket : public Socket
{
public:
    ~NetworkSocket() override;

    // Sends out the queued bytes and aims the socket at `address`; whether
    // that is a valid IP address.
    bool Connect(NetworkAddress const& address) override;
    // Binds the handle; a port of 0 is read back from the system, so the
    // port it chose becomes known.
    bool Bind(NetworkAddress const& address) override;
    NetworkAddress& GetLocalAddress() override { return m_localAddress; }
    NetworkAddress& GetRemoteAddress() override { return m_remoteAddress; }
    void Disconnect() override { m_bound = false; }
    // The machine's IPv4 interfaces, to the log.
    void DumpInterfaceInfo(char const* prefix) override;

    SocketHandle GetSocketHandle() const { return m_handle; }
    void SetSocketHandle(SocketHandle handle) { m_handle = handle; }
    bool IsBound() const { return m_bound; }

protected:
    explicit NetworkSocket(Type type);

    SocketHandle m_handle = kInvalidSocket;
    // The system needs no start-up call here; kept as the result one gave.
    int m_startupResult = 0;
    IPVNetworkAddress m_localAddress;
    IPVNetworkAddress m_remoteAddress;
    bool m_bound = false;
};

} // namespace GAME
