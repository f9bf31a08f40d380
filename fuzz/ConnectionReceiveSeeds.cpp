// Writes the starting corpus of connection_receive_fuzz into the folder
// given: what one connection sends another, as the target's list of
// datagrams: ordered packets, a gap, a packet cut into fragments that arrive
// out of order, fragmented packets that are joined whole (in order, reversed
// and doubled, two interleaved, one after ordinary packets), a heartbeat and
// its answer, a resend request, and a joining client's verify sharing its
// datagram with the packets after it.

#include "fuzz/DatagramList.h"
#include "fuzz/SeedWriterMain.h"
#include "network/ConnectHandshakePackets.h"
#include "network/LinkPackets.h"
#include "tests/support/FileContents.h"
#include "tests/support/LinkFixtures.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

using Datagrams = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> Listed(uint8_t mode, Datagrams const& datagrams)
{
    return Test::ListDatagrams(mode, datagrams);
}

Datagrams SendEach(Test::RecordingConnection& sender, std::vector<unsigned> const& sizes)
{
    Datagrams datagrams;
    uint32_t tag = 0;
    for (unsigned size : sizes) {
        std::unique_ptr<NetPacket> packet = Test::TaggedPacket(tag++, size);
        sender.Send(*packet);
        for (auto& datagram : sender.TakeDatagrams())
            datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

bool WriteSeeds(std::string const& folder)
{
    Test::RecordingConnection sender(400);
    Datagrams const ordered = SendEach(sender, {40, 60, 80, 100});
    Datagrams gap = {ordered[0], ordered[3], ordered[1]};
    Datagrams const fragments = SendEach(sender, {1000});
    Datagrams const shuffled = {fragments.back(), fragments.front(), fragments.back()};

    HeartbeatPacket heartbeat;
    heartbeat.TimeStamp = 10000;
    sender.Send(heartbeat);
    HeartbeatResponsePacket response;
    response.RemoteTimestamp = 10000;
    response.AckSequenceNumber = 2;
    sender.Send(response);
    RequestResendPacket request;
    request.GetHeader().IsOutOfBand = true;
    request.LastSequenceNumberRequested = 3;
    sender.SendControl(request, true);
    Datagrams const link = sender.TakeDatagrams();

    // Fragmented packets that complete: the first numbers a fresh link sends.
    Test::RecordingConnection joiner(400);
    Datagrams const first = SendEach(joiner, {1000});
    Datagrams const second = SendEach(joiner, {700});
    Datagrams const reversedDoubled = {first[2], first[1], first[2], first[0], first[1]};
    Datagrams interleaved;
    for (size_t i = 0; i < first.size(); ++i) {
        interleaved.push_back(first[i]);
        if (i < second.size())
            interleaved.push_back(second[second.size() - 1 - i]);
    }
    Datagrams afterOrdered = SendEach(joiner, {40, 60});
    for (auto const& fragment : SendEach(joiner, {1200}))
        afterOrdered.push_back(fragment);
    Datagrams leadIn = first;
    leadIn.insert(leadIn.end(), second.begin(), second.end());
    leadIn.insert(leadIn.end(), afterOrdered.begin(), afterOrdered.end());

    // A joining link (mode bit 2) takes every second datagram from the
    // client's connection: nothing from its control address, then the
    // verify with the packets sent after it, then more of them. The target
    // signs them with the agreed key (mode bit 0).
    Test::RecordingConnection client;
    ConnectionVerifyPacket verify;
    verify.ClientTag = 7;
    client.Send(verify);
    for (uint32_t tag = 0; tag < 2; ++tag)
        client.Send(*Test::TaggedPacket(tag));
    Datagrams joining = {{}};
    joining.push_back(Test::Concatenated(client.TakeDatagrams()));
    joining.emplace_back();
    for (auto const& datagram : SendEach(client, {40, 60}))
        joining.push_back(datagram);

    bool written = Test::WriteFileContents(folder + "/ordered.bin", Listed(0, ordered));
    written = Test::WriteFileContents(folder + "/joined-in-order.bin", Listed(0, first)) && written;
    written = Test::WriteFileContents(folder + "/joined-reversed-doubled-signed.bin", Listed(1, reversedDoubled)) &&
              written;
    written = Test::WriteFileContents(folder + "/joined-interleaved.bin", Listed(0, interleaved)) && written;
    written = Test::WriteFileContents(folder + "/joined-after-ordered.bin", Listed(1, leadIn)) && written;
    written = Test::WriteFileContents(folder + "/gap-signed.bin", Listed(1, gap)) && written;
    written = Test::WriteFileContents(folder + "/fragments.bin", Listed(0, shuffled)) && written;
    written = Test::WriteFileContents(folder + "/link-packets.bin", Listed(1, link)) && written;
    written = Test::WriteFileContents(folder + "/joining-verify-datagram-signed.bin", Listed(5, joining)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
