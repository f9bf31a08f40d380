/*
 * Works out each thread's share of the CPU time the process used between two samples and draws it
 * as one bar per thread. Update decides whether a sample is due; Sample calls the snapshot source
 * and pairs the new list with the kept one by thread id, turning running totals into growth.
 * Display and GetThreadInfos read only the kept list.
 */
#include "core/ThreadMonitor.h"

#include "core/Color.h"
#include "core/Log.h"
#include "platform/ThreadTimes.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace GAME {
namespace {

// Read in two directions: nice value to priority, then priority to text. The nice values of the
// middle rows must match NiceForLevel in core/Thread.cpp, or the engine's own threads show the
// wrong word.
struct PriorityWord
{
    int priority;
    int nice;
    char const* text;
};

// The nice values are those the engine's own threads are given for each
// priority, and the extremes of the nice range for idle and time critical.
constexpr PriorityWord kPriorityWords[] = {
    {-15, 19, "(Idle priority)"},          {-2, 10, "(Lowest priority)"},      {-1, 5, "(Below normal priority)"},
    {0, 0, "(Normal priority)"},           {1, -5, "(Above normal priority)"}, {2, -10, "(Highest priority)"},
    {15, -20, "(Time critical priority)"},
};

} // namespace

ThreadMonitor::ThreadMonitor() : ThreadMonitor(&ThreadMonitor::TakeProcessSnapshot) {}

ThreadMonitor::ThreadMonitor(SnapshotSource source) : m_source(std::move(source)) {}

char const* ThreadMonitor::GetPriorityText(int priority)
{
    for (PriorityWord const& word : kPriorityWords)
        if (word.priority == priority)
            return word.text;
    return "";
}

int ThreadMonitor::PriorityForNice(int nice)
{
    for (PriorityWord const& word : kPriorityWords)
        if (word.nice == nice)
            return word.priority;
    return 0;
}

bool ThreadMonitor::TakeProcessSnapshot(mem::vector<ThreadInfo>& infos)
{
    std::vector<KernelThreadTimes> threads;
    if (!ReadProcessThreadTimes(threads))
        return false;
    // Cleared only after the read succeeded, so a failure leaves the caller's list as it was. The
    // deltas stay 0 here; Sample fills them in.
    infos.clear();
    for (KernelThreadTimes const& thread : threads) {
        ThreadInfo info;
        info.threadId = thread.id;
        info.kernelTime = thread.kernelTime;
        info.userTime = thread.userTime;
        info.priority = PriorityForNice(thread.nice);
        infos.push_back(info);
    }
    return true;
}

bool ThreadMonitor::Update()
{
    // The timer restarts on every call, so the time compared is that between two calls, not the
    // time since the last sample.
    m_timer.Update(false);
    if (m_timer.GetElapsedTime() <= kSampleInterval)
        return true;
    return Sample();
}

bool ThreadMonitor::Sample()
{
    mem::vector<ThreadInfo> sample;
    if (!m_source || !m_source(sample))
        return false;
    std::sort(sample.begin(), sample.end(),
              [](ThreadInfo const& a, ThreadInfo const& b) { return a.threadId < b.threadId; });
    uint64_t sum = 0;
    for (ThreadInfo& thread : sample) {
        // The binary search relies on the kept list being sorted by id, which the sort above
        // ensures for the next round. Kernel time going from 300 to 450 gives a delta of 150; an
        // unknown id counts its whole total.
        auto const previous = std::lower_bound(m_threads.begin(), m_threads.end(), thread.threadId,
                                               [](ThreadInfo const& info, uint32_t id) { return info.threadId < id; });
        // A thread id the kernel gave again to a new thread shows totals below
        // the old thread's: that thread starts from nothing too.
        bool const continued = previous != m_threads.end() && previous->threadId == thread.threadId &&
                               thread.kernelTime >= previous->kernelTime && thread.userTime >= previous->userTime;
        thread.kernelDelta = continued ? thread.kernelTime - previous->kernelTime : thread.kernelTime;
        thread.userDelta = continued ? thread.userTime - previous->userTime : thread.userTime;
        sum += thread.kernelDelta + thread.userDelta;
    }
    // When no thread used any time the old list stays, so Display goes on showing the last shares.
    // No growth is lost, as the totals have not moved.
    if (sum != 0)
        m_threads = std::move(sample);
    return true;
}

void ThreadMonitor::Display() const
{
    if (m_threads.empty())
        return;
    uint64_t sum = 0;
    for (ThreadInfo const& thread : m_threads)
        sum += thread.kernelDelta + thread.userDelta;
    if (sum == 0)
        return;
    Color const red(1, 0, 0, 1);
    for (ThreadInfo const& thread : m_threads) {
        // With deltas of 30 and 10 the sum is 40: the first thread prints 75% and gets a bar of
        // 375.
        float const usage =
            static_cast<float>(static_cast<double>(thread.userDelta + thread.kernelDelta) / static_cast<double>(sum));
        char text[128];
        std::snprintf(text, sizeof(text), "Thread 0x%04x: %d%% %s", thread.threadId, static_cast<int>(usage * 100.0f),
                      GetPriorityText(thread.priority));
        AddStatisticGraphLine(text, usage * 500.0f, red);
    }
}

void ThreadMonitor::GetThreadInfos(mem::vector<ThreadInfo>& infos) const
{
    infos = m_threads;
}

} // namespace GAME
