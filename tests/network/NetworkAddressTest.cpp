/*
 * Checks the address types of three transports, above all IPVNetworkAddress, whose family, port
 * and address live in one 128-byte storage block. Constructors fill that block from text, a stored
 * IPv4 number, sixteen IPv6 bytes, another address or a copy of the block, and the type, size,
 * port and text checks read it back. Ports go in and out in network order while ToString prints
 * them in host order, so the tests wrap their literals in Port. Having a family is not enough to
 * be valid: a wildcard address has a type, a size and a port and is still invalid.
 */
#include "network/NetworkAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace GAME {
namespace {

// Swaps the two bytes whatever the host, which gives network order on a little-endian machine: 80
// is 0x0050 and becomes 0x5000. The shifts work on int after promotion, hence the cast back.
constexpr uint16_t Port(uint16_t hostOrder)
{
    return static_cast<uint16_t>(hostOrder >> 8 | (hostOrder & 0xFF) << 8);
}

TEST(IPVNetworkAddress, DefaultIsInvalidAndEqualToNothing)
{
    IPVNetworkAddress const a;
    IPVNetworkAddress const b;
    EXPECT_EQ(a.GetNetworkIT(), NETWORK_IT_UDP);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.ToString(), "INVALID");
    EXPECT_FALSE(a == b);
    // An address without a family is not even equal to itself, much like a floating-point NaN.
    // Code that looks for an unset address must ask IsValid and not compare with a default one.
    EXPECT_FALSE(a == a);
    EXPECT_TRUE(a != b);
    EXPECT_EQ(a.GetAddressType(), NETWORK_ADDRESS_NONE);
    EXPECT_EQ(a.GetSockAddrSize(), 0);

    IPVNetworkAddress noFamily;
    // Without a family the port has no place to go, so setting it has no effect and it reads back
    // as 0.
    noFamily.SetPort(Port(80));
    EXPECT_EQ(noFamily.GetPort(), 0);
}

TEST(IPVNetworkAddress, AnyIsTheInvalidWildcard)
{
    IPVNetworkAddress const any = IPVNetworkAddress::Any(NETWORK_ADDRESS_IPV4, Port(42805));
    IPVNetworkAddress const zeros(NETWORK_ADDRESS_IPV4, "0.0.0.0", Port(42805));
    EXPECT_FALSE(any.IsValid());
    EXPECT_FALSE(zeros.IsValid());
    // Both are invalid and yet equal: a missing family rules out equality, a false IsValid does
    // not.
    EXPECT_EQ(any, zeros);
    EXPECT_EQ(any.GetSockAddrSize(), 16);
    EXPECT_EQ(any.GetPort(), Port(42805));

    IPVNetworkAddress const any6 = IPVNetworkAddress::Any(NETWORK_ADDRESS_IPV6, 0);
    EXPECT_EQ(any6.GetAddressType(), NETWORK_ADDRESS_IPV6);
    EXPECT_FALSE(any6.IsValid());
    // Type NONE yields an address with no family, and the port passed in does not change that.
    EXPECT_FALSE(IPVNetworkAddress::Any(NETWORK_ADDRESS_NONE, Port(1)).IsValid());
    EXPECT_EQ(IPVNetworkAddress::Any(NETWORK_ADDRESS_NONE, Port(1)).GetAddressType(), NETWORK_ADDRESS_NONE);
}

TEST(IPVNetworkAddress, PortOnlyDifferenceIsSameIPButUnequal)
{
    IPVNetworkAddress const a(NETWORK_ADDRESS_IPV4, "127.0.0.1", Port(1000));
    IPVNetworkAddress const b(a, Port(1001));
    EXPECT_TRUE(a.IsIPAddressEqual(b));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(b.GetPort(), Port(1001));

    IPVNetworkAddress const other(NETWORK_ADDRESS_IPV4, "127.0.0.2", Port(1000));
    EXPECT_FALSE(a.IsIPAddressEqual(other));
    // The IPv4-mapped IPv6 form of the same host still counts as different, because the family
    // takes part in the comparison.
    IPVNetworkAddress const six(NETWORK_ADDRESS_IPV6, "::ffff:127.0.0.1", Port(1000));
    EXPECT_FALSE(a.IsIPAddressEqual(six));
}

// One text to parse and what must come of it. The port is in host order here, since the test body
// converts it. A text that does not parse leaves type NONE, size 0 and the text "INVALID".
struct TextCase
{
    NetworkAddressType type;
    char const* text;
    uint16_t port;
    NetworkAddressType parsedType;
    int size;
    char const* shown;
};

// Without it the test names would show the padding bytes, which change from run to run.
void PrintTo(TextCase const& c, std::ostream* os)
{
    *os << '"' << c.text << "\" as type " << c.type;
}

class IPVNetworkAddressText : public ::testing::TestWithParam<TextCase>
{};

TEST_P(IPVNetworkAddressText, ParsesNumericTextOfItsFamilyOnly)
{
    TextCase const& c = GetParam();
    IPVNetworkAddress const address(c.type, c.text, Port(c.port));
    EXPECT_EQ(address.GetAddressType(), c.parsedType);
    EXPECT_EQ(address.GetSockAddrSize(), c.size);
    EXPECT_EQ(address.ToString(), c.shown);
}

// Sizes 16 and 28 are those of the IPv4 and IPv6 socket address structures. Port 0 is left out of
// the text, and the IPv6 brackets go with it: they are needed only to keep the port's colon apart
// from those of the address.
INSTANTIATE_TEST_SUITE_P(
    IPVNetworkAddress, IPVNetworkAddressText,
    ::testing::Values(TextCase{NETWORK_ADDRESS_IPV4, "192.168.1.20", 42805, NETWORK_ADDRESS_IPV4, 16,
                               "192.168.1.20:42805"},
                      TextCase{NETWORK_ADDRESS_IPV4, "10.0.0.1", 0, NETWORK_ADDRESS_IPV4, 16, "10.0.0.1"},
                      TextCase{NETWORK_ADDRESS_IPV6, "::1", 9997, NETWORK_ADDRESS_IPV6, 28, "[::1]:9997"},
                      TextCase{NETWORK_ADDRESS_IPV6, "fe80::1", 0, NETWORK_ADDRESS_IPV6, 28, "fe80::1"},
                      // No name look-up, no other family, no other type.
                      TextCase{NETWORK_ADDRESS_IPV4, "localhost", 1, NETWORK_ADDRESS_NONE, 0, "INVALID"},
                      TextCase{NETWORK_ADDRESS_IPV4, "::1", 1, NETWORK_ADDRESS_NONE, 0, "INVALID"},
                      TextCase{NETWORK_ADDRESS_IPV6, "127.0.0.1", 1, NETWORK_ADDRESS_NONE, 0, "INVALID"},
                      TextCase{NETWORK_ADDRESS_NONE, "127.0.0.1", 1, NETWORK_ADDRESS_NONE, 0, "INVALID"},
                      TextCase{NETWORK_ADDRESS_IPV4, "", 1, NETWORK_ADDRESS_NONE, 0, "INVALID"}));

TEST(IPVNetworkAddress, StorageHasTheFixedWireLayout)
{
    IPVNetworkAddress const six(NETWORK_ADDRESS_IPV6, "2001:db8::5", Port(0x1234));
    auto const& bytes = six.GetStorage().bytes;
    // 23 is the IPv6 family number on Windows; Linux uses 10, so there the stored family cannot be
    // handed to the system as it stands.
    EXPECT_EQ(bytes[0], 23);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0x12);
    EXPECT_EQ(bytes[3], 0x34);
    EXPECT_EQ(bytes[8], 0x20);
    EXPECT_EQ(bytes[9], 0x01);
    EXPECT_EQ(bytes[23], 0x05);
    // The address fills bytes 8-23 and the IPv6 structure ends at 28. The rest of the block must
    // be zero.
    for (int i = 28; i < 128; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    IPVNetworkAddress const copy(six.GetStorage());
    EXPECT_EQ(copy, six);
    // The endpoint has to carry both address and port, since equality compares the two.
    IPVNetworkAddress const throughEndpoint = IPVNetworkAddress::FromEndpoint(six.ToEndpoint());
    EXPECT_EQ(throughEndpoint, six);
    IPVNetworkAddress invalidated = six;
    invalidated.Invalidate();
    EXPECT_FALSE(invalidated.IsValid());
}

TEST(IPVNetworkAddress, IPv4FromTheStoredAddressAndBytes)
{
    uint32_t stored;
    uint8_t const octets[4] = {127, 0, 0, 1};
    std::memcpy(&stored, octets, 4);
    IPVNetworkAddress const address(stored, Port(80));
    EXPECT_TRUE(address.IsValid());
    EXPECT_EQ(address.ToString(), "127.0.0.1:80");

    uint8_t const loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(IPVNetworkAddress(loop6, Port(80)).ToString(), "[::1]:80");
}

TEST(IPVNetworkAddress, FromNetworkAddressOfAnotherTransportIsInvalid)
{
    IPVNetworkAddress const ip(NETWORK_ADDRESS_IPV4, "127.0.0.1", Port(5));
    // Through the base reference, the transport has to be found out at run time. An address of
    // another transport comes back invalid and not as an error, so callers must check IsValid.
    NetworkAddress const& asBase = ip;
    EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(asBase), ip);

    SteamNetworkAddress const steam(76561197960287930ull, 3);
    LoopbackNetworkAddress const loopback;
    EXPECT_FALSE(IPVNetworkAddress::FromNetworkAddress(steam).IsValid());
    EXPECT_FALSE(IPVNetworkAddress::FromNetworkAddress(loopback).IsValid());
}

TEST(SteamNetworkAddress, TextShowsTheChannelOnlyWhenThereIsOne)
{
    // Channel -1 stands for no channel and is left out of the text; 2 is appended after a colon.
    EXPECT_EQ(SteamNetworkAddress(76561197960287930ull, -1).ToString(), "STEAM:76561197960287930");
    EXPECT_EQ(SteamNetworkAddress(76561197960287930ull, 2).ToString(), "STEAM:76561197960287930:2");
    EXPECT_EQ(SteamNetworkAddress().GetNetworkIT(), NETWORK_IT_STEAM);
    EXPECT_EQ(LoopbackNetworkAddress().ToString(), "LOOPBACK");
    EXPECT_EQ(LoopbackNetworkAddress().GetNetworkIT(), NETWORK_IT_LOOPBACK);
}

} // namespace
} // namespace GAME
