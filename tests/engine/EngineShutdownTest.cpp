/*
 * Checks what Shutdown takes with it: installed callbacks, singletons, loader, queued objects and
 * threads. Each test first brings the things into being, then shuts down and asks through
 * HasInstantiated, HasInstance or the log whether they went. The first test starts the engine
 * fully; the others shut down one that was only constructed, which has to work too.
 */
#include "engine/Engine.h"

#include "core/Thread.h"

#include "core/ObjectManager.h"
#include "environment/WaterType.h"
#include "physics/PhysicsMesh.h"
#include "physics/PhysicsMeshCache.h"
#include "platform/ThreadControl.h"
#include "tests/support/EngineStart.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "world/EditorFilter.h"
#include "world/InstanceGroup.h"
#include "world/MapChunkCallback.h"
#include "world/ZoneManager.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// Counts destructor runs across all callbacks; SetUp resets it because it outlives the single
// test.
int gCallbacksDeleted = 0;

class CountedCallback : public MapChunkCallback
{
public:
    using MapChunkCallback::MapChunkCallback;
    ~CountedCallback() override { ++gCallbacksDeleted; }
    void Read(BinaryReader&) override {}
};

class EngineShutdown : public testing::Test
{
protected:
    void SetUp() override
    {
        gCallbacksDeleted = 0;
        m_affinity = GetCurrentThreadProcessors();
    }
    // The engine is not shut down here: each test does that itself, as the step it examines.
    void TearDown() override { SetCurrentThreadProcessors(m_affinity); }

    GAME::Test::TempDir m_dir;
    ProcessorSet m_affinity;
};

TEST_F(EngineShutdown, RunsOnceWhenCalledBeforeTheDestructor)
{
    int const threadsBefore = GetUnjoinedThreadCount();
    // Made on the heap so that the destructor runs at a chosen point and the counts can be read
    // after it.
    auto* engine = new GAME::Test::RecordingEngine;
    GAME::Test::SetEnginePaths(*engine, m_dir.Path().string(), m_dir.Path().string());
    GAME::Test::InitializeEngine(*engine, nullptr);

    auto* first = new CountedCallback(3);
    auto* duplicate = new CountedCallback(3);
    EXPECT_TRUE(engine->InstallMapChunkCallback(first));
    // A refused callback stays with the caller, so the test deletes the duplicate itself.
    EXPECT_FALSE(engine->InstallMapChunkCallback(duplicate));
    EXPECT_FALSE(engine->InstallMapChunkCallback(nullptr));
    EXPECT_TRUE(engine->Logged("Duplicate MapChunkCallback being installed for Id 3"));
    EXPECT_TRUE(engine->InstallMapChunkCallback(new CountedCallback(4)));
    EXPECT_NE(Singleton<PhysicsMeshCache>::Get()->Add("cached.msh", new PhysicsMesh), nullptr);
    delete duplicate;
    EXPECT_EQ(gCallbacksDeleted, 1);

    engine->Shutdown();
    // One from the duplicate deleted above, plus ids 3 and 4, which the engine owned.
    EXPECT_EQ(gCallbacksDeleted, 3);
    EXPECT_TRUE(engine->GetChunkCallbackMap().empty());
    EXPECT_EQ(engine->GetResourceLoader(), nullptr);
    EXPECT_EQ(engine->GetSingletonManager(), nullptr);
    EXPECT_FALSE(ObjectManager::HasInstantiated());
    EXPECT_FALSE(Singleton<PhysicsMeshCache>::HasInstantiated());
    engine->Shutdown();
    // The second call logs its line again but finds nothing left to delete, and neither does the
    // destructor.
    EXPECT_EQ(engine->CountLogged("Engine shut down successfully."), 2u);
    delete engine;
    EXPECT_EQ(gCallbacksDeleted, 3);
    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore);
}

TEST_F(EngineShutdown, PendingObjectsAreDeletedBeforeLeaksAreLogged)
{
    GAME::Test::RecordingEngine engine;
    Object* pending = ObjectManager::Get()->CreateObject("Entity");
    ASSERT_NE(pending, nullptr);
    // This only queues the deletion, which a frame would carry out. No frame runs here, so
    // Shutdown has to do it before it looks for leaks.
    ObjectManager::Get()->DestroyObjectEx(pending, __FILE__, __LINE__);
    engine.Shutdown();
    EXPECT_FALSE(engine.Logged("unreleased"));
    EXPECT_FALSE(ObjectManager::HasInstantiated());
}

TEST_F(EngineShutdown, DestroysTheWaterTypeRegistry)
{
    GAME::Test::RecordingEngine engine;
    // The new type's reference is never released, which is the one the warning below reports.
    ASSERT_NE(WaterTypeManager::Get()->CreateWaterType("left"), nullptr);
    engine.Shutdown();
    EXPECT_FALSE(WaterTypeManager::HasInstantiated());
    EXPECT_TRUE(engine.Logged("Warning: removing water type 'left' with '1' references remaining."));
}

TEST_F(EngineShutdown, DestroysTheEditorTables)
{
    GAME::Test::RecordingEngine engine;
    ASSERT_NE(EditorFilter::Get(), nullptr);
    ASSERT_NE(ZoneManager::Get(), nullptr);
    InstanceGroupManager::Get()->CreateNewGroup();
    engine.Shutdown();
    EXPECT_FALSE(EditorFilter::HasInstance());
    EXPECT_FALSE(ZoneManager::HasInstance());
    // Existing is asked because Get, as used above, makes the manager when there is none.
    EXPECT_EQ(InstanceGroupManager::Existing(), nullptr);
}

} // namespace
} // namespace GAME
