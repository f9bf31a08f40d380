/*
 * Checks that a worker runs queued jobs one by one on a thread of its own, with jobs that write
 * their names into a shared Journal. A gate job removes the timing luck: the test waits for its
 * start, arranges the queue while the worker is held, then releases it. Destroying the worker
 * drains the queue, so the tests compare the journal after that point. The jobs belong to the
 * tests and must outlive the worker.
 */
#include "core/AsyncWorker.h"

#include "core/Event.h"
#include "core/Thread.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace GAME {
namespace {

// What the jobs of one test did, in order, and how many ran at once.
struct Journal
{
    // Guards runs only; the two counters are atomic and need no lock.
    std::mutex mutex;
    std::vector<std::string> runs;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};

    // Hands out a copy made under the lock, so the caller can compare it without holding the
    // mutex.
    std::vector<std::string> Runs()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return runs;
    }
};

class NamedJob : public IAsyncJob
{
public:
    NamedJob(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}

    void Run() override
    {
        int const now = ++m_journal.running;
        int most = m_journal.mostAtOnce.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into most,
        // so the loop ends as soon as the stored maximum is at least now: with now 2 and a stored
        // 3, nothing is written.
        while (now > most && !m_journal.mostAtOnce.compare_exchange_weak(most, now)) {
        }
        {
            std::lock_guard<std::mutex> guard(m_journal.mutex);
            m_journal.runs.push_back(m_name);
        }
        Work();
        // Counted down only after Work, so a job held in its gate still counts as running.
        --m_journal.running;
    }

protected:
    virtual void Work() {}

private:
    Journal& m_journal;
    std::string m_name;
};

// Tells that it started, then holds the worker until released.
class GateJob : public NamedJob
{
public:
    using NamedJob::NamedJob;
    Event started;
    Event release;
    // Written before started is signalled and read by the test after the worker is gone, so it
    // needs no lock.
    std::string threadName;

protected:
    void Work() override
    {
        // Linux thread names take at most 16 bytes with their terminating zero, so this buffer is
        // large enough.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        threadName = name;
        started.SetSignaled();
        release.Wait(Event::kInfinite);
    }
};

TEST(AsyncWorker, RunsJobsInOrderOneAtATimeOnItsThread)
{
    Journal journal;
    GateJob gate(journal, "gate");
    NamedJob a(journal, "A"), b(journal, "B"), c(journal, "C");
    {
        AsyncWorker worker;
        worker.AddJob(&gate);
        worker.AddJob(&a);
        worker.AddJob(&b);
        worker.AddJob(&c);
        worker.AddJob(&a); // queued twice, runs twice
        gate.started.Wait(Event::kInfinite);
        // Must come before the block ends, because the worker's destruction waits for the gate
        // job, which waits for this signal.
        gate.release.SetSignaled();
    }
    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"gate", "A", "B", "C", "A"}));
    EXPECT_EQ(journal.mostAtOnce.load(), 1);
    EXPECT_EQ(gate.threadName, "AsyncWorker");
}

TEST(AsyncWorker, CancellingReachesOnlyQueuedJobs)
{
    Journal journal;
    GateJob gate(journal, "gate");
    NamedJob a(journal, "A"), b(journal, "B"), c(journal, "C"), d(journal, "D");
    {
        AsyncWorker worker;
        worker.AddJob(&gate);
        gate.started.Wait(Event::kInfinite);
        EXPECT_FALSE(worker.CancelJob(&gate)) << "the running job is not queued";
        worker.AddJob(&a);
        worker.AddJob(&b);
        worker.AddJob(&b);
        EXPECT_TRUE(worker.CancelJob(&b));
        // This job was never added, so there is nothing to cancel.
        EXPECT_FALSE(worker.CancelJob(&c));
        worker.CancelAll();
        // Added after CancelAll and still run, which shows that cancelling empties the queue
        // without stopping the worker.
        worker.AddJob(&d);
        gate.release.SetSignaled();
    }
    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"gate", "D"}));
}

class ChainJob : public NamedJob
{
public:
    ChainJob(Journal& journal, AsyncWorker*& worker, IAsyncJob& next)
        : NamedJob(journal, "chain"), m_worker(worker), m_next(next)
    {}

protected:
    // Calls back into the worker from its own thread, so AddJob has to be usable while a job is
    // running.
    void Work() override { m_worker->AddJob(&m_next); }

private:
    // Refers to the test's pointer variable, which is read when the job runs.
    AsyncWorker*& m_worker;
    IAsyncJob& m_next;
};

TEST(AsyncWorker, DestructionRunsEveryQueuedJobIncludingOnesQueuedByJobs)
{
    Journal journal;
    GateJob gate(journal, "gate");
    NamedJob a(journal, "A"), b(journal, "B"), last(journal, "last");
    AsyncWorker* worker = new AsyncWorker;
    ChainJob chain(journal, worker, last);
    worker->AddJob(&gate);
    gate.started.Wait(Event::kInfinite);
    worker->AddJob(&a);
    worker->AddJob(&chain);
    worker->AddJob(&b);
    gate.release.SetSignaled();
    // The destructor may already be draining the queue when the chain job runs. The job it adds
    // must still be accepted, and it lands behind B.
    delete worker;
    EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"gate", "A", "chain", "B", "last"}));
}

TEST(AsyncWorker, IdleWorkerIsDestroyedAtOnceWithItsThread)
{
    // Measured first and compared as a difference, since other threads of the process may be
    // counted as well.
    int const threads = GetUnjoinedThreadCount();
    {
        AsyncWorker worker;
        EXPECT_EQ(GetUnjoinedThreadCount(), threads + 1);
    }
    EXPECT_EQ(GetUnjoinedThreadCount(), threads);
}

TEST(AsyncWorker, EngineShutdownDestroysTheSingletonAfterItsJobs)
{
    int const threads = GetUnjoinedThreadCount();
    Journal journal;
    NamedJob job(journal, "job");
    {
        GAME::Test::RecordingEngine engine;
        Singleton<AsyncWorker>::Get()->AddJob(&job);
        engine.Shutdown();
        EXPECT_FALSE(Singleton<AsyncWorker>::HasInstantiated());
        // Checked while the engine object still exists, so it is Shutdown and not the engine's
        // destructor that finished the job.
        EXPECT_EQ(journal.Runs(), (std::vector<std::string>{"job"}));
    }
    EXPECT_EQ(GetUnjoinedThreadCount(), threads);
}

} // namespace
} // namespace GAME
