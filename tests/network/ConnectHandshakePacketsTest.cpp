/*
 * Builds the connect request, acknowledgement, rejection and verify packets, then checks the bytes
 * they serialize to and what a fresh packet reads back. The checks pin exact sizes and byte
 * offsets as well as round trips, because a change made alike in writing and reading would survive
 * a round trip and still alter the wire format. Descriptions are compared as text, down to their
 * line ends. The last two tests give shortened bytes and oversized counts, which must leave the
 * packet malformed.
 */
#include "network/ConnectHandshakePackets.h"

#include "network/NetworkKeyExchange.h"
#include "platform/IpSockets.h"
#include "tests/support/RecordingSocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A request as a client sends it, with the key blocks of a real holder.
ServerConnectRequestPacket HandshakeMinimalRequest()
{
    // The holder dies when this returns, so the request keeps the written key blocks but no shared
    // key can be derived for it afterwards.
    NetworkKeyHolder holder;
    ServerConnectRequestPacket request;
    request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    holder.WriteKeyParams(request.KeyParams);
    holder.WriteKey(request.Key);
    return request;
}

// Fills in the remaining fields with distinct values, so a field read from the wrong offset is
// unlikely to match. Some reach for edges: an id part with all bits set, a Steam id that needs its
// high 32 bits, and a map name with a letter outside ASCII.
ServerConnectRequestPacket HandshakeFullRequest()
{
    ServerConnectRequestPacket request = HandshakeMinimalRequest();
    request.ClientControlPort = 42804;
    request.ClientAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.0.2.9", HostToNetwork16(42853));
    request.ClientTag = 0xC0FFEE;
    request.Password = L"hunter2";
    request.DatabaseChecksum = 0x11223344;
    request.UniqueId = {7, 0xFFFFFFFF, 12345};
    request.ClientSteamId = 0x0110000100000001ull;
    request.ClientSteamPort = 3;
    request.ModName = L"deepwoods";
    request.MapName = L"Main\u00e9";
    request.MapChecksum = 0xA5A5A5A5;
    request.PlayerLevel = 42;
    request.PlayerHardcore = true;
    return request;
}

// The packet comes back even when its bytes were refused, so a caller must look at IsMalformed
// before it relies on the fields.
template <class T> std::unique_ptr<T> HandshakeParsed(std::vector<uint8_t> const& bytes)
{
    auto packet = std::make_unique<T>();
    packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    return packet;
}

// The five index numbers of the newest line of a verbose description.
std::vector<int> HandshakeLastLineIndex(std::string const& description)
{
    // The newest line is read from the front of the text: everything up to the first comma is
    // skipped, then five numbers follow, each ended by a comma. From "x,10,20,30,40,50,y" the
    // result is 10, 20, 30, 40, 50.
    std::vector<int> numbers;
    size_t position = description.find(',') + 1;
    for (int i = 0; i < 5; ++i) {
        size_t const comma = description.find(',', position);
        numbers.push_back(std::atoi(description.substr(position, comma - position).c_str()));
        position = comma + 1;
    }
    return numbers;
}

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t HandshakeCount(std::string const& text, std::string const& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(ConnectHandshakePackets, TypesClassesAndSizes)
{
    // A key of kKeySize bytes adds exactly 132 bytes to the 156 of an empty acknowledgement, which
    // gives the 288 expected below.
    ServerConnectAckPacket ackWithKey;
    ackWithKey.Key.assign(NetworkKeyHolder::kKeySize, 1);
    ServerConnectRejectPacket banned;
    banned.Reason = "Banned";
    struct Case
    {
        NetPacket* packet;
        PACKET_TYPE type;
        size_t size;
    };
    ServerConnectRequestPacket minimal = HandshakeMinimalRequest();
    ServerConnectAckPacket emptyAck;
    ConnectionVerifyPacket verify;
    // The rejection's size is made of a 16-byte header, a 4-byte tag, a 4-byte length and the six
    // characters of "Banned" without a terminator, 30 bytes in all.
    Case const cases[] = {
        {&minimal, PACKET_TYPE_SERVER_CONNECT_REQUEST, 601},
        {&ackWithKey, PACKET_TYPE_SERVER_CONNECT_ACK, 16 + 4 + 128 + 4 + 4 + 132},
        {&emptyAck, PACKET_TYPE_SERVER_CONNECT_ACK, 156},
        {&banned, PACKET_TYPE_SERVER_CONNECT_REJECT, 16 + 4 + 4 + 6},
        {&verify, PACKET_TYPE_CONNECTION_VERIFY, ConnectionVerifyPacket::kSize},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.packet->GetPacketType(), c.type);
        EXPECT_EQ(c.packet->GetPacketClass(), PACKET_CLASS_CONNECTION);
        EXPECT_FALSE(c.packet->GetHeader().IsOutOfBand);
        std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(*c.packet);
        ASSERT_EQ(bytes.size(), c.size);
        // The header opens with the total size as a little-endian 16-bit number: 601 is 0x0259, so
        // the bytes are 0x59 and 0x02. The type follows in the third byte.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(c.size));
        EXPECT_EQ(bytes[2], c.type);
    }
}

TEST(ConnectHandshakePackets, AVerifyPacketIs156BytesEndingInEightZeros)
{
    ConnectionVerifyPacket verify;
    // Tag and port have all bits set, so if either spilled into the tail it would show there as
    // nonzero. Header, tag and address take 16 + 4 + 128 = 148 bytes, which leaves eight up to
    // 156.
    verify.ClientTag = 0xFFFFFFFF;
    verify.ClientIPAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "203.0.113.200", 0xFFFF);
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(verify);
    ASSERT_EQ(bytes.size(), 156u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(bytes[16], 0xFF);
    auto const parsed = HandshakeParsed<ConnectionVerifyPacket>(bytes);
    EXPECT_FALSE(parsed->IsMalformed());
    EXPECT_EQ(parsed->ClientTag, 0xFFFFFFFFu);
    EXPECT_EQ(parsed->ClientIPAddress, verify.ClientIPAddress);
}

TEST(ConnectHandshakePackets, ARequestArrivesWithEveryFieldAtItsOffset)
{
    ServerConnectRequestPacket request = HandshakeFullRequest();
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(request);
    // 42804 is 0xA734, so byte 16, right behind the header, holds 0x34 and byte 17 holds 0xA7.
    EXPECT_EQ(bytes[16] | bytes[17] << 8, 42804);
    EXPECT_EQ(bytes[20], 2) << "IPv4 family at the address's first byte";
    EXPECT_EQ(bytes[148] | bytes[149] << 8 | bytes[150] << 16, 0xC0FFEE);
    EXPECT_EQ(bytes[152], 7) << "the password's count of UTF-16 units";
    EXPECT_EQ(bytes[156], 'h');
    EXPECT_EQ(bytes[157], 0);

    auto const parsed = HandshakeParsed<ServerConnectRequestPacket>(bytes);
    EXPECT_FALSE(parsed->IsMalformed());
    EXPECT_EQ(parsed->GetHeader().PacketSize, static_cast<int>(bytes.size()));
    EXPECT_EQ(parsed->ClientControlPort, 42804u);
    EXPECT_EQ(parsed->ClientAddress, request.ClientAddress);
    EXPECT_EQ(parsed->ClientTag, 0xC0FFEEu);
    EXPECT_EQ(parsed->Password, L"hunter2");
    EXPECT_EQ(parsed->NetworkVersion, 12u);
    EXPECT_EQ(parsed->DatabaseChecksum, 0x11223344u);
    EXPECT_EQ(parsed->UniqueId, request.UniqueId);
    EXPECT_EQ(parsed->ClientSteamId, request.ClientSteamId);
    EXPECT_EQ(parsed->ClientSteamPort, 3u);
    EXPECT_EQ(parsed->KeyParams, request.KeyParams);
    EXPECT_EQ(parsed->Key, request.Key);
    EXPECT_EQ(parsed->ModName, L"deepwoods");
    EXPECT_EQ(parsed->MapName, L"Main\u00e9");
    EXPECT_EQ(parsed->MapChecksum, 0xA5A5A5A5u);
    EXPECT_EQ(parsed->PlayerLevel, 42u);
    EXPECT_TRUE(parsed->PlayerHardcore);

    // The copy is made from the parsed packet but compared with the sent one, so both parsing and
    // copying have to preserve the key block and the password.
    ServerConnectRequestPacket const copy(*parsed);
    EXPECT_EQ(copy.Key, request.Key);
    EXPECT_EQ(copy.Password, request.Password);
}

TEST(ConnectHandshakePackets, RejectionReasonsArriveWhole)
{
    // The 300-character reason would not fit a one-byte length, and the empty one must still give
    // a well-formed packet.
    for (std::string const& reason : {std::string("Banned"), std::string(300, 'r'), std::string()}) {
        ServerConnectRejectPacket reject;
        reject.ClientTag = 77;
        reject.Reason = reason;
        auto const parsed = HandshakeParsed<ServerConnectRejectPacket>(GAME::Test::SerializedPacket(reject));
        EXPECT_FALSE(parsed->IsMalformed());
        EXPECT_EQ(parsed->ClientTag, 77u);
        EXPECT_EQ(parsed->Reason, reason);
        EXPECT_NE(parsed->GetPacketDescription(false).find("Reason for connect rejection: " + reason + "\r\n"),
                  std::string::npos);
    }
}

TEST(ConnectHandshakePackets, AnAckWithAnEmptyKeyParsesEmptyAndItsDescriptionEndsWithTheHeading)
{
    ServerConnectAckPacket ack;
    ack.ClientHostID = 2;
    ack.ClientTag = 9;
    ack.ServerAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "198.51.100.4", HostToNetwork16(42853));
    auto const parsed = HandshakeParsed<ServerConnectAckPacket>(GAME::Test::SerializedPacket(ack));
    EXPECT_FALSE(parsed->IsMalformed());
    EXPECT_TRUE(parsed->Key.empty());
    EXPECT_EQ(parsed->ServerAddress, ack.ServerAddress);
    std::string const description = parsed->GetPacketDescription(false);
    std::string const tail = "Key:\r\n";
    ASSERT_GE(description.size(), tail.size());
    EXPECT_EQ(description.substr(description.size() - tail.size()), tail);
    EXPECT_NE(description.find("Server Address: 198.51.100.4:42853\r\n"), std::string::npos);

    // Key bytes are described as decimal numbers, one line each, so 200 must appear as text and
    // not as a character.
    ack.Key = {3, 200};
    std::string const keyed = ack.GetPacketDescription(false);
    EXPECT_EQ(HandshakeCount(keyed, "    k[n]: "), 2u);
    EXPECT_NE(keyed.find("    k[n]: 200\r\n"), std::string::npos);
}

TEST(ConnectHandshakePackets, ARequestDescribesItsKeyParamsAndMasksThePassword)
{
    ServerConnectRequestPacket request;
    request.KeyParams = {1, 255};
    request.Password = L"hunter2";
    std::string const description = request.GetPacketDescription(false);
    EXPECT_EQ(HandshakeCount(description, "    Param: "), 2u);
    EXPECT_NE(description.find("    Param: 1\r\n    Param: 255\r\nKey:\r\n"), std::string::npos);
    EXPECT_NE(description.find("Password: ****\r\n"), std::string::npos);
    EXPECT_EQ(description.find("hunter2"), std::string::npos);
    EXPECT_NE(description.find("Player hardcore:false\r\n"), std::string::npos);
    EXPECT_EQ(description.find("Steam"), std::string::npos);

    // The mask keeps the password's own byte accounting (its u32 count and
    // two bytes a unit), so the verbose offsets of later lines are true.
    ServerConnectRequestPacket withoutPassword = request;
    withoutPassword.Password.clear();
    int const masked = HandshakeLastLineIndex(request.GetPacketDescription(true))[2];
    int const none = HandshakeLastLineIndex(withoutPassword.GetPacketDescription(true))[2];
    // Clearing the password takes its four count bytes out of the offset as well as the 14 bytes
    // of its seven units, so the difference is 18.
    EXPECT_EQ(masked - none, 2 * 7 + 4);
}

// Every cut of each packet stays inside the bytes given (each cut is copied
// to a buffer of exactly its length, so an over-read is an AddressSanitizer
// report) and leaves the packet malformed.
TEST(ConnectHandshakePackets, EveryCutIsReadInsideItsBytesAndMalformed)
{
    ServerConnectRequestPacket request = HandshakeFullRequest();
    ServerConnectAckPacket ack;
    ack.Key.assign(NetworkKeyHolder::kKeySize, 0x5A);
    ServerConnectRejectPacket reject;
    reject.Reason = "EventInProgress";
    ConnectionVerifyPacket verify;
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        // A factory instead of one shared packet, since each cut needs an object with no state
        // left from the cut before.
        std::function<std::unique_ptr<NetPacket>()> make;
    };
    Case const cases[] = {
        {"request", GAME::Test::SerializedPacket(request),
         [] { return std::make_unique<ServerConnectRequestPacket>(); }},
        {"ack", GAME::Test::SerializedPacket(ack), [] { return std::make_unique<ServerConnectAckPacket>(); }},
        {"reject", GAME::Test::SerializedPacket(reject), [] { return std::make_unique<ServerConnectRejectPacket>(); }},
        {"verify", GAME::Test::SerializedPacket(verify), [] { return std::make_unique<ConnectionVerifyPacket>(); }},
    };
    for (Case const& c : cases) {
        // Starts at 0, where the buffer is a valid zero-length array, and ends one byte short of
        // the whole packet. For the verify packet that includes cuts which lose only trailing
        // zeros, such as 155 of 156 bytes.
        for (size_t length = 0; length < c.bytes.size(); ++length) {
            auto cut = std::make_unique<uint8_t[]>(length);
            std::copy_n(c.bytes.begin(), length, cut.get());
            std::unique_ptr<NetPacket> packet = c.make();
            packet->CopyInbound(cut.get(), static_cast<int>(length));
            ASSERT_TRUE(packet->IsMalformed()) << c.name << " cut to " << length;
        }
        // The whole packet must parse, or the cuts above might be malformed for a reason that has
        // nothing to do with their length.
        std::unique_ptr<NetPacket> whole = c.make();
        whole->CopyInbound(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_FALSE(whole->IsMalformed()) << c.name;
    }
}

TEST(ConnectHandshakePackets, AHostileIdCountIsRefusedBeforeAnythingIsKept)
{
    std::vector<uint8_t> bytes = GAME::Test::SerializedPacket(*std::make_unique<ServerConnectRequestPacket>());
    // Client Tag 148, password count 152, version 156, checksum 160, count 164.
    for (uint32_t count : {0xFFFFFFFFu, 0x40000000u, 200u}) {
        for (int b = 0; b < 4; ++b)
            bytes[164 + b] = static_cast<uint8_t>(count >> (8 * b));
        auto const parsed = HandshakeParsed<ServerConnectRequestPacket>(bytes);
        EXPECT_TRUE(parsed->IsMalformed()) << count;
        EXPECT_TRUE(parsed->UniqueId.empty()) << count;
        // A capacity of 0 shows that no storage was reserved from the claimed count, which an
        // empty vector alone would not prove.
        EXPECT_EQ(parsed->UniqueId.capacity(), 0u) << count;
    }
}

} // namespace
} // namespace GAME
