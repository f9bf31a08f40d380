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
    // Tries 20 ports from the start port, wrapping within 42852..42872
    // whatever the lowest and highest ports say, then lets the system choose
    // one. The bound port, or -1.
    int BindPortRange(IPVNetworkAddress const& localAddress, bool useUPnP, uint16_t startPort, uint16_t lowestPort,
                      uint16_t highestPort) override;

private:
    IPVNetworkAddress m_address;
};

} // namespace GAME
