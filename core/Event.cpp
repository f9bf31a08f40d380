#include "core/Event.h"

#include <algorithm>
#include <chrono>

namespace GAME {

// One thread in WaitForAny, entered with each event it waits on, so that a
// signal wakes the threads waiting on that event and no others.
struct Event::AnyWaiter
{
    std::mutex mutex;
    std::condition_variable woken;
    bool signalled = false;

    void Wake()
    {
        std::lock_guard<std::mutex> guard(mutex);
        signalled = true;
        woken.notify_one();
    }
};

Event::Event(bool signalled) : m_state(signalled) {}

void Event::SetSignaled()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Nobody waits on an event that is already signalled.
        if (m_state.load(std::memory_order_relaxed))
            return;
        m_state.store(true, std::memory_order_seq_cst);
        for (AnyWaiter* waiter : m_anyWaiters)
            waiter->Wake();
    }
    m_signalled.notify_all();
}

bool Event::GetSignaled() const
{
    return m_state.load(std::memory_order_seq_cst);
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_state.store(false, std::memory_order_release);
}

bool Event::Wait(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (milliseconds == kInfinite) {
        m_signalled.wait(lock, [this] { return m_state.load(std::memory_order_relaxed); });
        return true;
    }
    return m_signalled.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return m_state.load(std::memory_order_relaxed); });
}

void Event::WaitForAny(Event* const* events, unsigned count)
{
    if (events == nullptr || count == 0)
        return;
    AnyWaiter waiter;
    bool signalled = false;
    // Entered before its state is read, under the event's lock: a signal
    // after the read finds the waiter.
    for (unsigned i = 0; i < count; ++i) {
        if (Event* event = events[i]) {
            std::lock_guard<std::mutex> guard(event->m_mutex);
            event->m_anyWaiters.push_back(&waiter);
            signalled = signalled || event->m_state.load(std::memory_order_relaxed);
        }
    }
    if (!signalled) {
        std::unique_lock<std::mutex> lock(waiter.mutex);
        waiter.woken.wait(lock, [&waiter] { return waiter.signalled; });
    }
    // Once out of every list no signal can reach the waiter any more.
    for (unsigned i = 0; i < count; ++i) {
        if (Event* event = events[i]) {
            std::lock_guard<std::mutex> guard(event->m_mutex);
            std::vector<AnyWaiter*>& waiters = event->m_anyWaiters;
            auto const found = std::find(waiters.begin(), waiters.end(), &waiter);
            if (found != waiters.end())
                waiters.erase(found);
        }
    }
}

} // namespace GAME
