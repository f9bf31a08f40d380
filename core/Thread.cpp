#include "core/Thread.h"

#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace GAME {
namespace {

int NiceForLevel(unsigned level)
{
    switch (level)
    {
    case 0: return 10;
    case 1: return 5;
    case 3: return -5;
    case 4: return -10;
    default: return 0;
    }
}

// The affinity the process had before any thread was bound, handed to the
// threads started afterwards; unset until the first binding.
std::once_flag gProcessAffinityOnce;
cpu_set_t gProcessAffinity;
std::atomic<bool> gProcessAffinityKnown{false};

void RememberProcessAffinity()
{
    std::call_once(gProcessAffinityOnce, [] {
        CPU_ZERO(&gProcessAffinity);
        if (pthread_getaffinity_np(pthread_self(), sizeof(gProcessAffinity), &gProcessAffinity) == 0)
            gProcessAffinityKnown = true;
    });
}

std::atomic<int> gUnjoinedThreads{0};

} // namespace

int GetUnjoinedThreadCount()
{
    return gUnjoinedThreads.load();
}

void NoteThreadStarted()
{
    ++gUnjoinedThreads;
}

void NoteThreadJoined()
{
    --gUnjoinedThreads;
}

bool SetCurrentThreadAffinity(uint64_t mask)
{
    RememberProcessAffinity();
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u)
            CPU_SET(cpu, &set);
    }
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

void SetCurrentThreadName(char const* name)
{
    if (name == nullptr)
        return;
    char kernelName[16];
    std::strncpy(kernelName, name, sizeof(kernelName) - 1);
    kernelName[sizeof(kernelName) - 1] = '\0';
    pthread_setname_np(pthread_self(), kernelName);
}

Thread::~Thread()
{
    Join();
}

void Thread::Start(char const* name)
{
    if (m_thread.joinable())
        m_earlierRuns.push_back(std::move(m_thread));
    if (name != nullptr)
        m_name = name;
    m_running = true;
    m_started = true;
    m_thread = std::thread(&Thread::StartRoutine, this, m_name);
    NoteThreadStarted();
}

void Thread::StartRoutine(Thread* thread, std::string name)
{
    thread->m_threadId = static_cast<int>(syscall(SYS_gettid));
    if (gProcessAffinityKnown)
        pthread_setaffinity_np(pthread_self(), sizeof(gProcessAffinity), &gProcessAffinity);
    thread->ApplyPriority();
    if (!name.empty())
        SetCurrentThreadName(name.c_str());
    thread->Run();
    thread->m_running = false;
}

void Thread::SetPriority(unsigned level)
{
    m_priority = level <= 4 ? level : 2;
    ApplyPriority();
}

void Thread::ApplyPriority()
{
    int const tid = m_threadId.load();
    if (tid == 0)
        return;
    // Raising priority needs privileges; a refusal leaves the thread normal.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForLevel(m_priority.load()));
}

void Thread::Join()
{
    for (std::thread& run : m_earlierRuns) {
        if (run.joinable()) {
            run.join();
            NoteThreadJoined();
        }
    }
    m_earlierRuns.clear();
    if (m_thread.joinable()) {
        m_thread.join();
        NoteThreadJoined();
    }
}

} // namespace GAME
