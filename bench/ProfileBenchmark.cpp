// An inactive profiler scope beside what it must at least do: ask whether it
// runs on the main thread. Scopes stay in shipped code, so switched off they
// must cost little more than that one test: the goal is the scope within 3x
// of the bare test, a ratio of 1/3 or more.

#include "bench/BenchmarkMain.h"
#include "core/MainThread.h"
#include "core/Profile.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kScopes = 1000;

void InactiveScope(benchmark::State& state)
{
    GAME::Profile::Enable(false);
    GAME::Profile::BeginFrame();
    for (auto _ : state) {
        for (int i = 0; i < kScopes; ++i) {
            GAME::Profile scope("ProfileBenchmark");
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScopes);
}

void MainThreadTest(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kScopes; ++i) {
            bool main = GAME::IsMainThread();
            benchmark::DoNotOptimize(main);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScopes);
}

BENCHMARK(InactiveScope)->Name("Scope/engine inactive Profile scope");
BENCHMARK(MainThreadTest)->Name("Scope/limit main-thread test");

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    return GAME::Bench::RunBenchmarks(
        argc, argv,
        {Goal{"Scope/engine inactive Profile scope", "Scope/limit main-thread test", Goal::AT_LEAST, 1.0 / 3.0}});
}
