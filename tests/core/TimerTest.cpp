/*
 * Drives smoothed and unsmoothed timers from a clock the tests move by hand, so the expected frame
 * times are exact. A frame takes three steps in a fixed order: advance the test clock, call
 * UpdateTime so the new time is seen, then update the timer. Pause state and time scale live
 * outside the fixture, so SetUp unpauses game time and the test that changes the scale puts it
 * back to 1.
 */
#include "core/Clock.h"
#include "core/TestClock.h"
#include "core/Timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

class Timer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UnpauseGameTime();
        UpdateTime();
    }
    void TearDown() override { PauseGameTime(); }

    // Advances the clocks by `milliseconds` and updates `timer`.
    template <class T> void Frame(T& timer, int milliseconds, bool smooth)
    {
        clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        timer.Update(smooth);
    }

    TestClock clock;
};

TEST_F(Timer, SmoothingAveragesTheLastTenFrames)
{
    SystemTimer timer;
    std::vector<int> const frames = {10, 20, 30};
    std::vector<int> const expected = {10, 15, 20};
    for (size_t i = 0; i < frames.size(); ++i) {
        Frame(timer, frames[i], true);
        EXPECT_EQ(timer.GetElapsedTime(), expected[i]);
    }
    // Ten frames of 40 push the earlier ones out of the ring.
    for (int i = 0; i < 10; ++i)
        Frame(timer, 40, true);
    EXPECT_EQ(timer.GetElapsedTime(), 40);
    Frame(timer, 51, true); // (9 x 40 + 51) / 10, truncated
    EXPECT_EQ(timer.GetElapsedTime(), 41);
}

TEST_F(Timer, UnsmoothedUpdateEmptiesTheRing)
{
    SystemTimer timer;
    Frame(timer, 10, true);
    Frame(timer, 20, true);
    // Had the ring kept the earlier frames, the 30 that follows would be averaged with them and
    // read lower.
    Frame(timer, 7, false);
    EXPECT_EQ(timer.GetElapsedTime(), 7);
    Frame(timer, 30, true);
    EXPECT_EQ(timer.GetElapsedTime(), 30);
}

TEST_F(Timer, GameTimerFollowsGameTimeAndTotalsSinceReset)
{
    GameTimer game;
    SystemTimer system;
    // At scale 2 the step of 25 ms counts as 50 in game time and still as 25 in system time.
    SetTimeScale(2.0f);
    clock.AdvanceMilliseconds(25);
    UpdateTime();
    game.Update(false);
    system.Update(false);
    SetTimeScale(1.0f);
    EXPECT_EQ(game.GetElapsedTime(), 50);
    EXPECT_EQ(system.GetElapsedTime(), 25);
    EXPECT_EQ(game.GetTotalElapsedTime(), 50);

    PauseGameTime();
    clock.AdvanceMilliseconds(40);
    UpdateTime();
    game.Update(false);
    EXPECT_EQ(game.GetElapsedTime(), 0);

    game.Reset();
    EXPECT_EQ(game.GetTotalElapsedTime(), 0);
    EXPECT_EQ(game.GetElapsedTime(), 0);
}

TEST_F(Timer, CopiesKeepTheirState)
{
    SystemTimer timer;
    Frame(timer, 10, true);
    // The copy takes the 10 along and averages (10 + 30) / 2 = 20 in a ring of its own.
    SystemTimer copy = timer;
    Frame(copy, 30, true);
    EXPECT_EQ(copy.GetElapsedTime(), 20);
    EXPECT_EQ(timer.GetElapsedTime(), 10);
}

TEST_F(Timer, GetTimeCountsMilliseconds)
{
    unsigned const before = ::GAME::Timer::GetTime();
    clock.AdvanceMilliseconds(1234);
    EXPECT_EQ(::GAME::Timer::GetTime() - before, 1234u);
}

} // namespace
} // namespace GAME
