/*
 * Checks the 16-byte packet header and how a NetPacket is prepared, read and created. To send,
 * PrepareOutBuffer turns the current header and fields into bytes that GetOutBuffer then exposes;
 * to receive, CopyInbound decodes such bytes into a packet of the same type. That packet comes
 * from a creator, and which creator is asked depends on whether an engine exists at the time.
 * Small subclasses reach what the base does not offer by itself: EmptyPacket prepares a bare
 * header, and CarrierPacket opens up the creator call.
 */
#include "network/NetPacket.h"

#include "network/NetPacketBuffer.h"
#include "network/NetworkPacketCreatorBase.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace GAME {
namespace {

// The header's fourth byte packs two fields: the host id in bits 0-3 and the out-of-band mark in
// bit 4.
struct FlagsCase
{
    int hostId;
    bool outOfBand;
    uint8_t flags;
};

// Without it the test names would show the padding bytes, which change from run to run.
void PrintTo(FlagsCase const& c, std::ostream* os)
{
    *os << "host " << c.hostId << (c.outOfBand ? " out of band" : "");
}

class NetPacketHeaderFlags : public ::testing::TestWithParam<FlagsCase>
{};

TEST_P(NetPacketHeaderFlags, SerializeKeepsTheLowFourHostBitsAndTheOutOfBandBit)
{
    NetPacketHeader header;
    header.HostID = GetParam().hostId;
    header.IsOutOfBand = GetParam().outOfBand;
    EXPECT_EQ(header.Serialize()[3], GetParam().flags);
}

// Host 15 with the mark is 0x0F | 0x10 = 0x1F. Ids outside 0-15 are cut without an error: 16 goes
// out as host 0, and -1 goes out as 0x0F, which reads back as host 15.
INSTANTIATE_TEST_SUITE_P(NetPacketHeader, NetPacketHeaderFlags,
                         ::testing::Values(FlagsCase{15, true, 0x1F}, FlagsCase{16, false, 0x00},
                                           FlagsCase{3, false, 0x03}, FlagsCase{0, true, 0x10},
                                           FlagsCase{-1, false, 0x0F}));

TEST(NetPacketHeader, WireImageIsLittleEndianAndReadsBack)
{
    NetPacketHeader header;
    header.PacketSize = 0x12345; // only the low 16 bits travel
    header.PacketType = PACKET_TYPE_DEBUG_MESSAGE;
    header.HostID = 2;
    header.SequenceNumber = 0x01020304;
    header.Auth0 = 0xA1A2A3A4;
    header.Auth1 = 0xB1B2B3B4;
    uint8_t const* wire = header.Serialize(true);
    std::vector<uint8_t> const bytes(wire, wire + NetPacketHeader::Size());
    // The layout is size in bytes 0-1, type in 2, flags in 3, sequence number in 4-7, Auth0 in
    // 8-11 and Auth1 in 12-15. The two authentication words thus start at offset 8 and take 8
    // bytes, as checked below.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x45, 0x23, 220, 0x02, 4, 3, 2, 1, 0xA4, 0xA3, 0xA2, 0xA1, 0xB4, 0xB3, 0xB2,
                                           0xB1}));

    NetPacketHeader read;
    read.Deserialize(bytes.data());
    // 0x12345 has lost its top digit. For a size above 65535 the sender's header and the one read
    // back no longer agree.
    EXPECT_EQ(read.PacketSize, 0x2345);
    EXPECT_EQ(read.PacketType, PACKET_TYPE_DEBUG_MESSAGE);
    EXPECT_EQ(read.HostID, 2);
    EXPECT_FALSE(read.IsOutOfBand);
    EXPECT_EQ(read.SequenceNumber, 0x01020304u);
    EXPECT_EQ(read.Auth0, 0xA1A2A3A4u);
    EXPECT_EQ(read.Auth1, 0xB1B2B3B4u);
    EXPECT_EQ(NetPacketHeader::GetAuthenticationOffset(), 8);
    EXPECT_EQ(NetPacketHeader::GetAuthenticationSize(), 8);
}

TEST(NetPacketHeader, FlagsByteFFReadsHost15OutOfBand)
{
    uint8_t bytes[16] = {16, 0, 7, 0xFF};
    NetPacketHeader header;
    header.Deserialize(bytes);
    EXPECT_EQ(header.HostID, 15);
    EXPECT_TRUE(header.IsOutOfBand);
    // Bits 5-7 are ignored, and written back as zero.
    EXPECT_EQ(header.Serialize()[3], 0x1F);
}

TEST(NetPacket, BaseIsEmptyAndDescribesItselfAsNotAvailable)
{
    NetPacket packet(PACKET_TYPE_PING);
    EXPECT_EQ(packet.GetPacketType(), PACKET_TYPE_PING);
    EXPECT_EQ(packet.GetPacketClass(), PACKET_CLASS_ORDINARY);
    EXPECT_EQ(packet.PrepareOutBuffer(), 0u);
    EXPECT_EQ(packet.GetOutBuffer(), nullptr);
    EXPECT_EQ(packet.GetOutBufferSize(), 0u);
    uint8_t const bytes[16] = {16};
    // The base reads nothing, not even the header: the first byte says 16, yet PacketSize stays 0.
    packet.CopyInbound(bytes, sizeof(bytes));
    EXPECT_EQ(packet.GetHeader().PacketSize, 0);
    EXPECT_EQ(packet.GetPacketDescription(true), "Description Not Available");
    for (int host : {0, 7, 15, -1})
        EXPECT_TRUE(packet.CheckObjects(host));
    NetPacketHeader const& header = packet.GetHeader();
    EXPECT_EQ(header.HostID, 0);
    EXPECT_EQ(header.SequenceNumber, 0u);
    EXPECT_FALSE(header.IsOutOfBand);
    EXPECT_EQ(header.Address.GetNetworkIT(), NETWORK_IT_UDP);
    EXPECT_FALSE(header.Address.IsValid());
}

// A packet with nothing to say: its out buffer is the header alone.
class EmptyPacket : public NetPacket
{
public:
    EmptyPacket() : NetPacket(PACKET_TYPE_HEARTBEAT) {}
    // The temporary buffer is gone after this statement, but the prepared bytes stay with the
    // packet and are reached through GetOutBuffer.
    unsigned PrepareOutBuffer() override { return NetPacketOutBuffer(*this).Done(false); }
};

TEST(NetPacket, EmptyPayloadPreparesToTheHeaderAlone)
{
    EmptyPacket packet;
    packet.SetHostID(4);
    packet.GetHeader().IsOutOfBand = true;
    ASSERT_EQ(packet.PrepareOutBuffer(), 16u);
    EXPECT_EQ(packet.GetOutBufferSize(), 16u);
    EXPECT_EQ(packet.GetHeader().PacketSize, 16);
    uint8_t const* out = packet.GetOutBuffer();
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], PACKET_TYPE_HEARTBEAT);
    // Host 4 plus 0x10 for out of band. Both are taken from the header during PrepareOutBuffer, so
    // they have to be set before that call.
    EXPECT_EQ(out[3], 0x14);

    // What changes after preparing reaches the wire only when prepared again.
    packet.SetHostID(5);
    EXPECT_EQ(packet.GetOutBuffer()[3], 0x14);
    packet.PrepareOutBuffer();
    EXPECT_EQ(packet.GetOutBuffer()[3], 0x15);
}

TEST(NetPacket, ReceiveBufferIsOwnedAndReplaced)
{
    NetPacket packet(PACKET_TYPE_CHAT);
    auto first = std::make_unique<uint8_t[]>(4);
    first[0] = 9;
    // Ownership moves into the packet, so first is null from here on.
    packet.SetReceiveBuffer(std::move(first), 4);
    EXPECT_EQ(packet.GetReceiveBufferSize(), 4u);
    EXPECT_EQ(packet.GetReceiveBuffer()[0], 9);
    // A null buffer overrides the size given with it: 8 is reported as 0, so the size does not
    // promise bytes that are not there.
    packet.SetReceiveBuffer(nullptr, 8);
    EXPECT_EQ(packet.GetReceiveBuffer(), nullptr);
    EXPECT_EQ(packet.GetReceiveBufferSize(), 0u);
}

TEST(NetPacket, FullPacketRoundTripsThroughItsBytes)
{
    GAME::Test::AllFieldsPacket sent;
    sent.FillSample();
    sent.SetHostID(3);
    unsigned const size = sent.PrepareOutBuffer();
    // More than the header alone, so the comparisons below rest on a payload that was really sent.
    ASSERT_GT(size, 16u);

    GAME::Test::AllFieldsPacketCreator creator;
    // CreatePacket hands over a raw pointer that the caller must delete, hence the unique_ptr. A
    // type the creator does not know, such as 200 below, gives null.
    std::unique_ptr<NetPacket> created(creator.CreatePacket(GAME::Test::AllFieldsPacket::kType));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(creator.CreatePacket(static_cast<PACKET_TYPE>(200)), nullptr);
    auto& received = static_cast<GAME::Test::AllFieldsPacket&>(*created);
    received.CopyInbound(sent.GetOutBuffer(), static_cast<int>(size));
    EXPECT_FALSE(received.IsMalformed());
    EXPECT_EQ(received.GetHeader().PacketSize, static_cast<int>(size));
    EXPECT_EQ(received.GetHeader().HostID, 3);
    EXPECT_EQ(received.integer, sent.integer);
    EXPECT_EQ(received.number, sent.number);
    EXPECT_EQ(received.real, sent.real);
    EXPECT_EQ(received.steamId, sent.steamId);
    EXPECT_EQ(received.shortNumber, sent.shortNumber);
    EXPECT_EQ(received.vector, sent.vector);
    EXPECT_EQ(received.byte, sent.byte);
    EXPECT_EQ(received.flag, sent.flag);
    EXPECT_EQ(received.signedHalf, sent.signedHalf);
    EXPECT_EQ(received.unsignedHalf, sent.unsignedHalf);
    EXPECT_EQ(received.name, sent.name);
    EXPECT_EQ(received.text, sent.text);
    EXPECT_EQ(received.rawText, sent.rawText);
    EXPECT_EQ(received.wideText, sent.wideText);
    // Compared with the literal and not with sent.fileName, because writing a file name
    // lower-cases it and turns its slashes.
    EXPECT_EQ(received.fileName, "records/creatures/boss.dbr");
    EXPECT_EQ(received.coords.GetXAxis(), sent.coords.GetXAxis());
    EXPECT_EQ(received.coords.GetZAxis(), sent.coords.GetZAxis());
    EXPECT_EQ(received.address, sent.address);
    EXPECT_EQ(received.object.GetObjectId(), sent.object.GetObjectId());
}

// Exposes the factory call packets that carry other packets use.
class CarrierPacket : public NetPacket
{
public:
    CarrierPacket() : NetPacket(PACKET_TYPE_FRAGMENT) {}
    NetPacket* Create(PACKET_TYPE type) { return CreatePacket(type); }
};

// Follows the lookup through its states: no creator at all, the packet's own creator, then an
// engine without and with a creator. Both creators can make the same type, so the null result
// under an engine without one is what proves that the packet's own creator is no longer asked.
TEST(NetPacket, CreatePacketAsksTheEnginesCreatorWhileThereIsAnEngine)
{
    GAME::Test::AllFieldsPacketCreator own;
    GAME::Test::AllFieldsPacketCreator engines;
    CarrierPacket carrier;
    PACKET_TYPE const type = GAME::Test::AllFieldsPacket::kType;

    EXPECT_EQ(carrier.Create(type), nullptr);
    carrier.SetNetPacketCreator(&own);
    // The temporary unique_ptr frees the new packet once the comparison is done.
    EXPECT_NE(std::unique_ptr<NetPacket>(carrier.Create(type)), nullptr);
    EXPECT_EQ(carrier.Create(static_cast<PACKET_TYPE>(200)), nullptr);
    {
        // An engine without a creator makes nothing, own creator or not.
        GAME::Test::RecordingEngine engine;
        EXPECT_EQ(carrier.Create(type), nullptr);
        engine.SetNetPacketCreator(&engines);
        std::unique_ptr<NetPacket> const made(carrier.Create(type));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetPacketType(), type);
        // Takes the creator, a local of this test, away again before the engine is destroyed at
        // the end of the scope.
        engine.SetNetPacketCreator(nullptr);
    }
}

} // namespace
} // namespace GAME
