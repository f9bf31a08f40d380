// The terrain's interpolated height lookup beside a direct clamped bilinear
// sample of the same height array: the engine's figure must stay within
// 1.5 times the direct one (a rate of at least two thirds).

#include "bench/BenchmarkMain.h"
#include "environment/Terrain.h"
#include "environment/TerrainBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kCells = 256;
constexpr unsigned kSamples = kCells + 1;
constexpr size_t kPoints = 4096;

float HillHeight(unsigned x, unsigned z)
{
    return 4.0f * std::sin(static_cast<float>(x) * 0.05f) * std::cos(static_cast<float>(z) * 0.07f);
}

struct Fixture
{
    Fixture()
    {
        terrain->New(kCells, kCells);
        heights.resize(static_cast<size_t>(kSamples) * kSamples);
        for (unsigned z = 0; z < kSamples; ++z) {
            for (unsigned x = 0; x < kSamples; ++x) {
                terrain->SetBaseHeight(x, z, HillHeight(x, z));
                heights[x + static_cast<size_t>(z) * kSamples] = HillHeight(x, z);
            }
        }
        // Points over the whole grid and a little past its edges, where
        // the lookups clamp.
        GAME::Bench::SeededRandom random{12345};
        for (size_t i = 0; i < kPoints; ++i) {
            float const x = random.Unit() * (kCells + 8.0f) - 4.0f;
            float const z = random.Unit() * (kCells + 8.0f) - 4.0f;
            points.push_back({x, z});
        }
    }

    std::unique_ptr<GAME::Terrain> terrain = std::make_unique<GAME::Terrain>(nullptr);
    std::vector<float> heights;
    struct Point
    {
        float x, z;
    };
    std::vector<Point> points;
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// What a caller would write by hand over the array, its sizes known only at
// run time as they are for a loaded level.
float DirectSample(float const* h, unsigned samplesX, unsigned samplesZ, float x, float z)
{
    x = std::clamp(x, 0.0f, static_cast<float>(samplesX - 1));
    z = std::clamp(z, 0.0f, static_cast<float>(samplesZ - 1));
    unsigned const i = static_cast<unsigned>(x);
    unsigned const k = static_cast<unsigned>(z);
    unsigned const i1 = std::min(i + 1, samplesX - 1);
    unsigned const k1 = std::min(k + 1, samplesZ - 1);
    float const fx = x - static_cast<float>(i);
    float const fz = z - static_cast<float>(k);
    float const h00 = h[i + k * samplesX];
    float const h10 = h[i1 + k * samplesX];
    float const h01 = h[i + k1 * samplesX];
    float const h11 = h[i1 + k1 * samplesX];
    float const a = h00 + (h10 - h00) * fx;
    float const b = h01 + (h11 - h01) * fx;
    return a + (b - a) * fz;
}

void EngineHeight(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    // Through the editable terrain, as the editor and its brushes call it.
    GAME::Terrain const& terrain = *fixture.terrain;
    for (auto _ : state) {
        float sum = 0.0f;
        for (Fixture::Point const& p : fixture.points)
            sum += terrain.GetHeightInterpolated(p.x, p.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPoints));
}

void DirectHeight(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    float const* heights = fixture.heights.data();
    unsigned samplesX = kSamples;
    unsigned samplesZ = kSamples;
    benchmark::DoNotOptimize(samplesX);
    benchmark::DoNotOptimize(samplesZ);
    for (auto _ : state) {
        float sum = 0.0f;
        for (Fixture::Point const& p : fixture.points)
            sum += DirectSample(heights, samplesX, samplesZ, p.x, p.z);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPoints));
}

} // namespace

BENCHMARK(EngineHeight)->Name("Height/engine GetHeightInterpolated")->MinTime(0.2);
BENCHMARK(DirectHeight)->Name("Height/limit direct clamped bilinear")->MinTime(0.2);

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Height/engine GetHeightInterpolated", "Height/limit direct clamped bilinear", Goal::AT_LEAST, 1.0 / 1.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, [] { GetFixture(); });
}
