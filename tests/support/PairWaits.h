#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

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

} // namespace GAME::Test
