// Bytes of any kind as the datagrams a UDP socket receives on 127.0.0.1,
// read by its receive loop the way a connection reads it: calls until null,
// round after round until nothing is left. The input is a list of
// datagrams, each a u16 length (little-endian) and its bytes; the first
// byte's low bit says whether each datagram is deflated first, as a sending
// socket would, so that mutations reach the split as well as the inflate.
// Whatever arrives, every packet handed out is whole (a header long at
// least, its receive bytes its size), and one round reads no more than the
// budget and the one datagram that passed it.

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
        if (sender == kInvalidSocket)
            std::abort();
    }

    // Reads until the system has nothing left; the packets handed out.
    size_t Drain()
    {
        size_t packets = 0;
        uint64_t const budget = GetNetworkConnectionSettings().maxReceiveBytesPerUpdate;
        for (int round = 0; round < 100000; ++round) {
            uint64_t const before = receiver.GetBytesRecvUncompressed() + receiver.GetBytesRecvCompressed();
            size_t inRound = 0;
            while (std::unique_ptr<NetPacket> packet{receiver.Receive()}) {
                if (packet->GetReceiveBuffer() == nullptr || packet->GetReceiveBufferSize() < NetPacketHeader::kSize ||
                    packet->GetReceiveBufferSize() != static_cast<unsigned>(packet->GetHeader().PacketSize))
                    std::abort();
                ++inRound;
            }
            uint64_t const read = receiver.GetBytesRecvUncompressed() + receiver.GetBytesRecvCompressed() - before;
            if (read > budget + 2 * (Socket::kReceiveBufferSize + Socket::kCompressionBufferSize))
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
    SocketHandle sender = kInvalidSocket;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    // Made once: every input reuses the two sockets.
    static UdpReceiveRig* const rig = new UdpReceiveRig;
    rig->Drain();
    bool const deflate = (data[0] & 1) != 0;
    Test::ForEachListedDatagram(data, size, [&](std::vector<uint8_t>& datagram) {
        if (deflate)
            datagram = Test::Compressed(datagram);
        // A datagram the system will not take is simply not sent.
        SendDatagram(rig->sender, rig->to, datagram.data(), datagram.size());
    });
    rig->Drain();
    return 0;
}
