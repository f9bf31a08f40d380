/*
 * Tests how the resource manager shares entries by name, counts references, deletes released
 * entries after a delay, evicts content by age or memory budget, and tears its table down. The
 * tests load small files, move the clock or the frame counter by hand, run one maintenance call
 * and check what is left. Two measures of time are kept apart: the release delay counts clock
 * milliseconds, eviction counts frames. Deletion ends the object itself, while eviction drops only
 * its content, so the entry, its references and the caller's pointer stay good and EnsureAvailable
 * can load it again.
 */
#include "resources/BaseResourceManager.h"

#include "core/Clock.h"
#include "engine/Engine.h"
#include "tests/resources/ResourceFixture.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

namespace GAME::Test {
namespace {

// The fixture has the same name as the class under test, so inside these tests the unqualified
// name means the fixture. The real manager must be written GAME::BaseResourceManager, as is done
// for kReleaseDelay.
class BaseResourceManager : public ResourceFixture
{
protected:
    // Loads `count` resources named "<prefix><i>.dat" and makes them available.
    std::vector<TestResource*> LoadMany(std::string const& prefix, int count)
    {
        // Each pointer carries the one reference taken by Load; the caller gives it back with
        // UnloadResource.
        std::vector<TestResource*> resources;
        for (int i = 0; i < count; ++i) {
            std::string const name = prefix + std::to_string(i) + ".dat";
            // The file's content is its own name, so each resource has a real file to load from.
            WriteResourceFile(name, name);
            resources.push_back(Load(name));
            resources.back()->EnsureAvailable();
        }
        return resources;
    }
};

TEST_F(BaseResourceManager, SpellingsOfOneNameShareOneResource)
{
    TestResource* const first = Load("Textures\\Stone\\Wall.TEX");
    TestResource* const second = Load("textures/stone/wall.tex");
    TestResource* const third = Load("TEXTURES/stone\\wall.Tex");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    // The stored name is the folded form, lower case with forward slashes, although the first
    // request used capitals and backslashes.
    EXPECT_STREQ(first->GetFileName(), "textures/stone/wall.tex");
    EXPECT_EQ(m_manager.GetReferenceCount(first), 3u);
    EXPECT_EQ(m_manager.GetNumResources(), 1u);
    EXPECT_EQ(first->GetResourceLoader(), &m_loader);
    EXPECT_EQ(first->GetResourceManager(), &m_manager);
    // The three pointers are equal, so it makes no difference which one is released: each call
    // takes one off the count, 3 to 2 here and then down to 0.
    m_manager.UnloadResource(first);
    EXPECT_EQ(m_manager.GetReferenceCount(first), 2u);
    m_manager.UnloadResource(second);
    m_manager.UnloadResource(third);
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 1u);
    // Releasing past zero changes nothing.
    m_manager.UnloadResource(first);
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 1u);
}

TEST_F(BaseResourceManager, ReleasedResourceStaysThirtySecondsWithItsContent)
{
    WriteResourceFile("keep.dat", "kept");
    TestResource* const resource = Load("keep.dat");
    resource->EnsureAvailable();
    m_manager.UnloadResource(resource);
    EXPECT_TRUE(resource->IsAvailable());

    // Exactly the delay is not enough: an entry is due only once its age is greater than
    // kReleaseDelay.
    m_clock.AdvanceMilliseconds(GAME::BaseResourceManager::kReleaseDelay);
    m_manager.UnloadUnreferencedResources();
    EXPECT_TRUE(TestResource::DeletedNames().empty());

    // Asked for again: the same object, still loaded, not initialised again.
    TestResource* const again = Load("KEEP.dat");
    EXPECT_EQ(again, resource);
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 0u);
    again->EnsureAvailable();
    EXPECT_EQ(again->GetContent(), "kept");
    // One initialisation in total shows that the content survived the release and that the second
    // EnsureAvailable found nothing to do.
    EXPECT_EQ(again->initializeCalls, 1);

    // Released again, the 30 s start over.
    m_manager.UnloadResource(again);
    // Twice the delay has now passed since the first release. If that older time still counted,
    // the entry would be deleted by the next pass.
    m_clock.AdvanceMilliseconds(GAME::BaseResourceManager::kReleaseDelay);
    m_manager.UnloadUnreferencedResources();
    EXPECT_TRUE(TestResource::DeletedNames().empty());
    // One millisecond more makes the age kReleaseDelay + 1, the first value that is due.
    m_clock.AdvanceMilliseconds(1);
    m_manager.UnloadUnreferencedResources();
    EXPECT_EQ(TestResource::DeletedNames(), std::vector<std::string>{"keep.dat"});
    EXPECT_EQ(m_manager.GetNumResources(), 0u);
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 0u);
}

TEST_F(BaseResourceManager, AtMostTenDeletedPerCallOldestReleaseFirst)
{
    std::vector<TestResource*> const resources = LoadMany("many/", 25);
    // Released in reverse order of creation, one millisecond apart.
    std::vector<std::string> releaseOrder;
    // Index 24 is released at 0 ms and index 0 at 24 ms, so release order and creation order are
    // opposite and the test can tell which one the pass follows.
    for (int i = 24; i >= 0; --i) {
        m_manager.UnloadResource(resources[i]);
        releaseOrder.push_back(resources[i]->GetFileNameString());
        m_clock.AdvanceMilliseconds(1);
    }
    TestResource* const late = Load("late.dat");
    m_manager.UnloadResource(late);

    // The clock now stands at 25 ms plus the delay. Index 0, released at 24 ms, is one millisecond
    // past due, while late, released at 25 ms, is exactly at the delay and must stay.
    m_clock.AdvanceMilliseconds(GAME::BaseResourceManager::kReleaseDelay);
    std::vector<std::string> expected;
    for (size_t call = 0; call < 3; ++call) {
        m_manager.UnloadUnreferencedResources();
        // The expected total after each call is 10, 20 and then 25, since the third call finds
        // only five due entries.
        size_t const end = std::min<size_t>(releaseOrder.size(), (call + 1) * 10);
        expected.assign(releaseOrder.begin(), releaseOrder.begin() + end);
        EXPECT_EQ(TestResource::DeletedNames(), expected) << "call " << call;
    }
    // Released 25 ms after the first, so not due yet.
    EXPECT_EQ(m_manager.GetNumResources(), 1u);
    m_clock.AdvanceMilliseconds(30);
    m_manager.UnloadUnreferencedResources();
    EXPECT_EQ(m_manager.GetNumResources(), 0u);
}

// A due resource that is loading blocks the pass until it has loaded.
TEST_F(BaseResourceManager, LoadingResourceAtTheFrontBlocksThePass)
{
    WriteResourceFile("slow.dat", "slow");
    TestResource* const slow = Load("slow.dat");
    TestResource* const other = Load("other.dat");
    Gate gate;
    // The hook holds initialisation open on the loading thread, so the resource stays in its
    // loading state for as long as the test needs.
    slow->SetInitializeHook([&gate] { gate.Enter(); });
    std::thread loading([slow] { slow->EnsureAvailable(); });
    // Without this wait the release and the pass could run before loading has begun, and slow
    // would not yet block anything.
    gate.WaitEntered();
    m_manager.UnloadResource(slow);
    // Released second, so it stands behind slow. It is due as well and is not loading, yet the
    // pass stops at the front entry instead of stepping over it.
    m_manager.UnloadResource(other);
    m_clock.AdvanceSeconds(31);
    m_manager.UnloadUnreferencedResources();
    EXPECT_TRUE(TestResource::DeletedNames().empty());
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 2u);

    gate.Release();
    // Joining first guarantees that loading has ended, so the next pass can delete both, in
    // release order.
    loading.join();
    m_manager.UnloadUnreferencedResources();
    EXPECT_EQ(TestResource::DeletedNames(), (std::vector<std::string>{"slow.dat", "other.dat"}));
}

// Twelve resources in five slices: 0-2, 3-5, 6-8, 9-11, none, 0-2 again.
TEST_F(BaseResourceManager, EvictionWalksTheListInFiveSlices)
{
    std::vector<TestResource*> const resources = LoadMany("slice/", 12);
    ResourceHooksScope::AdvanceFrames(10);
    // Half-open index ranges, one per call: {3, 6} covers 3, 4 and 5, and {0, 0} covers nothing,
    // so in the fifth call all twelve must stay loaded.
    std::vector<std::pair<int, int>> const slices = {{0, 3}, {3, 6}, {6, 9}, {9, 12}, {0, 0}, {0, 3}};
    for (size_t call = 0; call < slices.size(); ++call) {
        // Reloads what the previous call evicted, so that each call starts with twelve loaded
        // resources and its slice alone explains what is missing afterwards.
        for (TestResource* resource : resources) {
            if (!resource->GetIsLoaded(false))
                resource->EnsureAvailable();
        }
        // Five frames exceed the age limit of 4, so age never spares a resource and only the slice
        // decides.
        ResourceHooksScope::AdvanceFrames(5);
        m_manager.EvictOldResources(4, 4, 0, 0);
        for (int i = 0; i < 12; ++i) {
            bool const inSlice = i >= slices[call].first && i < slices[call].second;
            EXPECT_EQ(resources[i]->GetIsLoaded(false), !inSlice) << "call " << call << " index " << i;
        }
    }
    for (TestResource* resource : resources)
        m_manager.UnloadResource(resource);
}

TEST_F(BaseResourceManager, EvictionAgesVideoMemoryAndReloadDelay)
{
    std::vector<TestResource*> const resources = LoadMany("age/", 1);
    TestResource* const resource = resources[0];
    uint32_t const loadFrame = ResourceHooksScope::GetFrame();

    // One eviction attempt: the resource is marked as used at loadFrame, examined framesLater
    // frames on, and compared with the two age limits and the video-memory floor.
    struct Case
    {
        uint32_t framesLater;
        uint32_t maxTouchAge;
        uint32_t maxUseAge;
        uint32_t minVideoMemory;
        unsigned videoMemory;
        bool evicted;
    };
    // Passing either age limit is enough, and both limits are strict: age 10 against 10 stays, 11
    // against 10 goes. The memory floor is strict too: 500 against 500 stays, 501 goes.
    Case const cases[] = {
        {10, 10, 10, 0, 0, false},     // exactly the age: kept
        {11, 10, 100, 0, 0, true},     // touched too long ago
        {11, 100, 10, 0, 0, true},     // used too long ago
        {11, 10, 10, 500, 500, false}, // not above the video-memory floor
        {11, 10, 10, 500, 501, true},
    };
    for (Case const& c : cases) {
        resource->EnsureAvailable();
        // Winds the frame counter back, so that each case measures its age from the same frame.
        ResourceHooksScope::SetFrame(loadFrame);
        resource->MarkAsUsed();
        resource->SetVideoMemory(c.videoMemory);
        ResourceHooksScope::SetFrame(loadFrame + c.framesLater);
        // One resource: only the first of every five calls examines it.
        for (int call = 0; call < 5; ++call)
            m_manager.EvictOldResources(c.maxTouchAge, c.maxUseAge, c.minVideoMemory, 0);
        EXPECT_EQ(!resource->GetIsLoaded(false), c.evicted) << c.framesLater << " " << c.videoMemory;
    }

    // An evicted resource is not queued again before its reload frame.
    resource->EnsureAvailable();
    ResourceHooksScope::SetFrame(loadFrame + 50);
    // One call is enough here: the five cases made 25 calls, five full rounds, so the next slice
    // is again the one that holds index 0.
    m_manager.EvictOldResources(1, 1, 0, 20);
    ASSERT_FALSE(resource->GetIsLoaded(false));
    // Evicted at loadFrame + 50 with a delay of 20 frames, so loading is refused up to loadFrame +
    // 69 and accepted from loadFrame + 70.
    EXPECT_EQ(resource->GetReloadFrame(), loadFrame + 70);
    ResourceHooksScope::SetFrame(loadFrame + 69);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_FALSE(resource->GetInLoadingQueue());
    ResourceHooksScope::SetFrame(loadFrame + 70);
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_TRUE(resource->GetInLoadingQueue());
    m_manager.UnloadResource(resource);
    // Giving back the last reference also takes the resource out of the loading queue.
    EXPECT_FALSE(resource->GetInLoadingQueue());
}

// A manager whose factory can be held, and with it the manager's lock.
class GatedManager : public GAME::BaseResourceManager
{
public:
    using GAME::BaseResourceManager::BaseResourceManager;
    GAME::Resource* CreateResource(std::string const& name) override
    {
        // The gate is null until a test sets it, so resources created before that pass straight
        // through.
        if (gate)
            gate->Enter();
        return new TestResource(this, name);
    }
    Gate* gate = nullptr;
};

// Eviction never waits for the table: while another thread holds it, the
// frame's eviction is skipped and the slice does not advance.
TEST_F(BaseResourceManager, EvictionSkipsTheFrameWhileTheTableIsBusy)
{
    GatedManager manager("- GatedManager", &m_loader);
    WriteResourceFile("busy.dat", "busy");
    auto* const resource = const_cast<GAME::Resource*>(manager.LoadResource("busy.dat"));
    resource->EnsureAvailable();
    ResourceHooksScope::AdvanceFrames(10);

    Gate gate;
    manager.gate = &gate;
    // The name is new to the table, so the request reaches CreateResource and stops there with the
    // lock held.
    std::thread holder([&manager] { manager.UnloadResource(manager.LoadResource("other.dat")); });
    gate.WaitEntered();
    // Runs on the test's own thread before the gate is released; an eviction that waited for the
    // lock would hang here.
    manager.EvictOldResources(1, 1, 0, 0);
    EXPECT_TRUE(resource->GetIsLoaded(false));
    gate.Release();
    holder.join();

    // The skipped call did not use up the slice that holds index 0.
    manager.EvictOldResources(1, 1, 0, 0);
    // The table now holds two entries, busy.dat at index 0 and other.dat at index 1, one per
    // slice. Had the skipped call moved on, this one would have examined index 1 and left busy.dat
    // loaded.
    EXPECT_FALSE(resource->GetIsLoaded(false));
    manager.UnloadResource(resource);
}

TEST_F(BaseResourceManager, OverBudgetEvictsWhatWasNotTouchedInTheLastTwoFrames)
{
    std::vector<TestResource*> const resources = LoadMany("budget/", 2);
    uint32_t const frame = ResourceHooksScope::GetFrame();
    resources[0]->MarkAsTouched();
    ResourceHooksScope::SetFrame(frame + 1);
    resources[1]->MarkAsTouched();
    ResourceHooksScope::SetFrame(frame + 2);

    m_manager.SetMemoryBudget(1000);
    m_manager.IncrementMemoryUsage(1000);
    // Usage equal to the budget is not over it, so nothing goes. Five calls cover all slices,
    // which rules out that the resource was merely not examined.
    for (int call = 0; call < 5; ++call)
        m_manager.MaintainBudget();
    EXPECT_TRUE(resources[0]->GetIsLoaded(false));

    m_manager.IncrementMemoryUsage(1);
    for (int call = 0; call < 5; ++call)
        m_manager.MaintainBudget();
    // At frame + 2 the first resource was last touched two frames ago and is evicted; the second
    // was touched one frame ago and stays, even though usage is still 1001 of 1000.
    EXPECT_FALSE(resources[0]->GetIsLoaded(false));
    EXPECT_TRUE(resources[1]->GetIsLoaded(false));

    // A zero budget is over budget too, without dividing by zero.
    resources[0]->EnsureAvailable();
    ResourceHooksScope::SetFrame(frame + 10);
    m_manager.SetMemoryBudget(0);
    for (int call = 0; call < 5; ++call)
        m_manager.MaintainBudget();
    EXPECT_FALSE(resources[0]->GetIsLoaded(false));
    EXPECT_FALSE(resources[1]->GetIsLoaded(false));

    m_manager.DecrementMemoryUsage(5000);
    // Taking off more than was added stops at zero instead of wrapping round to a huge unsigned
    // value.
    EXPECT_EQ(m_manager.GetMemoryUsage(), 0u);
    for (TestResource* resource : resources)
        m_manager.UnloadResource(resource);
}

// Keeps categorised messages as "<category>: <text>".
class CategoryRecorder : public RecordingEngine
{
public:
    // Variable arguments can't be handed on to another variadic function, so the text is formatted
    // here first; anything beyond 511 characters is cut off.
    void Log(LogPriority priority, uint32_t category, char const* format, ...) const override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        // The finished text goes in as an argument, not as the format, so a percent sign in it is
        // not interpreted a second time.
        RecordingEngine::Log(priority, "%u: %s", category, text);
    }
    using RecordingEngine::Log;
};

// A still-referenced resource is logged and its content freed, but the
// object stays valid for its holder until the holder gives it back.
TEST_F(BaseResourceManager, DestroyAllKeepsStillReferencedResourcesForTheirHolders)
{
    WriteResourceFile("held.dat", "held");
    WriteResourceFile("free.dat", "free");
    TestResource* const held = Load("held.dat");
    TestResource* const released = Load("free.dat");
    held->EnsureAvailable();
    released->EnsureAvailable();
    m_manager.UnloadResource(released);
    TestResource* const queued = Load("queued.dat");
    m_loader.EnqueueResource(queued, RESOURCE_PRIORITY_HIGH, false, false);

    {
        CategoryRecorder recorder;
        uint32_t const graphics = GAME::gLogGraphics;
        // A distinctive value that shows up as the "7:" prefix, proving that the messages carry
        // this category. It is a global, so the old value is put back after the call.
        GAME::gLogGraphics = 7;
        EXPECT_TRUE(m_manager.DestroyAllResources());
        GAME::gLogGraphics = graphics;
        EXPECT_TRUE(recorder.Logged("7: Resource not unloaded 'held.dat' (1 references)"));
        EXPECT_TRUE(recorder.Logged("7: Resource not unloaded 'queued.dat' (1 references)"));
        EXPECT_FALSE(recorder.Logged("free.dat"));
    }
    EXPECT_EQ(m_manager.GetNumResources(), 0u);
    EXPECT_EQ(m_manager.GetNumUnreferencedResources(), 0u);
    // The queued resource is still referenced, but it has left the loading queue, so the loader
    // won't pick it up after the teardown.
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    auto deleted = TestResource::DeletedNames();
    EXPECT_EQ(deleted, std::vector<std::string>{"free.dat"});

    // The holder's pointer still works; the content is gone.
    EXPECT_STREQ(held->GetFileName(), "held.dat");
    EXPECT_FALSE(held->IsAvailable());
    EXPECT_EQ(held->destroyCalls, 1);
    // Once cut off from the table, a resource does not load again, even though held.dat still
    // exists on disk.
    held->EnsureAvailable();
    EXPECT_FALSE(held->IsAvailable());
    EXPECT_EQ(m_manager.GetReferenceCount(held), 1u);

    // A new request makes a new resource.
    TestResource* const fresh = Load("held.dat");
    EXPECT_NE(fresh, held);
    fresh->EnsureAvailable();
    EXPECT_EQ(fresh->GetContent(), "held");

    m_manager.UnloadResource(held);
    deleted = TestResource::DeletedNames();
    // Giving back the last reference deletes the cut-off object at once, with no release delay.
    // The new entry of the same name keeps its own count.
    EXPECT_EQ(deleted, (std::vector<std::string>{"free.dat", "held.dat"}));
    EXPECT_EQ(m_manager.GetReferenceCount(fresh), 1u);
    m_manager.UnloadResource(fresh);
    m_manager.UnloadResource(queued);
    // No referenced resource is left at this point, and the call returns false; the first call,
    // which met two of them, returned true.
    EXPECT_FALSE(m_manager.DestroyAllResources());
}

TEST_F(BaseResourceManager, UnloadAllKeepsEntriesAndReferences)
{
    std::vector<TestResource*> const resources = LoadMany("all/", 3);
    m_loader.EnqueueResource(Load("pending.dat"), RESOURCE_PRIORITY_LOW, false, false);
    EXPECT_TRUE(m_manager.UnloadAllResources());
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_LOW), 0u);
    for (TestResource* resource : resources) {
        EXPECT_FALSE(resource->GetIsLoaded(false));
        EXPECT_EQ(m_manager.GetReferenceCount(resource), 1u);
        resource->EnsureAvailable();
        EXPECT_TRUE(resource->IsAvailable());
        m_manager.UnloadResource(resource);
    }
    // Three released entries plus pending.dat, which is still referenced: unloading frees content
    // and empties the queue but removes no entry.
    EXPECT_EQ(m_manager.GetNumResources(), 4u);
}

TEST_F(BaseResourceManager, PreLoadQueuesHighPriorityWithDependents)
{
    WriteResourceFile("mesh.dat", "mesh");
    TestResource* const resource = Load("mesh.dat");
    m_manager.PreLoadResource(resource);
    // Counted before the threads start, so no worker can have taken the request yet.
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 1u);
    m_loader.StartThreads();
    m_loader.WaitForIdle();
    EXPECT_TRUE(resource->IsAvailable());
    EXPECT_EQ(resource->preloadCalls, 1);
    EXPECT_EQ(resource->GetLastFrameUsed(), ResourceHooksScope::GetFrame());

    m_manager.EnablePreLoading(false);
    // Drops the content first, so that the resource would need loading again and only the disabled
    // switch holds the request back.
    resource->Unload(0);
    m_manager.PreLoadResource(resource);
    EXPECT_EQ(m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH), 0u);
    m_manager.UnloadResource(resource);
}

TEST_F(BaseResourceManager, ResourceLogListAndStatistics)
{
    WriteResourceFile("b.dat", std::string(1536, 'x'));
    TestResource* const b = Load("B.dat");
    TestResource* const a = Load("a.dat");
    Load("a.dat");
    TestResource* const c = Load("c.dat");
    m_manager.UnloadResource(c);

    // tmpfile opens in binary mode, so the "\r\n" line ends are read back exactly as they were
    // written.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    m_manager.WriteResourceLog("Textures", file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (size_t const read = std::fread(buffer, 1, sizeof(buffer), file))
        text.append(buffer, read);
    std::fclose(file);
    std::string const rule = "===========================================================\r\n";
    // Sorted by name rather than by load order, which was b, a, c. The counts follow from the
    // calls above: a.dat loaded twice, b.dat once, c.dat loaded and released.
    EXPECT_EQ(text, rule + "Textures - 3 \r\n" + rule + " 2 references - 'a.dat'  \r\n" +
                        " 1 references - 'b.dat'  \r\n" + " 0 references - 'c.dat'  \r\n" + "\r\n\r\n");

    m_engine.ClearMessages();
    m_manager.ListLoadedResources();
    EXPECT_EQ(m_engine.Messages().size(), 3u);
    EXPECT_TRUE(m_engine.Logged("[rc=2] 'a.dat' "));

    std::vector<ResourceReference> list;
    m_manager.AppendResourceList(list);
    EXPECT_EQ(list.size(), 3u);

    m_manager.SetMemoryBudget(3072);
    // Usage is set by hand, as nothing in this test loads content: 1536 / 1024 gives 1.5kb, and
    // 1536 of 3072 gives 50.0 percent. The one dead resource is c.dat.
    m_manager.IncrementMemoryUsage(1536);
    ResourceHooksScope::ClearStatisticLines();
    m_manager.AddStatistics();
    EXPECT_EQ(ResourceHooksScope::StatisticLines(),
              std::vector<std::string>{"- TestResourceManager: 3 resources, 1 dead, (1.5kb, 50.0)"});

    m_manager.UnloadResource(a);
    m_manager.UnloadResource(a);
    m_manager.UnloadResource(b);
}

} // namespace
} // namespace GAME::Test
