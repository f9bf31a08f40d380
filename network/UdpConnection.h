#pragma once

#include "network/NetworkConnection.h"

namespace GAME {

// The link to a peer over UDP on IPv4. Binds either to a given address or
// by searching the engine's connection ports. Frame thread only.
class UdpConnection : public NetworkConnection
{
public:
    // The engine's connection ports, searched upwards from the start port.
    static constexpr uint16_t kLowestConnectionPort = 42852;
    static constexpr uint16_t kHighestConnectionPort = 42872;
    static constexpr int kPortSearchTries = 20;

    // Network mode 0 or 1; another mode is logged and treated as UDP too.
    explicit UdpConnection(NetworkMode mode);
    ~UdpConnection() override = default;

    NetworkAddress& GetDefaultAddress() override { return m_address; }
    // As the base; in network mode 1 the port is also mapped on the router
    // (UDP), and a mapping that fails does not fail the bind.
    bool Bind(NetworkAddress const& address) override;
    // Tries 20 ports from the start port, wrapping within 42852..42872
    // whatever the lowest and highest ports say, then lets the system choose
    // one. With useUPnP each port is mapped (TCP and UDP) before it is tried
    // and unmapped when it cannot be bound; a system-chosen port whose
    // mapping fails gives -1. The bound port, or -1.
    int BindPortRange(IPVNetworkAddress const& localAddress, bool useUPnP, uint16_t startPort, uint16_t lowestPort,
                      uint16_t highestPort) override;

private:
    IPVNetworkAddress m_address;
};

} // namespace GAME
