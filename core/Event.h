#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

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
    // the caller then polls them to see which. Only a signal of one of
    // these events wakes it.
    static void WaitForAny(Event* const* events, unsigned count);

private:
    struct AnyWaiter;

    mutable std::mutex m_mutex;
    std::condition_variable m_signalled;
    // Changed under m_mutex, so that a waiter cannot miss the change; read
    // without it by GetSignaled.
    std::atomic<bool> m_state;
    // The threads in WaitForAny on this event, under m_mutex. Lock order:
    // an event's m_mutex, then a waiter's own mutex.
    std::vector<AnyWaiter*> m_anyWaiters;
};

} // namespace GAME
