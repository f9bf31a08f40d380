/*
 * Sets up the UDP socket behind a connection and finds it a port. The constructor creates the
 * socket with the MTU from the options, and BindPortRange goes through this class's Bind for each
 * port it tries. In internet mode Bind therefore asks the router for a UDP mapping as well,
 * besides the mapping that useUPnP requests.
 */
#include "network/UdpConnection.h"

#include "core/Log.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "core/Singleton.h"
#include "network/RouterServices.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

namespace GAME {

namespace {
constexpr int kDefaultConnectionMTU = 1400;

// Without options the default of 1400 applies; an option of 0 or less becomes 0, so a negative
// value cannot wrap to a huge size.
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

bool UdpConnection::Bind(NetworkAddress const& address)
{
    bool const bound = NetworkConnection::Bind(address);
    if (bound && GetNetworkMode() == NETWORK_MODE_INTERNET && address.GetNetworkIT() == NETWORK_IT_UDP) {
        // The address holds its port in network order. The same byte swap works both ways, so this
        // yields the host-order number.
        uint16_t const port = HostToNetwork16(static_cast<IPVNetworkAddress const&>(address).GetPort());
        Singleton<RouterServices>::Get()->MapPort(UPnP::UDP, port);
    }
    return bound;
}

int UdpConnection::BindPortRange(IPVNetworkAddress const& localAddress, bool useUPnP, uint16_t startPort, uint16_t,
                                 uint16_t)
{
    IPVNetworkAddress address(localAddress);
    uint16_t port = startPort;
    for (int attempt = 0; attempt < kPortSearchTries; ++attempt) {
        bool const mapped = !useUPnP || Singleton<RouterServices>::Get()->MapPort(UPnP::BOTH, port);
        if (mapped) {
            address.SetPort(HostToNetwork16(port));
            if (Bind(address))
                return port;
            if (useUPnP)
                Singleton<RouterServices>::Get()->UnmapPort(UPnP::BOTH, port);
        }
        ++port;
        // From 42870 the search runs 42870 to 42872, then 42852 to 42868: 20 tries over 21 ports
        // leave 42869 out.
        if (port > kHighestConnectionPort)
            port = kLowestConnectionPort;
    }
    // Port 0 makes the system choose, so the real number has to be read back from the local
    // address.
    address.SetPort(0);
    if (!Bind(address))
        return -1;
    NetworkAddress& bound = GetLocalAddress();
    if (bound.GetNetworkIT() != NETWORK_IT_UDP)
        return -1;
    uint16_t const chosen = HostToNetwork16(static_cast<IPVNetworkAddress&>(bound).GetPort());
    if (useUPnP && !Singleton<RouterServices>::Get()->MapPort(UPnP::BOTH, chosen)) {
        Singleton<RouterServices>::Get()->UnmapPort(UPnP::BOTH, chosen);
        return -1;
    }
    return chosen;
}

} // namespace GAME
