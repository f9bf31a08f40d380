#include "platform/ThreadControl.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
        EXPECT_EQ(GetCurrentThreadKernelName(), "A name longer t");
        SetCurrentThreadKernelName(nullptr);
        EXPECT_EQ(GetCurrentThreadKernelName(), "A name longer t");
        EXPECT_GT(GetCurrentThreadKernelId(), 0);
    });
}

TEST(ThreadControl, ProcessorSetRoundTrips)
{
    OnOwnThread([] {
        ProcessorSet const all = GetCurrentThreadProcessors();
        ASSERT_TRUE(all.any());
        size_t first = 0;
        while (!all.test(first))
            ++first;
        ProcessorSet one;
        one.set(first);
        ASSERT_TRUE(SetCurrentThreadProcessors(one));
        EXPECT_EQ(GetCurrentThreadProcessors(), one);
        EXPECT_FALSE(SetCurrentThreadProcessors(ProcessorSet()));
        EXPECT_EQ(GetCurrentThreadProcessors(), one);
        EXPECT_TRUE(SetCurrentThreadProcessors(all));
        EXPECT_EQ(GetCurrentThreadProcessors(), all);
    });
}

} // namespace
} // namespace GAME
