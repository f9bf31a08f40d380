#pragma once

#include <mutex>

namespace GAME {

// A re-entrant lock: the thread that holds it may enter it again, and every
// Enter needs its Exit. Any thread may use it.
class CriticalSection
{
public:
    CriticalSection() = default;
    virtual ~CriticalSection() = default;
    CriticalSection(CriticalSection const&) = delete;
    CriticalSection& operator=(CriticalSection const&) = delete;

    // The name labels the call site; it has no effect.
    void Enter(char const* name = nullptr);
    void EnterNoProfile(char const* name = nullptr);
    void Exit();
    // Takes the lock only when that is possible at once.
    bool TryToEnter();

private:
    std::recursive_mutex m_mutex;
};

// One short pause of a thread that spins waiting for another: on a processor
// with two hardware threads per core it leaves the core to the other. Any
// thread.
void SpinPause();

// Scoped holder: enters at construction, leaves at destruction.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& lock) : m_lock(lock) { m_lock.Enter(); }
    CriticalSectionLock(char const* name, CriticalSection& lock, bool flag = false) : m_lock(lock)
    {
        (void)flag;
        m_lock.Enter(name);
    }
    ~CriticalSectionLock() { m_lock.Exit(); }
    CriticalSectionLock(CriticalSectionLock const&) = delete;
    CriticalSectionLock& operator=(CriticalSectionLock const&) = delete;

private:
    CriticalSection& m_lock;
};

} // namespace GAME
