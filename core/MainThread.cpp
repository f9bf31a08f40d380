#include "core/MainThread.h"

#include <atomic>

namespace GAME {

namespace {

// Made on first use, which the initialiser below makes happen at library
// load, on the loading thread, whatever order the initialisers run in.
std::atomic<std::thread::id>& MainThread()
{
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

[[maybe_unused]] bool const s_recorded = (MainThread(), true);

} // namespace

std::thread::id GetMainThreadId()
{
    return MainThread().load();
}

void SetMainThreadId(std::thread::id id)
{
    MainThread() = id;
}

} // namespace GAME
