/*
 * Lets a test steer two threads competing for a pair's lock without real delays. HeldPairClock
 * replaces the time source and counts reads per thread, while LockStepGate stops one thread just
 * before a chosen lock attempt. WaitTwice combines them. Both install process hooks with a pointer
 * to themselves, so they must outlive the threads that use those hooks.
 */
#include "tests/support/PairWaits.h"

#include "platform/FileIO.h"
#include "tests/support/TimeOut.h"

#include <cstring>

namespace GAME::Test {

HeldPairClock::HeldPairClock()
{
    SetReplacementPairClock(&Read, this);
}

HeldPairClock::~HeldPairClock()
{
    SetReplacementPairClock(nullptr, nullptr);
}

uint64_t HeldPairClock::Advance(uint64_t milliseconds, std::thread::id thread)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_now += milliseconds;
    // Taken under the same lock as the move, so any read beyond this count saw the new time.
    return m_reads[thread];
}

uint64_t HeldPairClock::ReadsBy(std::thread::id thread)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_reads[thread];
}

bool HeldPairClock::WaitForReads(std::thread::id thread, uint64_t count)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, kWaitLimit, [&] { return m_reads[thread] >= count; });
}

uint64_t HeldPairClock::Read(void* context)
{
    auto& clock = *static_cast<HeldPairClock*>(context);
    std::lock_guard<std::mutex> hold(clock.m_mutex);
    ++clock.m_reads[std::this_thread::get_id()];
    clock.m_changed.notify_all();
    return clock.m_now;
}

LockStepGate::LockStepGate(int stop) : m_stop(stop)
{
    SetFileStepHook(&Step, this);
}

LockStepGate::~LockStepGate()
{
    // Opening first lets a held thread go on before the hook is removed.
    Open();
    SetFileStepHook(nullptr, nullptr);
}

void LockStepGate::Watch()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_watched = std::this_thread::get_id();
}

bool LockStepGate::WaitUntilHeld()
{
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, kWaitLimit, [&] { return m_held; });
}

void LockStepGate::Open()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_open = true;
    m_changed.notify_all();
}

void LockStepGate::Step(char const* step, void* context)
{
    auto& gate = *static_cast<LockStepGate*>(context);
    if (std::strncmp(step, "lock ", 5) != 0)
        return;
    std::unique_lock<std::mutex> hold(gate.m_mutex);
    // The short circuit counts lock steps of the watched thread alone. With a stop of 2, its first
    // passes, its second is held and later ones pass.
    if (std::this_thread::get_id() != gate.m_watched || ++gate.m_locks != gate.m_stop)
        return;
    gate.m_held = true;
    gate.m_changed.notify_all();
    // The wait is bounded, so a test that never opens the gate cannot hang this thread.
    gate.m_changed.wait_for(hold, kWaitLimit, [&] { return gate.m_open; });
}

bool WaitTwice(HeldPairClock& clock, LockStepGate& gate, std::thread::id waiter, ReplacementPairLock& holder,
               std::function<bool()> const& retake, uint64_t first, uint64_t second)
{
    // Begun its first wait, and looked at the time again.
    bool const waiting = clock.WaitForReads(waiter, 2);
    clock.Advance(first, waiter);
    holder.Release();
    bool const held = gate.WaitUntilHeld();
    bool const retaken = retake();
    // A held waiter reads nothing, so this is a stable base: with 3 reads now, its second wait has
    // begun and looked again at 5.
    uint64_t const reads = clock.ReadsBy(waiter);
    gate.Open();
    bool const waitingAgain = clock.WaitForReads(waiter, reads + 2);
    bool const looked = clock.WaitForReads(waiter, clock.Advance(second, waiter) + 1);
    return waiting && held && retaken && waitingAgain && looked;
}

} // namespace GAME::Test
