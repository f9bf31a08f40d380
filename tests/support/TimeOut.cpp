/*
 * Bounds waits in tests, either by aborting the process or by returning false.
 */
#include "tests/support/TimeOut.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace GAME::Test {

void RunWithTimeOut(char const* what, std::function<void()> work, std::chrono::seconds limit)
{
    std::packaged_task<void()> task(std::move(work));
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not complete within %lld s\n", what, static_cast<long long>(limit.count()));
        std::abort();
    }
    thread.join();
    // Rethrows on the calling thread what the work threw. It comes after the join because
    // destroying a thread that is still joinable ends the process.
    done.get();
}

bool WaitUntil(std::function<bool()> const& round, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Runs before the deadline check, so even a zero limit gets one round.
        if (round())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

} // namespace GAME::Test
