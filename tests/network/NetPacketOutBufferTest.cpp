/*
 * Pins the exact bytes NetPacketOutBuffer writes, since sender and receiver must agree on them.
 * Most tests pass a writer to Written, which runs it on a fresh buffer tied to no packet and
 * returns the payload without a header; Concat joins the expected pieces. One test binds the
 * buffer to a NetPacket instead, where Done adds the header and returns the total size. Without a
 * packet, Done returns zero and the payload stays readable.
 */
#include "network/NetPacketBuffer.h"

#include "core/Name.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"
#include "network/SmartObjectId.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns the payload by value, because the buffer it came from ends with this call.
Bytes Written(std::function<void(NetPacketOutBuffer&)> const& write)
{
    NetPacketOutBuffer out;
    write(out);
    return out.GetPayload();
}

// Copies the float as the host stores it; 1.0f gives 00 00 80 3F on a little-endian machine.
Bytes FloatBytes(float value)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (Bytes const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One row of the encoding table. The whole payload is compared with expected, so surplus bytes
// fail as well as wrong ones.
struct EncodingCase
{
    char const* what;
    std::function<void(NetPacketOutBuffer&)> write;
    Bytes expected;
};

// Two rows send less than they were given. A WorldVec3 with no region writes index 0xFFFFFFFF and
// zero coordinates, not 5, 6, 7. An object id marked for replication gets a trailing 0 when its
// entity is not found, the same byte as an unmarked id.
TEST(NetPacketOutBuffer, EncodingsAreByteExact)
{
    // The 16-bit form drops the high bits without an error: 70000 is 0x11170, so 0x1170 goes out
    // as 70 11. U+1F600 less 0x10000 is 0xF600, which splits into the units D83D and DE00; the
    // length is therefore 2 for one character.
    EncodingCase const cases[] = {
        {"empty string", [](auto& out) { out.Add(std::string()); }, {0, 0, 0, 0}},
        {"abc", [](auto& out) { out.Add(std::string("abc")); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"raw abc", [](auto& out) { out.AddRaw(std::string("abc")); }, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {"wide hi", [](auto& out) { out.Add(std::wstring(L"hi")); }, {2, 0, 0, 0, 0x68, 0, 0x69, 0}},
        {"wide beyond the basic plane as a surrogate pair",
         [](auto& out) { out.Add(std::wstring(L"\U0001F600")); },
         {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"16-bit of 70000", [](auto& out) { out.Add16Bit(70000); }, {0x70, 0x11}},
        {"16-bit of unsigned 0x12345", [](auto& out) { out.Add16Bit(0x12345u); }, {0x45, 0x23}},
        {"16-bit of -1", [](auto& out) { out.Add16Bit(-1); }, {0xFF, 0xFF}},
        {"bool", [](auto& out) { out.Add(true), out.Add(false); }, {1, 0}},
        {"one character through a pointer",
         [](auto& out) {
             // Add through a pointer writes the single value pointed at, so a C string loses
             // everything after its first character. Text has to be passed as a std::string.
             char const* text = "xyz";
             out.Add(text);
         },
         {'x'}},
        {"plain u32",
         [](auto& out) {
             uint32_t v = 0x01020304;
             out.Add(&v);
         },
         {4, 3, 2, 1}},
        {"plain u64",
         [](auto& out) {
             uint64_t v = 0x0102030405060708ull;
             out.Add(&v);
         },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"Vec3",
         [](auto& out) {
             Vec3 v(1.0f, 2.0f, 3.0f);
             out.Add(&v);
         },
         Concat({FloatBytes(1.0f), FloatBytes(2.0f), FloatBytes(3.0f)})},
        {"Name travels as its digest", [](auto& out) { out.Add(Names::empty); }, {0xc5, 0x9d, 0x1c, 0x81}},
        {"WorldVec3 without a region", [](auto& out) { out.Add(WorldVec3(nullptr, Vec3(5, 6, 7))); },
         Concat({{0xFF, 0xFF, 0xFF, 0xFF}, FloatBytes(0), FloatBytes(0), FloatBytes(0)})},
        {"object id not marked for replication",
         [](auto& out) { out.Add(SmartObjectId(0x10000002u)); },
         {2, 0, 0, 0x10, 0}},
        {"marked object id whose entity is not here",
         [](auto& out) { out.Add(SmartObjectId(77, true)); },
         {77, 0, 0, 0, 0}},
    };
    for (EncodingCase const& c : cases)
        EXPECT_EQ(Written(c.write), c.expected) << c.what;
}

TEST(NetPacketOutBuffer, FileNameIsLowerCasedWithForwardSlashes)
{
    Bytes const bytes = Written([](auto& out) { out.AddFileName("Records\\Creatures\\Boss.DBR"); });
    // Four length bytes, then 7 + 1 + 9 + 1 + 8 characters. The doubled backslashes in the literal
    // are one character each.
    ASSERT_EQ(bytes.size(), 4u + 26u);
    EXPECT_EQ(bytes[0], 26);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.end()), "records/creatures/boss.dbr");
}

TEST(NetPacketOutBuffer, AddressTravelsAsItsWholeStorage)
{
    IPVNetworkAddress const address(NETWORK_ADDRESS_IPV4, "10.1.2.3", 0x3930); // port 12345
    Bytes const bytes = Written([&](auto& out) { out.Add(address); });
    ASSERT_EQ(bytes.size(), 128u);
    // Family 2 little-endian, the port in network order, the address, zeros.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{2, 0, 0x30, 0x39, 10, 1, 2, 3}));
    // IPv4 fills just the first 8 bytes, but the whole storage is sent, so the other 120 must be
    // zeros and not leftover memory.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), Bytes(120, 0));
}

TEST(NetPacketOutBuffer, WorldVec3CarriesTheRegionIndexOrNone)
{
    GAME::Test::TwoRegionWorld fixture;
    WorldVec3 const inWorld(fixture.east, Vec3(1.5f, 2, 3));
    // The expected bytes put the index in the lowest byte with zeros above it, which holds while
    // the index is below 256.
    uint8_t const index = static_cast<uint8_t>(fixture.world.GetRegionIndex(fixture.east));
    EXPECT_EQ(Written([&](auto& out) { out.Add(inWorld); }),
              Concat({{index, 0, 0, 0}, FloatBytes(1.5f), FloatBytes(2), FloatBytes(3)}));

    // A region outside the world's list: no index, but its coordinates.
    Region stray(nullptr, 0, "stray", ABBox(), IntVec3(), RegionId(), 0, 0);
    // Unlike a null region, which sends zeros, a region the world does not list keeps its
    // coordinates on the wire. The reader leaves its own position unchanged in both cases, because
    // the index is 0xFFFFFFFF.
    WorldVec3 const outside(&stray, Vec3(4, 5, 6));
    EXPECT_EQ(Written([&](auto& out) { out.Add(outside); }),
              Concat({{0xFF, 0xFF, 0xFF, 0xFF}, FloatBytes(4), FloatBytes(5), FloatBytes(6)}));
}

TEST(NetPacketOutBuffer, OneWorldCoordsPacketIs68Bytes)
{
    struct CoordsPacket : NetPacket
    {
        CoordsPacket() : NetPacket(static_cast<PACKET_TYPE>(39)) {}
        unsigned PrepareOutBuffer() override
        {
            NetPacketOutBuffer out(*this);
            out.Add(WorldCoords());
            return out.Done(false);
        }
    } packet;
    // 16 bytes of header and 52 of coordinates. Done returns the total and stores the same number
    // in the header's PacketSize.
    EXPECT_EQ(packet.PrepareOutBuffer(), 68u);
    EXPECT_EQ(packet.GetHeader().PacketSize, 68);
}

TEST(NetPacketOutBuffer, DoneWithoutAPacketGivesNothing)
{
    NetPacketOutBuffer out;
    uint32_t const value = 1;
    out.Add(&value);
    EXPECT_EQ(out.Done(false), 0u);
    EXPECT_EQ(out.GetPayload().size(), 4u);
}

} // namespace
} // namespace GAME
