#pragma once

#include <cstdint>

namespace GAME {

// The engine's three process-wide clocks, in integer milliseconds:
// - machine time: since the library loaded, read from the machine counter;
// - system time: machine time as of the last UpdateTime;
// - game time: advanced by UpdateTime by the machine-time delta times the
//   time scale, standing still while paused. It starts paused at 0; the
//   engine unpauses it at the end of its start-up.
// UpdateTime, the pause functions and the time scale belong to the main
// thread; any thread may read the clocks (and sees a value from before or
// after an update). Every reading goes through the machine counter, which a
// TestClock replaces in tests.

// Ticks of the machine counter a second. Fixed, so loading the library needs
// no calibration; at 100 ns a tick the 32-bit tick count wraps every 429 s,
// long enough for any profiled span, and the millisecond arithmetic stays in
// 64 bits.
constexpr int64_t kMachineTicksPerSecond = 10000000;

// Advances system and game time; the host or the engine calls it once a frame.
void UpdateTime();
int GetMachineTime();
int GetSystemTime();
int GetGameTime();
// Milliseconds from one machine-time (or system-time) reading to a later one.
// Machine time wraps after 2^31 ms, 24.8 days of uptime, where a plain
// difference of ints overflows: this one is taken modulo 2^32, so it is right
// across the wrap for any span shorter than that.
constexpr int MachineTimeElapsed(int from, int to)
{
    return static_cast<int>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}
// Machine time in 64 bits: the same milliseconds since the library loaded
// (its low 32 bits are machine time), never wrapping. State a process keeps
// for as long as nobody asks about it (what a server remembers of who asked
// it) is stamped with it: a 32-bit difference reads a span past 2^31 ms as
// negative, and one of 2^32 ms as none, so that such state would count
// again.
int64_t GetWideMachineTime();
// Milliseconds from one wide machine-time reading to another; a reading
// later than `to` (a test clock set back) is no time at all.
constexpr int64_t WideMachineTimeElapsed(int64_t from, int64_t to)
{
    return to > from ? to - from : 0;
}
// Machine time of a span of counter ticks at `ticksPerSecond` (above 0):
// whole milliseconds, rounded down, modulo 2^32 as machine time wraps. Exact
// for every tick count and rate, where ticks * 1000 would overflow once the
// counter has run (or a test clock has pushed it) 29 years at 10 MHz.
int TicksToMachineTime(int64_t ticks, int64_t ticksPerSecond);
// The low 32 bits of the ticks since the library loaded (wrapping).
unsigned GetMachineClockTicks();
unsigned GetMachineClockTicksPerSecond();
// The raw machine counter.
int64_t GetPerformanceCounter();
// The profiler's rate for GetPerformanceCounter readings.
int64_t GetProfilingTicksPerSecond();
// Milliseconds between two GetPerformanceCounter readings, to the microsecond.
float ElapsedMilliseconds(long long const& from, long long const& to);
// Seconds since 1970-01-01 UTC.
unsigned GetUnixTime();

// Takes the machine time as it reads now for system time and as the game
// clock's last reading, so that a jump of the counter (a test clock set to
// another time) is a span nobody measures: readings before it are not
// compared with readings after it.
void ResyncClocksToMachineTime();

void PauseGameTime();
// Resumes game time from this moment: the paused span never enters it.
void UnpauseGameTime();
bool IsGameTimePaused();
void SetTimeScale(float scale);
float GetTimeScale();

// What pausing the game clock does beyond the clock: the engine installs
// these once it has a physics engine and a game timer (null hooks are
// skipped). Pausing calls setPhysicsPaused(true); unpausing calls
// resetGameTimer, then setPhysicsPaused(false).
struct GameClockHooks
{
    void (*setPhysicsPaused)(bool paused) = nullptr;
    void (*resetGameTimer)() = nullptr;
};
void SetGameClockHooks(GameClockHooks const& hooks);

} // namespace GAME
