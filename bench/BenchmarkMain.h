#pragma once

#include <functional>

namespace GAME::Bench {

// The body of every benchmark program's main: runs the registered benchmarks
// the command line selects through a RatioReporter, then prints the ratios.
// `prepare`, when given, runs once the command line is accepted and before the
// first benchmark (to make fixtures and say what they hold). Returns main's
// exit code. Call from the main thread only.
int RunBenchmarks(int argc, char** argv, std::function<void()> const& prepare = {});

} // namespace GAME::Bench
