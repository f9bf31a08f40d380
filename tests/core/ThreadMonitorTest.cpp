/*
 * Drives the thread monitor with a test clock and made-up snapshots, so that sampling times and
 * processor shares are exact. A test sets the snapshot, steps the clock, and then reads the
 * monitor's list or the graph lines captured by a replaced log sink. The monitor turns running
 * totals into deltas by matching thread ids between samples. The final test takes a snapshot of
 * the real process instead.
 */
#include "core/ThreadMonitor.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME {
namespace {

// What Display hands to the statistics overlay.
struct ThreadMonitorGraphLine
{
    std::string text;
    float value;
};
// Global because the sink receives a plain function, which cannot carry a reference to the
// fixture.
std::vector<ThreadMonitorGraphLine> gThreadMonitorGraphLines;

void ThreadMonitorRecordGraph(char const* name, float value, Color const&)
{
    gThreadMonitorGraphLines.push_back({name, value});
}

class ThreadMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousSink = GetLogSink();
        // Only the graph callback is replaced in a copy of the sink; the other entries stay as
        // they were.
        LogSink sink = m_previousSink;
        sink.statisticGraph = &ThreadMonitorRecordGraph;
        SetLogSink(sink);
        gThreadMonitorGraphLines.clear();
        UpdateTime();
    }
    void TearDown() override { SetLogSink(m_previousSink); }

    // A monitor whose snapshots are `snapshot` as it is at each sample.
    ThreadMonitor MakeMonitor()
    {
        // The callback captures the fixture and reads snapshot when a sample is taken, so a test
        // can change it between steps. The monitor must not outlive the fixture.
        return ThreadMonitor([this](mem::vector<ThreadMonitor::ThreadInfo>& infos) {
            ++samples;
            infos = snapshot;
            return snapshotWorks;
        });
    }

    bool Step(ThreadMonitor& monitor, int milliseconds)
    {
        clock.AdvanceMilliseconds(milliseconds);
        // The clock moves first, then the shared time is refreshed, and only then does the monitor
        // update. Without the refresh it would not see the advance.
        UpdateTime();
        return monitor.Update();
    }

    // The deltas are the monitor's to make.
    static ThreadMonitor::ThreadInfo Thread(uint32_t id, uint64_t kernel, uint64_t user, int priority = 0)
    {
        // The two zeros are the deltas, which the monitor fills in.
        return {id, kernel, user, 0, 0, priority};
    }

    static mem::vector<ThreadMonitor::ThreadInfo> Infos(ThreadMonitor const& monitor)
    {
        mem::vector<ThreadMonitor::ThreadInfo> infos;
        monitor.GetThreadInfos(infos);
        return infos;
    }

    TestClock clock;
    mem::vector<ThreadMonitor::ThreadInfo> snapshot;
    bool snapshotWorks = true;
    int samples = 0;

private:
    LogSink m_previousSink;
};

TEST_F(ThreadMonitorTest, UpdatesCloserThanTenMillisecondsNeverSample)
{
    snapshot = {Thread(1, 10, 10)};
    ThreadMonitor monitor = MakeMonitor();
    // Twenty steps of 5 ms add up to 100 ms and still take no sample, so the gap is measured
    // between successive updates and does not accumulate. The limit is strict: 10 ms is too short,
    // 11 ms is enough.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(Step(monitor, 5));
    EXPECT_EQ(samples, 0);
    EXPECT_TRUE(Step(monitor, 10));
    EXPECT_EQ(samples, 0);
    EXPECT_TRUE(Step(monitor, 11));
    EXPECT_EQ(samples, 1);
}

TEST_F(ThreadMonitorTest, DeltasFollowTheThreadsBetweenSamples)
{
    snapshot = {Thread(7, 100, 200), Thread(3, 10, 20)};
    ThreadMonitor monitor = MakeMonitor();
    ASSERT_TRUE(Step(monitor, 20));
    mem::vector<ThreadMonitor::ThreadInfo> infos = Infos(monitor);
    ASSERT_EQ(infos.size(), 2u);
    // Sorted by id; a thread new to the list counts its whole time.
    EXPECT_EQ(infos[0].threadId, 3u);
    EXPECT_EQ(infos[0].kernelDelta, 10u);
    EXPECT_EQ(infos[0].userDelta, 20u);
    EXPECT_EQ(infos[1].threadId, 7u);

    // Thread 3 ended, 9 started, 7 went on; 5 took the id of an ended thread
    // and has used less than it had.
    snapshot = {Thread(9, 4, 6), Thread(7, 150, 260)};
    ASSERT_TRUE(Step(monitor, 20));
    infos = Infos(monitor);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].threadId, 7u);
    // Thread 7 went from 100 to 150 in kernel time and from 200 to 260 in user time, which gives
    // 50 and 60. Thread 9 is new, so its deltas equal its totals.
    EXPECT_EQ(infos[0].kernelDelta, 50u);
    EXPECT_EQ(infos[0].userDelta, 60u);
    EXPECT_EQ(infos[1].threadId, 9u);
    EXPECT_EQ(infos[1].kernelDelta, 4u);
    EXPECT_EQ(infos[1].userDelta, 6u);
}

TEST_F(ThreadMonitorTest, AReusedIdStartsFromItsOwnTotals)
{
    snapshot = {Thread(5, 1000, 1000)};
    ThreadMonitor monitor = MakeMonitor();
    ASSERT_TRUE(Step(monitor, 20));
    snapshot = {Thread(5, 30, 2000)};
    ASSERT_TRUE(Step(monitor, 20));
    mem::vector<ThreadMonitor::ThreadInfo> const infos = Infos(monitor);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].kernelDelta, 30u);
    // Kernel time fell from 1000 to 30, which marks a new thread under an old id. User time then
    // counts in full as well, giving 2000 and not 2000 - 1000.
    EXPECT_EQ(infos[0].userDelta, 2000u);
}

TEST_F(ThreadMonitorTest, AnIdleSampleKeepsTheLastList)
{
    snapshot = {Thread(1, 5, 5)};
    ThreadMonitor monitor = MakeMonitor();
    ASSERT_TRUE(Step(monitor, 20));
    ASSERT_TRUE(Step(monitor, 20));
    mem::vector<ThreadMonitor::ThreadInfo> const infos = Infos(monitor);
    ASSERT_EQ(infos.size(), 1u);
    // The second sample has the same totals, so its deltas would all be zero. The earlier list is
    // kept, and the delta remains 5.
    EXPECT_EQ(infos[0].kernelDelta, 5u);
}

TEST_F(ThreadMonitorTest, AFailedSnapshotIsReported)
{
    snapshotWorks = false;
    ThreadMonitor monitor = MakeMonitor();
    // This step is too short to reach the snapshot, so the failure does not show until the next
    // one.
    EXPECT_TRUE(Step(monitor, 5));
    EXPECT_FALSE(Step(monitor, 20));
}

TEST_F(ThreadMonitorTest, DisplayShowsEachThreadsShare)
{
    snapshot = {Thread(0x1a, 1, 2, 2), Thread(0x2b, 0, 1, 99)};
    ThreadMonitor monitor = MakeMonitor();
    // Before the first sample there is no list, so nothing is drawn.
    monitor.Display();
    EXPECT_TRUE(gThreadMonitorGraphLines.empty());
    ASSERT_TRUE(Step(monitor, 20));
    monitor.Display();
    ASSERT_EQ(gThreadMonitorGraphLines.size(), 2u);
    // The deltas are 3 and 1 out of 4, hence 75% and 25%. The graph value is five times the
    // percentage: 375 and 125.
    EXPECT_EQ(gThreadMonitorGraphLines[0].text, "Thread 0x001a: 75% (Highest priority)");
    EXPECT_FLOAT_EQ(gThreadMonitorGraphLines[0].value, 375.0f);
    // Priority 99 has no wording, which leaves the trailing space after the percentage.
    EXPECT_EQ(gThreadMonitorGraphLines[1].text, "Thread 0x002b: 25% ");
    EXPECT_FLOAT_EQ(gThreadMonitorGraphLines[1].value, 125.0f);
}

TEST_F(ThreadMonitorTest, PriorityWordsAndNiceValues)
{
    struct
    {
        int nice;
        int priority;
        char const* word;
    } const cases[] = {
        {19, -15, "(Idle priority)"},          {10, -2, "(Lowest priority)"},      {5, -1, "(Below normal priority)"},
        {0, 0, "(Normal priority)"},           {-5, 1, "(Above normal priority)"}, {-10, 2, "(Highest priority)"},
        {-20, 15, "(Time critical priority)"}, {3, 0, "(Normal priority)"},
    };
    for (auto const& entry : cases) {
        SCOPED_TRACE(entry.nice);
        // A nice value between the listed steps is accepted too: 3 has not reached 5, so it still
        // counts as normal priority.
        EXPECT_EQ(ThreadMonitor::PriorityForNice(entry.nice), entry.priority);
        EXPECT_STREQ(ThreadMonitor::GetPriorityText(entry.priority), entry.word);
    }
    // An unknown priority gives an empty string and not null, so the text can be appended
    // directly.
    EXPECT_STREQ(ThreadMonitor::GetPriorityText(7), "");
}

TEST_F(ThreadMonitorTest, TheProcessSnapshotListsTheMainThread)
{
    // The main thread's kernel id, as the display labels it.
    mem::vector<ThreadMonitor::ThreadInfo> infos;
    ASSERT_TRUE(ThreadMonitor::TakeProcessSnapshot(infos));
    unsigned const mainId = GetMainThreadKernelId();
    // Rules out a zero id first, so that the search below looks for a real thread.
    ASSERT_NE(mainId, 0u);
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(),
                            [mainId](ThreadMonitor::ThreadInfo const& info) { return info.threadId == mainId; }));
}

} // namespace
} // namespace GAME
