#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace GAME::Test {

// Runs `work` on a thread of its own and waits for it at most `limit`, so
// that a test of something that could hang (a wait, a join, a reset) fails
// with a message instead of hanging the suite. A thread that cannot be
// stopped cannot be left behind either: past the limit the process prints
// `what` and aborts. Returns once `work` has returned.
void RunWithTimeOut(char const* what, std::function<void()> work,
                    std::chrono::seconds limit = std::chrono::seconds(60));

// How long a test waits for what another thread or the system is to do
// (a datagram over 127.0.0.1, a worker's result) before it counts as never
// coming: far beyond what a machine with every core busy takes. A hang
// catcher only: what a test's rule times (a timer, a resend, a give-up) runs
// on the test clock (TestClock), never against this.
constexpr std::chrono::seconds kWaitLimit{30};
// The same in milliseconds, for a wait on an Event, and in microseconds, for
// a wait on a socket (WaitUntilReadable).
constexpr unsigned kWaitLimitMilliseconds = static_cast<unsigned>(std::chrono::milliseconds(kWaitLimit).count());
constexpr int64_t kWaitLimitMicroseconds = std::chrono::microseconds(kWaitLimit).count();

// Calls `round` until it returns true or `limit` has passed on the steady
// clock (which a TestClock does not move), yielding between calls; whether
// it returned true. `round` does one round of the work (a frame of each
// side, say) and says whether what the test waits for has come. Bounding the
// wait by time rather than by a count of rounds keeps it as long as a busy
// machine needs and no longer than an idle one does. For a wait whose rounds
// move a TestClock (for what the sides' timers bring) the count of rounds is
// the bound, in that clock's time, not this: a slow tree on a busy machine
// takes longer over the same rounds, and nothing has hung.
bool WaitUntil(std::function<bool()> const& round, std::chrono::milliseconds limit = kWaitLimit);

} // namespace GAME::Test
