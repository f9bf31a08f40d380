/*
 * Checks path queries, raycasts, closest-point lookups, debug drawing and threaded path requests
 * against a small navigation mesh. The fixture loads two separate sections into a NavManagerImpl
 * and builds an AgentHandler over that mesh, so query results depend on geometry loaded before the
 * test body runs. The query tests call the handler directly, while the last two go through its
 * CrowdManager with agents that live on the test's stack and are removed at the end. Path results
 * shared with the crowd thread are polled under the crowd's result lock.
 */
#include "navigation/AgentHandler.h"

#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/CrowdManager.h"
#include "navigation/NavConfig.h"
#include "navigation/NavManagerImpl.h"
#include "tests/support/AssertRecorder.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Overrides nothing, so the crowd gets the interface's default answers and the tests write the
// handle's fields themselves.
struct StillAgent final : CROWD::ICrowdAgent
{};

// A handler over the core's mesh, holding the corridor tile (0, 0) and, in
// tile (2, 0), a plain floor one polygon wide.
class AgentHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        core->SetAgentManager(handler.get());
        std::vector<uint8_t> const corridor = GAME::Test::BuildCorridorTile();
        core->AddSection(&corridorKey, IntVec3(), corridor.data(), static_cast<int>(corridor.size()), "corridor");
        std::vector<NavMesh> floors;
        floors.push_back(GAME::Test::MakeNavQuad(Vec3(64, 0, 0), 4, 4, NavMesh::FACE_WALKABLE));
        // The bounds run from x 64 to 96, one 32-unit tile, and 64 / 32 = 2 gives tile (2, 0).
        // Tile (1, 0) stays empty, so the strip is not connected to the corridor.
        std::vector<uint8_t> const strip =
            GAME::Test::BuildPathingData(Vec3(64, 0, 0), Vec3(96, 0, 32), std::move(floors));
        core->AddSection(&stripKey, IntVec3{64, 0, 0}, strip.data(), static_cast<int>(strip.size()), "strip");
        ASSERT_TRUE(GAME::Test::PumpNavCore(*core));
        ASSERT_TRUE(core->IsNavDataLoaded(&corridorKey));
    }
    // The render queue lives in a singleton, so without this the primitives drawn by one test
    // would still be queued for the next.
    void TearDown() override { Singleton<DebugRenderManager>::Destroy(); }

    GAME::Test::RecordingEngine engine;
    std::unique_ptr<NavManagerImpl> core = std::make_unique<NavManagerImpl>(NavConfig());
    std::unique_ptr<AgentHandler> handler = std::make_unique<AgentHandler>(core->GetNavMesh(), core->GetQueryExtents());
    // Sections are identified by the address of their key. Both values are 0, so the value could
    // not tell them apart.
    int const corridorKey = 0;
    int const stripKey = 0;

    // Declared last: the handler's lock outlives the core's thread.
    struct Order
    {
        AgentHandlerTest* test;
        // Members are destroyed in reverse order of declaration, which would destroy the handler
        // before the core it was built from. This destructor runs first and resets the core while
        // the handler still exists.
        ~Order() { test->core.reset(); }
    } order{this};
};

TEST_F(AgentHandlerTest, PointsOnOnePolygonGiveACorridorOfOneReference)
{
    float const a[3] = {65, 0, 1};
    float const b[3] = {67, 0, 3};
    float nearA[3], nearB[3];
    dtPolyRef const polyA = handler->FindPoly(a, nearA);
    ASSERT_NE(polyA, 0u);
    // Both points have to fall on the same polygon, or the corridor of one reference expected
    // below would prove nothing.
    ASSERT_EQ(handler->FindPoly(b, nearB), polyA);
    mem::vector<dtPolyRef> corridor;
    ASSERT_TRUE(handler->FindPolyPath(a, b, &corridor));
    ASSERT_EQ(corridor.size(), 1u);
    EXPECT_EQ(corridor[0], polyA);

    mem::vector<Vec3> corners;
    EXPECT_TRUE(handler->FindStraightPath(a, b, corridor, corners));
    // A straight path includes both ends: with no turn between them, corner 0 is the start and
    // corner 1 the goal (67, 3).
    ASSERT_EQ(corners.size(), 2u);
    EXPECT_FLOAT_EQ(corners[1].x, 67.0f);
    EXPECT_FLOAT_EQ(corners[1].z, 3.0f);
    mem::vector<dtPolyRef> none;
    // The corners still hold two entries from the call above, so this also shows that a failed
    // call empties its output instead of leaving the old path.
    EXPECT_FALSE(handler->FindStraightPath(a, b, none, corners));
    EXPECT_TRUE(corners.empty());

    // Off the mesh: no polygon, no path.
    float const away[3] = {200, 0, 200};
    EXPECT_EQ(handler->FindPoly(away, nearA), 0u);
    EXPECT_FALSE(handler->FindPolyPath(a, away, &corridor));
}

TEST_F(AgentHandlerTest, PathAroundTheWallTurnsAtMostFourCorners)
{
    float const west[3] = {8, 0, 8};
    float const east[3] = {24, 0, 8};
    mem::vector<dtPolyRef> corridor;
    ASSERT_TRUE(handler->FindPolyPath(west, east, &corridor));
    EXPECT_GT(corridor.size(), 1u);
    mem::vector<Vec3> corners;
    ASSERT_TRUE(handler->FindStraightPath(west, east, corridor, corners));
    // Three corners are the least a detour can have: start, one turn, goal. Four allow a turn at
    // both sides of the wall's end. Corner 0 is the start, so the first turn is corner 1.
    EXPECT_GE(corners.size(), 3u);
    EXPECT_LE(corners.size(), 4u);
    // The first turn is north of the wall's end.
    EXPECT_GT(corners[1].z, 24.0f);
}

TEST_F(AgentHandlerTest, RaycastIsWalkableOnlyWhenTheLineStaysOnTheMesh)
{
    struct Case
    {
        char const* name;
        float from[3];
        float to[3];
        bool walkable;
    };
    // A false result covers two situations: a wall between two points that are both on the mesh,
    // and a line that runs off the mesh altogether, as the one to z 80 does.
    Case const cases[] = {
        {"through the wall", {8, 0, 8}, {24, 0, 8}, false},
        {"along the west side", {8, 0, 4}, {8, 0, 20}, true},
        {"through the corridor", {8, 0, 28}, {24, 0, 28}, true},
        {"to nowhere", {8, 0, 8}, {8, 0, 80}, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handler->FindRaycast(c.from, c.to), c.walkable);
    }
}

TEST_F(AgentHandlerTest, ClosestPointWithRadiusZeroLooksOnlyStraightUpAndDown)
{
    struct Case
    {
        char const* name;
        float position[3];
        float radius;
        bool found;
    };
    // With radius 0 the search keeps a vertical reach, so 2.5 above or below is found and 3.6 is
    // not, but it has no sideways reach. A point 0.8 outside the floor therefore needs a radius,
    // here 1.5.
    Case const cases[] = {
        {"above within 3", {8, 2.5f, 8}, 0, true},
        {"below within 3", {8, -2.5f, 8}, 0, true},
        {"above beyond 3", {8, 3.6f, 8}, 0, false},
        {"beside the floor", {-0.8f, 0, 8}, 0, false},
        {"beside the floor, with reach", {-0.8f, 0, 8}, 1.5f, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        float nearest[3] = {};
        EXPECT_EQ(handler->FindClosestPoint(c.position, c.radius, nearest), c.found);
        // A search straight up or down must leave x and z unchanged. With a radius the nearest
        // point may lie to the side, so that case is not compared.
        if (c.found && c.radius == 0) {
            EXPECT_FLOAT_EQ(nearest[0], c.position[0]);
            EXPECT_FLOAT_EQ(nearest[2], c.position[2]);
        }
    }
}

TEST_F(AgentHandlerTest, AgentWithoutAStateColourIsDrawnInThePreviousAgentsColour)
{
    StillAgent agents[5];
    CROWD::CrowdManager& crowd = handler->GetCrowdManager();
    for (StillAgent& agent : agents)
        ASSERT_NE(crowd.AddAgent(&agent), nullptr);
    mem::vector<CROWD::AgentHandle*> handles;
    crowd.GetAgents(handles);
    ASSERT_EQ(handles.size(), 5u);
    // In table order: yellow, no colour, deactivated, no colour, green.
    int const states[5] = {2, 5, 0, 7, 4};
    Color const expected[5] = {Color(1, 1, 0, 1), Color(1, 1, 0, 1), Color(0, 0, 0, 1), Color(0, 0, 0, 1),
                               Color(0, 1, 0, 1)};
    for (size_t i = 0; i < 5; ++i) {
        handles[i]->data.state = states[i];
        handles[i]->params.radius = 0.5f;
        handles[i]->params.height = 2.0f;
        handles[i]->data.position = Vec3(float(i), 0, 0);
    }
    handles[2]->params.flags = CROWD::CROWD_AGENT_DEACTIVATED;
    handles[4]->data.error = CROWD::CROWD_ERROR_NO_PATH;
    handles[4]->params.flags = CROWD::CROWD_AGENT_NO_COLLISION;

    handler->DebugRender();
    std::vector<DebugRenderCylinder const*> cylinders;
    std::vector<DebugRenderText const*> texts;
    for (DebugRenderPrimitive const* primitive : Singleton<DebugRenderManager>::Get()->GetQueue()) {
        if (auto const* cylinder = dynamic_cast<DebugRenderCylinder const*>(primitive))
            cylinders.push_back(cylinder);
        if (auto const* text = dynamic_cast<DebugRenderText const*>(primitive))
            texts.push_back(text);
    }
    ASSERT_EQ(cylinders.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cylinders[i]->color.r, expected[i].r);
        EXPECT_EQ(cylinders[i]->color.g, expected[i].g);
        EXPECT_EQ(cylinders[i]->color.b, expected[i].b);
        // The cylinder is centred on the agent's body, at half of its height: 2.0 / 2 = 1.0.
        EXPECT_FLOAT_EQ(cylinders[i]->vector.y, 1.0f);
        EXPECT_FLOAT_EQ(cylinders[i]->radius, 0.5f);
        EXPECT_FLOAT_EQ(cylinders[i]->height, 2.0f);
    }
    ASSERT_EQ(texts.size(), 5u);
    // The tags [NC] and [NoPath] come from the no-collision flag and the error set on this handle
    // above.
    EXPECT_EQ(texts[4]->text, std::to_string(handles[4]->index) + ": 0.00m/s, 4.00m (d0) p=0 [NC] [NoPath]");
    auto const lines = engine.StatisticLines();
    // The deactivated agent counts towards the total but not as active: 5 - 1 = 4.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "5 Nav Agents (4 active)"), lines.end());

    // The agents are locals, while the crowd lives until the fixture is destroyed, so they must
    // leave it before they go out of scope.
    for (StillAgent& agent : agents)
        crowd.RemoveAgent(&agent);
    EXPECT_EQ(crowd.GetAgentCount(), 0u);
}

TEST_F(AgentHandlerTest, CrowdThreadAnswersQueuedPathTasks)
{
    GAME::Test::AssertRecorder asserts;
    CROWD::CrowdManager& crowd = handler->GetCrowdManager();
    StillAgent agent;
    CROWD::AgentHandle* const handle = crowd.AddAgent(&agent);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(crowd.AddAgent(&agent), nullptr);
    EXPECT_EQ(asserts.Count("CrowdManager - Agent already in simulation!"), 1);
    struct Case
    {
        char const* name;
        bool direct;
        Vec3 goal;
        bool done;
    };
    Case const cases[] = {
        {"path", false, Vec3(24, 0, 8), true},
        {"goal only", true, Vec3(24, 0, 8), true},
        {"no path", false, Vec3(300, 0, 8), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        handle->path.start = Vec3(8, 0, 8);
        handle->path.goal = c.goal;
        // Starts as the opposite of the expected answer, so the poll below cannot mistake the
        // initial value for a result.
        handle->path.done = !c.done;
        int const request = ++handle->path.requestId;
        crowd.QueueTask(CROWD::PathTask{&handle->path, request, c.direct});
        bool answered = false;
        // The lock is taken anew in each pass and released at its end, which gives the crowd
        // thread a chance to store its result. The pass limit turns a missing answer into a failed
        // test instead of a hang.
        for (long i = 0; i < 50000000L && !answered; ++i) {
            CriticalSectionLock lock(crowd.GetResultLock());
            // An empty queue is required too, so that the next case does not rewrite the path
            // while a task is still counted.
            answered = handle->path.done == c.done && crowd.GetQueuedTaskCount() == 0;
        }
        EXPECT_TRUE(answered);
        CriticalSectionLock lock(crowd.GetResultLock());
        if (c.done) {
            // A direct request yields the goal's polygon alone, while the path around the wall
            // needs more than one. The failed case has no polygons to compare.
            EXPECT_EQ(handle->path.polygons.size() == 1, c.direct);
        }
    }
    crowd.RemoveAgent(&agent);
    crowd.RemoveAgent(&agent);
    EXPECT_EQ(asserts.Count("CrowdManager - Agent not found!"), 1);
}

} // namespace
} // namespace GAME
