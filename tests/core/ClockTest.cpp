#include "core/Clock.h"
#include "core/MainThread.h"
#include "core/TestClock.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Each case runs on a test clock and leaves the game clock as the library
// starts it: paused, scale 1, no hooks.
class Clock : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetGameClockHooks({});
        PauseGameTime();
        SetTimeScale(1.0f);
    }

    // Game time running, an update behind us.
    void StartGame()
    {
        UnpauseGameTime();
        UpdateTime();
    }

    TestClock clock;
};

TEST_F(Clock, HalfScaleDropsTheHalfMillisecondEachFrame)
{
    StartGame();
    SetTimeScale(0.5f);
    int const start = GetGameTime();
    clock.AdvanceMilliseconds(33);
    UpdateTime();
    EXPECT_EQ(GetGameTime() - start, 16);
    clock.AdvanceMilliseconds(33);
    UpdateTime();
    clock.AdvanceMilliseconds(33);
    UpdateTime();
    EXPECT_EQ(GetGameTime() - start, 48); // not 49.5
    EXPECT_FLOAT_EQ(GetTimeScale(), 0.5f);
}

TEST_F(Clock, PausedGameTimeStandsStillAndResumesFromTheUnpause)
{
    StartGame();
    int const game = GetGameTime();
    int const system = GetSystemTime();

    PauseGameTime();
    EXPECT_TRUE(IsGameTimePaused());
    clock.AdvanceMilliseconds(100);
    UpdateTime();
    EXPECT_EQ(GetSystemTime() - system, 100);
    EXPECT_EQ(GetGameTime(), game);

    // Time that passes after the last update but before the unpause is paused
    // time too.
    clock.AdvanceMilliseconds(50);
    UnpauseGameTime();
    EXPECT_FALSE(IsGameTimePaused());
    clock.AdvanceMilliseconds(20);
    UpdateTime();
    EXPECT_EQ(GetGameTime() - game, 20);
    EXPECT_EQ(GetSystemTime() - system, 170);
}

TEST_F(Clock, MachineTimeFollowsTheCounter)
{
    int const machine = GetMachineTime();
    unsigned const ticks = GetMachineClockTicks();
    long long const counter = GetPerformanceCounter();
    unsigned const unixTime = GetUnixTime();
    clock.AdvanceMilliseconds(1500);
    EXPECT_EQ(GetMachineTime() - machine, 1500);
    EXPECT_EQ(GetMachineClockTicks() - ticks, 15000000u);
    EXPECT_EQ(GetMachineClockTicksPerSecond(), 10000000u);
    EXPECT_EQ(GetProfilingTicksPerSecond(), 10000000);
    long long const later = GetPerformanceCounter();
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(counter, later), 1500.0f);
    EXPECT_GE(GetUnixTime() - unixTime, 1u);
    EXPECT_LE(GetUnixTime() - unixTime, 2u);
    // Spans of days neither overflow nor lose the microseconds.
    long long const days = later + 10LL * 86400 * 10000000 + 15;
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(later, days), 864000001.5f);
}

TEST(ClockMachineTimeElapsed, IsTheModularDifference)
{
    struct Case
    {
        int from;
        int to;
        int elapsed;
    };
    Case const cases[] = {
        {0, 5, 5},
        {5, 0, -5},
        {INT32_MAX, INT32_MIN, 1},
        {INT32_MAX - 10, INT32_MIN + 9, 20},
        {INT32_MIN + 9, INT32_MAX - 10, -20},
        {-1, 0, 1},
        {INT32_MIN, INT32_MAX, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(MachineTimeElapsed(c.from, c.to), c.elapsed) << c.from << " to " << c.to;
}

// Milliseconds rounded down and kept modulo 2^32 for any counter reading and
// rate, however far a test clock has pushed the counter.
TEST(ClockTicksToMachineTime, NeverOverflowsForAnyCountOrRate)
{
    struct Case
    {
        int64_t ticks;
        int64_t ticksPerSecond;
        int milliseconds;
    };
    constexpr int64_t kMax = INT64_MAX;
    constexpr int64_t kMin = INT64_MIN;
    Case const cases[] = {
        {0, kMachineTicksPerSecond, 0},
        {9999, kMachineTicksPerSecond, 0},
        {10000, kMachineTicksPerSecond, 1},
        {-1, kMachineTicksPerSecond, -1},
        // The last millisecond before the wrap at 2^31 ms, and the first after.
        {21474836479999, kMachineTicksPerSecond, INT32_MAX},
        {21474836480000, kMachineTicksPerSecond, INT32_MIN},
        // 215 turns of the 2^32 ms cycle and half a second: where ticks * 1000
        // overflowed.
        {215LL * 4294967296LL * 10000 + 5000000, kMachineTicksPerSecond, 500},
        {kMax, kMachineTicksPerSecond, 1566804069},
        {kMin, kMachineTicksPerSecond, -1566804070},
        {kMax, 1, -1000},
        {kMin, 1, 0},
        {kMax, kMax, 1000},
        {kMax - 1, kMax, 999},
        {kMin, kMax, -1001},
        {1, 3, 333},
        {2, 3, 666},
        {-1, 3, -334},
        {1000000000000000000, 1000000000, -727379968},
        {kMax, 1000000000, 2077252342},
    };
    for (Case const& c : cases)
        EXPECT_EQ(TicksToMachineTime(c.ticks, c.ticksPerSecond), c.milliseconds)
            << c.ticks << " ticks at " << c.ticksPerSecond;
}

// Half a second is half a second when the counter stands 300 turns of the
// machine-time cycle ahead, as a long fuzz run once left it.
TEST_F(Clock, MachineTimeStepsAlikeFarAhead)
{
    int64_t const farAhead = 300LL * 4294967296LL * (kMachineTicksPerSecond / 1000);
    clock.AdvanceTicks(farAhead);
    int const before = GetMachineTime();
    clock.AdvanceMilliseconds(500);
    int const after = GetMachineTime();
    // Back where it was, so that the cases after this one do not run there.
    clock.AdvanceTicks(-farAhead - 500 * (kMachineTicksPerSecond / 1000));
    EXPECT_EQ(MachineTimeElapsed(before, after), 500);
}

// The wide machine time counts on where machine time wraps: its low 32 bits
// are machine time, and a span of days, of either wrap or of a hundred days
// reads as what passed.
TEST_F(Clock, WideMachineTimeCountsOnPastEveryWrap)
{
    clock.SetMachineTime(INT32_MAX - 50);
    int64_t const start = GetWideMachineTime();
    EXPECT_EQ(static_cast<int>(static_cast<uint32_t>(start)), GetMachineTime());
    int64_t const spans[] = {100, 25LL * 86400000, 4294967296LL, 4294967296LL + 1, 100LL * 86400000};
    int64_t passed = 0;
    for (int64_t const span : spans) {
        clock.AdvanceMilliseconds(span);
        passed += span;
        int64_t const now = GetWideMachineTime();
        EXPECT_EQ(WideMachineTimeElapsed(start, now), passed) << span;
        EXPECT_EQ(static_cast<int>(static_cast<uint32_t>(now)), GetMachineTime()) << span;
    }
    // Set back, a span is none.
    EXPECT_EQ(WideMachineTimeElapsed(GetWideMachineTime(), start), 0);
    // Back where it started, then away from the wrap, so that the cases
    // after this one do not start days ahead or by the wrap.
    clock.AdvanceMilliseconds(-passed);
    EXPECT_EQ(GetWideMachineTime(), start);
    clock.SetMachineTime(1000);
}

TEST_F(Clock, TimersAndGameTimeRunOnAcrossTheMachineTimeWrap)
{
    clock.SetMachineTime(INT32_MAX - 50);
    ASSERT_EQ(GetMachineTime(), INT32_MAX - 50);
    StartGame();
    int const game = GetGameTime();
    SystemTimer timer;
    clock.AdvanceMilliseconds(100);
    UpdateTime();
    ASSERT_LT(GetSystemTime(), 0);
    EXPECT_EQ(GetGameTime() - game, 100);
    EXPECT_EQ(timer.GetTotalElapsedTime(), 100);
    timer.Update(false);
    EXPECT_EQ(timer.GetElapsedTime(), 100);
    // Back the shorter way round, before the wrap again.
    clock.SetMachineTime(1000);
    EXPECT_EQ(GetMachineTime(), 1000);
}

TEST_F(Clock, HooksRunOnPauseAndUnpause)
{
    static std::vector<std::string> calls;
    calls.clear();
    GameClockHooks hooks;
    hooks.setPhysicsPaused = [](bool paused) { calls.push_back(paused ? "physics paused" : "physics running"); };
    hooks.resetGameTimer = [] { calls.push_back("game timer reset"); };
    SetGameClockHooks(hooks);
    PauseGameTime();
    UnpauseGameTime();
    EXPECT_EQ(calls, (std::vector<std::string>{"physics paused", "game timer reset", "physics running"}));
}

TEST_F(Clock, LoadingThreadIsTheMainThread)
{
    EXPECT_TRUE(IsMainThread()); // gtest runs the cases on the thread that loaded the library
    bool other = true;
    std::thread([&] { other = IsMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(TestClock, RealCounterResumesWithoutGoingBack)
{
    long long stopped = 0;
    {
        TestClock clock;
        clock.AdvanceSeconds(3600);
        stopped = GetPerformanceCounter();
        EXPECT_EQ(GetPerformanceCounter(), stopped); // frozen
    }
    EXPECT_GE(GetPerformanceCounter(), stopped);
}

// A test that moved the counter far and never updated leaves system time far
// behind it; the next test's timers must still measure from that test's start.
TEST(TestClock, ANewClockBringsSystemTimeToTheCounter)
{
    {
        TestClock earlier;
        UpdateTime();
        earlier.AdvanceMilliseconds(1500000000);
    }
    TestClock clock;
    EXPECT_EQ(GetSystemTime(), GetMachineTime());
    SystemTimer timer;
    timer.Reset();
    clock.AdvanceMilliseconds(100);
    UpdateTime();
    EXPECT_EQ(timer.GetTotalElapsedTime(), 100);
}

} // namespace
} // namespace GAME
