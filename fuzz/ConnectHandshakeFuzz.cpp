// Bytes as a received connect handshake packet: the first byte picks the
// class (request, acknowledgement, rejection, verify), the rest is the packet.
// Each parse stays inside the bytes, a packet that cannot hold its fields is
// marked malformed, its key blocks go through the key holder's checks as a
// server's and a client's would take them (in a small group, see
// FuzzKeyGroup.h), and a rejection's reason through the client's reading of a
// cookie: one it takes is a tag of its own and written back the same.

#include "fuzz/FuzzKeyGroup.h"
#include "network/ConnectHandshakePackets.h"
#include "network/JoinAdmission.h"
#include "network/NetworkKeyExchange.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace GAME;

std::unique_ptr<NetPacket> MakePacket(uint8_t selector)
{
    switch (selector % 4) {
    case 0:
        return std::make_unique<ServerConnectRequestPacket>();
    case 1:
        return std::make_unique<ServerConnectAckPacket>();
    case 2:
        return std::make_unique<ServerConnectRejectPacket>();
    default:
        return std::make_unique<ConnectionVerifyPacket>();
    }
}

void CheckKey(std::vector<uint8_t> const& key)
{
    static NetworkKeyHolder const holder;
    std::vector<uint8_t> shared;
    bool const agreed = holder.DeriveSharedKey(key, shared);
    if (agreed != (shared.size() == kKeyNumberBytes) || (!agreed && !shared.empty()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static bool const grouped = (Test::UseFuzzKeyGroup(), true);
    (void)grouped;
    if (size < 1)
        return 0;
    std::unique_ptr<NetPacket> packet = MakePacket(data[0]);
    // A copy of exactly the packet's length, so that an over-read is caught.
    std::vector<uint8_t> const bytes(data + 1, data + size);
    packet->CopyInbound(bytes.data(), static_cast<int>(bytes.size()));
    (void)packet->GetPacketDescription(true);
    if (packet->IsMalformed())
        return 0;
    if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet.get())) {
        static std::vector<uint8_t> const own = [] {
            std::vector<uint8_t> params;
            NetworkKeyHolder().WriteKeyParams(params);
            return params;
        }();
        // Only this engine's own group is taken.
        NetworkKeyHolder const server(request->KeyParams);
        if (server.IsReady() != (request->KeyParams == own))
            std::abort();
        CheckKey(request->Key);
    } else if (auto* ack = dynamic_cast<ServerConnectAckPacket*>(packet.get())) {
        CheckKey(ack->Key);
    } else if (auto* reject = dynamic_cast<ServerConnectRejectPacket*>(packet.get())) {
        uint32_t cookie = 0;
        if (JoinAdmission::ReadCookieReason(reject->Reason, cookie)) {
            uint32_t again = 0;
            if (cookie == 0 || !JoinAdmission::ReadCookieReason(JoinAdmission::CookieReason(cookie), again) ||
                again != cookie)
                std::abort();
        }
    }
    return 0;
}
