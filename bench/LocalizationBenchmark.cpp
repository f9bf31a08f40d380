// Localising a text with three parameters beside what a program without the
// localisation manager would write: the text and the parameter's text looked
// up in a hash map of the same table and formatted with swprintf. The goal
// is Localize at two thirds of that rate or more. Fetching the text (GetText) beside
// the bare UTF-8 to wide conversion of it shows what the fetch costs.

#include "bench/BenchmarkMain.h"
#include "core/WideText.h"
#include "resources/LocalizationManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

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
    state.SetItemsProcessed(state.iterations());
}

void EngineGetText(benchmark::State& state)
{
    GAME::LocalizationManager& manager = GetManager();
    for (auto _ : state) {
        std::wstring text = manager.GetText("tagBench");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// The same table as wide texts in a hash map, with the format written for
// swprintf: what the manager's tag look-up and parameter substitution stand
// in for.
struct PlainTable
{
    std::unordered_map<std::string, std::wstring> texts;

    PlainTable()
    {
        texts["tagBench"] = L"%ls dealt %d damage in %.1f seconds to the creature standing by the road";
        texts["tagHero"] = L"The hero";
        for (int i = 0; i < 5000; ++i)
            texts["tagFiller" + std::to_string(i)] = L"filler text";
    }
};

void LimitMapAndSwprintf(benchmark::State& state)
{
    static PlainTable const table;
    wchar_t out[512];
    int damage = 0;
    for (auto _ : state) {
        std::wstring const& format = table.texts.find("tagBench")->second;
        std::wstring const& hero = table.texts.find("tagHero")->second;
        std::swprintf(out, std::size(out), format.c_str(), hero.c_str(), ++damage, 2.5);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void LimitConversion(benchmark::State& state)
{
    std::string const narrow = kText;
    std::wstring wide;
    for (auto _ : state) {
        GAME::UTF8ToWide(narrow, wide);
        benchmark::DoNotOptimize(wide.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(EngineLocalize)->Name("Localize/engine Localize with 3 parameters");
BENCHMARK(LimitMapAndSwprintf)->Name("Localize/limit unordered_map and swprintf");
BENCHMARK(EngineLocalize)->Name("Convert/engine Localize with 3 parameters");
BENCHMARK(EngineGetText)->Name("Convert/engine GetText");
BENCHMARK(LimitConversion)->Name("Convert/limit UTF-8 to wide of the text");

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Localize/engine Localize with 3 parameters", "Localize/limit unordered_map and swprintf", Goal::AT_LEAST,
         1.0 / 1.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, [] { std::printf("Localising \"%s\"\n", kText); });
}
