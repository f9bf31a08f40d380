#pragma once

#include "core/TestClock.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestResource.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {

// Holds a loading thread inside Initialize until the test lets it go, so that
// races are arranged instead of hoped for.
class Gate
{
public:
    // Called by the loading thread.
    void Enter()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// A folder of resource files mounted in the engine's file system, the
// resource hooks, a test clock, a loader (thread not started) and a manager.
class ResourceFixture : public ::testing::Test
{
protected:
    ResourceFixture() : m_loader(1), m_manager("- TestResourceManager", &m_loader)
    {
        m_engine.SetFileSystem(&m_fileSystem);
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        TestResource::ClearDeletedNames();
        ResourceHooksScope::SetFrame(100);
    }
    ~ResourceFixture() override
    {
        m_loader.StopThreads();
        m_manager.DestroyAllResources();
        m_engine.SetFileSystem(nullptr);
    }

    // Writes a resource file (lower-case name with '/').
    void WriteResourceFile(std::string const& name, std::string const& bytes)
    {
        ASSERT_TRUE(WriteFileContents(m_dir.File(name), bytes));
    }

    TestResource* Load(std::string const& name)
    {
        return const_cast<TestResource*>(static_cast<TestResource const*>(m_manager.LoadResource(name)));
    }
    // `count` resources "race/<i>.dat" whose files hold their own names, for
    // the races of loads on several threads.
    std::vector<TestResource*> LoadRaceResources(int count)
    {
        std::vector<TestResource*> resources;
        for (int i = 0; i < count; ++i) {
            std::string const name = "race/" + std::to_string(i) + ".dat";
            WriteResourceFile(name, name);
            resources.push_back(Load(name));
        }
        return resources;
    }
    // A thread needing each resource at once, last first.
    static std::thread NeedEachInReverse(std::vector<TestResource*> const& resources)
    {
        return std::thread([&resources] {
            for (auto it = resources.rbegin(); it != resources.rend(); ++it)
                (*it)->EnsureAvailable();
        });
    }
    // Each raced resource initialised exactly once with its file's bytes and
    // given up by the loader; then unloaded.
    void ExpectEachInitializedOnce(std::vector<TestResource*> const& resources)
    {
        for (TestResource* resource : resources) {
            EXPECT_EQ(resource->initializeCalls, 1) << resource->GetFileName();
            EXPECT_EQ(resource->GetContent(), resource->GetFileNameString());
            EXPECT_FALSE(resource->GetIsHeldByLoader());
            m_manager.UnloadResource(resource);
        }
    }

    TempDir m_dir;
    RecordingEngine m_engine;
    TestClock m_clock;
    FileSystem m_fileSystem;
    ResourceHooksScope m_hooks;
    ResourceLoader m_loader;
    TestResourceManager m_manager;
};

} // namespace GAME::Test
