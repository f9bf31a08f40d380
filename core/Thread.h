#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace GAME {

// Names the calling thread for debuggers and system tools. The kernel keeps
// the first 15 bytes; the full name stays in the Thread object.
void SetCurrentThreadName(char const* name);

// Binds the calling thread to the processors of `mask` (bit n: processor n).
// As on the system the engine was written for, a thread's mask lies within
// its process's (here the affinity the process had before the first
// binding): a mask naming any processor outside it is refused and the thread
// stays where it was. Threads started later by Thread keep the process's
// affinity, as they would on a system where a new thread takes the process's
// mask rather than its creator's. False when refused, by this rule or by the
// system. Any thread.
bool SetCurrentThreadAffinity(uint64_t mask);
// Binds the calling thread to one processor, the lowest it may run on:
// processor 0 where it may, as the engine binds its main thread, otherwise
// the first of those the process was given (by taskset, say), so that an
// operator's choice of processors holds. False when refused. Any thread.
bool BindCurrentThreadToFirstProcessor();
// How many processors a thread that Thread starts now may run on: the
// process's from before the first binding once there has been one, else the
// calling thread's (which a new thread takes over); at least one. Any
// thread.
unsigned CountNewThreadProcessors();

// Test seam: while set, `hook` is called with the thread's name on every
// thread Thread starts, once the thread has its processors, priority and
// name and before its run, so that a test can hold a thread of the
// library's at its start and look at it from outside. Null stops it. Any
// thread.
using ThreadStartHook = void (*)(char const* name, void* context);
void SetThreadStartHook(ThreadStartHook hook, void* context);

// Threads the library started (through Thread or otherwise) and has not
// joined yet, in the whole process. Counting these rather than the process's
// threads leaves out what a runtime starts for itself (a sanitizer's, say),
// so a test can check that every owner joined what it started.
int GetUnjoinedThreadCount();
// Kept by whatever starts and joins a thread of the library's own.
void NoteThreadStarted();
void NoteThreadJoined();

// Base of the engine's own threads. A derived class implements Run; the owner
// signals the thread to stop and joins it. The destructor joins too rather
// than abandoning a running thread (a detached one would go on using a freed
// object), but by then the derived part is gone: a derived class whose Run
// uses its own members joins in its own destructor.
class Thread
{
public:
    Thread() = default;
    virtual ~Thread();
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;

    // Starts Run on a new thread. A null name keeps the current one. Starting
    // again while an earlier run goes on does not wait for it; the earlier
    // run is joined by Join or the destructor.
    void Start(char const* name);
    // 0 lowest, 1 below normal, 2 normal, 3 above normal, 4 highest; any other
    // level is normal. Raising above normal needs privileges the process may
    // not have; the level is kept either way.
    void SetPriority(unsigned level);
    unsigned GetPriority() const { return m_priority.load(); }

    // Waits for every run of this object to end.
    void Join();
    bool HasStarted() const { return m_started; }
    // True while Run has not returned on the most recent start.
    bool IsRunning() const { return m_running.load(); }
    // The kernel's id of the thread of the most recent start; 0 before the
    // thread has begun.
    int GetKernelId() const { return m_threadId.load(); }
    // How many processors the thread may run on now, as the system has it
    // (a binding of its own, or one made from outside the process); 0 before
    // it has started, after it has ended, or when the system does not say.
    // Any thread.
    unsigned CountProcessors() const;
    std::string const& GetName() const { return m_name; }

protected:
    virtual void Run() = 0;

private:
    static void StartRoutine(Thread* thread, std::string name);
    void ApplyPriority();

    std::string m_name;
    std::thread m_thread;
    std::vector<std::thread> m_earlierRuns;
    std::atomic<unsigned> m_priority{2};
    std::atomic<int> m_threadId{0};
    std::atomic<bool> m_running{false};
    bool m_started = false;
};

// A Thread whose run is a function of its owner's, given when it is made:
// the owner's thread keeps the process's processors and a name of its own
// as every Thread does. The owner starts, stops and joins it as any Thread;
// the destructor joins.
class FunctionThread final : public Thread
{
public:
    explicit FunctionThread(std::function<void()> run) : m_run(std::move(run)) {}
    ~FunctionThread() override { Join(); }

protected:
    void Run() override { m_run(); }

private:
    std::function<void()> m_run;
};

} // namespace GAME
