#include "tests/support/TimeOut.h"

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
    done.get();
}

} // namespace GAME::Test
