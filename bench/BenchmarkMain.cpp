#include "bench/BenchmarkMain.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

namespace GAME::Bench {

int RunBenchmarks(int argc, char** argv, std::function<void()> const& prepare)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (prepare)
        prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

} // namespace GAME::Bench
