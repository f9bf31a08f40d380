#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace GAME {
class ReplacementPairLock;
}

namespace GAME::Test {

// The clock a pair's lock measures its patience by, in a test's hands for
// the object's life (SetReplacementPairClock): it moves only when the test
// moves it, and counts the reads of each thread, so that a test knows that
// a wait has begun and has looked at the time again, and moves a wait past
// its patience without waiting it out. Any thread.
class HeldPairClock
{
public:
    HeldPairClock();
    ~HeldPairClock();
    HeldPairClock(HeldPairClock const&) = delete;
    HeldPairClock& operator=(HeldPairClock const&) = delete;

    // Moves the clock on; the number of reads `thread` had made before it
    // moved, for WaitForReads to wait for one after the move.
    uint64_t Advance(uint64_t milliseconds, std::thread::id thread);
    uint64_t ReadsBy(std::thread::id thread);
    // Waits until `thread` has read the clock `count` times in all, at most
    // kWaitLimit; whether it has.
    bool WaitForReads(std::thread::id thread, uint64_t count);

private:
    static uint64_t Read(void* context);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_now = 1000;
    std::map<std::thread::id, uint64_t> m_reads;
};

// Holds the thread that called Watch at its `stop`th "lock" step (counted
// from 1; the step just before a pair's lock is taken), through the file
// step hook, for the object's life or until Open, so that a test can change
// who holds the pair before that thread tries it. Other threads' steps pass.
class LockStepGate
{
public:
    explicit LockStepGate(int stop);
    ~LockStepGate();
    LockStepGate(LockStepGate const&) = delete;
    LockStepGate& operator=(LockStepGate const&) = delete;

    // On the thread to hold, before its first lock step.
    void Watch();
    // Waits until the watched thread is held, at most kWaitLimit; whether it
    // is.
    bool WaitUntilHeld();
    void Open();

private:
    static void Step(char const* step, void* context);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_watched;
    int m_stop;
    int m_locks = 0;
    bool m_held = false;
    bool m_open = false;
};

// Splits one patience between two takes of a pair's lock by the thread
// `waiter`, watched by a gate that stops at its second lock step: its first
// take waits for `holder`, which holds the pair, until the clock has moved
// `first` ms in that wait, when `holder` lets go; at its second take
// `retake` takes the pair against it, and once the waiter waits for that
// the clock moves `second` ms more and the waiter looks at it. Whether each
// step came; what `retake` took is the caller's to let go.
bool WaitTwice(HeldPairClock& clock, LockStepGate& gate, std::thread::id waiter, ReplacementPairLock& holder,
               std::function<bool()> const& retake, uint64_t first, uint64_t second);

} // namespace GAME::Test
