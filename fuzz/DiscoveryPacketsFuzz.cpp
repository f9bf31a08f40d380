// Bytes as a received discovery packet: the first byte picks the class
// (query, announce, ping), the rest is the packet. Each parse stays inside the
// bytes, a packet that cannot hold its fields is marked malformed, a read
// announce never grows past what its bytes could describe, and a client lists
// it (then refreshes it) as one server at the address it came from.

#include "network/ClientConnectionManager.h"
#include "network/DiscoveryPackets.h"
#include "network/LoopbackSocket.h"
#include "platform/IpSockets.h"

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

// A LAN client that opens no sockets.
class FuzzLanClient final : public ClientConnectionManager
{
public:
    FuzzLanClient()
    {
        m_mode = NETWORK_MODE_LAN;
        GetServerBrowser().SetBrowsingMode(NETWORK_BROWSING_LAN);
    }
};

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
        // A receiver makes the packet by the type its header names.
        if (!announce->IsMalformed() && announce->GetPacketType() == PACKET_TYPE_SERVER_ANNOUNCE) {
            FuzzLanClient client;
            LoopbackSocket control;
            IPVNetworkAddress const from(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42805));
            announce->GetHeader().Address = from;
            for (int i = 0; i < 2; ++i) {
                client.HandleControlSocketPacket(control, *announce);
                NetworkServerBrowser& browser = client.GetServerBrowser();
                if (browser.Size() != 1 || !(static_cast<IPVNetworkAddress const&>(*browser.GetServer(0u)) == from))
                    std::abort();
            }
        }
    }
    return 0;
}
