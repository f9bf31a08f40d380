// Bytes as a received discovery packet: the first byte picks the class
// (query, announce, ping), the rest is the packet. Each parse stays inside the
// bytes, a packet that cannot hold its fields is marked malformed, and a read
// announce never grows past what its bytes could describe.

#include "network/DiscoveryPackets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace GAME;

std::unique_ptr<NetPacket> MakePacket(uint8_t selector)
{
    switch (selector % 3) {
    case 0:
        return std::make_unique<ClientServerQueryPacket>();
    case 1:
        return std::make_unique<ServerAnnouncePacket>();
    default:
        return std::make_unique<PingPacket>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<NetPacket> packet = MakePacket(data[0]);
    // A copy of exactly the packet's length, so that an over-read is caught.
    std::vector<uint8_t> const bytes(data + 1, data + size);
    packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    (void)packet->GetPacketDescription(true);
    if (auto* announce = dynamic_cast<ServerAnnouncePacket*>(packet.get())) {
        // A player takes at least 41 bytes.
        if (announce->Info.GetPlayers().size() > bytes.size() / 41)
            std::abort();
        if (!announce->Info.GetPassword().empty())
            std::abort();
    }
    return 0;
}
