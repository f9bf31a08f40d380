#include "core/Clock.h"

#include "core/TestClock.h"

#include <atomic>
#include <ctime>
#include <limits>

namespace GAME {

namespace {

struct ClockState
{
    int64_t counterBase = TestClock::ReadCounter();
    std::atomic<int> systemTime{0};
    // The machine time at which game time last advanced.
    int lastMachineTime = 0;
    // Whole milliseconds held in a float, as the game has always kept them.
    std::atomic<float> gameTime{0.0f};
    std::atomic<bool> paused{true};
    std::atomic<float> timeScale{1.0f};
    GameClockHooks hooks;
};

// Built on first use so that other initialisers of the library may read the
// clocks; the initialiser below pins that use to library load.
ClockState& State()
{
    static ClockState state;
    return state;
}

[[maybe_unused]] bool const s_loaded = (State(), true);

int TruncateToInt(float value)
{
    // Truncation of a float beyond int's range is undefined; game time that
    // far out has long lost its precision anyway.
    if (value >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Taken modulo 2^64, so that no counter value overflows the difference.
int64_t TicksSinceLoad()
{
    return static_cast<int64_t>(static_cast<uint64_t>(GetPerformanceCounter()) -
                                static_cast<uint64_t>(State().counterBase));
}

} // namespace

void UpdateTime()
{
    ClockState& state = State();
    int const machineTime = GetMachineTime();
    int gameTime = TruncateToInt(state.gameTime);
    if (!state.paused) {
        int const delta = MachineTimeElapsed(state.lastMachineTime, machineTime);
        state.lastMachineTime = machineTime;
        // Single precision, fraction dropped each frame, as the game has
        // always stepped its clock.
        float const scaled = static_cast<float>(delta) * state.timeScale.load();
        gameTime = TruncateToInt(scaled + static_cast<float>(gameTime));
    }
    state.systemTime = machineTime;
    state.gameTime = static_cast<float>(gameTime);
}

int TicksToMachineTime(int64_t ticks, int64_t ticksPerSecond)
{
    if (ticksPerSecond <= 0)
        return 0;
    // Whole seconds first, then the milliseconds of the remainder: rounded
    // down, so the remainder is never negative.
    int64_t seconds = ticks / ticksPerSecond;
    int64_t remainder = ticks % ticksPerSecond;
    if (remainder < 0) {
        --seconds;
        remainder += ticksPerSecond;
    }
    // The remainder is below the rate, which may be near 2^63: its
    // milliseconds need more than 64 bits on the way.
    auto const milliseconds = static_cast<uint64_t>(static_cast<unsigned __int128>(remainder) * 1000u /
                                                    static_cast<uint64_t>(ticksPerSecond));
    // Only the low 32 bits are kept, so the seconds' product may wrap.
    uint64_t const total = static_cast<uint64_t>(seconds) * 1000u + milliseconds;
    return static_cast<int>(static_cast<uint32_t>(total));
}

int GetMachineTime()
{
    return TicksToMachineTime(TicksSinceLoad(), kMachineTicksPerSecond);
}

int64_t GetWideMachineTime()
{
    // Rounded down, as machine time is.
    constexpr int64_t kTicksPerMillisecond = kMachineTicksPerSecond / 1000;
    int64_t const ticks = TicksSinceLoad();
    return ticks / kTicksPerMillisecond - (ticks % kTicksPerMillisecond < 0 ? 1 : 0);
}

int GetSystemTime()
{
    return State().systemTime;
}

int GetGameTime()
{
    return TruncateToInt(State().gameTime);
}

unsigned GetMachineClockTicks()
{
    return static_cast<unsigned>(TicksSinceLoad());
}

unsigned GetMachineClockTicksPerSecond()
{
    return static_cast<unsigned>(kMachineTicksPerSecond);
}

int64_t GetPerformanceCounter()
{
    return TestClock::ReadCounter();
}

int64_t GetProfilingTicksPerSecond()
{
    return kMachineTicksPerSecond;
}

float ElapsedMilliseconds(long long const& from, long long const& to)
{
    // Split so that long spans cannot overflow the multiplication.
    long long const ticks = to - from;
    long long const microseconds =
        ticks / kMachineTicksPerSecond * 1000000 + ticks % kMachineTicksPerSecond * 1000000 / kMachineTicksPerSecond;
    return static_cast<float>(microseconds) * 0.001f;
}

unsigned GetUnixTime()
{
    return static_cast<unsigned>(static_cast<int64_t>(std::time(nullptr)) + TestClock::GetAdvancedSeconds());
}

void ResyncClocksToMachineTime()
{
    ClockState& state = State();
    int const machineTime = GetMachineTime();
    state.lastMachineTime = machineTime;
    state.systemTime = machineTime;
}

void PauseGameTime()
{
    ClockState& state = State();
    state.paused = true;
    if (state.hooks.setPhysicsPaused)
        state.hooks.setPhysicsPaused(true);
}

void UnpauseGameTime()
{
    ClockState& state = State();
    // From now, not from the last UpdateTime: a span between that update and
    // this call (the whole start-up, when no frame has run yet) was paused.
    state.lastMachineTime = GetMachineTime();
    state.paused = false;
    if (state.hooks.resetGameTimer)
        state.hooks.resetGameTimer();
    if (state.hooks.setPhysicsPaused)
        state.hooks.setPhysicsPaused(false);
}

bool IsGameTimePaused()
{
    return State().paused;
}

void SetTimeScale(float scale)
{
    State().timeScale = scale;
}

float GetTimeScale()
{
    return State().timeScale;
}

void SetGameClockHooks(GameClockHooks const& hooks)
{
    State().hooks = hooks;
}

} // namespace GAME
