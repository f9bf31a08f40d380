#pragma once

#include "platform/FileIO.h"

#include <cstddef>
#include <functional>

namespace GAME::Test {

// One fault of the platform's file seam at one step of a write.
struct FaultAtStep
{
    char const* what;
    FileFault fault;
    size_t count;
};

// How many attempts of a write each kind of fault made fail.
struct FailedSteps
{
    size_t writes = 0;
    size_t flushes = 0;
    size_t renames = 0;
    size_t kills = 0;
};

// Tries `write` under each fault the seam injects at each step where it can
// hit, one attempt a step, until an attempt meets no fault: a failed write,
// a failed flush (every flush fails), a failed rename, and the process killed
// at a step (each file made, write, sync, rename and removal). `prepare`
// runs before each attempt, and `check` after each that failed, with the
// fault cleared. A write whose steps never reach the seam fails no attempt.
// Main thread only: the seam is the whole process's.
FailedSteps ForEachFailedStep(std::function<void()> const& prepare, std::function<bool()> const& write,
                              std::function<void(FaultAtStep const&)> const& check);

} // namespace GAME::Test
