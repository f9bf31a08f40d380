// 200-byte packets from one UDP connection to another on 127.0.0.1, heartbeats
// on (numbered, signed, stored, queued into MTU-sized zlib datagrams, then
// received, decompressed, split, verified and put in order), beside the same
// packets as bare datagrams, one sendto and one recvfrom each. Every round
// trip is one frame of 16 ms on a test clock, so the heartbeats (every 10 s)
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
#include "tests/support/RecordingSocket.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace GAME;

constexpr int kPacketsPerFrame = 20;
constexpr int kPacketSize = 200;
constexpr int kFrameMilliseconds = 16;
constexpr int64_t kWaitMicroseconds = 1000000;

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
}

void RawDatagrams(benchmark::State& state)
{
    Bench::LoopbackDatagrams sockets;
    if (!sockets.IsOpen()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    std::vector<std::vector<uint8_t>> datagrams;
    for (auto const& packet : MakePackets())
        datagrams.push_back(Test::SerializedPacket(*packet));
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        for (auto const& datagram : datagrams)
            sockets.Send(datagram.data(), datagram.size());
        for (int i = 0; i < kPacketsPerFrame; ++i) {
            sockets.Receive(buffer.data(), buffer.size());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPacketsPerFrame * kPacketSize);
}

BENCHMARK(EngineConnections)->Name("Connections/engine 200-byte packets, heartbeats on")->MinTime(0.2);
BENCHMARK(RawDatagrams)->Name("Connections/limit sendto and recvfrom of each packet")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Connections/engine 200-byte packets, heartbeats on", "Connections/limit sendto and recvfrom of each packet",
         Goal::AT_LEAST, 0.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
