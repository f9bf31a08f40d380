/*
 * Strips this program's own flags, lets Google Benchmark parse the rest, then runs every round
 * into one RatioReporter. The first round runs the whole selection and yields the run names; later
 * rounds replay those names one at a time through exact-match filters. The ratios are printed
 * once, after the last round, so they can draw on all of them.
 */
#include "bench/BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace GAME::Bench {

namespace {

constexpr int kDefaultRounds = 9;

// The exact-match filter of one benchmark name.
std::string ExactFilter(std::string const& name)
{
    // Both anchors and the escapes are needed because the filter is a regular expression:
    // "a.b/500" becomes "^a\.b/500$", which matches neither "axb/500" nor "a.b/5000".
    std::string filter = "^";
    for (char c : name) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            filter += '\\';
        filter += c;
    }
    return filter + "$";
}

// Takes this program's own flags out of the command line.
void TakeOwnFlags(int& argc, char** argv, int& rounds, std::string& tablePath)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view const argument = argv[i];
        // The offsets 9 and 13 below are the lengths of the two prefixes. A value atoi cannot read
        // gives 0, which is raised to 1 round.
        if (argument.starts_with("--rounds="))
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (argument.starts_with("--goal_table="))
            tablePath = std::string(argument.substr(13));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

std::string ProgramName(char const* path)
{
    std::string_view name = path ? path : "";
    size_t const slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

} // namespace

int RunBenchmarks(int argc, char** argv, std::vector<Goal> goals, std::function<void()> const& prepare)
{
    int rounds = kDefaultRounds;
    std::string tablePath;
    TakeOwnFlags(argc, argv, rounds, tablePath);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare)
        prepare();
    RatioReporter reporter(std::move(goals));
    reporter.SetFiltered(!benchmark::GetBenchmarkFilter().empty());
    reporter.StartRound(0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<std::string> order = reporter.GetRunNames();
    for (int round = 1; round < rounds; ++round) {
        reporter.StartRound(round);
        // Reversed in place, so A B C runs as C B A in round 1 and as A B C again in round 2.
        std::reverse(order.begin(), order.end());
        for (std::string const& name : order)
            benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(name));
    }
    reporter.PrintRatios(ProgramName(argv[0]), tablePath);
    benchmark::Shutdown();
    return 0;
}

int RunBenchmarks(int argc, char** argv, std::function<void()> const& prepare)
{
    return RunBenchmarks(argc, argv, {}, prepare);
}

} // namespace GAME::Bench
