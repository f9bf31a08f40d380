// Bytes of any kind as the datagrams a UDP socket receives on 127.0.0.1,
// read by its receive loop the way a connection reads it: calls until null,
// round after round until nothing is left. The input is a list of
// datagrams, each a u16 length (little-endian) and its bytes; the first
// byte's low bit says whether each datagram is deflated first, as a sending
// socket would, so that mutations reach the split as well as the inflate.
// Its next two bits say how the receiver takes them: aimed nowhere (0), aimed
// at the sender with other sources refused (1), or aimed elsewhere with
// other sources taken as few (2) or refused (3).
// Whatever arrives, every packet handed out is whole (a header long at
// least, its receive bytes its size), and one round reads no more than the
// budget, the allowance of other sources and the one datagram that passed
// each; with other sources refused, nothing from them is inflated.

#include "fuzz/DatagramList.h"
#include "network/NetPacket.h"
#include "network/NetworkConnectionSettings.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingSocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace GAME;

struct UdpReceiveRig
{
    UdpReceiveRig() : receiver(1, 1400)
    {
        receiver.SetNetPacketCreator(&creator);
        if (!receiver.Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0)))
            std::abort();
        to = static_cast<IPVNetworkAddress&>(receiver.GetLocalAddress()).ToEndpoint();
        sender = OpenUdpSocket(IP_FAMILY_V4);
        if (sender == kInvalidSocket ||
            !BindSocket(sender, IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0).ToEndpoint()) ||
            !GetSocketEndpoint(sender, from))
            std::abort();
    }

    void TakeSources(unsigned mode)
    {
        // Port 9 of 127.0.0.1: nobody sends from there.
        IPVNetworkAddress const elsewhere(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(9));
        receiver.Connect(mode == 0   ? IPVNetworkAddress()
                         : mode == 1 ? IPVNetworkAddress::FromEndpoint(from)
                                     : elsewhere);
        receiver.SetOtherSources(mode == 0   ? Socket::OTHER_SOURCES_TAKEN
                                 : mode == 2 ? Socket::OTHER_SOURCES_FEW
                                             : Socket::OTHER_SOURCES_REFUSED);
    }

    // Reads until the system has nothing left; the packets handed out.
    size_t Drain(bool nothingInflated = false)
    {
        size_t packets = 0;
        uint64_t const budget = GetNetworkConnectionSettings().maxReceiveBytesPerUpdate;
        uint64_t const slack = Socket::kReceiveBufferSize + Socket::kCompressionBufferSize;
        for (int round = 0; round < 100000; ++round) {
            uint64_t const inflatedBefore = receiver.GetBytesRecvUncompressed();
            uint64_t const readBefore = receiver.GetBytesRecvCompressed();
            size_t inRound = 0;
            while (std::unique_ptr<NetPacket> packet{receiver.Receive()}) {
                if (packet->GetReceiveBuffer() == nullptr || packet->GetReceiveBufferSize() < NetPacketHeader::kSize ||
                    packet->GetReceiveBufferSize() != static_cast<unsigned>(packet->GetHeader().PacketSize))
                    std::abort();
                ++inRound;
            }
            uint64_t const inflated = receiver.GetBytesRecvUncompressed() - inflatedBefore;
            uint64_t const read = receiver.GetBytesRecvCompressed() - readBefore;
            // Every datagram's reading is charged to the budget; the
            // inflating of other sources' to their allowance.
            if (read > budget + Socket::kReceiveBufferSize ||
                inflated > budget + UdpSocket::kOtherSourceBytesPerRound + 2 * slack)
                std::abort();
            // Datagrams refused unread count their length as inflated.
            if (nothingInflated && (inRound != 0 || inflated != read))
                std::abort();
            packets += inRound;
            if (read == 0 && WaitUntilReadable(receiver.GetSocketHandle(), 0) != 1)
                break;
        }
        return packets;
    }

    Test::AllFieldsPacketCreator creator;
    UdpSocket receiver;
    IpEndpoint to;
    IpEndpoint from;
    SocketHandle sender = kInvalidSocket;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    // Made once: every input reuses the two sockets.
    static UdpReceiveRig* const rig = new UdpReceiveRig;
    rig->TakeSources(0);
    rig->Drain();
    unsigned const sources = (data[0] >> 1) & 3;
    rig->TakeSources(sources);
    bool const deflate = (data[0] & 1) != 0;
    Test::ForEachListedDatagram(data, size, [&](std::vector<uint8_t>& datagram) {
        if (deflate)
            datagram = Test::Compressed(datagram);
        // A datagram the system will not take is simply not sent.
        SendDatagram(rig->sender, rig->to, datagram.data(), datagram.size());
    });
    rig->Drain(sources == 3);
    return 0;
}
