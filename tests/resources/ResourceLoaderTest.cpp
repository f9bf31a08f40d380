/*
 * Drives the resource loader through its queues, markers, pauses and waiting, using small files
 * and test resources that count their own initialisations. Many tests never start the loader
 * thread, so requests stay queued and can be counted or purged exactly; others start it and use a
 * Gate or a pause to fix who gets to a request first. A marker stands for the high-priority
 * requests ahead of it, and is past once they have been loaded or purged. The last test drops the
 * arranged timing and lets three threads compete.
 */
#include "resources/ResourceLoader.h"

#include "resources/ResourceLoaderThread.h"
#include "tests/resources/ResourceFixture.h"
#include "tests/support/TimeOut.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {
namespace {

// Adds queueing helpers to the fixture. It bears the name of the class under test and hides it in
// this namespace, so the tests write GAME::ResourceLoader for the real one.
class ResourceLoader : public ResourceFixture
{
protected:
    // Queues `count` new resources named "<prefix><i>.dat" (files not written).
    std::vector<TestResource*> Queue(std::string const& prefix, int count, ResourcePriority priority)
    {
        std::vector<TestResource*> resources;
        for (int i = 0; i < count; ++i) {
            resources.push_back(Load(prefix + std::to_string(i) + ".dat"));
            m_loader.EnqueueResource(resources.back(), priority, false, false);
        }
        return resources;
    }

    // The same with the files written, each holding "h".
    std::vector<TestResource*> QueueFiles(std::string const& prefix, int count, ResourcePriority priority)
    {
        // All the files are written before the first request is queued, so a loader thread that is
        // already running cannot reach a request whose file is still to come.
        for (int i = 0; i < count; ++i)
            WriteResourceFile(prefix + std::to_string(i) + ".dat", "h");
        return Queue(prefix, count, priority);
    }

    void Release(std::vector<TestResource*> const& resources)
    {
        for (TestResource* resource : resources)
            m_manager.UnloadResource(resource);
    }
};

TEST_F(ResourceLoader, AlwaysOneThreadNamedWithNumberOne)
{
    for (int count : {-3, 0, 1, 4, 64}) {
        // The requested number of threads has no effect, whether negative, zero or large. Threads
        // are indexed from 0 but numbered from 1.
        GAME::ResourceLoader loader(count);
        ASSERT_EQ(loader.GetNumThreads(), 1u) << count;
        EXPECT_EQ(loader.GetThread(0)->GetNumber(), 1);
    }
    m_loader.StartThreads();
    EXPECT_EQ(m_loader.GetThread(0)->GetName(), "ResourceLoaderThread [1]");
    EXPECT_TRUE(m_loader.GetThread(0)->IsRunning());
    EXPECT_EQ(m_loader.GetThread(0)->GetPriority(), 2u);
    m_loader.StopThreads();
    EXPECT_FALSE(m_loader.GetThread(0)->IsRunning());
    // Stopped, it can start again.
    m_loader.StartThreads();
    // The thread is left running here; the fixture's destructor stops it before the resources are
    // destroyed.
    EXPECT_TRUE(m_loader.GetThread(0)->IsRunning());
}

TEST_F(ResourceLoader, WorkLoadFollowsTheQueues)
{
    EXPECT_EQ(m_loader.GetWorkLoad(), GAME::ResourceLoader::WORK_LOAD_NONE);
    std::vector<TestResource*> const low = Queue("low/", 1, RESOURCE_PRIORITY_LOW);
    EXPECT_EQ(m_loader.GetWorkLoad(), GAME::ResourceLoader::WORK_LOAD_LOW);
    std::vector<TestResource*> const high = Queue("high/", 21, RESOURCE_PRIORITY_HIGH);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 21u);
    EXPECT_EQ(m_loader.GetWorkLoad(), GAME::ResourceLoader::WORK_LOAD_HIGH);
    // The load turns high between 20 and 21 high-priority requests. The low-priority request still
    // queued does not count towards that edge: 20 high and 1 low is a low load.
    m_loader.PurgeResource(high[4]);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 20u);
    EXPECT_EQ(m_loader.GetWorkLoad(), GAME::ResourceLoader::WORK_LOAD_LOW);
    EXPECT_FALSE(m_loader.IsIdle());
    m_loader.PurgeAllResources();
    EXPECT_EQ(m_loader.GetWorkLoad(), GAME::ResourceLoader::WORK_LOAD_NONE);
    EXPECT_FALSE(low[0]->GetInLoadingQueue());

    // In single-processor mode the thread's priority follows the load.
    m_loader.EnableSingleProcessorMode(true);
    std::vector<TestResource*> const more = Queue("more/", 21, RESOURCE_PRIORITY_HIGH);
    EXPECT_EQ(m_loader.GetThread(0)->GetPriority(), 2u);
    // Going from 21 to 20 requests lowers the thread's priority from 2 to 1 within the purge
    // itself, with no Update in between.
    m_loader.PurgeResource(more[0]);
    EXPECT_EQ(m_loader.GetThread(0)->GetPriority(), 1u);
    Release(low);
    Release(high);
    Release(more);
}

// Purging at a queue position: markers with more requests ahead than the
// position lose one.
TEST_F(ResourceLoader, PurgePositionsAdvanceMarkers)
{
    struct Case
    {
        int aheadOfMarker;
        int queuedAfter;
        size_t purged;
        uint32_t expected;
    };
    // Positions count from 0. With 5 ahead, purging position 3 leaves 4, while position 7 is
    // behind the marker and leaves 5. With 1 ahead, purging position 0 leaves 0 and the marker is
    // past.
    Case const cases[] = {{5, 3, 3, 4}, {5, 3, 7, 5}, {5, 0, 0, 4}, {1, 0, 0, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.purged);
        std::vector<TestResource*> resources =
            Queue("m" + std::to_string(c.purged) + "a/", c.aheadOfMarker, RESOURCE_PRIORITY_HIGH);
        uint32_t const marker = m_loader.CreateMarker();
        EXPECT_EQ(m_loader.GetMarkerCount(marker), static_cast<uint32_t>(c.aheadOfMarker));
        std::vector<TestResource*> const after =
            Queue("m" + std::to_string(c.purged) + "b/", c.queuedAfter, RESOURCE_PRIORITY_HIGH);
        // Joined in queue order, so an index into resources is also the position in the
        // high-priority queue.
        resources.insert(resources.end(), after.begin(), after.end());
        // Low-priority work never holds a marker back.
        std::vector<TestResource*> const low = Queue("m" + std::to_string(c.purged) + "c/", 2, RESOURCE_PRIORITY_LOW);
        // This request is at position 0 of its own queue, so comparing positions without regard to
        // the queue would wrongly take one off the marker.
        m_loader.PurgeResource(low[0]);
        EXPECT_EQ(m_loader.GetMarkerCount(marker), static_cast<uint32_t>(c.aheadOfMarker));

        m_loader.PurgeResource(resources[c.purged]);
        EXPECT_EQ(m_loader.GetMarkerCount(marker), c.expected);
        EXPECT_EQ(m_loader.GetHasMarkerPast(marker), c.expected == 0);
        // The next case needs an empty high-priority queue, or its marker would start with more
        // requests ahead than aheadOfMarker.
        m_loader.PurgeAllResources();
        Release(resources);
        Release(low);
    }
}

// Markers pass in the order they were made, whatever is purged: the poll
// answers from that order without the markers' lock, and agrees with the
// counts kept under it for every marker number, made or not.
TEST_F(ResourceLoader, MarkerPollsAgreeWithTheirCountsThroughPurges)
{
    std::vector<TestResource*> high = Queue("p/a", 3, RESOURCE_PRIORITY_HIGH);
    std::vector<uint32_t> markers = {m_loader.CreateMarker()};
    std::vector<TestResource*> const more = Queue("p/b", 2, RESOURCE_PRIORITY_HIGH);
    high.insert(high.end(), more.begin(), more.end());
    markers.push_back(m_loader.CreateMarker());
    // Nothing is queued between the last two markers, so both start with the same 5 requests
    // ahead, against 3 for the first.
    markers.push_back(m_loader.CreateMarker());
    auto const agree = [&](char const* when) {
        for (uint32_t marker = 0; marker <= markers.back() + 2; ++marker)
            EXPECT_EQ(m_loader.GetHasMarkerPast(marker), m_loader.GetMarkerCount(marker) == 0) << when << marker;
    };
    agree("made");
    // These are indexes into high, not queue positions. The first marker's count goes 3, 2, 1, 0
    // and that of the other two 4, 3, 2, 1, since the first purge is behind the first marker only.
    // One request stays queued at the end.
    for (size_t purged : {size_t(4), size_t(0), size_t(1), size_t(2)}) {
        m_loader.PurgeResource(high[purged]);
        agree("purged");
    }
    EXPECT_TRUE(m_loader.GetHasMarkerPast(markers[0]));
    EXPECT_FALSE(m_loader.GetHasMarkerPast(markers[2]));
    m_loader.PurgeAllResources();
    // The queue is empty now, so the new marker is past from the start. As markers pass in order,
    // this also needs the purge to have let the older ones go.
    markers.push_back(m_loader.CreateMarker());
    agree("all purged");
    EXPECT_TRUE(m_loader.GetHasMarkerPast(markers.back()));
    Release(high);
}

TEST_F(ResourceLoader, MarkerOnAnEmptyHighQueueIsPastAtOnce)
{
    // Low-priority requests are not counted, so the markers below have nothing to wait for.
    std::vector<TestResource*> const low = Queue("low/", 3, RESOURCE_PRIORITY_LOW);
    uint32_t const first = m_loader.CreateMarker();
    EXPECT_TRUE(m_loader.GetHasMarkerPast(first));
    EXPECT_EQ(m_loader.GetMarkerCount(first), 0u);
    uint32_t const second = m_loader.CreateMarker();
    EXPECT_EQ(second, first + 1);
    Release(low);
}

// The loader thread passes markers as it loads high-priority requests; a
// marker is not past while a request ahead of it is still loading.
TEST_F(ResourceLoader, LoaderThreadPassesMarkersOnlyAfterTheLoads)
{
    std::vector<TestResource*> const high = QueueFiles("h/", 3, RESOURCE_PRIORITY_HIGH);
    uint32_t const marker = m_loader.CreateMarker();
    Gate gate;
    // The gate is on the last of the three, so the other two loads are over once WaitEntered
    // returns.
    high[2]->SetInitializeHook([&gate] { gate.Enter(); });
    m_loader.StartThreads();
    gate.WaitEntered();
    // The last request has left the queue but is still loading.
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    EXPECT_FALSE(m_loader.GetHasMarkerPast(marker));
    EXPECT_EQ(m_loader.GetMarkerCount(marker), 1u);
    // A marker made now still waits for that load.
    uint32_t const during = m_loader.CreateMarker();
    EXPECT_EQ(m_loader.GetMarkerCount(during), 1u);
    // This has to come before WaitForIdle, which waits for the load in progress too and would
    // otherwise never return.
    gate.Release();
    m_loader.WaitForIdle();
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker));
    EXPECT_TRUE(m_loader.GetHasMarkerPast(during));
    for (TestResource* resource : high)
        EXPECT_TRUE(resource->IsAvailable());
    Release(high);
}

TEST_F(ResourceLoader, PurgeAllLeavesNoMarkerWaitingForEver)
{
    std::vector<TestResource*> const high = Queue("h/", 4, RESOURCE_PRIORITY_HIGH);
    uint32_t const marker = m_loader.CreateMarker();
    m_loader.PurgeAllResources();
    // Past does not mean loaded: purged requests count as dealt with, although none of these four
    // was initialised.
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker));
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    for (TestResource* resource : high)
        EXPECT_FALSE(resource->GetInLoadingQueue());
    Release(high);
}

TEST_F(ResourceLoader, HighPriorityIsTakenFirst)
{
    std::vector<std::string> order;
    std::mutex orderMutex;
    std::vector<TestResource*> all;
    for (auto [name, priority] :
         {std::pair{"l0.dat", RESOURCE_PRIORITY_LOW}, std::pair{"h0.dat", RESOURCE_PRIORITY_HIGH},
          std::pair{"l1.dat", RESOURCE_PRIORITY_LOW}, std::pair{"h1.dat", RESOURCE_PRIORITY_HIGH}}) {
        WriteResourceFile(name, name);
        TestResource* const resource = Load(name);
        resource->SetInitializeHook([&order, &orderMutex, resource] {
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(resource->GetFileName());
        });
        m_loader.EnqueueResource(resource, priority, false, false);
        all.push_back(resource);
    }
    // The thread starts only after all four are queued, which makes the order below certain.
    m_loader.StartThreads();
    m_loader.WaitForIdle();
    // High-priority requests come first, and within each priority the order of queueing is kept.
    // The list is read without the mutex because no hook runs once the loader is idle.
    EXPECT_EQ(order, (std::vector<std::string>{"h0.dat", "h1.dat", "l0.dat", "l1.dat"}));
    Release(all);
}

TEST_F(ResourceLoader, ReloadFrameHoldsBackQueueing)
{
    TestResource* const resource = Load("later.dat");
    // 150 is the first frame at which the resource may be queued again.
    resource->Unload(150);
    ResourceHooksScope::SetFrame(149);
    // A request made too early is dropped, not kept for later, so the caller has to queue again
    // once the frame is reached.
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_LOW), 0u);
    ResourceHooksScope::SetFrame(150);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_TRUE(resource->GetInLoadingQueue());
    EXPECT_FALSE(m_loader.IsIdle());
    m_manager.UnloadResource(resource);
}

TEST_F(ResourceLoader, RequeueingMarksTheExistingRequestForPreloading)
{
    WriteResourceFile("mesh.dat", "mesh");
    TestResource* const resource = Load("mesh.dat");
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
    // The request stays where it was first queued: asking again with high priority does not move
    // it. The preload flag set by the second call is not cleared by this third one.
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_LOW), 1u);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    m_loader.StartThreads();
    m_loader.WaitForIdle();
    EXPECT_EQ(resource->initializeCalls, 1);
    EXPECT_EQ(resource->preloadCalls, 1);

    // Loaded: queueing touches it, marks it used on request, preloads at once.
    ResourceHooksScope::SetFrame(300);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_EQ(resource->GetLastTouchedFrame(), 300u);
    // Touching and using are recorded apart; only the last argument of EnqueueResource marks the
    // resource as used.
    EXPECT_NE(resource->GetLastFrameUsed(), 300u);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, true, true);
    EXPECT_EQ(resource->GetLastFrameUsed(), 300u);
    EXPECT_EQ(resource->preloadCalls, 2);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    m_manager.UnloadResource(resource);
}

TEST_F(ResourceLoader, DebuggingLogsLoadTimesAndStatistics)
{
    WriteResourceFile("sync.dat", "s");
    WriteResourceFile("thread.dat", "t");
    m_loader.EnableDebugging(true);
    TestResource* const sync = Load("sync.dat");
    sync->EnsureAvailable();
    // A load on the calling thread is logged with [L], one on the loader thread with that thread's
    // number. The time is 0 because the test clock moves only when told to.
    EXPECT_TRUE(m_engine.Logged("[L] Resource 'sync.dat' took 0 ms to load and initialize"));

    // Advanced before the request is queued, so the 500 ms must not appear in its time since
    // entering the queue.
    m_clock.AdvanceMilliseconds(500);
    TestResource* const queued = Load("thread.dat");
    m_loader.EnqueueResource(queued, RESOURCE_PRIORITY_LOW, false, false);
    m_loader.StartThreads();
    m_loader.WaitForIdle();
    EXPECT_TRUE(
        m_engine.Logged("[1] Resource 'thread.dat' took 0 ms to load and initialize (0ms since entering queue)"));
    // With the thread stopped, the three requests below stay queued and the statistics have fixed
    // numbers.
    m_loader.StopThreads();

    std::vector<TestResource*> const high = Queue("h/", 2, RESOURCE_PRIORITY_HIGH);
    std::vector<TestResource*> const low = Queue("l/", 1, RESOURCE_PRIORITY_LOW);
    uint32_t const marker = m_loader.CreateMarker();
    m_clock.AdvanceMilliseconds(40);
    ResourceHooksScope::SetStatisticManagers({&m_manager});
    m_loader.Update();
    // The five resources are the two loaded ones and the three queued ones, and only the loaded
    // ones enter the average. The 40 ms is the clock's advance since queueing. Queue 1 is the
    // high-priority one, its entries marked '+'; queue 0 is the low one, marked '-'.
    std::vector<std::string> const expected = {
        "1 Resources in Low Priority Queue",
        "2 Resources in High Priority Queue",
        "Resource Marker " + std::to_string(marker) + ": 2 remaining",
        "Resource Loader: low work load",
        "1 Load Threads",
        "0ms average (0ms max) resource load time (from 2 resources loaded)",
        "- TestResourceManager: 5 resources, 0 dead, (0b, 0.0)",
        "2 resources in the loading queue 1 (40 ms since entering queue)",
        "+h/0.dat",
        "+h/1.dat",
        "1 resources in the loading queue 0 (40 ms since entering queue)",
        "-l/0.dat",
    };
    EXPECT_EQ(ResourceHooksScope::StatisticLines(), expected);

    // Debugging off: one line, and only while the graphics statistics show.
    m_loader.EnableDebugging(false);
    ResourceHooksScope::ClearStatisticLines();
    m_loader.Update();
    EXPECT_TRUE(ResourceHooksScope::StatisticLines().empty());
    ResourceHooksScope::SetStatsEnabled(true);
    m_loader.Update();
    // Both queues are added up: 2 high and 1 low.
    EXPECT_EQ(ResourceHooksScope::StatisticLines(), std::vector<std::string>{"3 resources in queue"});
    Release({sync, queued});
    Release(high);
    Release(low);
}

TEST_F(ResourceLoader, PauseKeepsTheThreadFromTakingRequestsUntilTheLastResume)
{
    WriteResourceFile("p.dat", "p");
    WriteResourceFile("q.dat", "q");
    TestResource* const resource = Load("p.dat");
    TestResource* const other = Load("q.dat");
    m_loader.StartThreads();
    // Pauses are counted, so these two need two calls of Resume before the thread takes a request.
    m_loader.Pause();
    m_loader.Pause();
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
    // Another thread queues without waiting for the pause to end: the pause
    // holds no lock that a thread queueing or loading could wait for.
    RunWithTimeOut("queueing from another thread while paused", [&] {
        std::thread([&] { m_loader.EnqueueResource(other, RESOURCE_PRIORITY_LOW, false, false); }).join();
    });
    EXPECT_FALSE(resource->GetIsLoaded(false));
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_LOW), 1u);
    m_loader.Resume();
    EXPECT_FALSE(resource->GetIsLoaded(false)) << "one pause is still on";
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    m_loader.Resume();
    m_loader.WaitForIdle();
    EXPECT_TRUE(resource->IsAvailable());
    EXPECT_TRUE(other->IsAvailable());
    // A resume without a pause changes nothing.
    m_loader.Resume();
    m_manager.UnloadResource(resource);
    m_manager.UnloadResource(other);
}

// Records the thread each resource was initialised on.
class ThreadLog
{
public:
    void Watch(TestResource* resource)
    {
        resource->SetInitializeHook([this, resource] {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_threads[resource] = std::this_thread::get_id();
        });
    }
    std::thread::id Of(TestResource* resource)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // A resource that was not initialised gives the default id, which equals that of no
        // running thread.
        return m_threads.count(resource) ? m_threads[resource] : std::thread::id();
    }

private:
    std::mutex m_mutex;
    std::map<TestResource*, std::thread::id> m_threads;
};

// With no loader thread running the waiter does all the marker's work itself,
// in queue order, and nothing behind the marker or of low priority.
TEST_F(ResourceLoader, AWaiterLoadsWhatIsQueuedAheadOfItsMarker)
{
    for (char const* name : {"h/0.dat", "h/1.dat", "h/2.dat", "h/3.dat", "l/0.dat"})
        WriteResourceFile(name, name);
    // Queued before everything else, so that loading by age alone would take it first.
    std::vector<TestResource*> const low = Queue("l/", 1, RESOURCE_PRIORITY_LOW);
    std::vector<TestResource*> const ahead = Queue("h/", 3, RESOURCE_PRIORITY_HIGH);
    // This only sets the preload flag on the request already queued, so the marker still has three
    // requests ahead of it.
    m_loader.EnqueueResource(ahead[1], RESOURCE_PRIORITY_HIGH, true, false);
    uint32_t const marker = m_loader.CreateMarker();
    TestResource* const behind = Load("h/3.dat");
    m_loader.EnqueueResource(behind, RESOURCE_PRIORITY_HIGH, false, false);
    std::vector<std::string> order;
    // The list needs no mutex: no loader thread runs, so these hooks run on the waiting thread
    // alone.
    for (TestResource* resource : ahead)
        resource->SetInitializeHook([&order, resource] { order.push_back(resource->GetFileNameString()); });

    RunWithTimeOut("waiting for a marker with no loader thread", [&] { m_loader.WaitForMarker(marker); });
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker));
    EXPECT_EQ(order, (std::vector<std::string>{"h/0.dat", "h/1.dat", "h/2.dat"}));
    EXPECT_EQ(ahead[1]->preloadCalls, 1) << "the request's preload flag is honoured";
    EXPECT_EQ(ahead[0]->preloadCalls, 0);
    for (TestResource* resource : ahead) {
        EXPECT_TRUE(resource->IsAvailable());
        // The waiter has to let go of what it loaded, just as the loader thread does.
        EXPECT_FALSE(resource->GetIsHeldByLoader());
    }
    EXPECT_TRUE(behind->GetInLoadingQueue());
    EXPECT_TRUE(low[0]->GetInLoadingQueue());
    // The one left is h/3.dat, queued after the marker.
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    // A past marker returns at once.
    m_loader.WaitForMarker(marker);
    m_loader.PurgeAllResources();
    Release(ahead);
    Release(low);
    m_manager.UnloadResource(behind);
}

// The loader thread holds the first request inside its load; the waiter
// takes the other two on its own thread, then sleeps until that load ends.
TEST_F(ResourceLoader, AWaiterSharesTheQueueWithTheLoaderThread)
{
    std::vector<TestResource*> const high = QueueFiles("h/", 3, RESOURCE_PRIORITY_HIGH);
    uint32_t const marker = m_loader.CreateMarker();
    ThreadLog threads;
    threads.Watch(high[1]);
    threads.Watch(high[2]);
    Gate gate;
    high[0]->SetInitializeHook([&gate] { gate.Enter(); });
    m_loader.StartThreads();
    // The waiter may start only now. Earlier, it could take the first request itself and end up
    // inside the gate.
    gate.WaitEntered();

    // A plain variable is enough here, because it is read only after the waiter has been joined.
    std::thread::id waiterId;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        waiterId = std::this_thread::get_id();
        m_loader.WaitForMarker(marker);
        returned = true;
    });
    RunWithTimeOut("the waiter loads the two queued requests", [&] {
        // A request being loaded still counts, so the marker falls from 3 to 1 only when both
        // loads are finished, not when they are merely taken from the queue.
        while (m_loader.GetMarkerCount(marker) > 1)
            std::this_thread::yield();
    });
    // Only the loader thread's load is left.
    EXPECT_FALSE(m_loader.GetHasMarkerPast(marker));
    EXPECT_TRUE(high[1]->initializeDone && high[2]->initializeDone);
    // The waiter has nothing left to take but must not return while the first load is held in the
    // gate.
    EXPECT_FALSE(returned);
    gate.Release();
    RunWithTimeOut("the waiter wakes when the loader thread's load ends", [&] { waiter.join(); });
    EXPECT_TRUE(returned);
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker));
    EXPECT_EQ(threads.Of(high[1]), waiterId);
    EXPECT_EQ(threads.Of(high[2]), waiterId);
    for (TestResource* resource : high) {
        EXPECT_EQ(resource->initializeCalls, 1);
        EXPECT_TRUE(resource->IsAvailable());
    }
    Release(high);
}

// A pause keeps the waiter's hands off the queue too; the last Resume wakes
// it to work.
TEST_F(ResourceLoader, AWaiterTakesNothingWhilePaused)
{
    // Paused before anything is queued, so the waiter has no moment in which it could take a
    // request.
    m_loader.Pause();
    std::vector<TestResource*> const high = QueueFiles("h/", 2, RESOURCE_PRIORITY_HIGH);
    uint32_t const marker = m_loader.CreateMarker();
    std::thread waiter([&] { m_loader.WaitForMarker(marker); });
    // Gives the waiter a chance to run, so that a load it should not make would show up in the
    // count below.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(high[0]->initializeCalls + high[1]->initializeCalls, 0);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 2u);
    m_loader.Resume();
    RunWithTimeOut("the waiter works after the resume", [&] { waiter.join(); });
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker));
    for (TestResource* resource : high)
        EXPECT_TRUE(resource->IsAvailable());
    Release(high);
}

// A queued request that is needed before its turn is loaded on the caller,
// once: the loader thread finds its request gone.
TEST_F(ResourceLoader, AQueuedResourceNeededNowLoadsOnceOnTheCaller)
{
    WriteResourceFile("now.dat", "now");
    TestResource* const resource = Load("now.dat");
    ThreadLog threads;
    threads.Watch(resource);
    m_loader.StartThreads();
    // Keeps the loader thread away from the request, so it is certain that the caller gets to it
    // first.
    m_loader.Pause();
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
    uint32_t const marker = m_loader.CreateMarker();
    // A pause stops requests from being taken off the queue, but not a load the caller needs at
    // once. That load also removes the queued request.
    resource->EnsureAvailable();
    EXPECT_EQ(threads.Of(resource), std::this_thread::get_id());
    EXPECT_FALSE(resource->GetInLoadingQueue());
    EXPECT_TRUE(m_loader.GetHasMarkerPast(marker)) << "the purge moved the marker";
    m_loader.Resume();
    // The thread gets its chance at the queue before the count is checked, so a request left
    // behind would show as a second initialisation.
    m_loader.WaitForIdle();
    EXPECT_EQ(resource->initializeCalls, 1);
    m_manager.UnloadResource(resource);
}

// Without arranged timing: the loader thread, a waiter and a caller needing
// each resource at once still initialise every resource once.
TEST_F(ResourceLoader, WaiterLoaderAndCallerRacesInitializeEachResourceOnce)
{
    std::vector<TestResource*> const resources = LoadRaceResources(200);
    m_loader.StartThreads();
    for (TestResource* resource : resources)
        m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
    uint32_t const marker = m_loader.CreateMarker();
    // This thread works from the last resource back while the others work from the front, so they
    // are likely to meet on the same ones. It holds a reference to resources, which must live
    // until the join.
    std::thread other = NeedEachInReverse(resources);
    m_loader.WaitForMarker(marker);
    other.join();
    // Nothing else may touch the resources while their counts and loader flags are checked, so the
    // thread is stopped first.
    m_loader.StopThreads();
    ExpectEachInitializedOnce(resources);
}

} // namespace
} // namespace GAME::Test
