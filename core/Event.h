#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace GAME {

// A manual-reset event: once signalled it stays signalled, waking every
// waiter, until Reset. Any thread may use it.
class Event
{
public:
    static constexpr unsigned kInfinite = 0xFFFFFFFFu;

    explicit Event(bool signalled = false);
    virtual ~Event() = default;
    Event(Event const&) = delete;
    Event& operator=(Event const&) = delete;

    void SetSignaled();
    bool GetSignaled() const;
    void Reset();
    // Waits at most `milliseconds` (kInfinite waits for ever); true when the
    // event was signalled.
    bool Wait(unsigned milliseconds);

    // Waits without time-out until at least one of the events is signalled;
    // the caller then polls them to see which.
    static void WaitForAny(Event* const* events, unsigned count);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_signalled;
    // Changed under m_mutex, so that a waiter cannot miss the change; read
    // without it by GetSignaled.
    std::atomic<bool> m_state;
};

} // namespace GAME
