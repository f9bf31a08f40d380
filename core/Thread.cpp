#include "core/Thread.h"

#include "platform/ThreadControl.h"

#include <algorithm>
#include <mutex>

namespace GAME {
namespace {

int NiceForLevel(unsigned level)
{
    switch (level) {
    case 0:
        return 10;
    case 1:
        return 5;
    case 3:
        return -5;
    case 4:
        return -10;
    default:
        return 0;
    }
}

// The affinity the process had before any thread was bound, handed to the
// threads started afterwards; unset until the first binding.
std::once_flag gProcessAffinityOnce;
ProcessorSet gProcessAffinity;
std::atomic<bool> gProcessAffinityKnown{false};

void RememberProcessAffinity()
{
    std::call_once(gProcessAffinityOnce, [] {
        gProcessAffinity = GetCurrentThreadProcessors();
        if (gProcessAffinity.any())
            gProcessAffinityKnown = true;
    });
}

// A thread's processors lie within its process's, as on the system the
// engine was written for: a set naming any other is refused whole and the
// thread stays where it was, rather than leaving the processors an operator
// gave the process.
bool BindCurrentThreadWithinProcess(ProcessorSet const& processors)
{
    RememberProcessAffinity();
    if (processors.none())
        return false;
    if (gProcessAffinityKnown.load() && (processors & ~gProcessAffinity).any())
        return false;
    return SetCurrentThreadProcessors(processors);
}

std::atomic<int> gUnjoinedThreads{0};

struct StartHook
{
    ThreadStartHook hook = nullptr;
    void* context = nullptr;
};
std::mutex gStartHookLock;
StartHook gStartHook;

void CallStartHook(std::string const& name)
{
    StartHook taken;
    {
        std::lock_guard<std::mutex> guard(gStartHookLock);
        taken = gStartHook;
    }
    // Outside the lock: the hook may hold its thread as long as its test
    // wants while other threads start.
    if (taken.hook != nullptr)
        taken.hook(name.c_str(), taken.context);
}

} // namespace

void SetThreadStartHook(ThreadStartHook hook, void* context)
{
    std::lock_guard<std::mutex> guard(gStartHookLock);
    gStartHook = {hook, context};
}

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
    ProcessorSet processors;
    for (size_t cpu = 0; cpu < 64; ++cpu) {
        if ((mask >> cpu) & 1u)
            processors.set(cpu);
    }
    return BindCurrentThreadWithinProcess(processors);
}

bool BindCurrentThreadToFirstProcessor()
{
    RememberProcessAffinity();
    ProcessorSet first = LowestProcessors(GetCurrentThreadProcessors(), 1);
    // A kernel that does not say leaves processor 0, as ever.
    if (first.none())
        first.set(0);
    return BindCurrentThreadWithinProcess(first);
}

unsigned CountNewThreadProcessors()
{
    size_t processors = gProcessAffinityKnown.load() ? gProcessAffinity.count() : GetCurrentThreadProcessors().count();
    // A kernel that does not say leaves the machine's count.
    if (processors == 0)
        processors = std::thread::hardware_concurrency();
    return static_cast<unsigned>(std::max<size_t>(processors, 1));
}

void SetCurrentThreadName(char const* name)
{
    SetCurrentThreadKernelName(name);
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
    thread->m_threadId = GetCurrentThreadKernelId();
    if (gProcessAffinityKnown)
        SetCurrentThreadProcessors(gProcessAffinity);
    thread->ApplyPriority();
    if (!name.empty())
        SetCurrentThreadName(name.c_str());
    CallStartHook(name);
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
    SetThreadNiceValue(tid, NiceForLevel(m_priority.load()));
}

unsigned Thread::CountProcessors() const
{
    int const tid = m_threadId.load();
    if (tid == 0 || !m_running.load())
        return 0;
    return static_cast<unsigned>(GetThreadProcessors(tid).count());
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
