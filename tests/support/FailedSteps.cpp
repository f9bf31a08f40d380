#include "tests/support/FailedSteps.h"

namespace GAME::Test {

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
            InjectFileFault(FileFault::None);
            if (written)
                break;
            ++*kind.failures;
            check(FaultAtStep{kind.what, kind.fault, count});
            if (!kind.stepped)
                break;
        }
    }
    return failed;
}

} // namespace GAME::Test
