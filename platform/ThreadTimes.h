#pragma once

#include <cstdint>
#include <vector>

namespace GAME {

// The CPU time of each thread of the calling process, as the kernel counts it
// (/proc/self/task). Any thread may ask.
struct KernelThreadTimes
{
    // The kernel's thread id.
    uint32_t id = 0;
    // Totals since the thread started, in 100-nanosecond units.
    uint64_t kernelTime = 0;
    uint64_t userTime = 0;
    int nice = 0;
};

// Replaces `threads` with every thread of the process that could be read; a
// thread that ends while the list is read is left out. False when the list
// itself cannot be read.
bool ReadProcessThreadTimes(std::vector<KernelThreadTimes>& threads);

} // namespace GAME
