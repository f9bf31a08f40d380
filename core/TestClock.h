#pragma once

#include <cstdint>

namespace GAME {

// Stands in for the machine counter while it exists, so that time-outs,
// pauses, scaling and smoothing are tested by advancing time by hand instead
// of sleeping. Every engine clock reads the counter through ReadCounter:
// machine, system and game time, timers, the profiler's ticks and Unix time
// (which moves by what the test clock advanced).
//
// Made by one test at a time, on its thread; the clocks may be read from any
// thread meanwhile. Creating one freezes the counter at its current value
// and brings system time to it (see ResyncClocksToMachineTime);
// when it goes away the machine counter resumes from where the test clock
// left it, so no clock ever runs backwards.
class TestClock
{
public:
    TestClock();
    ~TestClock();
    TestClock(TestClock const&) = delete;
    TestClock& operator=(TestClock const&) = delete;

    void AdvanceTicks(int64_t ticks);
    void AdvanceMilliseconds(int64_t milliseconds);
    void AdvanceSeconds(int64_t seconds);
    // Moves the counter, forward or back by the shorter way round the 2^32 ms
    // cycle, until machine time reads `milliseconds`: for spans across the
    // wrap at 2^31 ms, and for fuzz targets whose every input must start at
    // the same time. Readings taken before the move mean nothing after it;
    // system time and the game clock are brought along (game time does not
    // move).
    void SetMachineTime(int milliseconds);

    // The machine counter, or the test clock's value while one exists.
    static int64_t ReadCounter();
    // Whole seconds the current test clock has advanced (0 without one).
    static int64_t GetAdvancedSeconds();
};

} // namespace GAME
