#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace GAME::Bench {

// A console reporter that also pairs each engine benchmark with its limit and,
// after the run, prints both figures and their ratio. Used by the thread that
// runs the benchmarks.
//
// Naming rule: a benchmark is named "<group>/engine <what>" or
// "<group>/limit <what>" (the words after the role are optional). Each engine
// run is paired with the limit run of the same group, arguments and thread
// count, so a group holds one limit and any number of engine benchmarks.
// Benchmarks named otherwise are reported as usual and left out of the table.
//
// The figure is the throughput in MiB/s when the benchmark sets the bytes it
// processed, else the rate in items/s when it sets the items, else the real
// time per iteration in ns; the ratio is the engine's figure over the limit's.
// With repetitions the mean is used.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override;

    // Prints one line per engine run whose limit ran with the same kind of
    // figure; nothing when there is none.
    void PrintRatios() const;

private:
    struct Figure
    {
        std::string name; // as shown: the benchmark's name and arguments
        std::string key;  // group, arguments and threads: equal for a pair
        bool isLimit = false;
        double value = 0;
        char const* unit = "";
    };

    void Keep(Figure figure);

    // In the order they first ran.
    std::vector<Figure> m_figures;
};

} // namespace GAME::Bench
