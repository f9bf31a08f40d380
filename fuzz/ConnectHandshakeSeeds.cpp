// Writes the starting corpus of connect_handshake_fuzz into the folder given:
// each handshake packet behind the byte that picks its class, the request
// and the acknowledgement with the key blocks of real key holders in the
// target's group, and a loaded server's cookie answer.

#include "fuzz/FuzzKeyGroup.h"
#include "fuzz/SeedWriterMain.h"
#include "network/ConnectHandshakePackets.h"
#include "network/JoinAdmission.h"
#include "network/NetworkKeyExchange.h"
#include "platform/IpSockets.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingSocket.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

bool WriteSeed(std::string const& path, uint8_t selector, NetPacket& packet)
{
    std::vector<uint8_t> bytes = {selector};
    std::vector<uint8_t> const serialised = Test::SerializedPacket(packet);
    bytes.insert(bytes.end(), serialised.begin(), serialised.end());
    return Test::WriteFileContents(path, bytes);
}

bool WriteSeeds(std::string const& folder)
{
    Test::UseFuzzKeyGroup();
    NetworkKeyHolder client;
    ServerConnectRequestPacket request;
    request.ClientAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.0.2.9", HostToNetwork16(42853));
    request.Password = L"secret";
    request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    request.UniqueId = {1, 2};
    client.WriteKeyParams(request.KeyParams);
    client.WriteKey(request.Key);
    request.ModName = L"mod";
    request.MapName = L"map";

    NetworkKeyHolder server(request.KeyParams);
    ServerConnectAckPacket ack;
    ack.ClientHostID = 1;
    server.WriteKey(ack.Key);

    ServerConnectRejectPacket reject;
    reject.Reason = "Banned";
    // A loaded server's answer: its cookie, the client's next tag.
    ServerConnectRejectPacket cookie;
    cookie.ClientTag = 0x1234;
    cookie.Reason = JoinAdmission::CookieReason(0x9E3779B9u);
    ConnectionVerifyPacket verify;
    verify.ClientTag = 5;

    return WriteSeed(folder + "/request", 0, request) && WriteSeed(folder + "/ack", 1, ack) &&
           WriteSeed(folder + "/reject", 2, reject) && WriteSeed(folder + "/cookie", 2, cookie) &&
           WriteSeed(folder + "/verify", 3, verify);
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
