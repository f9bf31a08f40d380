#pragma once

#include <thread>

namespace GAME {

// The thread that drives the engine: the one that loaded the library until
// the Engine constructor records its own. Any thread may ask.
std::thread::id GetMainThreadId();
// Set from the main thread itself: its kernel id is recorded too. Set from
// another thread, the kernel id is unknown (0) until the main thread sets it.
void SetMainThreadId(std::thread::id id);
inline bool IsMainThread()
{
    return std::this_thread::get_id() == GetMainThreadId();
}
// The main thread's kernel id, as the thread lists of the system show it.
unsigned GetMainThreadKernelId();

} // namespace GAME
