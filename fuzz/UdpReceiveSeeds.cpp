// Writes the starting corpus of udp_receive_fuzz into the folder given, as
// the target's list of datagrams: packets a connection sends (deflated by the
// target), the same bytes raw (which do not inflate), a datagram that
// inflates far beyond its length, an empty one and a cut-off zlib stream;
// and the deflated packets again under each way of taking other sources.

#include "fuzz/DatagramList.h"
#include "fuzz/SeedWriterMain.h"
#include "network/LinkPackets.h"
#include "tests/support/FileContents.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingSocket.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

using Datagrams = std::vector<std::vector<uint8_t>>;

bool WriteSeeds(std::string const& folder)
{
    Test::RecordingConnection sender;
    Datagrams sent;
    for (unsigned size : {40u, 300u, 1000u, 3000u}) {
        std::unique_ptr<NetPacket> packet = Test::TaggedPacket(size, size);
        sender.Send(*packet);
        for (auto& datagram : sender.TakeDatagrams())
            sent.push_back(std::move(datagram));
    }
    Datagrams const together = {Test::Concatenated(sent)};
    std::vector<uint8_t> const bomb = Test::Compressed(Test::MtuTestPacketBytes(60000, 0));
    std::vector<uint8_t> cut = Test::Compressed(sent.front());
    cut.resize(cut.size() / 2);
    Datagrams const odd = {bomb, {}, cut, sent.front()};

    bool written = Test::WriteFileContents(folder + "/deflated.bin", Test::ListDatagrams(1, sent));
    written = Test::WriteFileContents(folder + "/deflated-together.bin", Test::ListDatagrams(1, together)) && written;
    written = Test::WriteFileContents(folder + "/raw.bin", Test::ListDatagrams(0, sent)) && written;
    written = Test::WriteFileContents(folder + "/odd.bin", Test::ListDatagrams(0, odd)) && written;
    // Deflated again, taken by a receiver aimed at the sender, aimed
    // elsewhere taking other sources as few, and aimed elsewhere refusing
    // them.
    written = Test::WriteFileContents(folder + "/from-peer.bin", Test::ListDatagrams(1 | 1 << 1, sent)) && written;
    written = Test::WriteFileContents(folder + "/few-others.bin", Test::ListDatagrams(1 | 2 << 1, sent)) && written;
    written = Test::WriteFileContents(folder + "/others-refused.bin", Test::ListDatagrams(1 | 3 << 1, sent)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
