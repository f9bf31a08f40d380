#include "core/Thread.h"

#include <cstring>
#include <pthread.h>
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

} // namespace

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
}

void Thread::StartRoutine(Thread* thread, std::string name)
{
    thread->m_threadId = static_cast<int>(syscall(SYS_gettid));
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
    for (std::thread& run : m_earlierRuns)
    {
        if (run.joinable())
            run.join();
    }
    m_earlierRuns.clear();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace GAME
