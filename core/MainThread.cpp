#include "core/MainThread.h"

#include "platform/ThreadControl.h"

#include <atomic>

namespace GAME {

namespace {

struct MainThreadIds
{
    std::atomic<std::thread::id> id{std::this_thread::get_id()};
    std::atomic<unsigned> kernelId{static_cast<unsigned>(GetCurrentThreadKernelId())};
};

// Made on first use, which the initialiser below makes happen at library
// load, on the loading thread, whatever order the initialisers run in.
MainThreadIds& MainThread()
{
    static MainThreadIds ids;
    return ids;
}

[[maybe_unused]] bool const s_recorded = (MainThread(), true);

} // namespace

std::thread::id GetMainThreadId()
{
    return MainThread().id.load();
}

void SetMainThreadId(std::thread::id id)
{
    MainThread().id = id;
    MainThread().kernelId = id == std::this_thread::get_id() ? static_cast<unsigned>(GetCurrentThreadKernelId()) : 0u;
}

unsigned GetMainThreadKernelId()
{
    return MainThread().kernelId.load();
}

} // namespace GAME
