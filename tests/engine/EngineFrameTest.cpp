/*
 * Runs the engine frame by frame on a clock that the tests advance by hand, and checks what a
 * frame does, in which order, and what a paused, idle or device-lost frame leaves out. Recording
 * doubles add an entry to gSteps as the frame reaches them, so that list is the frame's trace. The
 * first fixture drives update, render and present without a world; the second has a world and
 * calls only the update. Both unpause the game clock in SetUp and pause it again in TearDown.
 */
#include "engine/Engine.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/SingletonManager.h"
#include "core/TestClock.h"
#include "core/UniqueIdMap.h"
#include "engine/DisplayWidget.h"
#include "navigation/NavManager.h"
#include "navigation/NavManagerImpl.h"
#include "physics/PhysicsMesh.h"
#include "physics/PhysicsMeshCache.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TimeOut.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Global because the doubles hold no link to the fixture. Entries added during TearDown stay until
// the next SetUp clears them.
std::vector<std::string> gSteps;

class RecordingSingleton : public SingletonInterface
{
public:
    void Update(int frameTime) override { gSteps.push_back("singleton " + std::to_string(frameTime)); }
};

class RecordingWidget : public DisplayWidget
{
public:
    void Update(int) override { gSteps.push_back("widget"); }
    void Render(GraphicsCanvas&) override {}
};

// An object whose deferred deletion shows where in the frame it happens.
class RecordingObject : public Object
{
    RTTI_DECLARE_CLASS(RecordingObject)

public:
    ~RecordingObject() override { gSteps.push_back("deleted"); }
};

RTTI_DEFINE_CLASS(RecordingObject, Object)

struct Registration
{
    // Runs during static initialization, before a test can ask ObjectManager for the class by
    // name. Statics of one source file are initialized in order of definition, so it stays below
    // RTTI_DEFINE_CLASS.
    Registration() { RecordingObject::GetStaticClassInfo().Register("RecordingObject"); }
} const s_registration;

class EngineFrame : public testing::Test
{
protected:
    void SetUp() override
    {
        gSteps.clear();
        UnpauseGameTime();
        // The engine is given the addresses of fixture members. Both are declared after m_engine
        // and so die before it, which is why TearDown has to take them out first.
        m_engine.GetSingletonManager()->Register(&m_singleton);
        m_engine.GetDisplay().AddWidget(&m_widget);
    }
    void TearDown() override
    {
        m_engine.GetDisplay().RemoveWidget(&m_widget);
        m_engine.GetSingletonManager()->UnRegister(&m_singleton);
        PauseGameTime();
        // Objects that a test destroyed after its last frame are still queued; they have to go
        // while the manager exists.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
    }

    // Does not advance m_clock: a test that leaves the clock alone gets a frame with a delta of 0.
    void Frame()
    {
        m_engine.Update(nullptr, nullptr, true, nullptr);
        m_engine.Render();
        m_engine.PresentSurface();
    }

    Entity* NewEntity() { return RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity")); }

    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    RecordingSingleton m_singleton;
    RecordingWidget m_widget;
};

TEST_F(EngineFrame, StepsRunInFrameOrderWithTheGameTimersDelta)
{
    Object* object = ObjectManager::Get()->CreateObject("RecordingObject");
    ASSERT_NE(object, nullptr);
    // Only queues the object. The entry from its destructor turns up between the singleton and the
    // widget, which pins the deletion to that place in the frame.
    ObjectManager::Get()->DestroyObjectEx(object, __FILE__, __LINE__);

    m_clock.AdvanceMilliseconds(16);
    Frame();
    std::vector<std::string> const expected = {"singleton 16", "deleted", "widget"};
    EXPECT_EQ(gSteps, expected);
    EXPECT_EQ(m_engine.GetFrameCount(), 1u);
    EXPECT_EQ(m_engine.GetUpdateTime(), 16);
}

// All three frames run the singleton step, but only the last, with neither condition set, reaches
// the widget. The clock stands still, hence the deltas of 0.
TEST_F(EngineFrame, DeviceResetAndIdleSkipTheWidgets)
{
    m_engine.SetDeviceLost();
    Frame();
    // Ends the lost state before idle is set, so the second frame tests idle alone.
    m_engine.PostDeviceReset();
    m_engine.SetIdle(true);
    Frame();
    EXPECT_TRUE(m_engine.GetIdle());
    m_engine.SetIdle(false);
    Frame();
    std::vector<std::string> const expected = {"singleton 0", "singleton 0", "singleton 0", "widget"};
    EXPECT_EQ(gSteps, expected);
}

TEST_F(EngineFrame, DeletedForcedEntityIsDroppedOnTheNextUnpausedFrame)
{
    Entity* kept = NewEntity();
    Entity* deleted = NewEntity();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(deleted, nullptr);
    uint32_t const keptId = kept->GetObjectId();
    uint32_t const deletedId = deleted->GetObjectId();
    // The list holds ids, not pointers, so an id can outlast its object and is found to be dead
    // only when a frame looks it up.
    m_engine.RegisterForForcedUpdates(deletedId);
    m_engine.RegisterForForcedUpdates(keptId);
    ObjectManager::Get()->DestroyObjectEx(deleted, __FILE__, __LINE__);

    // Nothing runs while the game clock is paused.
    PauseGameTime();
    Frame();
    std::vector<uint32_t> ids;
    m_engine.GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{deletedId, keptId}));
    EXPECT_FALSE(m_engine.Logged("NULL object"));

    UnpauseGameTime();
    Frame();
    m_engine.GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, std::vector<uint32_t>{keptId});
    auto const messages = m_engine.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].priority, LOG_WARNING);
    EXPECT_EQ(messages[0].text,
              "Engine::UpdateForcedEntities(): NULL object found in ForcedEntities list! Removing...");
    ObjectManager::Get()->DestroyObjectEx(kept, __FILE__, __LINE__);
}

TEST_F(EngineFrame, ForcedUpdateListKeepsDuplicatesAndUnregistersTheFirst)
{
    for (uint32_t id : {7u, 8u, 7u, 9u})
        m_engine.RegisterForForcedUpdates(id);
    // Starts from {7, 8, 7, 9}: the first 7 goes, the 9 from the end fills its place and the
    // second 7 stays, giving {9, 8, 7}. Removing 42, which was not registered, changes nothing.
    m_engine.UnregisterForForcedUpdates(7);
    m_engine.UnregisterForForcedUpdates(42);
    std::vector<uint32_t> ids;
    m_engine.GetForcedUpdateEntities(ids);
    // The last id moves into the removed one's place.
    EXPECT_EQ(ids, (std::vector<uint32_t>{9, 8, 7}));
}

TEST_F(EngineFrame, PhysicsMeshCacheIsTrimmedEveryTenSecondsOfFrameTime)
{
    PhysicsMeshCache* cache = Singleton<PhysicsMeshCache>::Get();
    for (int i = 0; i < 51; ++i) {
        std::string const name = "m" + std::to_string(i);
        EXPECT_NE(cache->Add(name, new PhysicsMesh), nullptr);
        cache->MarkReleased(name);
    }
    // 99 frames of 100 ms make 9900 ms, just short of the interval, so all 51 released meshes
    // remain. The next frame reaches 10000 ms and the trim takes 10 of them, leaving 41.
    for (int frame = 0; frame < 99; ++frame) {
        m_clock.AdvanceMilliseconds(100);
        Frame();
    }
    EXPECT_EQ(m_engine.GetUpdateTime(), 100);
    EXPECT_EQ(cache->GetNumMeshes(), 51u);
    m_clock.AdvanceMilliseconds(100);
    Frame();
    EXPECT_EQ(cache->GetNumMeshes(), 41u);
    EXPECT_EQ(cache->GetTimer(), PhysicsMeshCache::kTrimInterval);
    // The cache is a singleton that outlives the fixture; without this its meshes would carry over
    // into later tests.
    Singleton<PhysicsMeshCache>::Destroy();
}

TEST_F(EngineFrame, UserIdleCountsGameTimeSinceTheLastInput)
{
    m_clock.AdvanceMilliseconds(500);
    // Moves game time on without a frame. With the last input at 0 the idle time equals the whole
    // game time, so a limit of exactly that still counts as idle and a limit one higher does not.
    UpdateTime();
    EXPECT_EQ(m_engine.GetLastUserInputTime(), 0);
    EXPECT_TRUE(m_engine.IsUserIdle(GetGameTime()));
    EXPECT_FALSE(m_engine.IsUserIdle(GetGameTime() + 1));
}

TEST_F(EngineFrame, WorldQueriesWithoutAWorldAnswerNothing)
{
    ASSERT_EQ(m_engine.GetWorld(), nullptr);
    std::vector<Entity*> entities;
    EXPECT_FALSE(m_engine.GetEntitiesInPriorFrameFrustum(entities));
    m_engine.UnloadAllRegions();
    EXPECT_TRUE(entities.empty());
}

TEST_F(EngineFrame, NavigationStepsInFramesOnceSomethingMadeIt)
{
    // Clears a manager left by an earlier test; otherwise the check below could not tell whether
    // the frame or UnloadWorld had made one.
    Singleton<NavManager>::Destroy();
    Frame();
    m_engine.UnloadWorld();
    EXPECT_FALSE(Singleton<NavManager>::HasInstantiated());

    // A section joins the core only in the core's own step, which the frame
    // runs, once the core's thread has built it.
    std::vector<uint8_t> const blob = GAME::Test::BuildCorridorTile();
    ASSERT_FALSE(blob.empty());
    NavManagerImpl& core = Singleton<NavManager>::Get()->GetImpl();
    int const key = 0;
    // The address of key names the section here, in IsNavDataLoaded and in RemoveSection, so key
    // must stay alive until the removal.
    core.AddSection(&key, IntVec3(), blob.data(), static_cast<int>(blob.size()), "corridor");
    EXPECT_TRUE(GAME::Test::WaitUntil([&] {
        Frame();
        return core.IsNavDataLoaded(&key);
    }));

    core.RemoveSection(&key);
    m_engine.UnloadWorld();
    EXPECT_TRUE(core.IsQueueDrained());
    Singleton<NavManager>::Destroy();
}

// A world of two regions with empty levels, the fixture's loaded and one
// whose level is not post-loaded yet, for the frame's work on placed
// entities.
class EngineFrameWorld : public testing::Test
{
protected:
    void SetUp() override
    {
        UnpauseGameTime();
        // Post-loading is the step that the second region's level does not get, which leaves
        // IsLevelLoaded false there and its entities without forced updates.
        NewLevel(*m_level.region)->PostLoad(false);
        int const index = m_level.world.AddRegion("levels/unloaded.lvl", IntVec3(2048, 0, 0),
                                                  ABBox(Vec3(), Vec3(512.0f, 512.0f, 512.0f)), RegionId());
        m_unloaded = m_level.world.GetRegion(index);
        m_unloadedLevel = NewLevel(*m_unloaded);
    }
    void TearDown() override { PauseGameTime(); }

    static Level* NewLevel(Region& region)
    {
        Level* level = new Level(&region);
        level->NewSpace(Vec2(512.0f, 512.0f));
        region.SetLevel(level);
        return level;
    }
    GAME::Test::Prop* PlacedProp(Region* region)
    {
        GAME::Test::Prop* prop = m_level.NewProp();
        Coords const at(Vec3(10, 0, 10));
        // A null region leaves the prop unplaced on purpose, and a null prop goes back for the
        // caller to assert on.
        if (prop == nullptr || region == nullptr)
            return prop;
        // The unloaded level takes the prop directly, bypassing World::AddEntity.
        if (region == m_unloaded)
            m_unloadedLevel->AddEntity(prop, at);
        else
            EXPECT_TRUE(m_level.world.AddEntity(prop, WorldCoords(region, at), true));
        return prop;
    }
    // The world itself is not updated: only the forced updates reach the
    // entities.
    void Frame(int milliseconds)
    {
        m_clock.AdvanceMilliseconds(milliseconds);
        m_level.engine.Update(nullptr, nullptr, false, nullptr);
    }

    TestClock m_clock;
    GAME::Test::LevelFixture m_level;
    Region* m_unloaded = nullptr;
    Level* m_unloadedLevel = nullptr;
};

TEST_F(EngineFrameWorld, ForcedEntitiesOfLoadedLevelsUpdateOncePerUnpausedFrame)
{
    GAME::Test::Prop* placed = PlacedProp(m_level.region);
    GAME::Test::Prop* twice = PlacedProp(m_level.region);
    GAME::Test::Prop* elsewhere = PlacedProp(m_unloaded);
    GAME::Test::Prop* nowhere = PlacedProp(nullptr);
    ASSERT_TRUE(placed != nullptr && twice != nullptr && elsewhere != nullptr && nowhere != nullptr);
    ASSERT_EQ(elsewhere->GetRegion(), m_unloaded);
    ASSERT_FALSE(m_unloaded->IsLevelLoaded());
    for (GAME::Test::Prop* prop : {placed, twice, twice, elsewhere, nowhere})
        m_level.engine.RegisterForForcedUpdates(prop->GetObjectId());
    // Placing an entity updates it once.
    int const placedBefore = placed->updates;
    int const elsewhereBefore = elsewhere->updates;

    Frame(16);
    EXPECT_EQ(placed->updates, placedBefore + 1);
    EXPECT_EQ(placed->GetLastFrameUpdated(), m_level.engine.GetFrameCount());
    // Registered twice but updated once per frame. Both props were placed the same way, so
    // placedBefore serves as the baseline for this one too.
    EXPECT_EQ(twice->updates, placedBefore + 1);
    Frame(16);
    EXPECT_EQ(placed->updates, placedBefore + 2);
    EXPECT_EQ(twice->updates, placedBefore + 2);

    PauseGameTime();
    Frame(16);
    UnpauseGameTime();
    EXPECT_EQ(placed->updates, placedBefore + 2);

    EXPECT_EQ(elsewhere->updates, elsewhereBefore);
    EXPECT_EQ(nowhere->updates, 0);
    std::vector<uint32_t> ids;
    m_level.engine.GetForcedUpdateEntities(ids);
    // Entities that were skipped stay listed, unlike deleted ones, and the duplicate still counts:
    // 5 ids for 4 props.
    EXPECT_EQ(ids.size(), 5u);
}

} // namespace
} // namespace GAME
