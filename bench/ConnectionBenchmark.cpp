// 200-byte packets from one UDP connection to another on 127.0.0.1, heartbeats
// on (numbered, signed, stored, queued into MTU-sized zlib datagrams, then
// received, decompressed, split, verified and put in order), beside the least
// the same trip costs: the datagrams a link makes of the same packets (as a
// recording link hands them to its socket), each through compress2 at the
// default level, one sendto, one recvfrom and uncompress. Most of either is
// zlib's; the ratio is what the connection itself adds. Every round trip is
// one frame of 16 ms on a test clock, so the heartbeats (every 10 s)
// acknowledge and free the transmit store as in a game.

#include "bench/BenchmarkMain.h"
#include "bench/LoopbackDatagrams.h"
#include "core/Clock.h"
#include "core/TestClock.h"
#include "network/LinkPackets.h"
#include "network/UdpConnection.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace GAME;

constexpr int kPacketsPerFrame = 20;
constexpr int kPacketSize = 200;
constexpr int kFrameMilliseconds = 16;
constexpr int64_t kWaitMicroseconds = 1000000;
// Frames of datagrams the limit replays, each numbered and signed anew.
constexpr int kRecordedFrames = 64;

// Payloads that look like game state: small numbers with some variety.
std::vector<std::unique_ptr<LinkMTUTestPacket>> MakePackets()
{
    std::vector<std::unique_ptr<LinkMTUTestPacket>> made;
    uint32_t state = 2463534242u;
    for (int i = 0; i < kPacketsPerFrame; ++i) {
        auto packet = std::make_unique<LinkMTUTestPacket>();
        for (int b = 0; b < kPacketSize - 20; ++b) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            packet->Payload.push_back(static_cast<uint8_t>(b % 4 == 0 ? state & 0x3F : b % 7));
        }
        made.push_back(std::move(packet));
    }
    return made;
}

SocketHandle HandleOf(NetworkConnection& connection)
{
    return static_cast<UdpSocket*>(connection.GetSocket())->GetSocketHandle();
}

void EngineConnections(benchmark::State& state)
{
    TestClock clock;
    Test::AllFieldsPacketCreator creator;
    UdpConnection sender(NETWORK_MODE_LAN);
    UdpConnection receiver(NETWORK_MODE_LAN);
    IPVNetworkAddress const loopback(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0);
    if (!sender.Bind(loopback) || !receiver.Bind(loopback)) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    sender.Connect(receiver.GetLocalAddress());
    receiver.Connect(sender.GetLocalAddress());
    for (NetworkConnection* connection : {&sender, &receiver}) {
        connection->SetHeartbeatsEnabled(true);
        connection->GetSocket()->SetNetPacketCreator(&creator);
        connection->SetNetPacketCreator(&creator);
    }
    auto const packets = MakePackets();
    Socket const& socket = *sender.GetSocket();
    uint64_t const wireBefore = socket.GetBytesSentCompressed();
    for (auto _ : state) {
        for (auto const& packet : packets)
            sender.Send(*packet);
        clock.AdvanceMilliseconds(kFrameMilliseconds);
        UpdateTime();
        sender.Update();
        int received = 0;
        while (received < kPacketsPerFrame) {
            receiver.Update();
            while (std::unique_ptr<NetPacket> packet = receiver.GetNextPacket())
                received += packet->GetPacketType() == PACKET_TYPE_LINK_MTU_TEST ? 1 : 0;
            if (received < kPacketsPerFrame && WaitUntilReadable(HandleOf(receiver), kWaitMicroseconds) != 1) {
                state.SkipWithError("a datagram was lost");
                return;
            }
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPacketsPerFrame * kPacketSize);
    state.counters["stored"] = static_cast<double>(sender.GetTransmitStoreSize());
    state.counters["wire bytes"] = benchmark::Counter(static_cast<double>(socket.GetBytesSentCompressed() - wireBefore),
                                                      benchmark::Counter::kAvgIterations);
}

unsigned LinkMtu()
{
    UdpConnection link(NETWORK_MODE_LAN);
    return link.GetMTU();
}

// What a link hands its socket to compress in each of `frames` frames of the
// benchmark's packets: numbered, signed and queued into datagrams up to the
// link's MTU. The numbers and signatures matter: without them the same
// datagram compresses in some 60 % of the time.
std::vector<std::vector<std::vector<uint8_t>>> RecordedFrames(int frames)
{
    Test::RecordingConnection link(LinkMtu());
    auto const packets = MakePackets();
    std::vector<std::vector<std::vector<uint8_t>>> recorded;
    for (int frame = 0; frame < frames; ++frame) {
        for (auto const& packet : packets)
            link.Send(*packet);
        recorded.push_back(link.TakeDatagrams());
    }
    return recorded;
}

void ZlibDatagrams(benchmark::State& state)
{
    Bench::LoopbackDatagrams sockets;
    if (!sockets.IsOpen()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    auto const frames = RecordedFrames(kRecordedFrames);
    std::vector<uint8_t> plain(65536);
    int64_t wireBytes = 0;
    int64_t datagrams = 0;
    size_t next = 0;
    for (auto _ : state) {
        auto const& frame = frames[next++ % frames.size()];
        for (auto const& datagram : frame)
            wireBytes += int64_t(sockets.SendCompressed(datagram.data(), datagram.size()));
        for (auto const& datagram : frame) {
            if (sockets.ReceiveUncompressed(plain.data(), plain.size()) != datagram.size()) {
                state.SkipWithError("a datagram did not inflate");
                return;
            }
            benchmark::DoNotOptimize(plain.data());
        }
        datagrams += int64_t(frame.size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPacketsPerFrame * kPacketSize);
    state.counters["datagrams"] =
        benchmark::Counter(static_cast<double>(datagrams), benchmark::Counter::kAvgIterations);
    state.counters["wire bytes"] =
        benchmark::Counter(static_cast<double>(wireBytes), benchmark::Counter::kAvgIterations);
}

BENCHMARK(EngineConnections)->Name("Connections/engine 200-byte packets, heartbeats on")->MinTime(0.2);
BENCHMARK(ZlibDatagrams)
    ->Name("Connections/limit compress2, sendto, recvfrom, uncompress of each datagram")
    ->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    GAME::Bench::LoopbackDatagrams::KeepFreedHeapPages();
    std::vector<Goal> const goals = {
        {"Connections/engine 200-byte packets, heartbeats on",
         "Connections/limit compress2, sendto, recvfrom, uncompress of each datagram", Goal::AT_LEAST, 0.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
