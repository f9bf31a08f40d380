#pragma once

#include "platform/IpSockets.h"

#include <cstdint>
#include <string>

namespace GAME {

// The transport an address belongs to. The non-zero values are single bits,
// so a set of transports is a mask; 4 and 8 are transports without address,
// socket or connection classes.
enum NetworkInfrastructureType : uint32_t
{
    NETWORK_IT_LOOPBACK = 0,
    NETWORK_IT_UDP = 1,
    NETWORK_IT_STEAM = 2,
    NETWORK_IT_RESERVED4 = 4,
    NETWORK_IT_RESERVED8 = 8,
};

enum NetworkAddressType : uint32_t
{
    NETWORK_ADDRESS_NONE = 0,
    NETWORK_ADDRESS_IPV4 = 1,
    NETWORK_ADDRESS_IPV6 = 2,
};

// An IPv4 address as it stands in a socket address (network byte order).
struct IPv4Address
{
    uint32_t value = 0;
};

// An endpoint of some transport. Plain value; one thread at a time.
class NetworkAddress
{
public:
    explicit NetworkAddress(NetworkInfrastructureType type) : m_type(type) {}
    NetworkAddress(NetworkAddress const&) = default;
    NetworkAddress& operator=(NetworkAddress const&) = default;
    virtual ~NetworkAddress() = default;

    NetworkInfrastructureType GetNetworkIT() const { return m_type; }
    virtual std::string ToString() const = 0;

private:
    NetworkInfrastructureType m_type;
};

// An IPv4 or IPv6 socket address with its port. Ports are held, taken and
// given in network byte order.
//
// The 128-byte storage travels in packets byte for byte, so its layout is
// fixed here rather than taken from the system (the sockets convert):
//   bytes 0-1   address family, little-endian: 2 IPv4, 23 IPv6, else none
//   bytes 2-3   port, network byte order
//   IPv4:  bytes 4-7 the address (network order), the rest zero
//   IPv6:  bytes 4-7 flow label, little-endian; 8-23 the address;
//          24-27 scope, little-endian; the rest zero
// This is the layout of the Windows socket address structures, which the
// engine's peers have always sent. Plain value; one thread at a time.
class IPVNetworkAddress : public NetworkAddress
{
public:
    static constexpr uint16_t kFamilyIPv4 = 2;
    static constexpr uint16_t kFamilyIPv6 = 23;

    union ipv_storage {
        uint8_t bytes[128];
        uint64_t align;
    };
    static_assert(sizeof(ipv_storage) == 128);

    IPVNetworkAddress();
    // IPv4 from the address as it stands in a socket address.
    IPVNetworkAddress(IPv4Address address, uint16_t port);
    IPVNetworkAddress(uint32_t address, uint16_t port) : IPVNetworkAddress(IPv4Address{address}, port) {}
    // IPv6 from its 16 address bytes.
    IPVNetworkAddress(uint8_t const (&address)[16], uint16_t port);
    // The other's storage; its port replaced when it is IPv4 or IPv6.
    IPVNetworkAddress(IPVNetworkAddress const& other, uint16_t port);
    explicit IPVNetworkAddress(ipv_storage const& storage);
    // Parses numeric text of the type's family (no name look-up); anything
    // else leaves the address invalid.
    IPVNetworkAddress(NetworkAddressType type, char const* text, uint16_t port);
    IPVNetworkAddress(IPVNetworkAddress const&) = default;
    IPVNetworkAddress& operator=(IPVNetworkAddress const&) = default;

    // The system's text form ("a.b.c.d:port", "[v6]:port"; no port when it
    // is 0), or "INVALID".
    std::string ToString() const override;
    virtual bool IsValid() const;

    int GetSockAddrSize() const;
    ipv_storage const& GetStorage() const { return m_storage; }
    ipv_storage& GetStorage() { return m_storage; }
    uint16_t GetPort() const;
    void SetPort(uint16_t port);
    NetworkAddressType GetAddressType() const;
    void Invalidate();
    bool operator==(IPVNetworkAddress const& other) const;
    bool operator!=(IPVNetworkAddress const& other) const { return !(*this == other); }
    bool IsIPAddressEqual(IPVNetworkAddress const& other) const;

    // The endpoint the sockets take; family none when the address is neither.
    IpEndpoint ToEndpoint() const;
    static IPVNetworkAddress FromEndpoint(IpEndpoint const& endpoint);

    // The wildcard of the type with that port; another type gives the
    // default (invalid) address.
    static IPVNetworkAddress Any(NetworkAddressType type, uint16_t port);
    // The address seen as an IP address: an address of another transport
    // gives an invalid address.
    static IPVNetworkAddress FromNetworkAddress(NetworkAddress const& address);

private:
    uint16_t GetFamily() const;
    void SetFamily(uint16_t family);
    bool SameAddress(IPVNetworkAddress const& other) const;

    ipv_storage m_storage;
};

// The in-process link's end.
class LoopbackNetworkAddress : public NetworkAddress
{
public:
    LoopbackNetworkAddress() : NetworkAddress(NETWORK_IT_LOOPBACK) {}
    std::string ToString() const override { return "LOOPBACK"; }
};

// A Steam peer and its peer-to-peer channel (-1 when none).
class SteamNetworkAddress : public NetworkAddress
{
public:
    SteamNetworkAddress(uint64_t steamId = 0, int32_t channel = -1)
        : NetworkAddress(NETWORK_IT_STEAM), m_steamId(steamId), m_channel(channel)
    {}
    uint64_t GetSteamId() const { return m_steamId; }
    int32_t GetChannel() const { return m_channel; }
    std::string ToString() const override;

private:
    uint64_t m_steamId;
    int32_t m_channel;
};

} // namespace GAME
