#pragma once

#include "platform/FileIO.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The names beside the file at `path` that its replacements stage in (its
// name, a dot, and ".tmp" at the end: staging files and staged backups).
std::vector<std::string> StagingFilesBeside(std::string const& path);

// For a writer that replaces one file in one write, for EXPECT_TRUE: whether
// each fault at each step of `write` left the file at `path` holding
// `previous` or `replacement` whole, every kind of fault hit a step, and the
// attempt that met none left `replacement`; and one more write, with no
// fault, takes every staging file the killed attempts left. The file holds
// `previous` before each attempt.
inline ::testing::AssertionResult ReplacesWholeAtEveryStep(std::string const& path, std::string const& previous,
                                                           std::string const& replacement,
                                                           std::function<bool()> const& write)
{
    std::string wrong;
    FailedSteps const failed = ForEachFailedStep([&] { WriteFileContents(path, previous); }, write,
                                                 [&](FaultAtStep const& step) {
                                                     std::optional<std::string> const found = ReadFileContents(path);
                                                     if (found != previous && found != replacement)
                                                         wrong += std::string("; ") + step.what + " at step " +
                                                                  std::to_string(step.count) + " left " +
                                                                  std::to_string(found.value_or("").size()) + " bytes";
                                                 });
    if (!wrong.empty())
        return ::testing::AssertionFailure() << wrong.substr(2);
    if (failed.writes != 1 || failed.flushes != 1 || failed.renames != 1 || failed.kills < 4)
        return ::testing::AssertionFailure()
               << "failed attempts: " << failed.writes << " by a write, " << failed.flushes << " by the flush, "
               << failed.renames << " by a rename, " << failed.kills << " by a kill";
    if (ReadFileContents(path) != replacement)
        return ::testing::AssertionFailure() << "the write that met no fault did not leave the new version";
    // The attempt that ended the kills may have been killed in its clean-up.
    if (!write() || ReadFileContents(path) != replacement)
        return ::testing::AssertionFailure() << "a write after the faults did not leave the new version";
    std::vector<std::string> const left = StagingFilesBeside(path);
    if (!left.empty())
        return ::testing::AssertionFailure() << left.size() << " staging files are left, " << left[0] << " first";
    return ::testing::AssertionSuccess();
}

} // namespace GAME::Test
