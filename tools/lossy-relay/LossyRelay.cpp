// A seeded lossy UDP relay that stands, like a NAT router, between the
// clients of a LAN game and its server: it listens on an address of its own
// at the server's ports (the control port and the connection ports), gives
// each client endpoint that sends to it a socket of its own towards the
// server, and carries the server's answers back from the port they left. On
// the way it drops, doubles and holds back datagrams in both directions, each
// path from its own seeded generator, so that a failing run repeats. The
// server names the relay's address to joining clients (the connection
// settings' reachable address).
//
//   lossy-relay --listen 127.0.0.2 --server 127.0.0.1 --ports 42805,42852-42872
//               --seed 5 [--drop 20] [--duplicate 10] [--hold 10] [--drop-first 0]
//               [--seconds 300]
//
// It ends when its standard input does (or after --seconds) and prints what it
// did.

#include "platform/IpSockets.h"
#include "tests/support/LossDraw.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace {

using Clock = std::chrono::steady_clock;

// A held datagram waits for the next one of its direction, or this long.
constexpr auto kHoldTime = std::chrono::milliseconds(30);
constexpr size_t kMaxDatagram = 65536;
// Room for a burst, so that the system drops nothing the draws did not.
constexpr int kSystemBufferSize = 4 * 1024 * 1024;

struct Options
{
    std::string listen = "127.0.0.2";
    std::string server = "127.0.0.1";
    std::vector<uint16_t> ports;
    uint32_t seed = 1;
    GAME::Test::LossProfile loss{20, 10, 10, 0};
    int seconds = 300;
};

struct Counts
{
    uint64_t relayed = 0;
    uint64_t dropped = 0;
    uint64_t droppedFirst = 0;
    uint64_t doubled = 0;
    uint64_t held = 0;
    uint64_t refused = 0;
};

std::string Describe(IpEndpoint const& endpoint)
{
    return FormatIpAddress(endpoint) + ":" + std::to_string(HostToNetwork16(endpoint.port));
}

bool SameEndpoint(IpEndpoint const& a, IpEndpoint const& b)
{
    return a.family == b.family && a.port == b.port && std::memcmp(a.address, b.address, 4) == 0;
}

// One direction of a path: its draws and the datagram it holds back.
class Direction
{
public:
    Direction(uint32_t seed, GAME::Test::LossProfile profile) : m_draw(seed, profile), m_dropFirst(profile.dropFirst) {}

    // Sends the datagram on `socket` to `to`, or not, as the draw says.
    void Carry(SocketHandle socket, IpEndpoint const& to, uint8_t const* bytes, size_t size, Counts& counts)
    {
        ++m_carried;
        switch (m_draw.Next(!m_holding)) {
        case GAME::Test::LossDraw::FATE_DROP:
            ++counts.dropped;
            if (m_carried <= static_cast<uint64_t>(m_dropFirst))
                ++counts.droppedFirst;
            return;
        case GAME::Test::LossDraw::FATE_HOLD:
            m_held.assign(bytes, bytes + size);
            m_heldSocket = socket;
            m_heldTo = to;
            m_heldSince = Clock::now();
            m_holding = true;
            ++counts.held;
            return;
        case GAME::Test::LossDraw::FATE_SEND_TWICE:
            SendDatagram(socket, to, bytes, size);
            ++counts.doubled;
            break;
        case GAME::Test::LossDraw::FATE_SEND:
            break;
        }
        SendDatagram(socket, to, bytes, size);
        ++counts.relayed;
        Release();
    }
    // Sends a datagram held long enough.
    void ReleaseOverdue()
    {
        if (m_holding && Clock::now() - m_heldSince >= kHoldTime)
            Release();
    }

private:
    void Release()
    {
        if (!m_holding)
            return;
        m_holding = false;
        SendDatagram(m_heldSocket, m_heldTo, m_held.data(), m_held.size());
    }

    GAME::Test::LossDraw m_draw;
    int m_dropFirst;
    uint64_t m_carried = 0;
    bool m_holding = false;
    std::vector<uint8_t> m_held;
    SocketHandle m_heldSocket = kInvalidSocket;
    IpEndpoint m_heldTo;
    Clock::time_point m_heldSince;
};

// A client endpoint's way to the server: the socket the server sees it as.
struct Path
{
    IpEndpoint client;
    SocketHandle toServer = kInvalidSocket;
    std::unique_ptr<Direction> up;
    std::unique_ptr<Direction> down;
};

bool ParsePorts(char const* text, std::vector<uint16_t>& ports)
{
    std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        size_t const end = std::min(list.find(',', start), list.size());
        std::string const item = list.substr(start, end - start);
        char* rest = nullptr;
        long const first = std::strtol(item.c_str(), &rest, 10);
        long last = first;
        if (*rest == '-')
            last = std::strtol(rest + 1, &rest, 10);
        if (item.empty() || *rest != '\0' || first < 1 || last > 65535 || first > last)
            return false;
        for (long port = first; port <= last; ++port)
            ports.push_back(static_cast<uint16_t>(port));
        start = end + 1;
    }
    return !ports.empty();
}

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "lossy-relay: %s wants a value\n", option.c_str());
            return false;
        }
        char const* value = argv[++i];
        if (option == "--listen") {
            options.listen = value;
        } else if (option == "--server") {
            options.server = value;
        } else if (option == "--ports") {
            if (!ParsePorts(value, options.ports)) {
                std::fprintf(stderr, "lossy-relay: --ports wants ports and ranges such as 42805,42852-42872\n");
                return false;
            }
        } else {
            char* end = nullptr;
            long const number = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || number < 0 || number > 1000000000) {
                std::fprintf(stderr, "lossy-relay: %s wants a number\n", option.c_str());
                return false;
            }
            int const percent = static_cast<int>(std::min(number, 100L));
            if (option == "--seed")
                options.seed = static_cast<uint32_t>(number);
            else if (option == "--drop")
                options.loss.dropPercent = percent;
            else if (option == "--duplicate")
                options.loss.duplicatePercent = percent;
            else if (option == "--hold")
                options.loss.reorderPercent = percent;
            else if (option == "--drop-first")
                options.loss.dropFirst = static_cast<int>(number);
            else if (option == "--seconds")
                options.seconds = static_cast<int>(number);
            else {
                std::fprintf(stderr, "lossy-relay: unknown option %s\n", option.c_str());
                return false;
            }
        }
    }
    if (options.ports.empty()) {
        std::fprintf(stderr, "lossy-relay: --ports is missing\n");
        return false;
    }
    return true;
}

SocketHandle OpenBound(IpEndpoint const& local)
{
    SocketHandle const socket = OpenUdpSocket(IP_FAMILY_V4);
    if (socket == kInvalidSocket)
        return kInvalidSocket;
    SetSocketBufferSize(socket, true, kSystemBufferSize);
    SetSocketBufferSize(socket, false, kSystemBufferSize);
    if (!SetSocketNonBlocking(socket) || !BindSocket(socket, local)) {
        CloseSocket(socket);
        return kInvalidSocket;
    }
    return socket;
}

// Each direction of each path draws from its own generator: a path's fate
// does not hang on how the others' datagrams interleave with it.
uint32_t DirectionSeed(uint32_t seed, size_t path, bool up)
{
    return seed * 2654435761u + static_cast<uint32_t>(path) * 2u + (up ? 0u : 1u);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    IpEndpoint listen;
    IpEndpoint server;
    if (!ParseNumericIpAddress(IP_FAMILY_V4, options.listen.c_str(), listen) ||
        !ParseNumericIpAddress(IP_FAMILY_V4, options.server.c_str(), server)) {
        std::fprintf(stderr, "lossy-relay: --listen and --server want numeric IPv4 addresses\n");
        return 2;
    }
    // The relay's face at each of the server's ports.
    std::map<uint16_t, SocketHandle> fronts;
    for (uint16_t const port : options.ports) {
        IpEndpoint local = listen;
        local.port = HostToNetwork16(port);
        SocketHandle const socket = OpenBound(local);
        if (socket == kInvalidSocket) {
            std::fprintf(stderr, "lossy-relay: cannot bind %s\n", Describe(local).c_str());
            return 1;
        }
        fronts[local.port] = socket;
    }
    std::printf("lossy-relay: listening on %s at %zu ports for the server at %s, seed %u: drops %d %%, doubles %d %%, "
                "holds %d %%, drops the first %d datagrams of each client's path\n",
                options.listen.c_str(), fronts.size(), options.server.c_str(), options.seed, options.loss.dropPercent,
                options.loss.duplicatePercent, options.loss.reorderPercent, options.loss.dropFirst);
    std::fflush(stdout);

    // Whoever started the relay ends it by closing its input.
    std::atomic<bool> inputEnded{false};
    std::thread([&inputEnded] {
        while (std::fgetc(stdin) != EOF) {
        }
        inputEnded = true;
    }).detach();

    GAME::Test::LossProfile downward = options.loss;
    downward.dropFirst = 0;
    std::vector<Path> paths;
    Counts counts;
    std::vector<uint8_t> buffer(kMaxDatagram);
    Clock::time_point const start = Clock::now();
    while (!inputEnded && Clock::now() - start < std::chrono::seconds(options.seconds)) {
        bool busy = false;
        for (auto const& [port, front] : fronts) {
            IpEndpoint from;
            int length = 0;
            while ((length = ReceiveDatagram(front, buffer.data(), buffer.size(), &from)) >= 0) {
                busy = true;
                size_t index = 0;
                while (index < paths.size() && !SameEndpoint(paths[index].client, from))
                    ++index;
                if (index == paths.size()) {
                    IpEndpoint local = listen;
                    local.port = 0;
                    Path path;
                    path.client = from;
                    path.toServer = OpenBound(local);
                    if (path.toServer == kInvalidSocket) {
                        ++counts.refused;
                        continue;
                    }
                    path.up = std::make_unique<Direction>(DirectionSeed(options.seed, index, true), options.loss);
                    path.down = std::make_unique<Direction>(DirectionSeed(options.seed, index, false), downward);
                    IpEndpoint seen;
                    GetSocketEndpoint(path.toServer, seen);
                    std::printf("lossy-relay: path %zu: %s reaches the server as %s\n", index + 1,
                                Describe(from).c_str(), Describe(seen).c_str());
                    std::fflush(stdout);
                    paths.push_back(std::move(path));
                }
                IpEndpoint to = server;
                to.port = port;
                size_t const size = std::min(static_cast<size_t>(length), buffer.size());
                paths[index].up->Carry(paths[index].toServer, to, buffer.data(), size, counts);
            }
        }
        for (Path& path : paths) {
            IpEndpoint from;
            int length = 0;
            while ((length = ReceiveDatagram(path.toServer, buffer.data(), buffer.size(), &from)) >= 0) {
                busy = true;
                auto const front = fronts.find(from.port);
                // Only the server's answers from the ports the relay stands
                // at go back.
                if (std::memcmp(from.address, server.address, 4) != 0 || front == fronts.end()) {
                    ++counts.refused;
                    continue;
                }
                size_t const size = std::min(static_cast<size_t>(length), buffer.size());
                path.down->Carry(front->second, path.client, buffer.data(), size, counts);
            }
            path.up->ReleaseOverdue();
            path.down->ReleaseOverdue();
        }
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("lossy-relay: %llu datagrams relayed over %zu paths; %llu dropped (%llu of them first ones), %llu "
                "doubled, %llu held back; %llu refused\n",
                static_cast<unsigned long long>(counts.relayed), paths.size(),
                static_cast<unsigned long long>(counts.dropped), static_cast<unsigned long long>(counts.droppedFirst),
                static_cast<unsigned long long>(counts.doubled), static_cast<unsigned long long>(counts.held),
                static_cast<unsigned long long>(counts.refused));
    for (Path& path : paths)
        CloseSocket(path.toServer);
    for (auto const& [port, front] : fronts)
        CloseSocket(front);
    return 0;
}
