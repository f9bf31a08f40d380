/*
 * Sends hand-built UDP datagrams over loopback through a raw IPv4 socket. The constructor either
 * ends with a bound socket or leaves the handle at -1, which makes Send return false.
 */
#include "tests/support/PortZeroSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace GAME::Test {

PortZeroSender::PortZeroSender(char const* fromIp)
{
    m_handle = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (m_handle < 0)
        return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding fixes the source address of what is sent. If the address does not parse or bind, the
    // socket is closed at once so that IsReady reports false.
    if (inet_pton(AF_INET, fromIp, &from.sin_addr) != 1 ||
        bind(m_handle, reinterpret_cast<sockaddr const*>(&from), sizeof(from)) != 0) {
        close(m_handle);
        m_handle = -1;
    }
}

PortZeroSender::~PortZeroSender()
{
    if (m_handle >= 0)
        close(m_handle);
}

bool PortZeroSender::Send(uint16_t toPort, std::vector<uint8_t> const& payload)
{
    constexpr size_t kHeader = 8;
    // The limit is the IPv4 maximum of 65535 less 20 bytes of IP header and 8 of UDP header.
    if (m_handle < 0 || payload.size() > 65507)
        return false;
    std::vector<uint8_t> datagram(kHeader + payload.size());
    uint16_t const length = static_cast<uint16_t>(datagram.size());
    // Source port 0; checksum 0, "none", which IPv4 allows.
    datagram[2] = static_cast<uint8_t>(toPort >> 8);
    // Header fields are big-endian: port 8080 is 0x1F then 0x90. The length includes the header,
    // so a 4-byte payload gives 12.
    datagram[3] = static_cast<uint8_t>(toPort);
    datagram[4] = static_cast<uint8_t>(length >> 8);
    datagram[5] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), datagram.begin() + kHeader);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssize_t const sent =
        sendto(m_handle, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr const*>(&to), sizeof(to));
    return sent == static_cast<ssize_t>(datagram.size());
}

} // namespace GAME::Test
