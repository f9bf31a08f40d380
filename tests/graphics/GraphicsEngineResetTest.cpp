/*
 * Checks that a device reset and a running resource loader get along: PreDeviceReset drops the
 * primary surface and the default texture and keeps the loader from taking new requests, and
 * PostDeviceReset brings both back. The fixture puts a file system over a temporary folder and a
 * one-thread loader beside the engine, and each test starts that thread itself, so requests can be
 * queued before it runs. The resets run under a time limit because a mistake in the hand-over
 * between the threads would show as a hang.
 */
#include "graphics/GraphicsEngine.h"

#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/graphics/GraphicsEngineFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestResource.h"
#include "tests/support/TimeOut.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace GAME::Test {
namespace {

class GraphicsEngineReset : public GraphicsEngineFixture
{
protected:
    GraphicsEngineReset()
    {
        std::filesystem::create_directories(m_dir.File("data"));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.File("data").c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }
    ~GraphicsEngineReset() override
    {
        // The thread goes first, while everything it may touch is still alive: m_resources and the
        // flags the hooks use are declared after m_loader and so are destroyed before it.
        m_loader.StopThreads();
        // m_fileSystem dies with this class, before the engine in the base class, so the engine
        // must let go of it here.
        m_engine.SetFileSystem(nullptr);
    }

    void SetUp() override
    {
        GetOptions().SetInt2(Options::resolution, {64, 32});
        ASSERT_TRUE(m_graphics.CreateDevice(&m_window, HeadlessSettings()));
        ASSERT_TRUE(m_graphics.Initialize(&m_window, HeadlessSettings(), &m_loader));
    }

    TestResource* Queue(std::string const& name)
    {
        EXPECT_TRUE(WriteFileContents(m_dir.File("data/" + name), "bytes of " + name));
        auto* resource = const_cast<TestResource*>(static_cast<TestResource const*>(m_resources.LoadResource(name)));
        // The hook must be in place before the request is queued, since a running loader may take
        // the resource at once.
        resource->SetInitializeHook([this] {
            if (m_inReset)
                ++m_loadsDuringReset;
        });
        m_loader.EnqueueResource(resource, RESOURCE_PRIORITY_LOW, false, false);
        return resource;
    }

    FileSystem m_fileSystem;
    ResourceHooksScope m_hooks;
    ResourceLoader m_loader{1};
    TestResourceManager m_resources{"- TestResourceManager", &m_loader};
    TestGraphicsEngine m_graphics;
    // Written by the test and read by the hook on the loader's thread, hence atomic.
    std::atomic<bool> m_inReset{false};
    std::atomic<int> m_loadsDuringReset{0};
};

TEST_F(GraphicsEngineReset, ResetWithRequestsQueuedCompletesAndLoadsNothingMeanwhile)
{
    // The first load holds the loader until the reset has begun, so that the
    // rest are still queued when PreDeviceReset is called.
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    TestResource* first = Queue("first.dat");
    // Replaces the counting hook set by Queue, which can be done here because no loader thread has
    // started.
    first->SetInitializeHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the releaser can lock it, and the condition covers a
        // release that comes before the wait.
        changed.wait(lock, [&] { return released; });
    });
    std::vector<TestResource*> queued;
    for (int i = 0; i < 8; ++i)
        queued.push_back(Queue("r" + std::to_string(i) + ".dat"));
    m_loader.StartThreads();
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }

    TestResource* late = nullptr;
    RenderDevice* device = m_graphics.GetRenderDevice();
    RunWithTimeOut("the device reset", [&] {
        // The release needs a thread of its own: PreDeviceReset returns only when the queued loads
        // are done, and those stand behind the first one, so releasing after the call would
        // deadlock.
        std::thread releaser([&] {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        });
        m_graphics.PreDeviceReset();
        releaser.join();
        // Everything queued before the reset has loaded.
        for (TestResource* resource : queued)
            EXPECT_EQ(resource->GetLoadedState(), GAME::Resource::LOAD_STATE_LOADED);
        EXPECT_EQ(m_graphics.GetPrimarySurface(), nullptr);
        EXPECT_EQ(m_graphics.GetDefaultTexture(), nullptr);

        // Set only now, so that the nine earlier loads are not counted.
        m_inReset = true;
        late = Queue("late.dat");
        // Give a loader that was not held every chance to take the request.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Cleared before PostDeviceReset, as the late load may rightly start inside that call.
        m_inReset = false;
        m_graphics.PostDeviceReset();
    });
    EXPECT_EQ(m_loadsDuringReset, 0);
    EXPECT_NE(m_graphics.GetPrimarySurface(), nullptr);
    EXPECT_NE(m_graphics.GetDefaultTexture(), nullptr);
    // The built-in textures and the canvas's rotation texture.
    EXPECT_EQ(m_control.GetCounters(device).liveTextures, 3);

    // After the reset the loader takes the late request.
    RunWithTimeOut("the late load", [&] { late->EnsureAvailable(); });
    EXPECT_EQ(late->initializeCalls, 1);
    EXPECT_TRUE(late->IsAvailable());

    m_resources.UnloadResource(first);
    for (TestResource* resource : queued)
        m_resources.UnloadResource(resource);
    m_resources.UnloadResource(late);
}

TEST_F(GraphicsEngineReset, ResetWithAnIdleLoader)
{
    m_loader.StartThreads();
    RunWithTimeOut("the device reset", [&] {
        m_graphics.PreDeviceReset();
        m_graphics.PostDeviceReset();
    });
    EXPECT_NE(m_graphics.GetPrimarySurface(), nullptr);
    // A second reset works the same.
    RunWithTimeOut("the device reset", [&] {
        m_graphics.PreDeviceReset();
        m_graphics.PostDeviceReset();
    });
    EXPECT_NE(m_graphics.GetPrimarySurface(), nullptr);
}

} // namespace
} // namespace GAME::Test
