// Localising a text with three parameters beside fetching the same tag's text
// and beside the bare UTF-8 to wide conversion of that text. The goal is a
// Localize within 5x of GetText; the closing lines give both ratios.

#include "bench/BenchmarkMain.h"
#include "core/WideText.h"
#include "resources/LocalizationManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kText[] = "%s0 dealt %d1 damage in %.1f2 seconds to the creature standing by the road";

GAME::LocalizationManager& GetManager()
{
    static GAME::LocalizationManager manager;
    static bool const filled = [] {
        manager.AddTagToMap((std::string("tagBench=") + kText).c_str(), "bench.txt", false);
        manager.AddTagToMap("tagHero=The hero", "bench.txt", false);
        // A realistic table: the tag is found among thousands.
        for (int i = 0; i < 5000; ++i)
            manager.AddTagToMap(("tagFiller" + std::to_string(i) + "=filler text").c_str(), "bench.txt", false);
        return true;
    }();
    (void)filled;
    return manager;
}

void EngineLocalize(benchmark::State& state)
{
    GAME::LocalizationManager& manager = GetManager();
    int damage = 0;
    for (auto _ : state) {
        wchar_t const* text = manager.Localize("tagBench", "tagHero", ++damage, 2.5);
        benchmark::DoNotOptimize(text);
    }
}

void EngineGetText(benchmark::State& state)
{
    GAME::LocalizationManager& manager = GetManager();
    for (auto _ : state) {
        std::wstring text = manager.GetText("tagBench");
        benchmark::DoNotOptimize(text.data());
    }
}

void LimitGetText(benchmark::State& state)
{
    EngineGetText(state);
}

void LimitConversion(benchmark::State& state)
{
    std::string const narrow = kText;
    std::wstring wide;
    for (auto _ : state) {
        GAME::UTF8ToWide(narrow, wide);
        benchmark::DoNotOptimize(wide.data());
    }
}

BENCHMARK(EngineLocalize)->Name("Localize/engine Localize with 3 parameters");
BENCHMARK(LimitGetText)->Name("Localize/limit GetText (goal: ratio below 5)");
BENCHMARK(EngineLocalize)->Name("Convert/engine Localize with 3 parameters");
BENCHMARK(EngineGetText)->Name("Convert/engine GetText");
BENCHMARK(LimitConversion)->Name("Convert/limit UTF-8 to wide of the text");

} // namespace

int main(int argc, char** argv)
{
    return GAME::Bench::RunBenchmarks(
        argc, argv, [] { std::printf("Localising \"%s\"; goal: Localize within 5x of GetText.\n", kText); });
}
