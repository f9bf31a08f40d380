/*
 * Checks thread names, kernel ids and processor sets as the running kernel applies them. The tests
 * that change such state do so on short-lived threads, because a name or binding stays with its
 * thread and would carry over into later tests. LowestProcessors is pure set arithmetic and is
 * checked with fixed cases.
 */
#include "platform/ThreadControl.h"

#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Each case runs on a thread of its own, so the test thread keeps its name
// and processors.
template <class Work> void OnOwnThread(Work work)
{
    std::thread thread(work);
    thread.join();
}

TEST(ThreadControl, KernelNameKeepsFifteenCharacters)
{
    OnOwnThread([] {
        SetCurrentThreadKernelName("Loader");
        EXPECT_EQ(GetCurrentThreadKernelName(), "Loader");
        SetCurrentThreadKernelName("A name longer than fifteen");
        // Linux keeps 15 characters and a terminator, so the cut falls after the "t" of "than".
        EXPECT_EQ(GetCurrentThreadKernelName(), "A name longer t");
        // A null name leaves the current one in place.
        SetCurrentThreadKernelName(nullptr);
        EXPECT_EQ(GetCurrentThreadKernelName(), "A name longer t");
        EXPECT_GT(GetCurrentThreadKernelId(), 0);
    });
}

TEST(ThreadControl, LowestProcessorsOfASet)
{
    struct Case
    {
        char const* what;
        std::vector<size_t> set;
        size_t count;
        std::vector<size_t> lowest;
    };
    // Asking for more processors than the set holds returns the whole set, as with four asked of
    // {5, 1023}.
    Case const cases[] = {
        {"the first of many", {0, 1, 2, 3}, 1, {0}},
        {"the first without processor 0", {2, 3, 4, 5}, 1, {2}},
        {"two of scattered ones", {3, 9, 700, 1023}, 2, {3, 9}},
        {"more than the set has", {5, 1023}, 4, {5, 1023}},
        {"none of an empty set", {}, 1, {}},
        {"none asked", {1, 2}, 0, {}},
    };
    auto const make = [](std::vector<size_t> const& processors) {
        ProcessorSet set;
        for (size_t cpu : processors)
            set.set(cpu);
        return set;
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LowestProcessors(make(c.set), c.count), make(c.lowest));
    }
}

TEST(ThreadControl, ProcessorSetRoundTrips)
{
    OnOwnThread([] {
        ProcessorSet const all = GetCurrentThreadProcessors();
        ASSERT_TRUE(all.any());
        // Taken from the processors already allowed, since a fixed number such as 0 may be outside
        // this process's set.
        ProcessorSet const one = LowestProcessors(all, 1);
        ASSERT_TRUE(SetCurrentThreadProcessors(one));
        EXPECT_EQ(GetCurrentThreadProcessors(), one);
        // An empty set is refused, and the binding made before it stays.
        EXPECT_FALSE(SetCurrentThreadProcessors(ProcessorSet()));
        EXPECT_EQ(GetCurrentThreadProcessors(), one);
        EXPECT_TRUE(SetCurrentThreadProcessors(all));
        EXPECT_EQ(GetCurrentThreadProcessors(), all);
    });
}

// As a tool outside the process binds one of its threads: the thread itself
// then finds the binding.
TEST(ThreadControl, AnotherThreadsProcessorsAreReadAndSetByItsKernelId)
{
    OnOwnThread([] {
        // Zero means not published yet, as real kernel ids are positive.
        std::atomic<int> kernelId{0};
        std::atomic<bool> release{false};
        ProcessorSet seenInside;
        std::thread other([&] {
            kernelId = GetCurrentThreadKernelId();
            // Keeps the thread alive while its id is in use, and holds back its own reading until
            // the binding has been made.
            while (!release)
                std::this_thread::yield();
            seenInside = GetCurrentThreadProcessors();
        });
        GAME::Test::RunWithTimeOut("the other thread's kernel id", [&kernelId] {
            while (kernelId == 0)
                std::this_thread::yield();
        });
        ProcessorSet const all = GetCurrentThreadProcessors();
        EXPECT_EQ(GetThreadProcessors(kernelId), all) << "a new thread takes its creator's processors";
        // Searches down from the highest possible index for the last allowed processor. With more
        // than one allowed, the new set then differs from the inherited one.
        size_t last = all.size() - 1;
        while (last > 0 && !all.test(last))
            --last;
        ProcessorSet one;
        one.set(last);
        EXPECT_TRUE(SetThreadProcessors(kernelId, one));
        EXPECT_EQ(GetThreadProcessors(kernelId), one);
        EXPECT_FALSE(SetThreadProcessors(kernelId, ProcessorSet()));
        EXPECT_EQ(GetThreadProcessors(kernelId), one);
        EXPECT_EQ(GetCurrentThreadProcessors(), all) << "only the other thread is bound";
        // Must come before the join, or the other thread would spin and the join would never
        // return.
        release = true;
        other.join();
        EXPECT_EQ(seenInside, one);
    });
    // Neither value names a thread here, although Linux's own affinity calls take 0 as the calling
    // thread.
    for (int id : {0, -1})
        EXPECT_TRUE(GetThreadProcessors(id).none()) << id;
    EXPECT_FALSE(SetThreadProcessors(0, GetCurrentThreadProcessors()));
}

} // namespace
} // namespace GAME
