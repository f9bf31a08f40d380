#pragma once

#include <thread>

namespace GAME {

// The thread that drives the engine: the one that loaded the library until
// the Engine constructor records its own. Any thread may ask.
std::thread::id GetMainThreadId();
void SetMainThreadId(std::thread::id id);
inline bool IsMainThread()
{
    return std::this_thread::get_id() == GetMainThreadId();
}

} // namespace GAME
