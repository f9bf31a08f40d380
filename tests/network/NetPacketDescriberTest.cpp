/*
 * Checks the text that a packet describer builds and the byte offset it keeps while doing so. Each
 * describer starts with the packet's header lines, which bring the offset to 25, and every
 * described value then adds a line and moves the offset by its size in the packet. A verbose
 * description puts an index of numbers in front of the text, giving each line's length, byte range
 * and value columns. Packets carried inside others are merged into the same text and index.
 */
#include "network/NetPacketDescriber.h"

#include "core/Coords.h"
#include "core/Plane.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "network/NetPacketBuffer.h"
#include "network/SmartObjectId.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// A heartbeat-typed packet whose description is the header alone.
class BarePacket : public NetPacket
{
public:
    BarePacket() : NetPacket(PACKET_TYPE_HEARTBEAT) {}
    unsigned PrepareOutBuffer() override { return NetPacketOutBuffer(*this).Done(false); }
    std::string GetPacketDescription(bool verbose) override
    {
        return NetPacketDescriber(*this, verbose).GetDescription();
    }
};

// Nine lines, counting the empty one at the end; the index counts in the verbose test rest on that
// number.
std::string const kHeaderLines = "PacketHeader:\r\n"
                                 "    PacketSize: 16\r\n"
                                 "    PacketType: HeartbeatPacket\r\n"
                                 "    HostID: 0\r\n"
                                 "    Sequence Number: 0\r\n"
                                 "    IsOutOfBand: false\r\n"
                                 "Auth0: 0\r\n"
                                 "Auth1: 0\r\n"
                                 "\r\n";

TEST(NetPacketDescriber, EmptyPacketIsItsHeaderLines)
{
    BarePacket packet;
    packet.PrepareOutBuffer();
    // The number before the comma says how many index numbers follow. A plain description has
    // none, so it starts with "0,".
    EXPECT_EQ(packet.GetPacketDescription(false), "0," + kHeaderLines);
    NetPacketDescriber describer(packet, false);
    EXPECT_EQ(describer.GetByteOffset(), 25);
    // Asking twice gives the same text.
    EXPECT_EQ(describer.GetDescription(), describer.GetDescription());
}

TEST(NetPacketDescriber, VerboseIndexesEveryLineNewestFirst)
{
    BarePacket packet;
    packet.PrepareOutBuffer();
    std::string const text = packet.GetPacketDescription(true);
    // Nine lines of five numbers: the closing empty heading, then Auth1
    // (10 long, bytes 21-25, value from column 7 to 10), ..., the first
    // heading last.
    std::string const front = "45,2,-1,-1,-1,-1,10,25,21,10,7,";
    // A search limited to position 0 is a test for a prefix. Each group runs line length, end
    // byte, start byte, end column, start column: "Auth1: 0" with its line break is 10 long, and
    // its value starts after the 7 characters of "Auth1: ". A heading has -1 for all but the
    // length.
    ASSERT_EQ(text.rfind(front, 0), 0u) << text;
    // "PacketHeader:" is 13 characters and the line break 2, which makes 15.
    std::string const firstHeading = "15,-1,-1,-1,-1,";
    size_t const lines = text.find("PacketHeader:");
    ASSERT_NE(lines, std::string::npos);
    EXPECT_EQ(text.substr(lines - firstHeading.size(), firstHeading.size()), firstHeading);
    EXPECT_EQ(text.substr(lines), kHeaderLines);
}

TEST(NetPacketDescriber, ValueWidthsAdvanceTheOffset)
{
    // Needed for the position case: without an engine the describer writes another message in
    // place of "Invalid Region".
    GAME::Test::RecordingEngine engine;
    BarePacket packet;
    struct Case
    {
        char const* what;
        void (*describe)(NetPacketDescriber&);
        int bytes;
        char const* line;
    };
    // Strings count a 4-byte length plus their characters, one byte each for narrow text (4 + 3 =
    // 7) and two for wide (4 + 3 * 2 = 10), whatever their size in the UTF-8 output. Each indent
    // level is four spaces. The IPv4 value is read lowest byte first, so 0x7F gives the leading
    // 127. A position is three floats and a 4-byte region, 16 in all.
    Case const cases[] = {
        {"string", [](NetPacketDescriber& d) { d.Describe("S: ", std::string("abc"), 0); }, 7, "S: abc\r\n"},
        {"wide", [](NetPacketDescriber& d) { d.Describe("W: ", std::wstring(L"h\u00e9y"), 0); }, 10,
         "W: h\xc3\xa9y\r\n"},
        {"char", [](NetPacketDescriber& d) { d.Describe("C: ", static_cast<char>(-3), 0); }, 1, "C: -3\r\n"},
        {"unsigned shows signed", [](NetPacketDescriber& d) { d.Describe("U: ", 0xFFFFFFFFu, 2); }, 4,
         "        U: -1\r\n"},
        {"float", [](NetPacketDescriber& d) { d.Describe("F: ", 0.1f, 0); }, 4, "F: 0.1\r\n"},
        {"type", [](NetPacketDescriber& d) { d.Describe("T: ", PACKET_TYPE_PING, 0); }, 4, "T: PingPacket\r\n"},
        {"IPv4", [](NetPacketDescriber& d) { d.Describe("A: ", IPv4Address{0x0100007Fu}, 0); }, 4, "A: 127.0.0.1\r\n"},
        {"Vec3", [](NetPacketDescriber& d) { d.Describe("V: ", Vec3(1, 2.5f, -3), 0); }, 12, "V: 1, 2.5, -3\r\n"},
        {"plane", [](NetPacketDescriber& d) { d.Describe("P: ", Plane(Vec3(0, 1, 0), 2), 0); }, 16, "P: (0,1,0,2)\r\n"},
        {"object id", [](NetPacketDescriber& d) { d.Describe("O: ", SmartObjectId(42), 0); }, 4, "O: 42\r\n"},
        {"position without a region",
         [](NetPacketDescriber& d) { d.Describe("R: ", WorldVec3(nullptr, Vec3(1, 2, 3)), 0); }, 16,
         "R: Invalid Region\r\n"},
        {"heading has no bytes", [](NetPacketDescriber& d) { d.Heading("H:", 1); }, 0, "    H:\r\n"},
    };
    for (Case const& c : cases) {
        NetPacketDescriber describer(packet, false);
        c.describe(describer);
        // Each case has a fresh describer, so taking off the 25 header bytes leaves just the
        // value's own size.
        EXPECT_EQ(describer.GetByteOffset() - 25, c.bytes) << c.what;
        std::string const text = describer.GetDescription();
        // Only the end of the text is compared, since the header lines come first.
        EXPECT_EQ(text.substr(text.size() - std::string(c.line).size()), c.line) << c.what;
    }
}

TEST(NetPacketDescriber, WorldCoordsNestOneLevelDeeper)
{
    GAME::Test::TwoRegionWorld fixture;
    BarePacket packet;
    NetPacketDescriber describer(packet, false);
    describer.Describe(
        "Frame: ", WorldCoords(WorldVec3(fixture.east, Vec3(1, 2, 3)), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)), 1);
    // The origin takes 16 bytes with its region and the three axes 12 each: 16 + 36 = 52. The
    // heading adds none.
    EXPECT_EQ(describer.GetByteOffset(), 25 + 52);
    std::string const expected = "    Frame: \r\n"
                                 "        Origin: 1, 2, 3 Region " +
                                 std::to_string(fixture.east->GetWorldIndex()) +
                                 "\r\n"
                                 "        xAxis: 1, 0, 0\r\n"
                                 "        yAxis: 0, 1, 0\r\n"
                                 "        zAxis: 0, 0, 1\r\n";
    std::string const text = describer.GetDescription();
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);

    NetPacketDescriber plain(packet, false);
    plain.Describe("C: ", Coords::Identity(), 0);
    // Plain Coords carry no region, which leaves four vectors of 12 bytes.
    EXPECT_EQ(plain.GetByteOffset(), 25 + 48);
}

TEST(NetPacketDescriber, WithoutAnEngineRegionValuesSaySo)
{
    // No RecordingEngine is created here, and that absence is what the test is about.
    BarePacket packet;
    NetPacketDescriber describer(packet, false);
    describer.Describe("P: ", WorldVec3(), 0);
    describer.Describe("C: ", WorldCoords(), 0);
    // The offset moves on by the full 16 and 52 bytes although the values cannot be shown, so the
    // ranges of later lines stay right.
    EXPECT_EQ(describer.GetByteOffset(), 25 + 16 + 52);
    std::string const text = describer.GetDescription();
    EXPECT_NE(text.find("P: WorldVec3 class cannot be deserialized.\r\n"), std::string::npos);
    EXPECT_NE(text.find("C: WorldCoords class cannot be deserialized\r\n"), std::string::npos);
}

TEST(NetPacketDescriber, CarriedPacketsNestAndShiftTheirByteRanges)
{
    BarePacket outer;
    BarePacket inner;
    inner.PrepareOutBuffer();

    NetPacketDescriber plain(outer, false);
    plain.Describe(inner, false);
    // In plain mode the inner description is taken over with its own "0," prefix.
    EXPECT_NE(plain.GetDescription().find("\r\n0,PacketHeader:"), std::string::npos);

    NetPacketDescriber verbose(outer, true);
    verbose.Describe(inner, true);
    // Both packets contribute 25 bytes, the inner one's header lines included.
    EXPECT_EQ(verbose.GetByteOffset(), 50);
    // The count doubles to 90, two packets of 45 numbers. Auth1 of the inner packet moves from
    // bytes 21-25 to 46-50, while its columns stay 7 to 10 because they are counted within the
    // line.
    std::string const text = verbose.GetDescription();
    // The inner packet's groups lead, shifted by the 25 bytes before it.
    EXPECT_EQ(text.rfind("90,2,-1,-1,-1,-1,10,50,46,10,7,", 0), 0u) << text.substr(0, 80);

    // A description without an index is appended whole.
    struct OpaquePacket : NetPacket
    {
        // It does not override GetPacketDescription, so the text comes from NetPacket itself.
        OpaquePacket() : NetPacket(PACKET_TYPE_CHAT) {}
    } opaque;
    NetPacketDescriber withOpaque(outer, true);
    withOpaque.Describe(opaque, true);
    // With no index to merge, neither the offset nor the count of 45 changes; only the text grows.
    EXPECT_EQ(withOpaque.GetByteOffset(), 25);
    EXPECT_EQ(withOpaque.GetDescription().rfind("45,", 0), 0u);
    EXPECT_NE(withOpaque.GetDescription().find("\r\nDescription Not Available"), std::string::npos);
}

TEST(NetPacketDescriber, FullPacketDescribesEveryField)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::AllFieldsPacket packet;
    packet.FillSample();
    packet.PrepareOutBuffer();
    std::string const text = packet.GetPacketDescription(false);
    // Looks for each line anywhere in the text, so neither the order of the fields nor their
    // indentation is pinned down here.
    for (char const* line : {"Integer: -123456\r\n", "Text: abc\r\n", "Wide: h\xc3\xa9llo\r\n",
                             "File: Records\\Creatures\\Boss.DBR\r\n", "Address: 192.0.2.7:4660\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

} // namespace
} // namespace GAME
