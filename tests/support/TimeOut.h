#pragma once

#include <chrono>
#include <functional>

namespace GAME::Test {

// Runs `work` on a thread of its own and waits for it at most `limit`, so
// that a test of something that could hang (a wait, a join, a reset) fails
// with a message instead of hanging the suite. A thread that cannot be
// stopped cannot be left behind either: past the limit the process prints
// `what` and aborts. Returns once `work` has returned.
void RunWithTimeOut(char const* what, std::function<void()> work,
                    std::chrono::seconds limit = std::chrono::seconds(60));

} // namespace GAME::Test
