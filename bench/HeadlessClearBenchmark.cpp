// Clearing a 1024 x 768 colour and depth target on the headless render
// device beside memset of the same bytes: the stand-in runs under the render
// tests and the sample host, so its clear must cost about what writing the
// bytes does. The device only remembers a clear until the target's bytes are
// looked at, so each clear is followed by a read of the target, as the next
// draw into it would make, and memset's bytes are read the same way.
// The goal is the clear within 2x of memset, a ratio of 0.5 or more.

#include "bench/BenchmarkMain.h"
#include "core/Color.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "graphics/RenderTypes.h"
#include "tests/support/HeadlessControl.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// A8R8G8B8 colour and D24S8 depth, four bytes a pixel each.
constexpr size_t kTargetBytes = size_t(kWidth) * kHeight * 4;

struct HeadlessClearFixture
{
    GAME::Test::ScopedHeadlessDevice device{kWidth, kHeight};
};

// One word of every row, as a draw into the whole target reads it.
uint32_t ReadRows(uint8_t const* bytes, size_t pitch)
{
    uint32_t sum = 0;
    for (int row = 0; row < kHeight; ++row) {
        uint32_t word;
        std::memcpy(&word, bytes + size_t(row) * pitch, 4);
        sum += word;
    }
    return sum;
}

// Locks `texture`, reads it and unlocks it; false when it cannot be locked.
bool ReadTexture(GAME::RenderTexture* texture)
{
    int pitch = 0;
    uint8_t const* bytes = texture->Lock(&pitch, 0);
    if (bytes == nullptr)
        return false;
    benchmark::DoNotOptimize(ReadRows(bytes, size_t(pitch)));
    texture->Unlock();
    return true;
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * kTargetBytes));
}

void DeviceClear(benchmark::State& state)
{
    GAME::RenderDevice* device = GAME::Bench::ProgramFixture<HeadlessClearFixture>().device.Get();
    GAME::RenderSurface* target = device ? device->GetPrimarySurface() : nullptr;
    if (target == nullptr || target->GetTexture() == nullptr || target->GetDepthTexture() == nullptr) {
        state.SkipWithError("no headless device");
        return;
    }
    float depth = 1.0f;
    for (auto _ : state) {
        // A colour that is not one repeated byte, so the clear cannot take
        // memset's path.
        device->SetClearColor(GAME::Color(0.2f, 0.4f, 0.6f, depth));
        device->Clear(GAME::RCF_COLOR | GAME::RCF_DEPTH | GAME::RCF_STENCIL, depth);
        depth = depth == 1.0f ? 0.5f : 1.0f;
        if (!ReadTexture(target->GetTexture()) || !ReadTexture(target->GetDepthTexture())) {
            state.SkipWithError("the target cannot be locked");
            return;
        }
    }
    SetBytes(state);
}

void Memset(benchmark::State& state)
{
    std::vector<uint8_t> color(kTargetBytes);
    std::vector<uint8_t> depth(kTargetBytes);
    int value = 1;
    for (auto _ : state) {
        std::memset(color.data(), value, color.size());
        std::memset(depth.data(), value + 1, depth.size());
        benchmark::DoNotOptimize(color.data());
        benchmark::DoNotOptimize(depth.data());
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(ReadRows(color.data(), size_t(kWidth) * 4));
        benchmark::DoNotOptimize(ReadRows(depth.data(), size_t(kWidth) * 4));
        value ^= 2;
    }
    SetBytes(state);
}

BENCHMARK(DeviceClear)->Name("TargetClear/engine headless device Clear")->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset)->Name("TargetClear/limit memset")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"TargetClear/engine headless device Clear", "TargetClear/limit memset", Goal::AT_LEAST, 0.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, [] { GAME::Bench::ProgramFixture<HeadlessClearFixture>(); });
}
