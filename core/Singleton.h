#pragma once

#include "core/CriticalSection.h"

#include <atomic>

namespace GAME {

namespace SingletonDetail {
// Guards the one-time creation of each singleton type's lock.
void CreateLockOnce(std::atomic<CriticalSection*>& lock);
} // namespace SingletonDetail

// Lazily created process-wide instance of T (T's constructor is private and
// Singleton<T> its friend). Get may be called from any thread and creates
// exactly one T; Destroy must not race Get or users of the instance, so it is
// called only while shutting down. Whatever is alive when the library unloads
// is destroyed then.
template <class T>
class Singleton
{
public:
    static T* Get()
    {
        if (T* instance = s_instance.load(std::memory_order_acquire))
            return instance;
        SingletonDetail::CreateLockOnce(s_criticalSection);
        CriticalSectionLock lock(*s_criticalSection.load(std::memory_order_acquire));
        T* instance = s_instance.load(std::memory_order_relaxed);
        if (instance == nullptr)
        {
            instance = new T;
            s_instance.store(instance, std::memory_order_release);
            s_unloadDestroyer.Arm();
        }
        return instance;
    }

    static void Destroy()
    {
        delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
        delete s_criticalSection.exchange(nullptr, std::memory_order_acq_rel);
    }

    static bool HasInstantiated() { return s_instance.load(std::memory_order_acquire) != nullptr; }

protected:
    Singleton() = default;
    ~Singleton() = default;
    Singleton(Singleton const&) = delete;
    Singleton& operator=(Singleton const&) = delete;

private:
    struct UnloadDestroyer
    {
        void Arm() {}
        ~UnloadDestroyer() { Singleton<T>::Destroy(); }
    };

    static inline std::atomic<T*> s_instance{nullptr};
    static inline std::atomic<CriticalSection*> s_criticalSection{nullptr};
    static inline UnloadDestroyer s_unloadDestroyer;
};

} // namespace GAME
