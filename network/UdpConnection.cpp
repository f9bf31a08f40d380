#include "network/UdpConnection.h"

#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

namespace GAME {

namespace {
constexpr int kDefaultConnectionMTU = 1400;

unsigned ConnectionMTU()
{
    Options const* options = CurrentOptions();
    int const option = options != nullptr ? options->GetInt(Options::networkMTU) : kDefaultConnectionMTU;
    return option > 0 ? static_cast<unsigned>(option) : 0u;
}
} // namespace

UdpConnection::UdpConnection(NetworkMode mode) : NetworkConnection(mode, NETWORK_IT_UDP)
{
    if (mode != NETWORK_MODE_LAN && mode != NETWORK_MODE_INTERNET)
        Log(LOG_WARNING,
            "NetworkConnection: Attempt to create a connection with invalid network mode.  Defaulting to UDP "
            "connection.");
    m_socket = std::make_unique<UdpSocket>(1, ConnectionMTU());
}

int UdpConnection::BindPortRange(IPVNetworkAddress const& localAddress, bool, uint16_t startPort, uint16_t, uint16_t)
{
    // The router mapping of the chosen port belongs to the router services,
    // which this build does not have yet; the search is the same without it.
    IPVNetworkAddress address(localAddress);
    uint16_t port = startPort;
    for (int attempt = 0; attempt < kPortSearchTries; ++attempt) {
        address.SetPort(HostToNetwork16(port));
        if (Bind(address))
            return port;
        ++port;
        if (port > kHighestConnectionPort)
            port = kLowestConnectionPort;
    }
    address.SetPort(0);
    if (!Bind(address))
        return -1;
    NetworkAddress& bound = GetLocalAddress();
    if (bound.GetNetworkIT() != NETWORK_IT_UDP)
        return -1;
    return HostToNetwork16(static_cast<IPVNetworkAddress&>(bound).GetPort());
}

} // namespace GAME
