#pragma once

#include "core/AssertReport.h"

#include <atomic>

// The crowd's assertions name a source of their own ("crowdmanager",
// "crowd", "proximitymap", ...) where GAME_ASSERT names the file; each site
// keeps its own ignore flag. Evaluates to the condition, so a caller can
// leave its operation unchanged when it fails.
#define CROWD_ASSERT(expression, message, source)                                                                      \
    ([&]() -> bool {                                                                                                   \
        if (expression)                                                                                                \
            return true;                                                                                               \
        static std::atomic<bool> s_crowdAssertIgnore{false};                                                           \
        if (!s_crowdAssertIgnore.load(std::memory_order_relaxed) &&                                                    \
            ::GAME::ReportAssert(#expression, message, source, __LINE__, s_crowdAssertIgnore))                         \
            ::GAME::BreakIntoDebugger();                                                                               \
        return false;                                                                                                  \
    }())
