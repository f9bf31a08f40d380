// Ten 100-byte packets a round trip through two UDP sockets on 127.0.0.1
// (queued, sent as one zlib datagram at the update, received, decompressed
// and split back into ten packets) beside the least the same trip can cost:
// the 1000 bytes through compress2, one loopback datagram and uncompress.
// Most of either is zlib's; the ratio is what the queue, the split and the
// packet objects add.

#include "bench/BenchmarkMain.h"
#include "bench/LoopbackDatagrams.h"
#include "network/LinkPackets.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/RecordingSocket.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace GAME;

constexpr int kPackets = 10;
constexpr int kPacketSize = 100;
constexpr int64_t kWaitMicroseconds = 1000000;

// Ten MTU test packets whose payloads look like game state: small numbers
// with some variety, neither random nor constant.
std::vector<std::vector<uint8_t>> const& Packets()
{
    static std::vector<std::vector<uint8_t>> const packets = [] {
        std::vector<std::vector<uint8_t>> made;
        uint32_t state = 2463534242u;
        for (int i = 0; i < kPackets; ++i) {
            LinkMTUTestPacket packet;
            packet.GetHeader().SequenceNumber = static_cast<uint32_t>(i);
            for (int b = 0; b < kPacketSize - 20; ++b) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                packet.Payload.push_back(static_cast<uint8_t>(b % 4 == 0 ? state & 0x3F : b % 7));
            }
            made.push_back(Test::SerializedPacket(packet));
        }
        return made;
    }();
    return packets;
}

void EngineSockets(benchmark::State& state)
{
    Test::AllFieldsPacketCreator creator;
    auto sender = std::make_unique<UdpSocket>(1, 1400);
    auto receiver = std::make_unique<UdpSocket>(1, 1400);
    IPVNetworkAddress const loopback(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0);
    if (!sender->Bind(loopback) || !receiver->Bind(loopback)) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    sender->Connect(receiver->GetLocalAddress());
    receiver->SetNetPacketCreator(&creator);
    for (auto _ : state) {
        for (std::vector<uint8_t> const& packet : Packets())
            sender->Send(packet.data(), kPacketSize, 0, true);
        sender->Update();
        int received = 0;
        while (received < kPackets) {
            std::unique_ptr<NetPacket> packet(receiver->Receive());
            if (packet == nullptr && WaitUntilReadable(receiver->GetSocketHandle(), kWaitMicroseconds) != 1) {
                state.SkipWithError("a datagram was lost");
                return;
            }
            received += packet != nullptr ? 1 : 0;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackets * kPacketSize);
}

void ZlibDatagrams(benchmark::State& state)
{
    Bench::LoopbackDatagrams sockets;
    if (!sockets.IsOpen()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    std::vector<uint8_t> const datagram = Test::Concatenated(Packets());
    std::vector<uint8_t> plain(65536);
    for (auto _ : state) {
        sockets.SendCompressed(datagram.data(), datagram.size());
        sockets.ReceiveUncompressed(plain.data(), plain.size());
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackets * kPacketSize);
}

BENCHMARK(EngineSockets)->Name("Datagrams/engine ten packets")->MinTime(0.2);
BENCHMARK(ZlibDatagrams)->Name("Datagrams/limit compress2, loopback UDP, uncompress")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    GAME::Bench::LoopbackDatagrams::KeepFreedHeapPages();
    std::vector<Goal> const goals = {
        {"Datagrams/engine ten packets", "Datagrams/limit compress2, loopback UDP, uncompress", Goal::AT_LEAST, 0.8},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
