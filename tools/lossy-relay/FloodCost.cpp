// What a flood of connect requests costs a server's processor: a LAN server
// manager on 127.0.0.1 runs its updates at sixty a second while sockets on
// addresses of 127.1.0.0/16 send it requests a game admits, each under a new
// tag, at the rate asked, never acting on the answers, or with
// --follow-cookies asking again at once under each cookie a loaded server
// answers with, as a client would (and never verifying). The processor time
// of the manager's updates alone is measured (the sends are not), and
// printed a second on average over the run, with the key pairs made.
//
//   flood-cost [--addresses 1000] [--per-second 1000] [--seconds 30]
//              [--follow-cookies]
//
// Run it with --per-second 0 for what the updates cost without a flood.

#include "core/Clock.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/JoinAdmission.h"
#include "network/NetworkKeyExchange.h"
#include "network/ServerConnectionManager.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "platform/SecureRandom.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace {

struct FloodOptions
{
    int addresses = 1000;
    int perSecond = 1000;
    int seconds = 30;
    bool followCookies = false;
};

bool ParseOptions(int argc, char** argv, FloodOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (option == "--follow-cookies") {
            options.followCookies = true;
            continue;
        }
        char* end = nullptr;
        long const value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
        if (i + 1 >= argc || end == argv[i + 1] || *end != '\0' || value < 0 || value > 60000) {
            std::fprintf(stderr, "flood-cost: %s wants a number from 0 to 60000\n", option.c_str());
            return false;
        }
        ++i;
        if (option == "--addresses") {
            options.addresses = static_cast<int>(value);
        } else if (option == "--per-second") {
            options.perSecond = static_cast<int>(value);
        } else if (option == "--seconds") {
            options.seconds = static_cast<int>(value);
        } else {
            std::fprintf(stderr, "flood-cost: unknown option %s\n", option.c_str());
            return false;
        }
    }
    if (options.addresses < 1 || options.addresses > 60000) {
        std::fprintf(stderr, "flood-cost: --addresses wants 1 to 60000\n");
        return false;
    }
    return true;
}

// Key pairs made since the count started: each draws its private value
// once.
int g_keyPairs = 0;

bool CountingRandomSource(void* buffer, size_t size)
{
    ++g_keyPairs;
    return FillSecureRandomBytes(buffer, size);
}

} // namespace

int main(int argc, char** argv)
{
    FloodOptions options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    Test::ScopedConnectionSettings const settings{Test::LoopbackLanSettings()};
    Test::RecordingEngine engine;
    Test::AllFieldsPacketCreator creator;
    engine.SetNetPacketCreator(&creator);
    auto server = std::make_unique<ServerConnectionManager>();
    server->SetSessionDescriptionSource(Test::AdmittingLanGame);
    engine.SetNetworkRole(server.get(), false);
    server->Initialize(NETWORK_MODE_LAN);
    if (server->GetListeningPort() != kServerControlPort) {
        std::fprintf(stderr, "flood-cost: port %u is taken\n", static_cast<unsigned>(kServerControlPort));
        return 1;
    }
    IPVNetworkAddress const to(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort));
    std::vector<std::unique_ptr<UdpSocket>> sockets;
    for (int n = 0; n < options.addresses; ++n) {
        auto socket = std::make_unique<UdpSocket>(1, kControlSocketMTU);
        std::string const ip = "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        if (!socket->Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), 0)) || !socket->Connect(to)) {
            std::fprintf(stderr, "flood-cost: cannot send from %s\n", ip.c_str());
            return 1;
        }
        sockets.push_back(std::move(socket));
    }
    NetworkKeyHolder const keys;
    ServerConnectRequestPacket request;
    request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    request.PlayerLevel = Test::AdmittingLanGame().playerLevel;
    keys.WriteKeyParams(request.KeyParams);
    keys.WriteKey(request.Key);

    NetworkKeySettings counting = GetNetworkKeySettings();
    counting.randomSource = CountingRandomSource;
    SetNetworkKeySettings(counting);

    using Clock = std::chrono::steady_clock;
    constexpr auto kFrame = std::chrono::milliseconds(16);
    double updateSeconds = 0.0;
    uint64_t sent = 0;
    uint64_t followed = 0;
    int frames = 0;

    Clock::time_point const start = Clock::now();
    Clock::time_point nextFrame = start;
    while (Clock::now() - start < std::chrono::seconds(options.seconds)) {
        double const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        while (static_cast<double>(sent) < elapsed * options.perSecond) {
            UdpSocket& socket = *sockets[sent % sockets.size()];
            request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(socket.GetLocalAddress());
            request.ClientTag = 0x5F000001u + static_cast<uint32_t>(sent);
            unsigned const size = request.PrepareOutBuffer();
            socket.SendDatagram(request.GetOutBuffer(), static_cast<int>(size), 0);
            ++sent;
        }
        UpdateTime();
        // The tool has one thread: the process's processor time is the
        // update's.
        std::clock_t const before = std::clock();
        server->Update(static_cast<int>(kFrame.count()));
        updateSeconds += static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
        ++frames;
        // The flood's answers are read; only a follower acts on them, on a
        // cookie answering its latest request.
        for (auto& socket : sockets) {
            while (std::unique_ptr<NetPacket> answer{socket->Receive()}) {
                auto const* reject = dynamic_cast<ServerConnectRejectPacket const*>(answer.get());
                uint32_t cookie = 0;
                if (!options.followCookies || reject == nullptr ||
                    !JoinAdmission::ReadCookieReason(reject->Reason, cookie))
                    continue;
                request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress());
                request.ClientTag = cookie;
                unsigned const size = request.PrepareOutBuffer();
                socket->SendDatagram(request.GetOutBuffer(), static_cast<int>(size), 0);
                ++followed;
            }
        }
        nextFrame += kFrame;
        std::this_thread::sleep_until(nextFrame);
    }
    std::printf("flood-cost: %d addresses, %d requests a second for %d s (%llu sent, %llu again under a cookie): the "
                "server manager's %d updates took %.1f ms of processor a second, %.1f us a request, and made %.1f key "
                "pairs a second\n",
                options.addresses, options.perSecond, options.seconds, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(followed), frames, updateSeconds * 1000.0 / options.seconds,
                sent != 0 ? updateSeconds * 1e6 / static_cast<double>(sent + followed) : 0.0,
                static_cast<double>(g_keyPairs) / options.seconds);
    server->Shutdown();
    engine.SetNetworkRole(nullptr, false);
    server.reset();
    engine.SetNetPacketCreator(nullptr);
    return 0;
}
