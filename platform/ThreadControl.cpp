/*
 * Wraps the Linux calls for a thread's affinity, name, id, priority and sleep. Affinity passes
 * through two converters between the kernel's cpu_set_t and ProcessorSet, so callers handle only
 * the bitset. Failures come back as an empty set, an empty string or false, without the error
 * code.
 */
#include "platform/ThreadControl.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace GAME {

// With a smaller bitset, set and test would throw out_of_range for the high processor numbers.
static_assert(ProcessorSet().size() >= CPU_SETSIZE, "a processor set holds the kernel's whole set");

namespace {

ProcessorSet ToProcessorSet(cpu_set_t const& set)
{
    ProcessorSet processors;
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            processors.set(cpu);
    }
    return processors;
}

cpu_set_t ToCpuSet(ProcessorSet const& processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (processors.test(cpu))
            CPU_SET(cpu, &set);
    }
    return set;
}

} // namespace

ProcessorSet GetCurrentThreadProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0)
        return ProcessorSet();
    return ToProcessorSet(set);
}

ProcessorSet GetThreadProcessors(int kernelId)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The kernel takes id 0 as the calling thread, so it is refused here rather than answered for
    // the wrong thread.
    if (kernelId <= 0 || sched_getaffinity(static_cast<pid_t>(kernelId), sizeof(set), &set) != 0)
        return ProcessorSet();
    return ToProcessorSet(set);
}

ProcessorSet LowestProcessors(ProcessorSet const& processors, size_t count)
{
    ProcessorSet lowest;
    // Walks upward from processor 0 until enough are found: {1, 3, 5} with a count of 2 gives {1,
    // 3}.
    for (size_t cpu = 0; cpu < processors.size() && lowest.count() < count; ++cpu) {
        if (processors.test(cpu))
            lowest.set(cpu);
    }
    return lowest;
}

bool SetCurrentThreadProcessors(ProcessorSet const& processors)
{
    cpu_set_t const set = ToCpuSet(processors);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

bool SetThreadProcessors(int kernelId, ProcessorSet const& processors)
{
    cpu_set_t const set = ToCpuSet(processors);
    return kernelId > 0 && sched_setaffinity(static_cast<pid_t>(kernelId), sizeof(set), &set) == 0;
}

void SetCurrentThreadKernelName(char const* name)
{
    if (name == nullptr)
        return;
    char kernelName[16];
    // The kernel refuses a name that is too long instead of cutting it, and strncpy adds no
    // terminator when it cuts, hence the explicit one below.
    std::strncpy(kernelName, name, sizeof(kernelName) - 1);
    kernelName[sizeof(kernelName) - 1] = '\0';
    pthread_setname_np(pthread_self(), kernelName);
}

std::string GetCurrentThreadKernelName()
{
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0)
        return std::string();
    return name;
}

int GetCurrentThreadKernelId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

int GetCurrentProcessKernelId()
{
    return static_cast<int>(getpid());
}

bool SetThreadNiceValue(int kernelId, int nice)
{
    // On Linux, PRIO_PROCESS with a thread's id changes that thread alone; id 0 means the calling
    // thread.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(kernelId), nice) == 0;
}

void SleepCurrentThread(unsigned milliseconds)
{
    // 1500 milliseconds become 1 second and 500000000 nanoseconds, as tv_nsec must stay below one
    // second.
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the remaining time in `wait`, so the
    // next round sleeps only the rest.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

} // namespace GAME
