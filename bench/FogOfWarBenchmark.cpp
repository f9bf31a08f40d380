// The fog-of-war store's file: building the "FOWX" stream of 200 stored
// grids and compressing it, beside LZ4_compress_fast of the same stream
// built beforehand (the compression alone). The goal is at least 0.9 of
// the bare compression's throughput: building the stream must cost little
// beside it.

#include "bench/BenchmarkMain.h"
#include "core/Vec3.h"
#include "world/FogOfWar.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <string>
#include <vector>

namespace {

constexpr int kGrids = 200;

// 200 regions' grids: every third fresh, the others explored along a walk
// from a fixed seed, so that the stream holds raw and compact forms.
GAME::FOWManager& FogStore()
{
    static GAME::FOWManager manager;
    static bool const filled = [] {
        GAME::Bench::SeededRandom random{7};
        for (int i = 0; i < kGrids; ++i) {
            GAME::FogOfWar fog;
            fog.Initialize(256, 256);
            if (i % 3 != 0) {
                for (int step = 0; step < 12; ++step)
                    fog.AddVisibility(GAME::Vec3(float(random.Next() % 256), 0, float(random.Next() % 256)), 0);
            }
            mem::vector<uint8_t> stored;
            fog.BuildStoredForm(stored);
            manager.Store("levels/region" + std::to_string(i) + ".lvl", stored.data(),
                          static_cast<uint32_t>(stored.size()));
        }
        return true;
    }();
    (void)filled;
    return manager;
}

size_t StreamBytes()
{
    mem::vector<uint8_t> stream;
    FogStore().BuildStream(stream);
    return stream.size();
}

void BuildFogFile(benchmark::State& state)
{
    GAME::FOWManager const& manager = FogStore();
    mem::vector<uint8_t> file;
    for (auto _ : state) {
        manager.BuildFile(file);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(StreamBytes()));
}

void CompressFogStream(benchmark::State& state)
{
    mem::vector<uint8_t> stream;
    FogStore().BuildStream(stream);
    int const length = static_cast<int>(stream.size());
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(length)));
    for (auto _ : state) {
        int const compressed = LZ4_compress_fast(reinterpret_cast<char const*>(stream.data()), out.data(), length,
                                                 static_cast<int>(out.size()), 1);
        benchmark::DoNotOptimize(compressed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}

BENCHMARK(BuildFogFile)->Name("FogFile200/engine FOWManager::BuildFile")->Unit(benchmark::kMicrosecond);
BENCHMARK(CompressFogStream)->Name("FogFile200/limit LZ4_compress_fast")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"FogFile200/engine FOWManager::BuildFile", "FogFile200/limit LZ4_compress_fast", Goal::AT_LEAST, 0.9},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, [] { FogStore(); });
}
