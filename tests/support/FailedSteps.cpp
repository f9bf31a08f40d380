/*
 * Drives a write through injected file faults, one attempt at a time, and finds the temporary
 * files left beside a target. For each kind of fault the loop prepares, arms the fault, writes and
 * disarms it, then counts and checks a failure or moves on after a success.
 */
#include "tests/support/FailedSteps.h"

#include <filesystem>

namespace GAME::Test {

std::vector<std::string> StagingFilesBeside(std::string const& path)
{
    std::filesystem::path const file(path);
    std::string const prefix = file.filename().string() + ".";
    std::string const suffix = ".tmp";
    std::vector<std::string> staged;
    for (std::string const& name : ListFolder(file.parent_path().string())) {
        // The size test asks for something between the dot and the ending: for "a.txt",
        // "a.txt.1.tmp" counts and "a.txt.tmp" does not.
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            staged.push_back(name);
    }
    return staged;
}

FailedSteps ForEachFailedStep(std::function<void()> const& prepare, std::function<bool()> const& write,
                              std::function<void(FaultAtStep const&)> const& check)
{
    // Far more steps than any write of the tests takes: a write that fails
    // on its own for ever ends here.
    constexpr size_t kMostSteps = 1000;
    FailedSteps failed;
    struct Kind
    {
        char const* what;
        FileFault fault;
        size_t* failures;
        // Whether the fault's count picks the step it hits.
        bool stepped;
    } const kinds[] = {
        {"a write fails", FileFault::FailedWrite, &failed.writes, true},
        {"the flush fails", FileFault::FailedSync, &failed.flushes, false},
        {"a rename fails", FileFault::FailedRename, &failed.renames, true},
        {"killed", FileFault::KilledAtStep, &failed.kills, true},
    };
    for (Kind const& kind : kinds) {
        for (size_t count = 0; count < kMostSteps; ++count) {
            prepare();
            InjectFileFault(kind.fault, count);
            bool const written = write();
            // Disarmed after a success too, so the next kind's `prepare` meets no fault.
            InjectFileFault(FileFault::None);
            // A write with three steps of this kind fails at counts 0, 1 and 2 and ends here at 3.
            if (written)
                break;
            ++*kind.failures;
            check(FaultAtStep{kind.what, kind.fault, count});
            // The count makes no difference to this fault, so another attempt would repeat the
            // same failure.
            if (!kind.stepped)
                break;
        }
    }
    return failed;
}

} // namespace GAME::Test
