/*
 * Keeps one non-blocking UDP socket for exchanging datagrams with the matchmaking service. Open
 * makes the handle the later calls depend on; Connect, Send and Receive all fail while there is
 * none, and Close returns the object to that state. The service's address is not stored: it is
 * worked out from the echo settings whenever the socket is connected, a message is sent or a
 * datagram's sender is checked.
 */
#include "network/MatchmakingSocket.h"

#include "network/NetworkUtils.h"
#include "network/PublicAddressQuery.h"

#include <cstring>

namespace GAME {

namespace {

// Compared with the code GetSocketErrorFromSystemError returns, not with the raw system error
// number.
constexpr int kWouldBlock = 10035;

} // namespace

bool MatchmakingSocket::Open(IpEndpoint const* local, int receiveBufferBytes)
{
    Close();
    m_handle = OpenUdpSocket(IP_FAMILY_V4);
    if (m_handle == kInvalidSocket)
        return false;
    SetSocketNonBlocking(m_handle);
    if (receiveBufferBytes > 0)
        SetSocketBufferSize(m_handle, true, receiveBufferBytes);
    // A failed bind must give the handle back, or the object would hold an unbound socket after
    // reporting failure.
    if (local != nullptr && !BindSocket(m_handle, *local)) {
        Close();
        return false;
    }
    return true;
}

bool MatchmakingSocket::Connect()
{
    IpEndpoint service;
    return m_handle != kInvalidSocket &&
           GetServiceEndpoint(GetPublicAddressEchoSettings().servicePort, service) &&
           ConnectSocket(m_handle, service);
}

void MatchmakingSocket::Close()
{
    if (m_handle != kInvalidSocket)
        CloseSocket(m_handle);
    // Resetting the handle lets Close run again without effect, as when the destructor follows an
    // explicit Close.
    m_handle = kInvalidSocket;
}

bool MatchmakingSocket::GetServiceEndpoint(uint16_t port, IpEndpoint& endpoint)
{
    endpoint = IpEndpoint();
    if (!ParseNumericIpAddress(IP_FAMILY_V4, GetPublicAddressEchoSettings().host.c_str(), endpoint))
        return false;
    // The port is stored in network byte order, so Receive can compare it directly with the
    // sender's.
    endpoint.port = HostToNetwork16(port);
    return true;
}

bool MatchmakingSocket::Send(std::vector<uint8_t> const& message)
{
    IpEndpoint service;
    if (m_handle == kInvalidSocket || message.empty() ||
        !GetServiceEndpoint(GetPublicAddressEchoSettings().servicePort, service))
        return false;
    return SendDatagram(m_handle, service, message.data(), message.size()) == static_cast<int>(message.size());
}

MatchmakingSocket::ReceiveResult MatchmakingSocket::Receive(uint8_t* buffer, size_t capacity, size_t& size)
{
    size = 0;
    if (m_handle == kInvalidSocket)
        return FAILED;
    IpEndpoint from;
    int const received = ReceiveDatagram(m_handle, buffer, capacity, &from);
    // An empty queue is an ordinary outcome on a non-blocking socket, so it is kept apart from
    // real failures.
    if (received < 0)
        return GetSocketErrorFromSystemError(GetLastSocketErrorNumber()) == kWouldBlock ? NOTHING : FAILED;
    IpEndpoint service;
    bool const fromService = GetServiceEndpoint(GetPublicAddressEchoSettings().servicePort, service) &&
                             from.family == IP_FAMILY_V4 && from.port == service.port &&
                             std::memcmp(from.address, service.address, 4) == 0;
    // A datagram cut to the buffer is not the one the service sent.
    if (!fromService || static_cast<size_t>(received) > capacity)
        return NOTHING;
    // An empty datagram from the service also counts as RECEIVED, with a size of 0.
    size = static_cast<size_t>(received);
    return RECEIVED;
}

} // namespace GAME
