#pragma once

#include "core/Containers.h"
#include "core/Timer.h"

#include <cstdint>
#include <functional>

namespace GAME {

// Measures how the process's CPU time is shared among its threads: each
// sample lists every thread with its kernel and user time and what it used
// since the previous sample. Main thread only.
class ThreadMonitor
{
public:
    struct ThreadInfo
    {
        // The kernel's thread id.
        uint32_t threadId = 0;
        // Totals since the thread started, in 100-nanosecond units.
        uint64_t kernelTime = 0;
        uint64_t userTime = 0;
        // Growth of the totals since the previous sample.
        uint64_t kernelDelta = 0;
        uint64_t userDelta = 0;
        // In the words of the priority table (GetPriorityText).
        int priority = 0;
    };

    // Fills the list with each thread's id, totals and priority; false when
    // the threads cannot be listed.
    using SnapshotSource = std::function<bool(mem::vector<ThreadInfo>&)>;

    // Samples the process's own threads.
    ThreadMonitor();
    explicit ThreadMonitor(SnapshotSource source);

    // Samples when more than 10 ms passed since the previous call; false only
    // when a due sample could not be taken.
    bool Update();
    // One bar per thread in the statistics overlay.
    void Display() const;
    void GetThreadInfos(mem::vector<ThreadInfo>& infos) const;

    // The word of a priority value ("(Normal priority)"), empty for others.
    static char const* GetPriorityText(int priority);
    // The priority value a nice value stands for; 0 for the nice values that
    // stand for none.
    static int PriorityForNice(int nice);
    // The process's threads as the kernel counts them.
    static bool TakeProcessSnapshot(mem::vector<ThreadInfo>& infos);

private:
    static constexpr int kSampleInterval = 10;

    bool Sample();

    SnapshotSource m_source;
    SystemTimer m_timer;
    mem::vector<ThreadInfo> m_threads;
};

} // namespace GAME
