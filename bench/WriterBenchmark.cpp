// 64 MiB written in 4 KiB pieces through the chunked writer and the growable
// binary writer, beside memcpy: the floor any writer stands on.
//
// "Write64MiB" reuses one writer (the chunked writer's blocks, the binary
// writer's buffer) against memcpy into a buffer allocated and touched
// beforehand: the copy path alone. The goal for the chunked writer there is
// at least 1/1.5 of memcpy's throughput, a ratio of 0.67 or more.
// "Write64MiBFresh" makes a new writer every time against memcpy into a
// newly allocated buffer: what the first touch of fresh memory costs each
// (a large share on a virtual machine).

#include "bench/BenchmarkMain.h"
#include "core/BinaryWriter.h"
#include "resources/ChunkedBinaryWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kTotal = size_t(64) << 20;
constexpr size_t kPiece = 4096;

std::vector<uint8_t> const& Piece()
{
    static std::vector<uint8_t> const piece = [] {
        std::vector<uint8_t> bytes(kPiece);
        for (size_t i = 0; i < kPiece; ++i)
            bytes[i] = static_cast<uint8_t>(i * 31 + 7);
        return bytes;
    }();
    return piece;
}

template <class Write> void WritePieces(Write&& write)
{
    uint8_t const* piece = Piece().data();
    for (size_t written = 0; written < kTotal; written += kPiece)
        write(written, piece);
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void ReusedChunkedWriter(benchmark::State& state)
{
    // Blocks allocated and touched before timing, as memcpy's buffer is.
    GAME::ChunkedBinaryWriter writer;
    WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
    for (auto _ : state) {
        writer.Reset();
        WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
        benchmark::DoNotOptimize(writer.GetBlock(0));
    }
    SetBytes(state);
}

void ReusedBinaryWriter(benchmark::State& state)
{
    GAME::BinaryWriter writer(0);
    WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
    for (auto _ : state) {
        writer.Seek(0);
        WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
        benchmark::DoNotOptimize(writer.GetBuffer());
    }
    SetBytes(state);
}

void MemcpyIntoReadyBuffer(benchmark::State& state)
{
    std::vector<uint8_t> target(kTotal, 1);
    for (auto _ : state) {
        WritePieces([&](size_t at, uint8_t const* piece) { std::memcpy(target.data() + at, piece, kPiece); });
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state);
}

void FreshChunkedWriter(benchmark::State& state)
{
    for (auto _ : state) {
        GAME::ChunkedBinaryWriter writer;
        WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
        benchmark::DoNotOptimize(writer.GetBlock(0));
    }
    SetBytes(state);
}

void FreshBinaryWriter(benchmark::State& state)
{
    for (auto _ : state) {
        GAME::BinaryWriter writer(0);
        WritePieces([&](size_t, uint8_t const* piece) { writer.WriteBytes(piece, kPiece); });
        benchmark::DoNotOptimize(writer.GetBuffer());
    }
    SetBytes(state);
}

void MemcpyIntoFreshBuffer(benchmark::State& state)
{
    for (auto _ : state) {
        auto* target = static_cast<uint8_t*>(std::malloc(kTotal));
        WritePieces([&](size_t at, uint8_t const* piece) { std::memcpy(target + at, piece, kPiece); });
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        std::free(target);
    }
    SetBytes(state);
}

BENCHMARK(ReusedChunkedWriter)->Name("Write64MiB/engine ChunkedBinaryWriter")->Unit(benchmark::kMillisecond);
BENCHMARK(ReusedBinaryWriter)->Name("Write64MiB/engine BinaryWriter")->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyIntoReadyBuffer)->Name("Write64MiB/limit memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(FreshChunkedWriter)->Name("Write64MiBFresh/engine ChunkedBinaryWriter")->Unit(benchmark::kMillisecond);
BENCHMARK(FreshBinaryWriter)->Name("Write64MiBFresh/engine BinaryWriter")->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyIntoFreshBuffer)->Name("Write64MiBFresh/limit memcpy")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Write64MiB/engine ChunkedBinaryWriter", "Write64MiB/limit memcpy", Goal::AT_LEAST, 1.0 / 1.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
