// Bytes of any kind as a received datagram, the first byte choosing how it
// arrived: even, as raw bytes split directly (the loopback and Steam path);
// odd, as a zlib datagram of a UDP socket, decompressed first. Whatever the
// split hands out is a whole packet inside the datagram: at least a header
// long, its size its receive bytes, its fields within them, and all of them
// together no longer than the bytes split.

#include "network/NetPacket.h"
#include "network/NetworkPacketCreatorBase.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingSocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace GAME;

// The engine's own packet classes; the host packet with every encoding has
// its own target.
class EnginePacketCreator final : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        return type == Test::AllFieldsPacket::kType ? nullptr : m_all.CreatePacket(type);
    }

private:
    Test::AllFieldsPacketCreator m_all;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    static EnginePacketCreator creator;
    // Made on the heap: three 64 KiB buffers.
    static Test::RecordingSocket* const socket = [] {
        auto* made = new Test::RecordingSocket;
        made->SetNetPacketCreator(&creator);
        return made;
    }();
    static IPVNetworkAddress const source(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0x3930);

    // An exact-size copy, so that a read past the end is caught.
    std::vector<uint8_t> const datagram(data + 1, data + size);
    size_t split = datagram.size();
    if (data[0] % 2 == 0) {
        socket->Split(datagram, source, data[0] % 4 == 0);
    } else {
        unsigned length = static_cast<unsigned>(datagram.size());
        bool const decompresses = socket->Decompress(datagram.data(), length) != nullptr;
        if (decompresses != socket->SplitCompressed(datagram, source) || length > Socket::kCompressionBufferSize)
            std::abort();
        if (!decompresses)
            return 0;
        split = length;
    }

    size_t total = 0;
    for (auto const& packet : socket->TakeAll()) {
        NetPacketHeader const& header = packet->GetHeader();
        if (header.PacketSize < NetPacketHeader::kSize || packet->IsMalformed() ||
            packet->GetReceiveBufferSize() != static_cast<unsigned>(header.PacketSize) || header.Address != source)
            std::abort();
        total += static_cast<size_t>(header.PacketSize);
        (void)packet->GetPacketDescription(true);
    }
    if (total > split)
        std::abort();
    return 0;
}
