#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Test {

// Sends datagrams to 127.0.0.1 from source port 0, as a spoofer can and no
// UDP socket may: through a raw socket, whose UDP header the sender writes.
// Opening one takes the privilege of raw sockets (root, or CAP_NET_RAW);
// without it the sender is not ready. One thread at a time.
class PortZeroSender
{
public:
    // From `fromIp`, a loopback address.
    explicit PortZeroSender(char const* fromIp);
    ~PortZeroSender();
    PortZeroSender(PortZeroSender const&) = delete;
    PortZeroSender& operator=(PortZeroSender const&) = delete;

    bool IsReady() const { return m_handle >= 0; }
    // The bytes as one datagram's payload to 127.0.0.1:`toPort` (host
    // order); whether all went.
    bool Send(uint16_t toPort, std::vector<uint8_t> const& payload);

private:
    int m_handle = -1;
};

} // namespace GAME::Test
