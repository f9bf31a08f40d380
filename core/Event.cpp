#include "core/Event.h"

#include <atomic>
#include <chrono>

namespace GAME {
namespace {

// Waits on several events share one condition variable; a signal only
// touches it while someone is waiting on more than one event.
std::mutex s_anyMutex;
std::condition_variable s_anySignalled;
std::atomic<int> s_anyWaiters{0};

} // namespace

Event::Event(bool signalled) : m_state(signalled) {}

void Event::SetSignaled()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Nobody waits on an event that is already signalled.
        if (m_state.load(std::memory_order_relaxed))
            return;
        // Sequentially consistent with the waiter count read below and the
        // reads of waiters on several events.
        m_state.store(true, std::memory_order_seq_cst);
    }
    m_signalled.notify_all();
    if (s_anyWaiters.load(std::memory_order_seq_cst) > 0) {
        // Taking the mutex orders this notify after a waiter that has just
        // polled this event and is about to sleep.
        std::lock_guard<std::mutex> guard(s_anyMutex);
        s_anySignalled.notify_all();
    }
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
    s_anyWaiters.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock<std::mutex> lock(s_anyMutex);
        s_anySignalled.wait(lock, [events, count] {
            for (unsigned i = 0; i < count; ++i) {
                if (events[i] != nullptr && events[i]->GetSignaled())
                    return true;
            }
            return false;
        });
    }
    s_anyWaiters.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace GAME
