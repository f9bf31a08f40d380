/*
 * Drives single resources through loading, failure, retry, unloading and logging, both on the
 * calling thread and on loader threads. A test writes a file where one is needed, takes a
 * TestResource with Load, calls EnsureAvailable or queues it on the loader, then checks its state,
 * its call counters and the recorded messages. Frame numbers are set by hand through
 * ResourceHooksScope, so retry timing doesn't depend on real time. Two of the threaded tests hold
 * a load open with a Gate to fix the order of events; the last one lets the threads race freely.
 */
#include "resources/Resource.h"

#include "tests/resources/ResourceFixture.h"
#include "tests/support/UnprivilegedFiles.h"

#include <filesystem>

#include <thread>

namespace GAME::Test {
namespace {

// Inside this namespace the fixture's name hides the class under test, which is why the tests
// write GAME::Resource in full for its states and results.
class Resource : public ResourceFixture
{};

TEST_F(Resource, MissingFileGivesDefaultContentAndIsNeverRetried)
{
    TestResource* const resource = Load("textures/missing.tex");
    resource->EnsureAvailable();

    // The load counts as finished even though no bytes were read. Only the init result, left at
    // its starting value because Initialize never ran, and IsAvailable tell this apart from a good
    // load.
    EXPECT_EQ(resource->GetLoadedState(), GAME::Resource::LOAD_STATE_LOADED);
    EXPECT_EQ(resource->GetInitResult(), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_FALSE(resource->IsAvailable());
    EXPECT_EQ(resource->GetContent(), "default");
    EXPECT_TRUE(m_engine.Logged("Couldn't load resource 'textures/missing.tex' (file not found)"));

    // The steps include 60 and 61, the two sides of the retry interval for failed resources. A
    // missing file must not be retried at any of them.
    for (uint32_t frame : {1u, 60u, 61u, 500u}) {
        ResourceHooksScope::AdvanceFrames(frame);
        resource->EnsureAvailable();
    }
    EXPECT_EQ(resource->initializeCalls, 0);
    // One default call and no destroy call show that the default content was made once and then
    // left in place.
    EXPECT_EQ(resource->defaultCalls, 1);
    EXPECT_EQ(resource->destroyCalls, 0);
    m_manager.UnloadResource(resource);
}

TEST_F(Resource, AFileThatIsThereButRefusedSaysWhy)
{
    WriteResourceFile("textures/locked.tex", "bytes");
    std::filesystem::permissions(m_dir.File("textures/locked.tex"), std::filesystem::perms::none);
    // A directory under the resource's name gives a path that exists but isn't a readable file, a
    // different refusal from the missing permissions of the first one.
    ASSERT_TRUE(std::filesystem::create_directories(m_dir.File("textures/folder.tex")));
    TestResource* const locked = Load("textures/locked.tex");
    TestResource* const folder = Load("textures/folder.tex");
    {
        // The loads run on this thread, which permissions now bind.
        UnprivilegedFiles const unprivileged;
        locked->EnsureAvailable();
        folder->EnsureAvailable();
    }
    EXPECT_EQ(locked->GetContent(), "default");
    EXPECT_TRUE(m_engine.Logged("Couldn't load resource 'textures/locked.tex' (permission denied)"));
    EXPECT_TRUE(m_engine.Logged("Couldn't load resource 'textures/folder.tex' (not a file)"));
    // Messages aren't cleared between the two loads, so this covers both: neither refusal may be
    // reported as a missing file.
    EXPECT_FALSE(m_engine.Logged("(file not found)"));
    m_manager.UnloadResource(locked);
    m_manager.UnloadResource(folder);
}

// What the loader does with each result of Initialize.
TEST_F(Resource, InitResultsDecideDefaultContentAndMessages)
{
    struct Case
    {
        // This is what Initialize is made to return, while the next field is what GetInitResult
        // must give afterwards. They differ only in the last row, where 9 is stored as 4.
        uint32_t result;
        uint32_t stored;
        bool available;
        bool defaultContent;
        char const* message;
    };
    // Only 0 makes a resource available. Result 1 keeps the file's bytes but still isn't
    // available, 2, 3 and 4 switch to default content, and 3 does so without a message.
    Case const cases[] = {
        {0, 0, true, false, nullptr},
        {1, 1, false, false, "Couldn't fully initialize resource 'r1.dat'"},
        {2, 2, false, true, "Couldn't initialize resource 'r2.dat'  (out of memory)"},
        {3, 3, false, true, nullptr},
        {4, 4, false, true, "Couldn't initialize resource 'r4.dat'  (invalid data)"},
        {9, 4, false, true, "Couldn't initialize resource 'r9.dat'  (invalid data)"},
    };
    for (Case const& c : cases) {
        std::string const name = "r" + std::to_string(c.result) + ".dat";
        SCOPED_TRACE(name);
        WriteResourceFile(name, "bytes");
        // Needed for each case, because the rows without a message expect the log to be completely
        // empty.
        m_engine.ClearMessages();
        TestResource* const resource = Load(name);
        // Must come before EnsureAvailable, since that call is what runs Initialize.
        resource->SetResult(c.result);
        resource->EnsureAvailable();
        EXPECT_EQ(resource->GetLoadedState(), GAME::Resource::LOAD_STATE_LOADED);
        EXPECT_EQ(resource->GetInitResult(), c.stored);
        EXPECT_EQ(resource->IsAvailable(), c.available);
        EXPECT_EQ(resource->GetContent(), c.defaultContent ? "default" : "bytes");
        if (c.message)
            EXPECT_TRUE(m_engine.Logged(c.message));
        else
            EXPECT_TRUE(m_engine.Messages().empty());
        m_manager.UnloadResource(resource);
    }
}

TEST_F(Resource, EmptyFileIsInvalidData)
{
    WriteResourceFile("empty.dat", "");
    TestResource* const resource = Load("empty.dat");
    resource->EnsureAvailable();
    // The empty file is turned away before Initialize, so the result stays at NOT_INITIALIZED and
    // isn't the 4 stored for invalid data in the table above.
    EXPECT_EQ(resource->initializeCalls, 0);
    EXPECT_EQ(resource->GetInitResult(), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(resource->GetContent(), "default");
    m_manager.UnloadResource(resource);
}

// A file that opens but whose bytes cannot be locked (here a data length
// beyond the file) never reaches Initialize.
TEST_F(Resource, UnlockableFileNeverReachesInitialize)
{
    WriteResourceFile("short.dat", "four");
    TestResource* const resource = Load("short.dat");
    // The file holds four bytes, so a length 100 greater can't be read from it.
    resource->SetExtraLength(100);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 0);
    EXPECT_EQ(resource->GetInitResult(), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(resource->GetContent(), "default");
    EXPECT_TRUE(m_engine.Logged("Couldn't read resource 'short.dat'"));
    m_manager.UnloadResource(resource);
}

// A failed resource is reloaded at most once in 61 frames.
TEST_F(Resource, FailedInitializationRetriedOnlyAfterSixtyOneFrames)
{
    WriteResourceFile("oom.dat", "bytes");
    TestResource* const resource = Load("oom.dat");
    resource->SetResult(GAME::Resource::INIT_OUT_OF_MEMORY);
    ResourceHooksScope::SetFrame(1000);
    resource->EnsureAvailable();
    ASSERT_EQ(resource->initializeCalls, 1);

    // The last retry frame is still 0, so the first call afterwards retries.
    resource->EnsureAvailable();
    // Frame 1000 is more than 61 frames after 0, so the retry goes ahead. It destroys the content
    // of the failed try first, and 1000 becomes the frame the next interval is counted from.
    EXPECT_EQ(resource->initializeCalls, 2);
    EXPECT_EQ(resource->destroyCalls, 1);

    // These frames lie 1 to 60 after the retry at 1000, all too early for another.
    for (uint32_t frame = 1001; frame <= 1060; ++frame) {
        ResourceHooksScope::SetFrame(frame);
        resource->EnsureAvailable();
    }
    EXPECT_EQ(resource->initializeCalls, 2);
    // 1061 - 1000 = 61, the first frame on which a retry is allowed again.
    ResourceHooksScope::SetFrame(1061);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->initializeCalls, 3);

    // Once it succeeds it stays.
    resource->SetResult(GAME::Resource::INIT_SUCCESS);
    // 1061 + 61 = 1122, so this is again the earliest retry, and the first one to meet the new
    // result.
    ResourceHooksScope::SetFrame(1122);
    resource->EnsureAvailable();
    EXPECT_TRUE(resource->IsAvailable());
    ResourceHooksScope::SetFrame(2000);
    resource->EnsureAvailable();
    // The four calls are two at frame 1000, one at 1061 and one at 1122. Frame 2000 adds none,
    // because an available resource isn't loaded again.
    EXPECT_EQ(resource->initializeCalls, 4);
    m_manager.UnloadResource(resource);
}

TEST_F(Resource, UnloadFreesContentAndKeepsTheReloadFrame)
{
    WriteResourceFile("a.dat", "abc");
    TestResource* const resource = Load("a.dat");
    ResourceHooksScope::SetFrame(40);
    resource->EnsureAvailable();
    EXPECT_EQ(resource->GetLastFrameUsed(), 40u);
    EXPECT_EQ(resource->GetContent(), "abc");

    // The argument is only stored as the reload frame. The last used frame goes back to 0 whatever
    // is passed here.
    resource->Unload(77);
    EXPECT_EQ(resource->destroyCalls, 1);
    EXPECT_EQ(resource->GetLoadedState(), GAME::Resource::LOAD_STATE_NOT_LOADED);
    EXPECT_EQ(resource->GetInitResult(), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(resource->GetLastFrameUsed(), 0u);
    EXPECT_EQ(resource->GetReloadFrame(), 77u);

    // Unloading what is not loaded destroys nothing but still stores the frame.
    resource->Unload(5);
    EXPECT_EQ(resource->destroyCalls, 1);
    EXPECT_EQ(resource->GetReloadFrame(), 5u);

    // An unloaded resource loads again on demand, which makes this the second Initialize call.
    resource->EnsureAvailable();
    EXPECT_EQ(resource->GetContent(), "abc");
    EXPECT_EQ(resource->initializeCalls, 2);
    m_manager.UnloadResource(resource);
}

TEST_F(Resource, LogInfoWritesThreeLines)
{
    WriteResourceFile("b.dat", "x");
    TestResource* const resource = Load("b.dat");
    ResourceHooksScope::SetFrame(12);
    resource->EnsureAvailable();
    // Drops the messages from loading, so that indexes 0 to 2 below are LogInfo's own lines.
    m_engine.ClearMessages();
    resource->LogInfo();
    auto const messages = m_engine.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "   fileName: b.dat");
    // The state is written as its number, which is 2 once the load has finished.
    EXPECT_EQ(messages[1].text, "   loaded: 2");
    EXPECT_EQ(messages[2].text, "   lastFrameUsed: 12");
    EXPECT_EQ(resource->GetSystemMemoryUsage(), sizeof(GAME::Resource) + 5);
    m_manager.UnloadResource(resource);
}

// GetIsLoaded(true) during the loader thread's load returns only once that
// load is complete.
TEST_F(Resource, WaitingForALoadBlocksUntilItIsDone)
{
    WriteResourceFile("slow.dat", "slow");
    TestResource* const resource = Load("slow.dat");
    Gate gate;
    // Set before the resource is queued, so the loader thread is sure to stop inside Initialize.
    // The gate is captured by reference and must outlive the load.
    resource->SetInitializeHook([&gate] { gate.Enter(); });
    m_loader.StartThreads();
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
    // Returns once the loader thread is inside the hook, which makes the LOADING state below
    // certain and not a matter of timing.
    gate.WaitEntered();
    ASSERT_EQ(resource->GetLoadedState(), GAME::Resource::LOAD_STATE_LOADING);

    std::atomic<bool> calling{false};
    std::atomic<bool> sawLoading{false};
    std::atomic<bool> doneWhenReturned{false};
    std::atomic<bool> loaded{false};
    std::thread waiter([&] {
        // Seen loading here, so an answer without waiting would be false.
        sawLoading = resource->GetLoadedState() == GAME::Resource::LOAD_STATE_LOADING;
        calling = true;
        loaded = resource->GetIsLoaded(true);
        // Read directly after the wait returns, to record whether Initialize had finished by that
        // moment.
        doneWhenReturned = resource->initializeDone.load();
    });
    // The waiter stores sawLoading before calling, so the gate can't open until that reading has
    // been taken.
    while (!calling)
        std::this_thread::yield();
    // Has to come before the join: the waiter waits for the load, and the load waits for the gate.
    gate.Release();
    waiter.join();
    EXPECT_TRUE(sawLoading);
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(doneWhenReturned);
    EXPECT_EQ(resource->GetContent(), "slow");
    m_manager.UnloadResource(resource);
}

// EnsureAvailable on a resource the loader thread is loading waits for that
// load instead of loading a second time.
TEST_F(Resource, SynchronousLoadRacingTheLoaderThreadInitializesOnce)
{
    WriteResourceFile("race.dat", "race");
    TestResource* const resource = Load("race.dat");
    Gate gate;
    resource->SetInitializeHook([&gate] { gate.Enter(); });
    m_loader.StartThreads();
    m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
    gate.WaitEntered();

    std::atomic<bool> calling{false};
    std::atomic<bool> available{false};
    std::thread user([&] {
        // Set before EnsureAvailable, which may block until the gate opens. Set after it, the main
        // thread would spin on this flag and never release the gate.
        calling = true;
        resource->EnsureAvailable();
        available = resource->IsAvailable();
    });
    while (!calling)
        std::this_thread::yield();
    gate.Release();
    user.join();
    EXPECT_TRUE(available);
    // A second load by the user thread would raise this to 2.
    EXPECT_EQ(resource->initializeCalls, 1);
    m_manager.UnloadResource(resource);
}

// Without arranged timing: each resource queued and at once needed on two
// threads is still initialised once.
TEST_F(Resource, UnarrangedRacesInitializeEachResourceOnce)
{
    std::vector<TestResource*> const resources = LoadRaceResources(200);
    m_loader.StartThreads();
    std::thread other = NeedEachInReverse(resources);
    for (int i = 0; i < static_cast<int>(resources.size()); ++i) {
        // Queueing and then needing the resource at once makes the loader and this thread compete
        // for the same load.
        m_loader.EnqueueResource(resources[i], RESOURCE_PRIORITY_HIGH, false, false);
        resources[i]->EnsureAvailable();
    }
    // The other thread and the loader threads must both have ended before the counters are
    // compared.
    other.join();
    m_loader.StopThreads();
    ExpectEachInitializedOnce(resources);
}

} // namespace
} // namespace GAME::Test
