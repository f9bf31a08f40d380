/*
 * Gathers benchmark results over several rounds and judges the engine's figures against their
 * peers by ratio. ReportRuns files one value per benchmark in the slot for m_round, which the code
 * here only reads. PrintRatios then has Rows pair the figures, divides each pair round by round
 * through RatioSpread, and compares the median with the goal. It belongs after the last round,
 * because rows point into the stored figures and goals.
 */
#include "bench/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace GAME::Bench {

namespace {

// The role word that starts the second part of a benchmark's name: 1 limit,
// 0 engine, -1 neither.
int LimitRole(std::string_view part)
{
    // Matches a whole word: "engine" and "engine emitter" pass, "engineer" does not. A part
    // shorter than the word fails the first comparison, so the index after it stays in range.
    auto const starts = [part](std::string_view word) {
        return part.substr(0, word.size()) == word && (part.size() == word.size() || part[word.size()] == ' ');
    };
    if (starts("engine"))
        return 0;
    if (starts("limit"))
        return 1;
    return -1;
}

struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
    int rounds = 0;
};

// Divides within each round before taking the median, so a slow spell that hits both sides of a
// round largely cancels out. Gives nothing when no round has a positive value on both sides.
std::optional<Spread> RatioSpread(std::vector<double> const& engine, std::vector<double> const& peer)
{
    std::vector<double> ratios;
    for (size_t round = 0; round < std::min(engine.size(), peer.size()); ++round) {
        // Zero marks a round in which a benchmark gave no value; skipping it also keeps the
        // division defined.
        if (engine[round] > 0 && peer[round] > 0)
            ratios.push_back(engine[round] / peer[round]);
    }
    if (ratios.empty())
        return std::nullopt;
    std::sort(ratios.begin(), ratios.end());
    size_t const middle = ratios.size() / 2;
    Spread spread;
    // An even count averages the two middle ratios: 0.6, 0.7, 0.9 and 1.0 give 0.8.
    spread.median = ratios.size() % 2 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2;
    spread.min = ratios.front();
    spread.max = ratios.back();
    spread.rounds = static_cast<int>(ratios.size());
    return spread;
}

} // namespace

RatioReporter::RatioReporter(std::vector<Goal> goals) : m_goals(std::move(goals)) {}

// Returning true tells the library to go ahead with the benchmarks, so the repeated calls must
// return it too.
bool RatioReporter::ReportContext(Context const& context)
{
    // Every round runs the benchmarks anew; the machine is described once.
    if (m_contextShown)
        return true;
    m_contextShown = true;
    return ConsoleReporter::ReportContext(context);
}

// Linear search by exact name; null means nothing has been recorded under it. ReportRuns searches
// again for each run, so it keeps no pointer across an insertion.
RatioReporter::Figure* RatioReporter::Find(std::string const& name)
{
    auto const found =
        std::find_if(m_figures.begin(), m_figures.end(), [&name](Figure const& figure) { return figure.name == name; });
    return found == m_figures.end() ? nullptr : &*found;
}

RatioReporter::Figure const* RatioReporter::Find(std::string const& name) const
{
    // The cast is sound because the other overload modifies nothing, and the result becomes const
    // again on return.
    return const_cast<RatioReporter*>(this)->Find(name);
}

void RatioReporter::ReportRuns(std::vector<Run> const& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
        // Aggregates such as a mean over repetitions are dropped, as they are not measurements of
        // their own.
        if (run.error_occurred || run.iterations <= 0 || run.run_type == Run::RT_Aggregate)
            continue;
        // Lists each full benchmark name once, in order of first appearance, during round 0 only.
        if (m_round == 0 && std::find(m_runNames.begin(), m_runNames.end(), run.benchmark_name()) == m_runNames.end())
            m_runNames.push_back(run.benchmark_name());

        // "<group>/<role> <what>[/<more>]", arguments and threads apart.
        std::string const& function = run.run_name.function_name;
        // The library's full name can also carry settings such as a minimum time; this one leaves
        // them out so that goals need not spell them. "Boxes/engine PhysicsEngine2" with argument
        // 500 becomes "Boxes/engine PhysicsEngine2/500".
        std::string name = function;
        for (std::string const* part : {&run.run_name.args, &run.run_name.threads}) {
            if (!part->empty())
                name += "/" + *part;
        }
        Figure* figure = Find(name);
        if (!figure) {
            m_figures.push_back(Figure());
            figure = &m_figures.back();
            figure->name = name;
            size_t const groupEnd = function.find('/');
            if (groupEnd != std::string::npos) {
                // Without a second slash the search gives npos, and the minimum turns that into
                // the end of the name.
                size_t const roleEnd = std::min(function.find('/', groupEnd + 1), function.size());
                figure->isLimit = LimitRole(std::string_view(function).substr(groupEnd + 1, roleEnd - groupEnd - 1));
                // The key drops the role part so that engine and limit meet: both "Boxes"
                // benchmarks with argument 500 and no thread part get "Boxes/500/".
                figure->key = function.substr(0, groupEnd) + function.substr(roleEnd) + "/" + run.run_name.args + "/" +
                              run.run_name.threads;
            }
        }
        double value;
        auto const bytes = run.counters.find("bytes_per_second");
        auto const items = run.counters.find("items_per_second");
        // A byte rate takes precedence over an item rate, and time is the last resort. For rates a
        // higher ratio favours the engine, for times a lower one.
        if (bytes != run.counters.end()) {
            value = bytes->second / 1048576.0;
            figure->unit = "MiB/s";
        } else if (items != run.counters.end()) {
            value = items->second;
            figure->unit = "items/s";
        } else {
            // The multiplier is the number of time units in a second: 2 ms becomes 2 * 1e9 / 1e3 =
            // 2,000,000 ns.
            value = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            figure->unit = "ns";
        }
        // Pads missed rounds with zeros so that indices stay aligned: a figure first seen in round
        // 2 holds 0, 0 and its value.
        if (figure->values.size() <= size_t(m_round))
            figure->values.resize(size_t(m_round) + 1, 0.0);
        // Repetitions within a round: the last one stands for the round.
        figure->values[size_t(m_round)] = value;
    }
}

// Goals come first, in their given order, even when a figure is missing and its pointer is null.
// Engine figures without a goal follow, each with the first limit of the same key and unit; those
// without such a limit get no row.
std::vector<RatioReporter::Row> RatioReporter::Rows() const
{
    std::vector<Row> rows;
    for (Goal const& goal : m_goals) {
        Figure const* engine = Find(goal.engine);
        Figure const* peer = Find(goal.peer);
        rows.push_back({engine, peer, &goal});
    }
    for (Figure const& engine : m_figures) {
        if (engine.isLimit != 0)
            continue;
        bool const hasGoal = std::any_of(m_goals.begin(), m_goals.end(),
                                         [&engine](Goal const& goal) { return goal.engine == engine.name; });
        if (hasGoal)
            continue;
        // The units are compared as text through string_view, not as pointers.
        auto const limit = std::find_if(m_figures.begin(), m_figures.end(), [&engine](Figure const& figure) {
            return figure.isLimit == 1 && figure.key == engine.key && std::string_view(figure.unit) == engine.unit;
        });
        if (limit != m_figures.end())
            rows.push_back({&engine, &*limit, nullptr});
    }
    return rows;
}

// Prints the table and returns false if a goal that counts was not reached. With no rows it
// succeeds without printing.
bool RatioReporter::PrintRatios(std::string const& program, std::string const& tablePath) const
{
    std::vector<Row> const rows = Rows();
    if (rows.empty())
        return true;
    // Opened for appending, so earlier rows are kept. A failed open only warns: the console table
    // and the result do not depend on it.
    std::FILE* table = tablePath.empty() ? nullptr : std::fopen(tablePath.c_str(), "a");
    if (!tablePath.empty() && !table)
        std::fprintf(stderr, "cannot append to %s\n", tablePath.c_str());

    // The starting widths are the lengths of the headings "engine" and "peer".
    int engineWidth = 6;
    int peerWidth = 4;
    for (Row const& row : rows) {
        // Names come from the goal when there is one, because its figures may be null; a row
        // without a goal always has both.
        engineWidth = std::max(engineWidth, int(row.goal ? row.goal->engine.size() : row.engine->name.size()));
        peerWidth = std::max(peerWidth, int(row.goal ? row.goal->peer.size() : row.peer->name.size()));
    }
    std::printf("\nRatios over %d interleaved rounds: median [min, max] of engine / peer\n", m_round + 1);
    std::printf("%-*s  %-*s %-7s %7s %7s %7s  %-8s %s\n", engineWidth, "engine", peerWidth, "peer", "unit", "ratio",
                "min", "max", "goal", "met");
    bool allMet = true;
    for (Row const& row : rows) {
        std::string const engineName = row.goal ? row.goal->engine : row.engine->name;
        std::string const peerName = row.goal ? row.goal->peer : row.peer->name;
        std::optional<Spread> spread;
        // Figures in different units have no meaningful ratio, so such a pair gets no spread.
        if (row.engine && row.peer && std::string_view(row.engine->unit) == row.peer->unit)
            spread = RatioSpread(row.engine->values, row.peer->values);
        char goalText[32] = "-";
        char const* met = "";
        // A filtered run excuses a goal only if neither side ran. If just one did, the next branch
        // reports NO and the result fails.
        if (row.goal && m_filtered && !row.engine && !row.peer) {
            std::snprintf(goalText, sizeof(goalText), "%s %.2f",
                          row.goal->comparison == Goal::AT_LEAST ? ">=" : "<=", row.goal->value);
            met = "not run";
        } else if (row.goal) {
            bool const atLeast = row.goal->comparison == Goal::AT_LEAST;
            std::snprintf(goalText, sizeof(goalText), "%s %.2f", atLeast ? ">=" : "<=", row.goal->value);
            // A missing spread counts as not reached. The comparison uses the full value, while
            // the text is rounded: a goal of 1/1.5 prints as ">= 0.67".
            bool const reached =
                spread && (atLeast ? spread->median >= row.goal->value : spread->median <= row.goal->value);
            met = reached ? "yes" : "NO";
            allMet = allMet && reached;
        }
        char const* unit = row.engine ? row.engine->unit : "";
        if (spread)
            std::printf("%-*s  %-*s %-7s %7.2f %7.2f %7.2f  %-8s %s\n", engineWidth, engineName.c_str(), peerWidth,
                        peerName.c_str(), unit, spread->median, spread->min, spread->max, goalText, met);
        else
            std::printf("%-*s  %-*s %-7s %7s %7s %7s  %-8s %s\n", engineWidth, engineName.c_str(), peerWidth,
                        peerName.c_str(), unit, "-", "-", "-", goalText, met);
        // Each row has nine tab-separated columns; dashes fill the three ratio columns when there
        // is no spread, so the later ones keep their place.
        if (table) {
            std::fprintf(table, "%s\t%s\t%s\t%s\t", program.c_str(), engineName.c_str(), peerName.c_str(), unit);
            if (spread)
                std::fprintf(table, "%.3f\t%.3f\t%.3f\t", spread->median, spread->min, spread->max);
            else
                std::fprintf(table, "-\t-\t-\t");
            std::fprintf(table, "%s\t%s\n", goalText, met);
        }
    }
    if (table)
        std::fclose(table);
    return allMet;
}

} // namespace GAME::Bench
