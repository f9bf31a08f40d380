#pragma once

#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/Singleton.h"

#include <deque>
#include <memory>

namespace GAME {

// One job of the host program for the background worker. The worker never
// deletes a job: it stays the caller's before, during and after its run.
class IAsyncJob
{
public:
    virtual ~IAsyncJob() = default;
    // Does the job's work, on the worker thread.
    virtual void Run() = 0;
};

// Runs the host's jobs one at a time, in the order queued, on one background
// thread named "AsyncWorker". The library queues none itself; it creates the
// worker on first use (Singleton<AsyncWorker>::Get) and Engine::Shutdown
// destroys it. Any thread may queue and cancel; jobs run outside the queue's
// lock, so a job may queue further jobs. Destroying the worker runs every job
// still queued, then stops and joins the thread.
class AsyncWorker : public Singleton<AsyncWorker>
{
public:
    AsyncWorker();
    ~AsyncWorker();
    AsyncWorker(AsyncWorker const&) = delete;
    AsyncWorker& operator=(AsyncWorker const&) = delete;

    // Appends the job; the same job may be queued more than once.
    void AddJob(IAsyncJob* job);
    // Removes the first queued entry of the job; false when it is not queued
    // (it may be running or have run already: a running job is not stopped).
    bool CancelJob(IAsyncJob* job);
    // Empties the queue; a running job is not affected.
    void CancelAll();

private:
    class WorkerThread;

    // The worker thread's loop: waits for work or the quit request, which is
    // honoured only once the queue is empty.
    void ProcessJobQueue();

    CriticalSection m_lock;
    std::deque<IAsyncJob*> m_jobs;
    // Signalled exactly while the queue holds a job.
    Event m_workEvent;
    Event m_quitEvent;
    std::unique_ptr<WorkerThread> m_thread;
};

} // namespace GAME
