/*
 * Checks that CriticalSection lets its holder enter again and refuses other threads until each
 * entry has been matched by an exit.
 */
#include "core/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

namespace GAME {
namespace {

// The probe needs its own thread, as the holder itself would be let in again. It releases what it
// takes, so the lock ends as it was.
bool TryFromOtherThread(CriticalSection& lock)
{
    bool taken = false;
    std::thread other([&] {
        taken = lock.TryToEnter();
        if (taken)
            lock.Exit();
    });
    other.join();
    return taken;
}

TEST(CriticalSection, ReentryOnHolderWhileOtherThreadsAreRefused)
{
    CriticalSection lock;
    lock.Enter("test");
    EXPECT_FALSE(TryFromOtherThread(lock));
    ASSERT_TRUE(lock.TryToEnter()); // re-entry on the holder
    lock.Exit();
    EXPECT_FALSE(TryFromOtherThread(lock)); // still held once
    lock.Exit();
    EXPECT_TRUE(TryFromOtherThread(lock));
}

TEST(CriticalSection, ScopedLockReleasesAtScopeEnd)
{
    CriticalSection lock;
    {
        CriticalSectionLock held("scope", lock, false);
        EXPECT_FALSE(TryFromOtherThread(lock));
        CriticalSectionLock nested(lock);
        EXPECT_FALSE(TryFromOtherThread(lock));
    }
    EXPECT_TRUE(TryFromOtherThread(lock));
}

} // namespace
} // namespace GAME
