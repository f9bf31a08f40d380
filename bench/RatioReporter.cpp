#include "bench/RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace GAME::Bench {

namespace {

// The role word that starts the second part of a benchmark's name.
std::optional<bool> IsLimitRole(std::string_view part)
{
    auto const starts = [part](std::string_view word) {
        return part.substr(0, word.size()) == word && (part.size() == word.size() || part[word.size()] == ' ');
    };
    if (starts("engine"))
        return false;
    if (starts("limit"))
        return true;
    return std::nullopt;
}

} // namespace

void RatioReporter::ReportRuns(std::vector<Run> const& runs)
{
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs) {
        if (run.error_occurred || run.iterations <= 0)
            continue;
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean")
            continue;
        // "<group>/<role> <what>[/<more>]", arguments and threads apart.
        std::string const& function = run.run_name.function_name;
        size_t const groupEnd = function.find('/');
        if (groupEnd == std::string::npos)
            continue;
        size_t const roleEnd = std::min(function.find('/', groupEnd + 1), function.size());
        std::optional<bool> const isLimit =
            IsLimitRole(std::string_view(function).substr(groupEnd + 1, roleEnd - groupEnd - 1));
        if (!isLimit)
            continue;

        Figure figure;
        figure.isLimit = *isLimit;
        figure.name = function;
        for (std::string const* part : {&run.run_name.args, &run.run_name.threads}) {
            if (!part->empty())
                figure.name += "/" + *part;
        }
        figure.key = function.substr(0, groupEnd) + function.substr(roleEnd) + "/" + run.run_name.args + "/" +
                     run.run_name.threads;
        auto const bytes = run.counters.find("bytes_per_second");
        auto const items = run.counters.find("items_per_second");
        if (bytes != run.counters.end()) {
            figure.value = bytes->second / 1048576.0;
            figure.unit = "MiB/s";
        } else if (items != run.counters.end()) {
            figure.value = items->second;
            figure.unit = "items/s";
        } else {
            figure.value = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            figure.unit = "ns";
        }
        Keep(std::move(figure));
    }
}

void RatioReporter::Keep(Figure figure)
{
    // A later report of the same benchmark (the mean after the repetitions) replaces the earlier.
    auto const same = std::find_if(m_figures.begin(), m_figures.end(),
                                   [&figure](Figure const& kept) { return kept.name == figure.name; });
    if (same != m_figures.end())
        *same = std::move(figure);
    else
        m_figures.push_back(std::move(figure));
}

void RatioReporter::PrintRatios() const
{
    struct Pair
    {
        Figure const* engine;
        Figure const* limit;
    };
    std::vector<Pair> pairs;
    char const* const engineTitle = "engine benchmark";
    char const* const limitTitle = "limit benchmark";
    int engineWidth = int(std::string_view(engineTitle).size());
    int limitWidth = int(std::string_view(limitTitle).size());
    for (Figure const& engine : m_figures) {
        if (engine.isLimit)
            continue;
        auto const limit = std::find_if(m_figures.begin(), m_figures.end(), [&engine](Figure const& figure) {
            return figure.isLimit && figure.key == engine.key && std::string_view(figure.unit) == engine.unit;
        });
        if (limit == m_figures.end() || limit->value <= 0)
            continue;
        pairs.push_back({&engine, &*limit});
        engineWidth = std::max(engineWidth, int(engine.name.size()));
        limitWidth = std::max(limitWidth, int(limit->name.size()));
    }
    if (pairs.empty())
        return;
    std::printf("\n%-*s  %-*s %14s %14s %-7s %8s\n", engineWidth, engineTitle, limitWidth, limitTitle, "engine",
                "limit", "unit", "ratio");
    for (Pair const& pair : pairs)
        std::printf("%-*s  %-*s %14.1f %14.1f %-7s %8.2f\n", engineWidth, pair.engine->name.c_str(), limitWidth,
                    pair.limit->name.c_str(), pair.engine->value, pair.limit->value, pair.engine->unit,
                    pair.engine->value / pair.limit->value);
}

} // namespace GAME::Bench
