/*
 * Keeps IP endpoints as a fixed 128-byte image and converts them to and from text and the sockets'
 * IpEndpoint. The family bytes decide how the rest is read, so the methods that read an address
 * ask GetAddressType first and take an unknown family as no address. Building one starts from
 * zeroed storage, then sets the family and only then the port, since SetPort writes nothing while
 * the family is unknown. Ports pass through in network byte order, and ToString works out the
 * number for display.
 */
#include "network/NetworkAddress.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

constexpr size_t kFamilyOffset = 0;
constexpr size_t kPortOffset = 2;
constexpr size_t kIPv4AddressOffset = 4;
// Shares its offset with the IPv4 address: the family says which of the two stands there.
constexpr size_t kFlowOffset = 4;
constexpr size_t kIPv6AddressOffset = 8;
constexpr size_t kScopeOffset = 24;

// Puts the number together byte by byte, so the result does not depend on the machine's byte
// order: 01 02 00 00 gives 513.
uint32_t ReadLE32(uint8_t const* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void WriteLE32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

IPVNetworkAddress::IPVNetworkAddress() : NetworkAddress(NETWORK_IT_UDP)
{
    // Clears all 128 bytes, so those a family does not use are zero too when the storage is sent
    // or copied.
    Invalidate();
}

IPVNetworkAddress::IPVNetworkAddress(IPv4Address address, uint16_t port) : IPVNetworkAddress()
{
    SetFamily(kFamilyIPv4);
    SetPort(port);
    std::memcpy(m_storage.bytes + kIPv4AddressOffset, &address.value, 4);
}

IPVNetworkAddress::IPVNetworkAddress(uint8_t const (&address)[16], uint16_t port) : IPVNetworkAddress()
{
    SetFamily(kFamilyIPv6);
    SetPort(port);
    std::memcpy(m_storage.bytes + kIPv6AddressOffset, address, 16);
}

// Keeps everything else the other address holds, flow label and scope included.
IPVNetworkAddress::IPVNetworkAddress(IPVNetworkAddress const& other, uint16_t port) : IPVNetworkAddress(other)
{
    SetPort(port);
}

// Takes the bytes unchecked. A family other than the two known ones is kept in storage but read as
// NETWORK_ADDRESS_NONE.
IPVNetworkAddress::IPVNetworkAddress(ipv_storage const& storage) : NetworkAddress(NETWORK_IT_UDP), m_storage(storage) {}

IPVNetworkAddress::IPVNetworkAddress(NetworkAddressType type, char const* text, uint16_t port) : IPVNetworkAddress()
{
    IpFamily const family = type == NETWORK_ADDRESS_IPV4   ? IP_FAMILY_V4
                            : type == NETWORK_ADDRESS_IPV6 ? IP_FAMILY_V6
                                                           : IP_FAMILY_NONE;
    IpEndpoint endpoint;
    endpoint.port = port;
    // The delegated constructor has already made the address invalid, so a wrong type or
    // unreadable text needs no further step.
    if (family != IP_FAMILY_NONE && ParseNumericIpAddress(family, text, endpoint))
        *this = FromEndpoint(endpoint);
}

uint16_t IPVNetworkAddress::GetFamily() const
{
    return static_cast<uint16_t>(m_storage.bytes[kFamilyOffset] | m_storage.bytes[kFamilyOffset + 1] << 8);
}

void IPVNetworkAddress::SetFamily(uint16_t family)
{
    m_storage.bytes[kFamilyOffset] = static_cast<uint8_t>(family);
    m_storage.bytes[kFamilyOffset + 1] = static_cast<uint8_t>(family >> 8);
}

NetworkAddressType IPVNetworkAddress::GetAddressType() const
{
    switch (GetFamily()) {
    case kFamilyIPv4:
        return NETWORK_ADDRESS_IPV4;
    case kFamilyIPv6:
        return NETWORK_ADDRESS_IPV6;
    default:
        return NETWORK_ADDRESS_NONE;
    }
}

// The IPv6 size is where the scope ends, 24 + 4; 0 tells the caller that there is no address to
// pass on.
int IPVNetworkAddress::GetSockAddrSize() const
{
    switch (GetAddressType()) {
    case NETWORK_ADDRESS_IPV4:
        return 16;
    case NETWORK_ADDRESS_IPV6:
        return 28;
    default:
        return 0;
    }
}

// Returns the two stored bytes as they lie. Port 80 is stored as 00 50, which a little-endian
// machine reads as 20480, so the result must be converted before it is shown or calculated with.
uint16_t IPVNetworkAddress::GetPort() const
{
    if (GetAddressType() == NETWORK_ADDRESS_NONE)
        return 0;
    uint16_t port;
    std::memcpy(&port, m_storage.bytes + kPortOffset, 2);
    return port;
}

void IPVNetworkAddress::SetPort(uint16_t port)
{
    if (GetAddressType() != NETWORK_ADDRESS_NONE)
        std::memcpy(m_storage.bytes + kPortOffset, &port, 2);
}

// An address of zeros counts as invalid even when family and port are set. The result of Any is
// therefore not valid here, though it has a type and ToEndpoint converts it.
bool IPVNetworkAddress::IsValid() const
{
    static uint8_t const zeros[16] = {};
    switch (GetAddressType()) {
    case NETWORK_ADDRESS_IPV4:
        return std::memcmp(m_storage.bytes + kIPv4AddressOffset, zeros, 4) != 0;
    case NETWORK_ADDRESS_IPV6:
        return std::memcmp(m_storage.bytes + kIPv6AddressOffset, zeros, 16) != 0;
    default:
        return false;
    }
}

void IPVNetworkAddress::Invalidate()
{
    std::memset(m_storage.bytes, 0, sizeof(m_storage.bytes));
}

// Compares the address bytes and leaves out port, flow label and scope. An address without a known
// family equals nothing, not even itself, so two default addresses compare as different.
bool IPVNetworkAddress::SameAddress(IPVNetworkAddress const& other) const
{
    NetworkAddressType const type = GetAddressType();
    if (type == NETWORK_ADDRESS_NONE || type != other.GetAddressType())
        return false;
    if (type == NETWORK_ADDRESS_IPV4)
        return std::memcmp(m_storage.bytes + kIPv4AddressOffset, other.m_storage.bytes + kIPv4AddressOffset, 4) == 0;
    return std::memcmp(m_storage.bytes + kIPv6AddressOffset, other.m_storage.bytes + kIPv6AddressOffset, 16) == 0;
}

bool IPVNetworkAddress::operator==(IPVNetworkAddress const& other) const
{
    return SameAddress(other) && GetPort() == other.GetPort();
}

bool IPVNetworkAddress::IsIPAddressEqual(IPVNetworkAddress const& other) const
{
    return SameAddress(other);
}

IpEndpoint IPVNetworkAddress::ToEndpoint() const
{
    IpEndpoint endpoint;
    switch (GetAddressType()) {
    case NETWORK_ADDRESS_IPV4:
        endpoint.family = IP_FAMILY_V4;
        std::memcpy(endpoint.address, m_storage.bytes + kIPv4AddressOffset, 4);
        break;
    case NETWORK_ADDRESS_IPV6:
        endpoint.family = IP_FAMILY_V6;
        endpoint.flowInfo = ReadLE32(m_storage.bytes + kFlowOffset);
        std::memcpy(endpoint.address, m_storage.bytes + kIPv6AddressOffset, 16);
        endpoint.scopeId = ReadLE32(m_storage.bytes + kScopeOffset);
        break;
    default:
        return endpoint;
    }
    endpoint.port = GetPort();
    return endpoint;
}

// The family must be set before SetPort at the end; an endpoint of neither family returns early as
// the invalid default.
IPVNetworkAddress IPVNetworkAddress::FromEndpoint(IpEndpoint const& endpoint)
{
    IPVNetworkAddress address;
    if (endpoint.family == IP_FAMILY_V4) {
        address.SetFamily(kFamilyIPv4);
        std::memcpy(address.m_storage.bytes + kIPv4AddressOffset, endpoint.address, 4);
    } else if (endpoint.family == IP_FAMILY_V6) {
        address.SetFamily(kFamilyIPv6);
        WriteLE32(address.m_storage.bytes + kFlowOffset, endpoint.flowInfo);
        std::memcpy(address.m_storage.bytes + kIPv6AddressOffset, endpoint.address, 16);
        WriteLE32(address.m_storage.bytes + kScopeOffset, endpoint.scopeId);
    } else {
        return address;
    }
    address.SetPort(endpoint.port);
    return address;
}

std::string IPVNetworkAddress::ToString() const
{
    IpEndpoint const endpoint = ToEndpoint();
    std::string text = FormatIpAddress(endpoint);
    if (text.empty())
        return "INVALID";
    if (endpoint.port == 0)
        return text;
    uint8_t portBytes[2];
    std::memcpy(portBytes, &endpoint.port, 2);
    // Builds the number from its bytes, high one first, independent of the machine's order: 1F 90
    // gives 31 * 256 + 144 = 8080.
    std::string const port = std::to_string(portBytes[0] << 8 | portBytes[1]);
    // The brackets keep the port's colon apart from those inside the IPv6 text.
    if (endpoint.family == IP_FAMILY_V6)
        return "[" + text + "]:" + port;
    return text + ":" + port;
}

IPVNetworkAddress IPVNetworkAddress::Any(NetworkAddressType type, uint16_t port)
{
    if (type == NETWORK_ADDRESS_IPV4)
        return IPVNetworkAddress(IPv4Address{0}, port);
    if (type == NETWORK_ADDRESS_IPV6) {
        uint8_t const any[16] = {};
        return IPVNetworkAddress(any, port);
    }
    return IPVNetworkAddress();
}

IPVNetworkAddress IPVNetworkAddress::FromNetworkAddress(NetworkAddress const& address)
{
    // Seen without a type test, another transport's address would be read
    // as 128 bytes it does not have.
    if (address.GetNetworkIT() != NETWORK_IT_UDP)
        return IPVNetworkAddress();
    // The transport type alone does not prove the class, so an address marked UDP that is of
    // another class gives the invalid address as well.
    auto const* ip = dynamic_cast<IPVNetworkAddress const*>(&address);
    return ip != nullptr ? *ip : IPVNetworkAddress();
}

std::string SteamNetworkAddress::ToString() const
{
    // The longest text is 6 + 20 + 1 + 11 characters and the closing zero, 39 bytes in all, so
    // nothing is cut off.
    char text[64];
    if (m_channel == -1)
        std::snprintf(text, sizeof(text), "STEAM:%" PRIu64, m_steamId);
    else
        std::snprintf(text, sizeof(text), "STEAM:%" PRIu64 ":%" PRIi32, m_steamId, m_channel);
    return text;
}

} // namespace GAME
