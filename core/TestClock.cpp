#include "core/TestClock.h"

#include "core/Clock.h"

#include <atomic>
#include <chrono>

namespace GAME {

namespace {

using Ticks = std::chrono::duration<int64_t, std::ratio<1, kMachineTicksPerSecond>>;

// steady_clock counts from boot here, so the value fits 64 bits for ever.
int64_t ReadSteadyCounter()
{
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::atomic<bool> s_active{false};
std::atomic<int64_t> s_frozen{0};
std::atomic<int64_t> s_advanced{0};
// Added to the machine counter so that it continues from where the last test
// clock stopped.
std::atomic<int64_t> s_offset{0};

} // namespace

TestClock::TestClock()
{
    s_frozen = ReadSteadyCounter() + s_offset;
    s_advanced = 0;
    s_active = true;
    // A test starts with the clocks as the frames before it would have left
    // them: without this, system time is whatever the last test to update it
    // left, up to half the machine clock's cycle away, and a timer started
    // now measures nonsense until the test's first UpdateTime.
    ResyncClocksToMachineTime();
}

TestClock::~TestClock()
{
    int64_t const stoppedAt = s_frozen;
    int64_t const now = ReadSteadyCounter();
    if (stoppedAt > now + s_offset)
        s_offset = stoppedAt - now;
    s_active = false;
    s_advanced = 0;
}

void TestClock::AdvanceTicks(int64_t ticks)
{
    s_frozen += ticks;
    s_advanced += ticks;
}

void TestClock::AdvanceMilliseconds(int64_t milliseconds)
{
    AdvanceTicks(milliseconds * (kMachineTicksPerSecond / 1000));
}

void TestClock::AdvanceSeconds(int64_t seconds)
{
    AdvanceTicks(seconds * kMachineTicksPerSecond);
}

void TestClock::SetMachineTime(int milliseconds)
{
    AdvanceMilliseconds(MachineTimeElapsed(GetMachineTime(), milliseconds));
    // The frames that would have run meanwhile keep system time current.
    ResyncClocksToMachineTime();
}

int64_t TestClock::ReadCounter()
{
    if (s_active)
        return s_frozen;
    return ReadSteadyCounter() + s_offset;
}

int64_t TestClock::GetAdvancedSeconds()
{
    return s_active ? s_advanced / kMachineTicksPerSecond : 0;
}

} // namespace GAME
