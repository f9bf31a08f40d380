/*
 * Makes a singleton type's lock on first need, checking again under one mutex shared by all types
 * so that racing threads never create two.
 */
#include "core/Singleton.h"

#include <mutex>

namespace GAME::SingletonDetail {

void CreateLockOnce(std::atomic<CriticalSection*>& lock)
{
    if (lock.load(std::memory_order_acquire) != nullptr)
        return;
    static std::mutex creationMutex;
    std::lock_guard<std::mutex> guard(creationMutex);
    if (lock.load(std::memory_order_relaxed) == nullptr)
        lock.store(new CriticalSection, std::memory_order_release);
}

} // namespace GAME::SingletonDetail
