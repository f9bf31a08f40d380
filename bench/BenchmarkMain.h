#pragma once

#include "bench/RatioReporter.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace GAME::Bench {

// The body of every benchmark program's main. Runs the registered benchmarks
// the command line selects in rounds: the first round in registration order,
// each later one runs them one by one, every other round in reverse order,
// so that the benchmarks of a pair run side by side and a busy spell of the
// machine weighs on both. Then prints the table of ratios and goals (see
// RatioReporter). `prepare`, when given, runs once the command line is
// accepted and before the first benchmark (to make fixtures and say what they
// hold). Returns main's exit code. Call from the main thread only.
//
// Besides Google Benchmark's flags: --rounds=N (default 9) and
// --goal_table=PATH, a file the table's rows are appended to.
int RunBenchmarks(int argc, char** argv, std::vector<Goal> goals, std::function<void()> const& prepare = {});
int RunBenchmarks(int argc, char** argv, std::function<void()> const& prepare = {});

// One T for the whole program, made on first use and deleted at exit, while
// the library's globals are still there (an engine's threads end first).
template <class T> T& ProgramFixture()
{
    static T* const made = [] {
        auto* fixture = new T;
        std::atexit([] { delete &ProgramFixture<T>(); });
        return fixture;
    }();
    return *made;
}

} // namespace GAME::Bench
