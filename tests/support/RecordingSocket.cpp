/*
 * Feeds compressed datagrams to a socket without a network, collects the packets split out of
 * them, and builds the bytes to feed. A test can join serialised packets with Concatenated, pass
 * them through Compressed, hand the result to SplitCompressed and drain the socket with TakeAll.
 */
#include "tests/support/RecordingSocket.h"

#include "network/LinkPackets.h"

#include <zlib.h>

namespace GAME::Test {

bool RecordingSocket::SplitCompressed(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source)
{
    // Goes in as the compressed size and is the decompressed size by the time the split uses it.
    unsigned length = static_cast<unsigned>(datagram.size());
    uint8_t const* const bytes = Decompress(datagram.data(), length);
    if (bytes == nullptr)
        return false;
    SplitDatagram(bytes, length, &source, false);
    return true;
}

std::vector<std::unique_ptr<NetPacket>> RecordingSocket::TakeAll()
{
    std::vector<std::unique_ptr<NetPacket>> packets;
    // Each packet's ownership passes to the caller; a null from Receive ends the loop.
    while (NetPacket* packet = Receive())
        packets.emplace_back(packet);
    return packets;
}

std::vector<uint8_t> SerializedPacket(NetPacket& packet)
{
    unsigned const size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

std::vector<uint8_t> MtuTestPacketBytes(unsigned size, uint8_t fill)
{
    LinkMTUTestPacket packet;
    // The rest of the packet takes 20 bytes, so size 100 gives a payload of 80. Below 20 the
    // payload is empty, as the unsigned subtraction would wrap.
    packet.Payload.assign(size < 20 ? 0 : size - 20, fill);
    return SerializedPacket(packet);
}

std::vector<uint8_t> Concatenated(std::vector<std::vector<uint8_t>> const& packets)
{
    std::vector<uint8_t> datagram;
    for (std::vector<uint8_t> const& packet : packets)
        datagram.insert(datagram.end(), packet.begin(), packet.end());
    return datagram;
}

std::vector<uint8_t> Compressed(std::vector<uint8_t> const& bytes)
{
    // Starts as zlib's worst case; compress2 replaces it with the length really written, to which
    // the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace GAME::Test
