#include "network/ControlSocket.h"

#include "core/Log.h"
#include "network/NetworkAddress.h"
#include "network/SteamSocket.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

namespace GAME {

std::unique_ptr<UdpSocket> OpenControlSocket(IPVNetworkAddress const& address, uint16_t preferredPort, bool broadcast,
                                             uint16_t& boundPort)
{
    boundPort = 0;
    int const kind = address.GetAddressType() == NETWORK_ADDRESS_IPV6 ? 2 : 1;
    auto socket = std::make_unique<UdpSocket>(kind, kControlSocketMTU);
    socket->SetWithoutPeer();
    // No address reuse: with it a second game on this machine would bind the
    // same port, and only one of the two would hear what comes to it. The
    // second falls back to a port of its own instead.
    if (broadcast)
        SetSocketBroadcast(socket->GetSocketHandle());
    for (uint16_t port : {preferredPort, uint16_t(0)}) {
        IPVNetworkAddress const local(address, HostToNetwork16(port));
        if (socket->Bind(local)) {
            IPVNetworkAddress const bound = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
            boundPort = HostToNetwork16(bound.GetPort());
            Log(LOG_NORMAL, gLogRelease, "Bound control socket (handle %d), on %s",
                static_cast<int>(socket->GetSocketHandle()), bound.ToString().c_str());
            return socket;
        }
    }
    Log(LOG_NORMAL, gLogRelease, "ConnectionManager: Failed to bind control socket");
    return socket;
}

std::unique_ptr<Socket> OpenSteamControlSocket()
{
    auto socket = std::make_unique<SteamSocket>();
    socket->SetWithoutPeer();
    socket->Bind(SteamNetworkAddress(0, 0));
    return socket;
}

} // namespace GAME
