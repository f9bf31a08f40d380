// Writes the starting corpus of datagram_split_fuzz into the folder given:
// datagrams of every link packet, raw and compressed, with a header-only
// packet last, with trailing bytes and with a header that claims too much.

#include "fuzz/SeedWriterMain.h"
#include "network/LinkPackets.h"
#include "network/NetPacket.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingSocket.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

// The target acts on the mode's remainders: an odd mode is decompressed first, an even one is
// split as it stands, and a multiple of 4 also passes true as the last argument of Split.
std::vector<uint8_t> Tagged(uint8_t mode, std::vector<uint8_t> const& datagram)
{
    std::vector<uint8_t> seed{mode};
    seed.insert(seed.end(), datagram.begin(), datagram.end());
    return seed;
}

bool WriteSeeds(std::string const& folder)
{
    HeartbeatPacket heartbeat;
    heartbeat.TimeStamp = 1000;
    HeartbeatResponsePacket response;
    response.RemoteTimestamp = 1000;
    response.LocalTimestamp = 1250;
    response.AckSequenceNumber = 42;
    RequestResendPacket resend;
    resend.FirstSequenceNumberRequested = 5;
    resend.LastSequenceNumberRequested = 9;
    LinkControlAckPacket ack;
    ack.AckSequenceNumber = 3;
    // A header-only packet: a class that reads no payload.
    std::vector<uint8_t> bare(16, 0);
    // Byte 0 holds the packet's size, here the 16 bytes of the header alone, and byte 2 its type.
    bare[0] = 16;
    bare[2] = PACKET_TYPE_SPAWN_ACTOR;

    std::vector<std::vector<uint8_t>> packets = {
        Test::SerializedPacket(heartbeat), Test::SerializedPacket(response), Test::SerializedPacket(resend),
        Test::SerializedPacket(ack),       Test::MtuTestPacketBytes(64),     bare,
    };
    // 700 bytes at no more than 300 a piece need at least three fragments.
    std::vector<uint8_t> whole = Test::MtuTestPacketBytes(700);
    for (auto const& fragment : FragmentPacket::MakeFragments(whole.data(), 700, 300))
        packets.push_back(Test::SerializedPacket(*fragment));
    std::vector<uint8_t> const all = Test::Concatenated(packets);

    std::vector<uint8_t> trailing = all;
    // Nine bytes are fewer than the 16 of a header, so they cannot make one more whole packet.
    trailing.insert(trailing.end(), 9, 0x55);
    std::vector<uint8_t> overclaim =
        Test::Concatenated({Test::SerializedPacket(heartbeat), Test::MtuTestPacketBytes(40)});
    // The heartbeat takes bytes 0 to 19, so byte 20 belongs to the size of the 40-byte packet
    // after it, which now claims 200.
    overclaim[20] = 200;

    bool written = Test::WriteFileContents(folder + "/raw.bin", Tagged(2, all));
    // The call stands left of && so that it runs even after an earlier failure, which the result
    // still keeps.
    written = Test::WriteFileContents(folder + "/raw-loopback-trailing.bin", Tagged(0, trailing)) && written;
    written = Test::WriteFileContents(folder + "/raw-overclaim.bin", Tagged(0, overclaim)) && written;
    // Modes 1 and 3 are both odd and take the same path.
    written = Test::WriteFileContents(folder + "/compressed.bin", Tagged(1, Test::Compressed(all))) && written;
    written =
        Test::WriteFileContents(folder + "/compressed-trailing.bin", Tagged(3, Test::Compressed(trailing))) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
