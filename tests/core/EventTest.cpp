/*
 * Checks an event that stays signalled until Reset, first on one thread, then with threads blocked
 * in Wait or WaitForAny. Wait reports whether the signal was seen in time, while the outcome of
 * WaitForAny is read from the events themselves. Waiters are joined before their events go out of
 * scope. The repeated and many-thread WaitForAny cases run under a time-out, since a lost wake-up
 * would block them for ever.
 */
#include "core/Event.h"

#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(Event, ManualResetStaysSignalled)
{
    Event event;
    EXPECT_FALSE(event.GetSignaled());
    // A time of 0 polls without blocking.
    EXPECT_FALSE(event.Wait(0));
    event.SetSignaled();
    EXPECT_TRUE(event.Wait(0));
    // The wait before did not consume the signal, or this one would block for ever.
    EXPECT_TRUE(event.Wait(Event::kInfinite));
    EXPECT_TRUE(event.GetSignaled());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));

    Event initiallySet(true);
    EXPECT_TRUE(initiallySet.GetSignaled());
}

TEST(Event, SignalWakesEveryWaiter)
{
    Event event;
    std::atomic<int> woken{0};
    std::thread waiters[4];
    for (std::thread& waiter : waiters)
        waiter = std::thread([&] {
            if (event.Wait(Event::kInfinite))
                ++woken;
        });
    // Some threads may not have reached Wait yet; they still return true, as the signal stays set.
    event.SetSignaled();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 4);
}

TEST(Event, TimedWaitTimesOut)
{
    Event event;
    // Taken before the wait, so the span covers all of it. Just a lower bound is checked, as a
    // busy machine may wake the thread late.
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.Wait(20));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(Event, WaitForAnyReturnsWhenOnlyTheSecondIsSignalled)
{
    Event work;
    Event quit;
    Event* const events[] = {&work, &quit};

    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        Event::WaitForAny(events, 2);
        returned = true;
    });
    // Gives the waiter time to block. If it starts late the next check still holds, so a slow
    // machine causes no false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(returned.load());
    quit.SetSignaled();
    waiter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(work.GetSignaled());
    EXPECT_TRUE(quit.GetSignaled());

    // Already signalled: returns at once.
    Event::WaitForAny(events, 2);
}

TEST(Event, WaitForAnyNeverMissesASignalUnderRepetition)
{
    // A missed signal would leave the waiter blocked for ever: each round
    // must end within the time-out, having seen the event that was set.
    GAME::Test::RunWithTimeOut("a wait for any of two events", [] {
        for (int round = 0; round < 200; ++round) {
            Event a;
            Event b;
            Event* const events[] = {&a, &b};
            // Odd rounds signal a, even rounds b, so both list positions are tried.
            Event& signalled = round % 2 ? a : b;
            std::atomic<bool> sawSignal{false};
            std::thread waiter([&] {
                Event::WaitForAny(events, 2);
                sawSignal = signalled.GetSignaled();
            });
            // No sleep comes first, so the signal may fall before, during or after the waiter's
            // entry into the wait.
            signalled.SetSignaled();
            waiter.join();
            ASSERT_TRUE(sawSignal.load()) << "round " << round;
            EXPECT_NE(a.GetSignaled(), b.GetSignaled()) << "round " << round;
        }
    });
}

TEST(Event, OneSignalWakesEveryThreadWaitingForAnyOfIt)
{
    // Each thread waits on the shared event and its own; the shared one may
    // also stand twice in a list.
    struct Case
    {
        int threads;
        bool listedTwice;
    };
    for (Case const c : {Case{1, false}, Case{3, false}, Case{4, true}}) {
        SCOPED_TRACE(c.threads);
        GAME::Test::RunWithTimeOut("threads waiting for any of a shared event", [&c] {
            Event shared;
            std::vector<std::unique_ptr<Event>> own;
            std::vector<std::thread> waiters;
            std::atomic<int> woken{0};
            for (int i = 0; i < c.threads; ++i)
                own.push_back(std::make_unique<Event>());
            // The list is complete before a thread starts, as growing it while others read it
            // would be a data race.
            for (int i = 0; i < c.threads; ++i) {
                waiters.emplace_back([&, i] {
                    // The threads' own events are never signalled, so a return means that the
                    // shared one was seen.
                    Event* const events[] = {own[size_t(i)].get(), &shared, &shared};
                    Event::WaitForAny(events, c.listedTwice ? 3 : 2);
                    if (shared.GetSignaled())
                        ++woken;
                });
            }
            shared.SetSignaled();
            for (std::thread& waiter : waiters)
                waiter.join();
            EXPECT_EQ(woken.load(), c.threads);
            // Nobody is left in the shared event's list: signalling it
            // again after a reset touches no finished waiter.
            shared.Reset();
            shared.SetSignaled();
        });
    }
}

} // namespace
} // namespace GAME
