/*
 * Feeds hand-built byte arrays to NetPacketInBuffer and checks the value read, the bytes left and
 * the malformed flag. Two outcomes are kept apart: a length or field that runs past the end makes
 * Remove return false and marks the buffer malformed, while a complete position whose region index
 * cannot be used still reads as true and uses up its bytes. Reads consume the buffer from the
 * front, so values must be removed in the order their bytes were laid out. The address and name
 * tests get their input from NetPacketOutBuffer instead, which ties the two directions together.
 */
#include "network/NetPacketBuffer.h"

#include "core/Name.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(NetPacketInBuffer, SixteenBitFormsExtendBySign)
{
    struct Case
    {
        Bytes bytes;
        int asInt;
        unsigned asUnsigned;
    };
    // The signed form extends the sign: 00 80 is 0x8000 and reads as -32768. The unsigned form
    // fills with zeros, except that 0xFFFF widens to 0xFFFFFFFF, so an unsigned -1 survives the
    // trip through 16 bits while 0xFFFE stays 65534.
    Case const cases[] = {
        {{0xFF, 0xFF}, -1, 0xFFFFFFFFu},
        {{0x00, 0x80}, -32768, 32768u},
        {{0xFE, 0xFF}, -2, 0xFFFEu},
        {{0x70, 0x11}, 0x1170, 0x1170u},
    };
    for (Case const& c : cases) {
        int asInt = 0;
        unsigned asUnsigned = 0;
        // Two buffers over the same bytes, because a read moves the position and both overloads
        // have to start at the first byte.
        NetPacketInBuffer a(c.bytes.data(), c.bytes.size());
        NetPacketInBuffer b(c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(a.Remove16Bit(asInt));
        ASSERT_TRUE(b.Remove16Bit(asUnsigned));
        EXPECT_EQ(asInt, c.asInt);
        EXPECT_EQ(asUnsigned, c.asUnsigned);
    }
}

TEST(NetPacketInBuffer, AnyNonZeroByteIsTrue)
{
    Bytes const bytes{2, 0, 0x80};
    NetPacketInBuffer in(bytes.data(), bytes.size());
    // Each value starts as the opposite of what is expected, so a Remove that returned true
    // without writing would be noticed.
    bool values[3] = {false, true, false};
    for (bool& value : values)
        ASSERT_TRUE(in.Remove(value));
    EXPECT_TRUE(values[0]);
    EXPECT_FALSE(values[1]);
    EXPECT_TRUE(values[2]);
}

TEST(NetPacketInBuffer, StringsClearTheirTargetAndWideTextIsUTF16)
{
    // Three length-prefixed texts in 7 + 8 + 4 bytes. The wide length counts 16-bit units, not
    // bytes: 2 stands for four bytes. The last text is a bare length of zero, which must still
    // clear "old".
    Bytes const bytes{3, 0, 0, 0, 'a', 'b', 'c', 2, 0, 0, 0, 0x68, 0, 0x69, 0, 0, 0, 0, 0};
    NetPacketInBuffer in(bytes.data(), bytes.size());
    std::string text = "old";
    std::wstring wide = L"old";
    std::string empty = "old";
    ASSERT_TRUE(in.Remove(text));
    ASSERT_TRUE(in.Remove(wide));
    ASSERT_TRUE(in.RemoveRaw(empty));
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(wide, L"hi");
    EXPECT_EQ(empty, "");
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_FALSE(in.IsMalformed());
}

// Lengths no packet can hold are refused before anything is allocated, and
// leave the target as it was.
TEST(NetPacketInBuffer, LengthsBeyondTheBytesLeftReadNothing)
{
    struct Case
    {
        char const* what;
        Bytes bytes;
        // The first form tried: 0 string, 1 raw string, 2 wide string.
        int firstForm;
    };
    // The last wide case starts at form 2 because its length of 2 is valid for a narrow string
    // with three bytes left; as wide text it needs four. 0x80000000 units are 2^32 bytes, which
    // wraps to 0 in 32-bit arithmetic, so a length check done that way would let it through.
    Case const cases[] = {
        {"string of 0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0},
        {"string one byte short", {4, 0, 0, 0, 'a', 'b', 'c'}, 0},
        {"wide of 0x80000000 units", {0, 0, 0, 0x80, 'a', 0}, 0},
        {"wide one byte short", {2, 0, 0, 0, 'a', 0, 'b'}, 2},
        {"length cut", {1, 0}, 0},
    };
    for (Case const& c : cases) {
        for (int form = c.firstForm; form < 3; ++form) {
            NetPacketInBuffer in(c.bytes.data(), c.bytes.size());
            std::string text = "kept";
            std::wstring wide = L"kept";
            bool const read = form == 0 ? in.Remove(text) : form == 1 ? in.RemoveRaw(text) : in.Remove(wide);
            EXPECT_FALSE(read) << c.what;
            EXPECT_TRUE(in.IsMalformed()) << c.what;
            EXPECT_EQ(text, "kept") << c.what;
            EXPECT_EQ(wide, L"kept") << c.what;
            // Once malformed, nothing more is read.
            uint8_t byte = 7;
            EXPECT_FALSE(in.Remove(byte));
            EXPECT_EQ(byte, 7);
        }
    }
}

TEST(NetPacketInBuffer, EveryCutOfAValidPacketIsMalformedAndReadsNoFurther)
{
    Bytes const whole = GAME::Test::MakeAllFieldsPacketBytes();
    {
        // The uncut packet must read well first; otherwise the malformed results below could come
        // from the sample and not from the cut.
        GAME::Test::AllFieldsPacket packet;
        packet.CopyInbound(whole.data(), static_cast<int>(whole.size()));
        ASSERT_FALSE(packet.IsMalformed());
    }
    // Cuts 0 to 15 end inside the header, later ones inside the payload. The last pass drops a
    // single byte, and even then the object id must still be zero.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // An exact-size copy, so that the sanitizers catch a read past the cut.
        auto part = std::make_unique<uint8_t[]>(cut == 0 ? 1 : cut);
        std::memcpy(part.get(), whole.data(), cut);
        GAME::Test::AllFieldsPacket packet;
        packet.CopyInbound(part.get(), static_cast<int>(cut));
        EXPECT_TRUE(packet.IsMalformed()) << cut;
        // Fields past the cut keep their defaults.
        EXPECT_EQ(packet.object.GetObjectId(), 0u) << cut;
    }
}

TEST(NetPacketInBuffer, ShortHeaderLeavesTheHeaderAlone)
{
    NetPacketHeader header;
    header.PacketSize = 99;
    // One byte short of the 16-byte header. With 0xFF throughout, even a partial decode would
    // change the 99 set above.
    Bytes const bytes(15, 0xFF);
    NetPacketInBuffer in(header, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_TRUE(in.IsMalformed());
    EXPECT_EQ(header.PacketSize, 99);
    // A negative size has to count as empty; converted to unsigned it would become a huge length.
    NetPacketInBuffer negative(header, bytes.data(), -5);
    EXPECT_TRUE(negative.IsMalformed());
    EXPECT_EQ(negative.GetRemaining(), 0u);
}

// Builds the 16 wire bytes of a position: the region index, then three floats. Both are copied in
// host byte order, so the index is little-endian only on a little-endian host.
Bytes WorldVec3Bytes(uint32_t index, Vec3 const& v)
{
    Bytes bytes(16);
    std::memcpy(bytes.data(), &index, 4);
    std::memcpy(bytes.data() + 4, &v, 12);
    return bytes;
}

TEST(NetPacketInBuffer, WorldVec3TakesTheWorldsRegionOrStaysUnchanged)
{
    GAME::Test::TwoRegionWorld fixture;
    int const east = fixture.world.GetRegionIndex(fixture.east);
    // Starts in the west region at coordinates no case sends, so an untouched position can be told
    // from a written one.
    WorldVec3 const before(fixture.west, Vec3(9, 9, 9));
    struct Case
    {
        char const* what;
        uint32_t index;
        bool changes;
        Region* region;
    };
    // The two unusable indices differ. 0xFFFFFFFF means no region and leaves the target alone, but
    // 1000, past the list, sets a null region and still takes the coordinates.
    Case const cases[] = {
        {"a region of the world", static_cast<uint32_t>(east), true, fixture.east},
        {"no region", 0xFFFFFFFFu, false, nullptr},
        {"past the world's end", 1000u, true, nullptr},
    };
    for (Case const& c : cases) {
        Bytes const bytes = WorldVec3Bytes(c.index, Vec3(1, 2, 3));
        NetPacketInBuffer in(bytes.data(), bytes.size());
        WorldVec3 position = before;
        ASSERT_TRUE(in.Remove(position)) << c.what;
        EXPECT_EQ(in.GetRemaining(), 0u) << c.what;
        if (c.changes) {
            EXPECT_EQ(position.GetRegion(), c.region) << c.what;
            EXPECT_EQ(position.GetRegionPosition(), Vec3(1, 2, 3)) << c.what;
        } else {
            EXPECT_EQ(position.GetRegion(), before.GetRegion()) << c.what;
            EXPECT_EQ(position.GetRegionPosition(), before.GetRegionPosition()) << c.what;
        }
    }
}

TEST(NetPacketInBuffer, WorldVec3WithoutAnEngineStaysUnchanged)
{
    // Index 0 is not the no-region marker; the position stays as it was because no world is set up
    // here. The 16 bytes are consumed all the same, so a following field would start in the right
    // place.
    Bytes const bytes = WorldVec3Bytes(0, Vec3(1, 2, 3));
    NetPacketInBuffer in(bytes.data(), bytes.size());
    WorldVec3 position(nullptr, Vec3(4, 5, 6));
    ASSERT_TRUE(in.Remove(position));
    EXPECT_EQ(position.GetRegionPosition(), Vec3(4, 5, 6));
    EXPECT_EQ(in.GetRemaining(), 0u);
}

TEST(NetPacketInBuffer, AddressKeepsItsTransportAndTakesTheBytes)
{
    IPVNetworkAddress const sent(NETWORK_ADDRESS_IPV6, "::1", 0x5000);
    NetPacketOutBuffer out;
    out.Add(sent);
    NetPacketInBuffer in(out.GetPayload().data(), out.GetPayload().size());
    IPVNetworkAddress received;
    ASSERT_TRUE(in.Remove(received));
    EXPECT_EQ(received, sent);
    EXPECT_EQ(received.GetNetworkIT(), NETWORK_IT_UDP);

    // An address takes 128 bytes whatever its family, so 127 is one short and the target must
    // remain invalid.
    NetPacketInBuffer cut(out.GetPayload().data(), 127);
    IPVNetworkAddress untouched;
    EXPECT_FALSE(cut.Remove(untouched));
    EXPECT_FALSE(untouched.IsValid());
}

// The name travels as a digest without its text, so equality of the two Names is what the bytes
// can give back.
TEST(NetPacketInBuffer, NameTakesTheDigest)
{
    Name const sent = Name::Create("Bip01 R Hand");
    NetPacketOutBuffer out;
    out.Add(sent);
    NetPacketInBuffer in(out.GetPayload().data(), out.GetPayload().size());
    Name received;
    ASSERT_TRUE(in.Remove(received));
    EXPECT_EQ(received, sent);
}

} // namespace
} // namespace GAME
