/*
 * Runs queued jobs on one thread that sleeps on two events, one for work and one for quitting.
 * AddJob and the cancel calls change the queue and the work event under the same lock, so the two
 * stay in step.
 */
#include "core/AsyncWorker.h"

#include "core/Thread.h"

#include <algorithm>

namespace GAME {

class AsyncWorker::WorkerThread : public Thread
{
public:
    explicit WorkerThread(AsyncWorker& worker) : m_worker(worker) {}
    // Joins here, while the reference to the worker is still valid.
    ~WorkerThread() override { Join(); }

protected:
    void Run() override { m_worker.ProcessJobQueue(); }

private:
    AsyncWorker& m_worker;
};

AsyncWorker::AsyncWorker() : m_thread(std::make_unique<WorkerThread>(*this))
{
    m_thread->Start("AsyncWorker");
}

AsyncWorker::~AsyncWorker()
{
    m_quitEvent.SetSignaled();
    // Destroying the thread object joins it, so the queue, lock and events outlive the loop that
    // uses them.
    m_thread.reset();
}

void AsyncWorker::AddJob(IAsyncJob* job)
{
    CriticalSectionLock lock(m_lock);
    m_jobs.push_back(job);
    m_workEvent.SetSignaled();
}

bool AsyncWorker::CancelJob(IAsyncJob* job)
{
    CriticalSectionLock lock(m_lock);
    auto const found = std::find(m_jobs.begin(), m_jobs.end(), job);
    if (found == m_jobs.end())
        return false;
    m_jobs.erase(found);
    if (m_jobs.empty())
        m_workEvent.Reset();
    return true;
}

void AsyncWorker::CancelAll()
{
    CriticalSectionLock lock(m_lock);
    m_jobs.clear();
    m_workEvent.Reset();
}

void AsyncWorker::ProcessJobQueue()
{
    Event* const events[2] = {&m_workEvent, &m_quitEvent};
    for (;;) {
        Event::WaitForAny(events, 2);
        if (!m_workEvent.GetSignaled())
            return;
        IAsyncJob* job = nullptr;
        {
            CriticalSectionLock lock(m_lock);
            // A cancel may have emptied the queue after the event was tested.
            if (m_jobs.empty()) {
                m_workEvent.Reset();
                continue;
            }
            job = m_jobs.front();
            // Removed before it runs, so CancelJob cannot find this entry once it has started.
            m_jobs.pop_front();
            if (m_jobs.empty())
                m_workEvent.Reset();
        }
        // Runs after the lock's scope has closed, so other threads can queue and cancel during a
        // long job.
        job->Run();
    }
}

} // namespace GAME
