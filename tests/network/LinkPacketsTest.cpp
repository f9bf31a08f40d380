/*
 * Pins down the byte layout of the packets a link exchanges for its own upkeep: heartbeats, resend
 * requests, acknowledgements, MTU tests and fragments. Most tests fill a packet, serialise it,
 * look at the bytes by offset and parse them into a fresh packet of the same class, so writer and
 * reader are checked separately as well as against each other. The fragment tests also cut a large
 * packet up and join it again, and feed the parser a false length.
 */
#include "network/LinkPackets.h"

#include "tests/support/RecordingSocket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Reads a little-endian word, so the bytes 1, 2, 3, 4 give 0x04030201. The casts come before the
// shifts so that a top byte of 0x80 or more is not shifted into an int's sign bit. Four bytes must
// exist from `offset` on.
uint32_t U32At(std::vector<uint8_t> const& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Serialises `sent`, parses the bytes into a fresh packet of its class and
// gives both the bytes and the parsed packet.
template <class Packet> std::vector<uint8_t> RoundTrip(Packet& sent, Packet& parsed)
{
    std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(sent);
    parsed.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(parsed.IsMalformed());
    return bytes;
}

bool Contains(std::string const& text, std::string const& part)
{
    return text.find(part) != std::string::npos;
}

TEST(LinkPackets, ClassesTypesAndFixedSizes)
{
    struct Case
    {
        std::unique_ptr<NetPacket> packet;
        PACKET_TYPE type;
        size_t size;
        bool outOfBand;
    };
    // The fields follow a 16-byte header: a heartbeat adds 4 bytes for its stamp, a response 12
    // for two stamps and an acknowledgement. The last two packets have no payload here, so the 4
    // bytes of the MTU test are just a count of 0.
    Case cases[] = {
        {std::make_unique<HeartbeatPacket>(), PACKET_TYPE_HEARTBEAT, 20, false},
        {std::make_unique<HeartbeatResponsePacket>(), PACKET_TYPE_HEARTBEAT_RESPONSE, 28, false},
        {std::make_unique<RequestResendPacket>(), PACKET_TYPE_REQUEST_RESEND, 24, true},
        {std::make_unique<LinkControlAckPacket>(), PACKET_TYPE_LINK_CONTROL_ACK, 20, true},
        {std::make_unique<LinkMTUTestPacket>(), PACKET_TYPE_LINK_MTU_TEST, 20, false},
        {std::make_unique<FragmentPacket>(), PACKET_TYPE_FRAGMENT, 28, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.packet->GetPacketType(), c.type);
        EXPECT_EQ(c.packet->GetPacketClass(), PACKET_CLASS_CONNECTION);
        std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(*c.packet);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(c.size));
        EXPECT_EQ(bytes[2], c.type);
        // Byte 3 also carries the host id, as the fragment test shows, so the flag has to be
        // masked out.
        EXPECT_EQ((bytes[3] & 0x10) != 0, c.outOfBand) << "the out-of-band flag bit";
    }
    // The same as the size of an empty fragment; MakeFragments takes it off the MTU to find the
    // room for payload.
    EXPECT_EQ(FragmentPacket().GetOverhead(), 28u);
}

TEST(HeartbeatPacket, StampInBytesSixteenToNineteen)
{
    HeartbeatPacket sent, parsed;
    sent.TimeStamp = 0x04030201u;
    std::vector<uint8_t> const bytes = RoundTrip(sent, parsed);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(parsed.TimeStamp, sent.TimeStamp);
    // 67305985 is 0x04030201 in decimal.
    EXPECT_TRUE(Contains(parsed.GetPacketDescription(false), "TimeStamp: 67305985"));

    HeartbeatPacket copy(sent);
    EXPECT_EQ(copy.TimeStamp, sent.TimeStamp);
}

TEST(HeartbeatResponsePacket, CarriesBothStampsAndTheAckAndDescribesThePing)
{
    struct Case
    {
        uint32_t remote;
        uint32_t local;
        char const* ping;
    };
    // The ping is the local stamp minus the remote one: 1250 - 1000 = 250. With the stamps
    // swapped, the unsigned difference must come out as -250 and not as a number near 2^32.
    for (Case const c : {Case{1000, 1250, "250"}, Case{1250, 1000, "-250"}}) {
        HeartbeatResponsePacket sent, parsed;
        sent.RemoteTimestamp = c.remote;
        sent.LocalTimestamp = c.local;
        sent.AckSequenceNumber = 42;
        std::vector<uint8_t> const bytes = RoundTrip(sent, parsed);
        EXPECT_EQ(U32At(bytes, 16), c.remote);
        EXPECT_EQ(U32At(bytes, 20), c.local);
        EXPECT_EQ(U32At(bytes, 24), 42u);
        EXPECT_EQ(parsed.RemoteTimestamp, c.remote);
        EXPECT_EQ(parsed.LocalTimestamp, c.local);
        EXPECT_EQ(parsed.AckSequenceNumber, 42u);
        std::string const text = parsed.GetPacketDescription(false);
        EXPECT_TRUE(Contains(text, std::string("Ping (calculated, not part of packet): ") + c.ping + "\r\n")) << text;
        EXPECT_TRUE(Contains(text, "Ack Sequence Number: 42"));
    }
}

TEST(RequestResendPacket, AsksForTheNumbersStrictlyBetweenItsBounds)
{
    struct Case
    {
        uint32_t first;
        uint32_t last;
        std::vector<uint32_t> requested;
    };
    // The bounds are the numbers on either side of the gap and not part of it: 5 and 9 ask for 6,
    // 7 and 8, while neighbouring or equal bounds ask for nothing.
    Case const cases[] = {{5, 9, {6, 7, 8}}, {5, 6, {}}, {5, 5, {}}};
    for (Case const& c : cases) {
        RequestResendPacket sent, parsed;
        sent.FirstSequenceNumberRequested = c.first;
        sent.LastSequenceNumberRequested = c.last;
        std::vector<uint8_t> const bytes = RoundTrip(sent, parsed);
        EXPECT_EQ(U32At(bytes, 16), c.first);
        EXPECT_EQ(U32At(bytes, 20), c.last);
        std::vector<uint32_t> requested;
        for (uint32_t n = 0; n < 20; ++n)
            if (parsed.IsRequested(n))
                requested.push_back(n);
        EXPECT_EQ(requested, c.requested) << c.first << ".." << c.last;
        EXPECT_TRUE(parsed.GetHeader().IsOutOfBand);
    }
}

TEST(LinkControlAckPacket, AcknowledgesOneNumber)
{
    LinkControlAckPacket sent, parsed;
    sent.AckSequenceNumber = 77;
    std::vector<uint8_t> const bytes = RoundTrip(sent, parsed);
    EXPECT_EQ(U32At(bytes, 16), 77u);
    EXPECT_EQ(parsed.AckSequenceNumber, 77u);
    EXPECT_TRUE(Contains(parsed.GetPacketDescription(false), "Ack Sequence Number: 77"));
}

TEST(LinkMTUTestPacket, PayloadSetsTheSizeAndDescribesSignedBytes)
{
    LinkMTUTestPacket sent, parsed;
    // 16 header bytes, 4 for the count and 2 of payload give 22. The description prints the bytes
    // as signed, so 200 shows as 200 - 256 = -56.
    sent.Payload = {200, 7};
    std::vector<uint8_t> const bytes = RoundTrip(sent, parsed);
    EXPECT_EQ(bytes.size(), 22u);
    EXPECT_EQ(U32At(bytes, 16), 2u);
    EXPECT_EQ(parsed.Payload, sent.Payload);
    std::string const text = parsed.GetPacketDescription(false);
    EXPECT_TRUE(Contains(text, "Payload: \r\n: -56\r\n: 7\r\n")) << text;
}

TEST(FragmentPacket, CutsAWholePacketIntoMtuSizedFragments)
{
    // 1000 serialised bytes whose header names sequence 91 and host 3.
    std::vector<uint8_t> whole = GAME::Test::MtuTestPacketBytes(1000);
    whole[3] = 3;
    whole[4] = 91;
    auto const fragments = FragmentPacket::MakeFragments(whole.data(), 1000, 300);
    ASSERT_EQ(fragments.size(), 4u);
    std::vector<uint8_t> joined;
    // 28 of the 300 bytes are overhead, which leaves 272 per fragment: 3 * 272 = 816, and the last
    // one takes the other 184.
    unsigned const sizes[] = {272, 272, 272, 184};
    for (uint32_t i = 0; i < 4; ++i) {
        FragmentPacket& fragment = *fragments[i];
        EXPECT_EQ(fragment.FragmentCount, 4u);
        EXPECT_EQ(fragment.FragmentNumber, i);
        EXPECT_EQ(fragment.Payload.size(), sizes[i]);
        // Each fragment repeats the sequence number and host id of the packet it was cut from.
        EXPECT_EQ(fragment.GetHeader().SequenceNumber, 91u);
        EXPECT_EQ(fragment.GetHeader().HostID, 3);
        std::vector<uint8_t> const bytes = GAME::Test::SerializedPacket(fragment);
        EXPECT_LE(bytes.size(), 300u);
        FragmentPacket parsed;
        parsed.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(parsed.FragmentNumber, i);
        joined.insert(joined.end(), parsed.Payload.begin(), parsed.Payload.end());
    }
    EXPECT_EQ(joined, whole);
    EXPECT_TRUE(FragmentPacket::MakeFragments(whole.data(), 1000, 28).empty()) << "no room for payload";
    // A packet of exactly one fragment's payload, 300 - 28 = 272, must not produce an empty second
    // fragment.
    EXPECT_EQ(FragmentPacket::MakeFragments(whole.data(), 272, 300).size(), 1u);
}

TEST(FragmentPacket, EmptyIsTwentyEightBytesAndAnOverlongCountIsMalformed)
{
    FragmentPacket empty;
    std::vector<uint8_t> bytes = GAME::Test::SerializedPacket(empty);
    EXPECT_EQ(bytes.size(), 28u);
    FragmentPacket parsed;
    parsed.CopyInbound(bytes.data(), 28);
    EXPECT_FALSE(parsed.IsMalformed());

    // Byte 24 is the low byte of the payload count, and the payload itself starts at byte 28.
    bytes.push_back(9);
    bytes[24] = 2; // two payload bytes claimed, one there
    FragmentPacket overlong;
    overlong.CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(overlong.IsMalformed());
    // A false count must leave nothing behind, not even the one byte that is there.
    EXPECT_TRUE(overlong.Payload.empty());
}

} // namespace
} // namespace GAME
