#include "core/Event.h"
#include "core/Thread.h"
#include "platform/ThreadControl.h"

#include "tests/support/Threads.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

class RecordingThread : public Thread
{
public:
    std::string kernelName;
    std::atomic<int> runs{0};
    Event release;

    // Joins before the members Run uses go away.
    ~RecordingThread() override { Join(); }

protected:
    void Run() override
    {
        if (runs == 0)
            kernelName = GetCurrentThreadKernelName();
        ++runs;
        release.Wait(Event::kInfinite);
    }
};

// Notes how many processors it may run on.
class ProcessorCountingThread : public Thread
{
public:
    std::atomic<size_t> processors{0};

    ~ProcessorCountingThread() override { Join(); }

protected:
    void Run() override { processors = GetCurrentThreadProcessors().count(); }
};

// What is counted for a new thread is what the next thread started gets,
// also where the starting thread was bound first as the engine binds its
// main thread, whose binding its later threads do not take over.
TEST(Thread, NewThreadProcessorsAreCountedAsTheNewThreadGetsThem)
{
    for (bool const bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound as the engine binds" : "free");
        GAME::Test::RunWithTimeOut("a thread started from a thread of the test's own", [bound] {
            if (bound) {
                ASSERT_TRUE(GAME::Test::BindToOneProcessorAsTheEngineDoes());
            }
            unsigned const counted = CountNewThreadProcessors();
            ProcessorCountingThread thread;
            thread.Start("counted");
            thread.Join();
            EXPECT_EQ(counted, thread.processors.load());
        });
    }
}

// In a process given `given`, the first of which is processor `first`:
// binds the calling thread with a mask of processor 0, one of 0 and `first`,
// then one of `first` alone, and ends the process with the number of
// bindings that did not go as the rule has it, saying which on standard
// error.
[[noreturn]] void BindWithinGivenProcessors(ProcessorSet const& given, size_t first)
{
    if (!SetCurrentThreadProcessors(given)) {
        std::fprintf(stderr, "the processors could not be given\n");
        std::_Exit(2);
    }
    struct Case
    {
        char const* what;
        uint64_t mask;
        bool bound;
    };
    uint64_t const firstMask = uint64_t{1} << first;
    Case const cases[] = {
        {"processor 0", 1, false},
        {"processor 0 and the first given", 1 | firstMask, false},
        {"the first given", firstMask, true},
    };
    int wrong = 0;
    ProcessorSet expected = given;
    for (Case const& c : cases) {
        bool const result = SetCurrentThreadAffinity(c.mask);
        if (c.bound)
            expected = LowestProcessors(given, 1);
        ProcessorSet const now = GetCurrentThreadProcessors();
        if (result != c.bound || now != expected) {
            ++wrong;
            std::fprintf(stderr, "%s: %s, the thread on %s (wanted %s, on %s)\n", c.what, result ? "bound" : "refused",
                         GAME::Test::DescribeProcessors(now).c_str(), c.bound ? "bound" : "refused",
                         GAME::Test::DescribeProcessors(expected).c_str());
        }
    }
    std::fprintf(stderr, "%d of the bindings wrong\n", wrong);
    std::_Exit(wrong);
}

// A process given processors without processor 0 (as taskset gives them):
// a mask naming a processor outside them is refused whole, even where it
// names one of them too, and the thread stays where it was; one within them
// binds it. In a process of its own, whose first binding is the test's: a
// child that set its processors before anything of the library ran.
TEST(Thread, AMaskOutsideTheProcessorsOfTheProcessIsRefusedAndTheThreadStays)
{
    ProcessorSet given = GetCurrentThreadProcessors();
    given.reset(0);
    if (given.none())
        GTEST_SKIP() << "the tests may run on processor 0 alone: no process without it can be made here";
    size_t first = 0;
    while (!given.test(first))
        ++first;
    // A mask names the first 64 processors.
    if (first >= 64)
        GTEST_SKIP() << "the lowest processor besides 0 is past the 64 a mask can name";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BindWithinGivenProcessors(given, first), testing::ExitedWithCode(0), "0 of the bindings wrong");
}

// A binding made from outside the thread (by another thread here, as a
// tool outside the process would) is counted while the thread runs.
TEST(Thread, CountsTheProcessorsItMayRunOnWhileItRuns)
{
    RecordingThread thread;
    EXPECT_EQ(thread.CountProcessors(), 0u);
    EXPECT_EQ(thread.GetKernelId(), 0);
    unsigned const counted = CountNewThreadProcessors();
    thread.Start("bound from outside");
    // In Run: past the binding the thread gives itself as it starts.
    GAME::Test::RunWithTimeOut("the thread's run", [&thread] {
        while (thread.runs == 0)
            std::this_thread::yield();
    });
    EXPECT_GT(thread.GetKernelId(), 0);
    EXPECT_EQ(thread.CountProcessors(), counted);
    ProcessorSet const one = LowestProcessors(GetThreadProcessors(thread.GetKernelId()), 1);
    ASSERT_TRUE(SetThreadProcessors(thread.GetKernelId(), one));
    EXPECT_EQ(thread.CountProcessors(), 1u);
    thread.release.SetSignaled();
    thread.Join();
    EXPECT_EQ(thread.CountProcessors(), 0u) << "ended";
}

TEST(Thread, RunsNamedAndKeepsTheFullName)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.HasStarted());
    thread.Start("ResourceLoaderThread [1]");
    thread.release.SetSignaled();
    thread.Join();
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(thread.GetName(), "ResourceLoaderThread [1]");
    EXPECT_EQ(thread.kernelName, std::string("ResourceLoaderThread [1]").substr(0, 15));
    EXPECT_FALSE(thread.IsRunning());
}

// Seen by the start hook: the thread's name, on the thread itself, named
// already and before its run; a FunctionThread runs its owner's function
// there, once for each start, and is counted until joined.
TEST(Thread, StartHookSeesEachNamedThreadBeforeItsRun)
{
    struct Seen
    {
        std::vector<std::string> names;
        std::vector<std::string> kernelNames;
        int const* runs = nullptr;
        std::vector<int> runsBefore;
    } seen;
    int runs = 0;
    seen.runs = &runs;
    int const before = GetUnjoinedThreadCount();
    FunctionThread thread([&runs] { ++runs; });
    SetThreadStartHook(
        [](char const* name, void* context) {
            auto* const record = static_cast<Seen*>(context);
            record->names.push_back(name);
            record->kernelNames.push_back(GetCurrentThreadKernelName());
            record->runsBefore.push_back(*record->runs);
        },
        &seen);
    for (int start = 0; start < 2; ++start) {
        thread.Start("hooked");
        EXPECT_EQ(GetUnjoinedThreadCount(), before + 1);
        thread.Join();
    }
    SetThreadStartHook(nullptr, nullptr);
    EXPECT_EQ(GetUnjoinedThreadCount(), before);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(seen.names, (std::vector<std::string>{"hooked", "hooked"}));
    EXPECT_EQ(seen.kernelNames, (std::vector<std::string>{"hooked", "hooked"}));
    EXPECT_EQ(seen.runsBefore, (std::vector<int>{0, 1}));
    thread.Start("unhooked");
    thread.Join();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(seen.names.size(), 2u) << "the hook is gone";
}

TEST(Thread, UnnamedStartSkipsNaming)
{
    RecordingThread thread;
    thread.release.SetSignaled();
    thread.Start(nullptr);
    thread.Join();
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_TRUE(thread.GetName().empty());
}

TEST(Thread, SecondStartDoesNotWaitAndBothRunsAreJoined)
{
    RecordingThread thread;
    thread.Start("first");
    thread.Start("second"); // the first run is still blocked
    thread.release.SetSignaled();
    thread.Join();
    EXPECT_EQ(thread.runs.load(), 2);
    EXPECT_EQ(thread.GetName(), "second");
}

TEST(Thread, PriorityLevels)
{
    RecordingThread thread;
    thread.Start("prio");
    for (unsigned level : {0u, 1u, 2u, 3u, 4u}) {
        thread.SetPriority(level);
        EXPECT_EQ(thread.GetPriority(), level);
    }
    thread.SetPriority(7);
    EXPECT_EQ(thread.GetPriority(), 2u);
    thread.release.SetSignaled();
}

TEST(Thread, DestructorJoinsARunningThread)
{
    // The run outlives everything but this flag: a destructor that did not
    // wait for it would return with the flag still unset.
    static std::atomic<bool> runEnded{false};
    class EndingThread : public RecordingThread
    {
    public:
        ~EndingThread() override { Join(); }

    protected:
        void Run() override
        {
            RecordingThread::Run();
            runEnded = true;
        }
    };
    runEnded = false;
    int const before = GetUnjoinedThreadCount();
    GAME::Test::RunWithTimeOut("the destructor of a running thread", [&] {
        auto* thread = new EndingThread;
        thread->Start("joined");
        EXPECT_EQ(GetUnjoinedThreadCount(), before + 1);
        thread->release.SetSignaled();
        delete thread; // must not abort with a joinable std::thread
        EXPECT_TRUE(runEnded.load());
    });
    EXPECT_EQ(GetUnjoinedThreadCount(), before);
}

} // namespace
} // namespace GAME
