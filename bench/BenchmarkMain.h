#pragma once

#include "bench/RatioReporter.h"

#include <cstdint>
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

// A fixed sequence from a seed, so that every machine and every run measure
// the same inputs.
struct SeededRandom
{
    uint32_t seed;
    // 24 random bits.
    uint32_t Next()
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    }
    // In [0, 1).
    float Unit() { return static_cast<float>(Next()) / static_cast<float>(1u << 24); }
};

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
