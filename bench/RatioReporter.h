#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace GAME::Bench {

// What one benchmark must reach against another: the median over the rounds
// of (its figure / the peer's figure) must be at least, or at most, `value`.
// Names are as the table shows them: the registered name, then "/" and the
// arguments when there are any.
struct Goal
{
    enum Comparison
    {
        AT_LEAST,
        AT_MOST,
    };

    std::string engine;
    std::string peer;
    Comparison comparison = AT_LEAST;
    double value = 0;
};

// A console reporter that also keeps every benchmark's figure of every round
// and, after the last round, prints a table of ratios: for each goal, and for
// each engine benchmark without one against the limit of its group. Used by
// the thread that runs the benchmarks.
//
// Naming rule for the pairs without a goal: a benchmark is named
// "<group>/engine <what>" or "<group>/limit <what>"; each engine run is
// paired with the limit run of the same group, arguments and thread count.
//
// The figure is the throughput in MiB/s when the benchmark sets the bytes it
// processed, else the rate in items/s when it sets the items, else the real
// time per iteration in ns; a ratio is the engine's figure over its peer's,
// taken round by round, and the table gives the median with the smallest and
// largest.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::vector<Goal> goals);

    bool ReportContext(Context const& context) override;
    void ReportRuns(std::vector<Run> const& runs) override;

    // With a filter on the command line, a goal neither of whose benchmarks
    // ran was left out on purpose: it is shown as not run, not as missed.
    // Without one, such a goal is missed (a benchmark renamed, say).
    void SetFiltered(bool filtered) { m_filtered = filtered; }

    // Figures reported from now on belong to the next round.
    void StartRound(int round) { m_round = round; }
    // The benchmark names of the first round in the order they ran, as the
    // filter of a later round must give them.
    std::vector<std::string> const& GetRunNames() const { return m_runNames; }

    // Prints the table; appends its rows to `tablePath` (when not empty) as
    // tab-separated lines: program, engine, peer, unit, median, min, max,
    // goal, met ("yes", "NO" or "not run"). Returns false when a goal was
    // not met.
    bool PrintRatios(std::string const& program, std::string const& tablePath) const;

private:
    struct Figure
    {
        std::string name; // as shown: the benchmark's name and arguments
        std::string key;  // group, arguments and threads: equal for a pair
        int isLimit = -1; // 1 limit, 0 engine, -1 neither
        char const* unit = "";
        std::vector<double> values; // by round; 0 for a round without one
    };
    struct Row
    {
        Figure const* engine;
        Figure const* peer;
        Goal const* goal;
    };

    Figure* Find(std::string const& name);
    Figure const* Find(std::string const& name) const;
    std::vector<Row> Rows() const;

    std::vector<Goal> m_goals;
    bool m_contextShown = false;
    int m_round = 0;
    bool m_filtered = false;
    std::vector<std::string> m_runNames;
    // In the order they first ran.
    std::vector<Figure> m_figures;
};

} // namespace GAME::Bench
