/*
 * Checks how the engine decides what a client should hold and how it reports that for debugging.
 * Four props stand at known x positions against a view bounded by one plane, so the expected sets
 * follow from position and record. Views enter through UpdateFrustum or Update, are compared with
 * the client records in the test manager's ServerEntityList, and come out as calls on a recording
 * controller, statistic lines or queued debug drawing. Tests that use those records first call
 * SetNetworkRole, which installs the manager and selects client (true) or server (false).
 */
#include "engine/Engine.h"

#include "core/Clock.h"
#include "core/Frustum.h"
#include "core/Singleton.h"
#include "core/Sphere.h"
#include "core/TestClock.h"
#include "core/Vec2.h"
#include "core/WorldFrustum.h"
#include "graphics/DebugRenderManager.h"
#include "network/ConnectionManager.h"
#include "network/NetworkEntityList.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/RecordingEngine.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;

class EngineReplicationManager : public ConnectionManager
{
public:
    // Hands the engine a list the tests can fill and read directly. The getter is const but
    // returns a non-const pointer, which is why list is mutable.
    NetworkEntityList* GetNetworkEntityList() const override { return &list; }
    // The server role's list keeps each client's view, which is what the
    // replication decisions read.
    mutable ServerEntityList list;
};

// What the engine tells the host's replication code.
class EngineReplicationController : public GAME::Test::RecordingController
{
public:
    void SendEntityToClient(int hostId, Entity* entity) override { sent.push_back({hostId, entity}); }
    // The vector is stored by value, so the record stays valid after the caller's vector is gone.
    // The entities themselves are not owned here.
    void RemoveEntitiesFromClient(int hostId, mem::vector<Entity*> const& entities) override
    {
        removed.push_back({hostId, entities});
    }

    std::vector<std::pair<int, Entity*>> sent;
    std::vector<std::pair<int, mem::vector<Entity*>>> removed;
};

// The view of a client: everything up to x = 100, so the replication margin
// reaches x = 130.
Frustum EngineReplicationView()
{
    Frustum frustum;
    // A point is inside while -x + 100 is not negative: x = 10 gives 90, x = 120 gives -20.
    // Widened by 30, x = 120 gives 10 and is inside, while x = 200 gives -70 and stays out. No
    // other plane limits the view.
    frustum.AddPlane(Plane(Vec3(-1, 0, 0), 100.0f));
    return frustum;
}

// A loaded region with props inside the view, inside only its margin, and
// outside both, and the engine in a network role over the test's manager.
class EngineReplication : public testing::Test
{
protected:
    void SetUp() override
    {
        UnpauseGameTime();
        Level* level = new Level(m_level.region);
        level->NewSpace(Vec2(512.0f, 512.0f));
        // The level is handed to the region before PostLoad and before Place adds props to that
        // region; the fixture never deletes it itself.
        m_level.region->SetLevel(level);
        level->PostLoad(false);
        m_inView = Place("records/level/spawned.dbr", 10.0f);
        m_inMargin = Place("records/level/spawned.dbr", 120.0f);
        m_outside = Place("records/level/spawned.dbr", 200.0f);
        // At x = 20 this prop is inside the view, so its record, not its position, keeps it out of
        // the spawned count and the out-of-sync lists.
        m_notSpawned = Place("records/level/rock.dbr", 20.0f);
        m_view = WorldFrustum(m_level.region, EngineReplicationView());
        m_level.engine.SetNetworkController(&m_controller);
    }
    void TearDown() override
    {
        // Switched off while the manager is still installed, because switching off also empties
        // the debug entity list of that manager.
        m_level.engine.NetworkFrustumStats(false);
        // The controller and manager are declared after m_level and so are destroyed before the
        // engine inside it. Clearing both pointers keeps the engine from holding dangling ones.
        m_level.engine.SetNetworkController(nullptr);
        m_level.engine.SetNetworkRole(nullptr, false);
        // Dropped so that the enabled state and queued drawing do not carry over into the next
        // test.
        Singleton<DebugRenderManager>::Destroy();
        PauseGameTime();
    }

    // Puts a prop at the given x with y = 0 and z = 10, so x alone decides whether it is in view.
    // It uses EXPECT because gtest's ASSERT macros need a function returning void; a failed
    // creation is recorded and null returned.
    Prop* Place(char const* record, float x)
    {
        Prop* prop = m_level.NewProp(record);
        EXPECT_NE(prop, nullptr);
        if (prop != nullptr) {
            EXPECT_TRUE(m_level.world.AddEntity(prop, WorldCoords(m_level.region, Coords(Vec3(x, 0, 10))), true));
        }
        return prop;
    }
    NetworkEntityList& List() { return m_manager.list; }
    // Advances the clock before updating, so that time has passed for the frame. The viewer's
    // frustum is null; the argument goes in as the network debug frustum, the last parameter.
    void Frame(WorldFrustum const* networkDebugFrustum)
    {
        m_clock.AdvanceMilliseconds(16);
        m_level.engine.Update(nullptr, nullptr, false, networkDebugFrustum);
    }
    // Matches a whole line exactly, including leading spaces.
    bool HasStatistic(std::string const& line) const
    {
        std::vector<std::string> const lines = m_level.engine.StatisticLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared before m_level, so the test clock exists while the engine in the fixture is built
    // and destroyed.
    TestClock m_clock;
    GAME::Test::LevelFixture m_level;
    EngineReplicationManager m_manager;
    EngineReplicationController m_controller;
    WorldFrustum m_view;
    Prop* m_inView = nullptr;
    Prop* m_inMargin = nullptr;
    Prop* m_outside = nullptr;
    Prop* m_notSpawned = nullptr;
};

// The widened view reaches x = 130. The prop at 120 is missing from the record and is sent; the
// one at 200 is acknowledged (-1) but out of range and is taken back. The prop at 10 is already
// held and the one still counting down from 500 is left alone, so neither appears in a call.
TEST_F(EngineReplication, ServerSendsWhatTheClientsWidenedViewHoldsAndTakesBackWhatLeftIt)
{
    m_level.engine.SetNetworkRole(&m_manager, false);
    List().CreateNewClient(3);
    List().AddEntity(3, m_inView, -1);      // already there
    List().AddEntity(3, m_outside, -1);     // acknowledged, out of view
    List().AddEntity(3, m_notSpawned, 500); // still on its way
    m_level.engine.ClearMessages();

    m_level.engine.UpdateFrustum(3, m_view, Sphere());

    ASSERT_NE(List().GetClient(3), nullptr);
    EXPECT_EQ(List().GetClient(3)->frustum.GetRegion(), m_level.region);
    ASSERT_EQ(m_controller.sent.size(), 1u);
    EXPECT_EQ(m_controller.sent[0], (std::pair<int, Entity*>(3, m_inMargin)));
    ASSERT_EQ(m_controller.removed.size(), 1u);
    EXPECT_EQ(m_controller.removed[0].first, 3);
    EXPECT_EQ(m_controller.removed[0].second, mem::vector<Entity*>{m_outside});
    std::string const added = "[H3] Server added " + std::string(m_inMargin->GetObjectName()) + " (id " +
                              std::to_string(m_inMargin->GetObjectId()) + ") to client";
    EXPECT_TRUE(m_level.engine.Logged(added));
}

TEST_F(EngineReplication, OnlyTheServerTakesClientViews)
{
    // In the client role the call must not even create a record for host 3.
    m_level.engine.SetNetworkRole(&m_manager, true);
    m_level.engine.UpdateFrustum(3, m_view, Sphere());
    EXPECT_EQ(List().GetClient(3), nullptr);

    // A client whose view has no region yet is sent nothing.
    m_level.engine.SetNetworkRole(&m_manager, false);
    // As server, the record for client 4 is created although the default view gives nothing to
    // compare.
    m_level.engine.UpdateFrustum(4, WorldFrustum(), Sphere());
    EXPECT_NE(List().GetClient(4), nullptr);
    EXPECT_TRUE(m_controller.sent.empty());
    EXPECT_TRUE(m_controller.removed.empty());
}

TEST_F(EngineReplication, LogNetworkEntitiesListsTheClientsRecord)
{
    m_level.engine.SetNetworkRole(&m_manager, false);
    List().CreateNewClient(2);
    List().AddEntity(2, m_inView, -1);
    List().AddEntity(2, m_outside, 700);
    // The full message list is compared below, so earlier messages have to go first.
    m_level.engine.ClearMessages();
    // Client 5 has no record, and asking for it logs nothing, not even a heading.
    m_level.engine.LogNetworkEntities(5);
    EXPECT_TRUE(m_level.engine.Messages().empty());

    m_level.engine.LogNetworkEntities(2);
    std::vector<std::string> expected = {"Client 2 has 2 network entities:"};
    unsigned number = 0;
    // Expected lines are built by walking the same container, so the test does not depend on its
    // order. The numbering starts at 0.
    for (auto const& [entity, timeToLive] : List().GetClient(2)->entities)
        expected.push_back(std::to_string(number++) + ": " + entity->GetObjectName() + " (" +
                           std::to_string(entity->GetObjectId()) + ") ttl=" + std::to_string(timeToLive));
    std::vector<std::string> logged;
    for (auto const& message : m_level.engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_NORMAL);
        logged.push_back(message.text);
    }
    EXPECT_EQ(logged, expected);
}

TEST_F(EngineReplication, PriorFrameFrustumQueriesTheLastViewersFrustum)
{
    std::vector<Entity*> entities;
    // Before any frame has had a viewer, the query still returns true and leaves the vector empty.
    EXPECT_TRUE(m_level.engine.GetEntitiesInPriorFrameFrustum(entities));
    EXPECT_TRUE(entities.empty());

    m_clock.AdvanceMilliseconds(16);
    m_level.engine.Update(nullptr, &m_view, false, nullptr);
    EXPECT_TRUE(m_level.engine.GetEntitiesInPriorFrameFrustum(entities));
    std::sort(entities.begin(), entities.end());
    // This query uses the plain view without the replication margin, so the prop at 120 is left
    // out. The rock at 20 is included, since its record does not matter here. Both sides are
    // sorted because the result order is not fixed.
    std::vector<Entity*> expected = {m_inView, m_notSpawned};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entities, expected);
}

TEST_F(EngineReplication, UnloadAllRegionsLetsTheUnusedLevelsGoOnTheNextUsageCounts)
{
    ASSERT_TRUE(m_level.region->IsLevelLoaded());
    m_level.world.UpdateRegionUsage(nullptr);
    EXPECT_TRUE(m_level.region->IsLevelLoaded());
    m_level.engine.UnloadAllRegions();
    // One usage count before the unload request leaves the level loaded. Afterwards the level is
    // checked only after two counts, so the test does not say which of them drops it.
    m_level.world.UpdateRegionUsage(nullptr);
    m_level.world.UpdateRegionUsage(nullptr);
    EXPECT_FALSE(m_level.region->IsLevelLoaded());
}

TEST_F(EngineReplication, ServerFrameDrawsEveryClientsViewWhileTheStatisticsAreOn)
{
    m_level.engine.SetNetworkRole(&m_manager, false);
    DebugRenderManager* drawing = Singleton<DebugRenderManager>::Get();
    drawing->Enable();
    // The view is stored with the new record, so the frames below have something to draw without a
    // call to UpdateFrustum.
    List().CreateNewClient(3, m_view);
    List().AddEntity(3, m_inView, -1);
    List().AddEntity(3, m_outside, -1);

    // Drawing is enabled and a client exists, so only the statistics switch can be what keeps this
    // frame empty.
    Frame(nullptr);
    EXPECT_TRUE(m_level.engine.StatisticLines().empty());
    EXPECT_TRUE(drawing->GetQueue().empty());

    m_level.engine.NetworkFrustumStats(true);
    // The client's own view is not the server's to draw.
    Frame(&m_view);
    EXPECT_TRUE(HasStatistic("Client 3 Frustum:"));
    EXPECT_TRUE(HasStatistic("   plane 0 (-1.000000, 0.000000, 0.000000, 100.000000)"));
    EXPECT_TRUE(HasStatistic(std::string(m_outside->GetObjectName()) + " (" + std::to_string(m_outside->GetObjectId()) +
                             ") in list but not in frustum!"));
    // Spawned are the props at 10 and 120; the rock at 20 brings the total in the widened view to
    // 3. The list's 2 are the entities added above, at 10 and 200.
    EXPECT_TRUE(HasStatistic("   Client 3: 2 entities spawned, 3 total, 2 in list."));
    EXPECT_FALSE(HasStatistic("My Frustum:"));
    // Both views, then a ring and a label for each of the two spawned.
    EXPECT_EQ(drawing->GetQueue().size(), 6u);

    // Off, the frame draws nothing and the debug entities are forgotten.
    List().GetDebugEntityList()->push_back(m_inView->GetObjectId());
    m_level.engine.NetworkFrustumStats(false);
    EXPECT_TRUE(List().GetDebugEntityList()->empty());
    // A count is compared rather than an empty list, because the previous frame has already
    // written lines.
    size_t const lines = m_level.engine.StatisticLines().size();
    Frame(nullptr);
    EXPECT_EQ(m_level.engine.StatisticLines().size(), lines);
}

TEST_F(EngineReplication, ServerFrameListsWhatTheClientReportedDifferently)
{
    m_level.engine.SetNetworkRole(&m_manager, false);
    List().CreateNewClient(3, m_view);
    // The client claims the prop at 10 and an ID that matches no entity. The server's side also
    // has the prop at 120, inside the margin, so each side has one entry the other lacks, and the
    // unknown ID is printed as NULL.
    mem::vector<uint32_t> const reported = {m_inView->GetObjectId(), 999999u};
    List().DebugValidateClient(3, &reported);
    m_level.engine.NetworkFrustumStats(true);

    Frame(nullptr);
    std::vector<std::string> const lines = m_level.engine.StatisticLines();
    auto const heading = std::find(lines.begin(), lines.end(), "Client 3 entity out-of syncs:");
    ASSERT_NE(heading, lines.end());
    std::vector<std::string> const expected = {
        "Client 3 entity out-of syncs:",
        "   Only on server: " + std::to_string(m_inMargin->GetObjectId()) + ": " + m_inMargin->GetObjectName(),
        "   Only on client: 999999 (NULL)",
    };
    // Compares from the heading to the end, so this block must be the last thing the frame writes.
    EXPECT_EQ(std::vector<std::string>(heading, lines.end()), expected);
}

TEST_F(EngineReplication, ClientFrameDrawsItsOwnViewAndWhatItHolds)
{
    m_level.engine.SetNetworkRole(&m_manager, true);
    DebugRenderManager* drawing = Singleton<DebugRenderManager>::Get();
    drawing->Enable();
    // In the client role, the record under host 0 stands for what this client itself holds.
    List().CreateNewClient(0);
    List().AddEntity(0, m_inView, -1);
    List().AddEntity(0, m_outside, -1);
    m_level.engine.NetworkFrustumStats(true);

    // The same argument that the server frame ignores is what a client draws as its own view.
    Frame(&m_view);
    EXPECT_TRUE(HasStatistic("My Frustum:"));
    EXPECT_TRUE(HasStatistic("   plane 0 (-1.000000, 0.000000, 0.000000, 100.000000)"));
    EXPECT_TRUE(HasStatistic("Client 0: 2 Entities"));
    EXPECT_FALSE(HasStatistic("Client 0 Frustum:"));
    EXPECT_EQ(drawing->GetQueue().size(), 4u);
}

} // namespace
} // namespace GAME
