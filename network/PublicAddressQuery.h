#pragma once

#include "platform/IpSockets.h"

#include <cstdint>
#include <string>

namespace GAME {

// Where and how this machine reaches the matchmaking service: its echo
// endpoint answers a 4-byte request marker with the marker and the address it
// saw, and its list port takes server lists and advertisements. Settings, so
// that tests aim both at loopback fakes. Main thread.
struct PublicAddressEchoSettings
{
    // The service's numeric IPv4 address (echo, lists and advertisement);
    // empty when none is configured.
    std::string host;
    // Host byte order.
    uint16_t port = 9997;
    uint32_t marker = 0x21504950u;
    // How long the query waits for the answer.
    int64_t waitMicroseconds = 3000000;
    // The service's server-list and advertisement port, host byte order.
    uint16_t servicePort = 9998;
    // Bytes 3-6 of every list and advertisement message, both ways.
    uint32_t protocolMarker = 0x4B4D4D51u;
    // The number that names the game to the service.
    uint32_t applicationId = 475150;
};

PublicAddressEchoSettings const& GetPublicAddressEchoSettings();
void SetPublicAddressEchoSettings(PublicAddressEchoSettings const& settings);

// Asks the echo endpoint (IPv4 address as in a socket address, port in
// network byte order) over `socket` for this machine's public IPv4 address;
// blocks for at most the settings' wait. The address in network byte order,
// or 0 when no proper answer came. Datagrams from anyone but the endpoint
// asked are set aside, so a stranger cannot plant an address.
uint32_t QueryPublicIPAddress(SocketHandle socket, uint32_t echoAddress, uint16_t port);

} // namespace GAME
