/*
 * Tests the crowd's simulation step: speed, arrival, pushing, failures, turning, following a path
 * around a wall and avoiding other agents. A test adds recording agents through the fixture, gives
 * them goals with MoveAgent and advances time with Update in milliseconds, then compares the
 * handle's data with the callbacks the agent recorded. Most tests use an open floor, and a derived
 * fixture swaps in a world with a wall. Cases in a table share one world, so RemoveAll empties it
 * between them. TearDown requires that no assertion was raised along the way.
 */
#include "navigation/Crowd.h"

#include "navigation/AgentHandler.h"
#include "navigation/CrowdManager.h"
#include "tests/support/AssertRecorder.h"
#include "tests/support/CrowdFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>

namespace GAME::CROWD {
namespace {

using GAME::Test::CrowdTestParams;
using GAME::Test::RecordingCrowdAgent;

// Leaves out y, so settling onto the mesh does not count as distance.
float Horizontal(Vec3 const& a, Vec3 const& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

class CrowdTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_world->IsLoaded()); }
    void TearDown() override { EXPECT_EQ(m_asserts.Count("[Assert]"), 0); }

    // Uses EXPECT because GoogleTest's fatal assertions can appear only in functions returning
    // void. The returned reference stays valid while further agents are added, since a deque does
    // not move its elements on emplace_back.
    RecordingCrowdAgent& Add(Vec3 const& start, CrowdAgentParams const& params, Vec3 const& direction = Vec3())
    {
        RecordingCrowdAgent& agent = m_agents.emplace_back(start, params, direction);
        EXPECT_NE(Crowd().AddAgent(&agent), nullptr);
        return agent;
    }
    // Dereferences without a check, so the agent must still be in the crowd. Code that cannot be
    // sure of that, such as RemoveAll, asks GetHandle directly.
    AgentHandle& Handle(ICrowdAgent& agent) { return *Crowd().GetHandle(&agent); }
    CrowdManager& Crowd() { return m_world->Crowd(); }
    // Agents leave the crowd before the deque destroys them, and those a test has already removed
    // are skipped, because removing them again would raise an assertion that TearDown counts. The
    // closing step passes no time and lets released handles go. References from Add and Handle are
    // invalid afterwards.
    void RemoveAll()
    {
        for (RecordingCrowdAgent& agent : m_agents) {
            if (Crowd().GetHandle(&agent) != nullptr)
                Crowd().RemoveAgent(&agent);
        }
        m_agents.clear();
        Crowd().Update(0);
    }

    GAME::Test::AssertRecorder m_asserts;
    // Held by pointer so that a derived fixture can replace the world before SetUp checks it.
    std::unique_ptr<GAME::Test::CrowdWorld> m_world = std::make_unique<GAME::Test::CrowdWorld>();
    std::deque<RecordingCrowdAgent> m_agents;
};

TEST_F(CrowdTest, FirstFrameSpeedAndDirection)
{
    struct Case
    {
        char const* name;
        float maxSpeed;
        float maxAcceleration;
        float minSpeed;
        uint32_t flags;
        float moved; // along +x in one 100 ms frame
        float speed;
        Vec3 direction;
    };
    // One frame is 0.1 s. Without acceleration the agent moves 2.0 x 0.1 = 0.2. With acceleration
    // 1.0 it reaches speed 0.1 and moves 0.1 x 0.1 = 0.01. With a minimum of 3.0 above the maximum
    // of 2.0 the speed is still set, but the agent stays put and keeps its old direction (0, 0,
    // 1). A maximum of 0 clears the direction as well.
    Case const cases[] = {
        {"no acceleration: full speed at once", 2.0f, 0.0f, 0.0f, 0, 0.2f, 2.0f, Vec3(1, 0, 0)},
        {"accelerating", 2.0f, 1.0f, 0.0f, 0, 0.01f, 0.1f, Vec3(1, 0, 0)},
        {"minSpeed above maxSpeed never moves", 2.0f, 0.0f, 3.0f, 0, 0.0f, 2.0f, Vec3(0, 0, 1)},
        {"no horizontal desired velocity", 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, Vec3()},
        {"keep speed", 2.0f, 0.0f, 0.0f, CROWD_AGENT_KEEP_SPEED, 0.2f, 2.0f, Vec3(1, 0, 0)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdAgentParams params = CrowdTestParams(c.flags);
        params.maxSpeed = c.maxSpeed;
        params.maxAcceleration = c.maxAcceleration;
        params.minSpeed = c.minSpeed;
        // The start direction shows whether the step set a new one.
        RecordingCrowdAgent& agent = Add(Vec3(5, 0, 5), params, Vec3(0, 0, 1));
        AgentHandle& handle = Handle(agent);
        ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(15, 0, 5)));
        Crowd().Update(100);
        EXPECT_NEAR(handle.data.position.x - 5.0f, c.moved, 1e-5f);
        EXPECT_NEAR(handle.data.position.z, 5.0f, 1e-5f);
        EXPECT_NEAR(handle.data.speed, c.speed, 1e-6f);
        EXPECT_NEAR(handle.data.movementDirection.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(handle.data.movementDirection.z, c.direction.z, 1e-5f);
        EXPECT_EQ(handle.data.state, CROWD_STATE_MOVING);
        // The callback comes once for the step, even in the cases where the position does not
        // change.
        EXPECT_EQ(agent.moved, 1);
        RemoveAll();
    }
}

TEST_F(CrowdTest, AGoalWithinOneStepIsReachedExactlyInThatFrame)
{
    // The goal is about 0.112 away, less than the 0.2 a frame allows. With the radius of 0.05 the
    // agent must still end on the goal itself and not at the edge of the radius.
    for (float arrivalRadius : {0.0f, 0.05f}) {
        SCOPED_TRACE(arrivalRadius);
        CrowdAgentParams params = CrowdTestParams(CROWD_AGENT_PATH_FINDING);
        params.arrivalRadius = arrivalRadius;
        RecordingCrowdAgent& agent = Add(Vec3(5, 0, 5), params);
        AgentHandle& handle = Handle(agent);
        ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(5.1f, 0, 5.05f)));
        // Taken from the handle, because the exact comparison below needs the goal as the crowd
        // stored it.
        Vec3 const goal = handle.data.goal;
        Crowd().Update(100);
        EXPECT_EQ(handle.data.position.x, goal.x);
        EXPECT_EQ(handle.data.position.z, goal.z);
        EXPECT_EQ(handle.data.state, CROWD_STATE_ARRIVED);
        EXPECT_EQ(handle.data.speed, 0.0f);
        EXPECT_EQ(agent.reached.size(), 1u);
        Crowd().Update(100);
        EXPECT_EQ(agent.reached.size(), 1u) << "an arrived agent is not reported again";
        EXPECT_TRUE(agent.errors.empty());
        RemoveAll();
    }
}

TEST_F(CrowdTest, CoincidentMoversPartWhileIdleAgentsStay)
{
    // Moving: each is pushed 0.001 along its direction with one component
    // negated, x for the handle first in memory, z for the other.
    uint32_t const collide = CROWD_AGENT_COLLIDE;
    RecordingCrowdAgent& a = Add(Vec3(5, 0, 5), CrowdTestParams(collide));
    RecordingCrowdAgent& b = Add(Vec3(5, 0, 5), CrowdTestParams(collide));
    a.yields = b.yields = true;
    ASSERT_TRUE(Crowd().MoveAgent(&a, Vec3(15, 0, 15)));
    ASSERT_TRUE(Crowd().MoveAgent(&b, Vec3(15, 0, 15)));
    Crowd().Update(100);
    // The push depends on which handle has the lower address. std::less orders pointers to
    // unrelated objects consistently, which a plain < does not promise.
    AgentHandle& first = std::less<AgentHandle*>()(&Handle(a), &Handle(b)) ? Handle(a) : Handle(b);
    AgentHandle& second = &first == &Handle(a) ? Handle(b) : Handle(a);
    Vec3 const direction = first.data.movementDirection;
    ASSERT_NEAR(direction.x, std::sqrt(0.5f), 1e-4f);
    // Where both would stand without the push: 5 + 0.7071 x 0.2 = 5.1414 on each axis. The push
    // then shifts each axis by 0.001 x 0.7071, about 0.0007, in opposite directions for the two
    // agents.
    Vec3 const next(5 + direction.x * 0.2f, 0, 5 + direction.z * 0.2f);
    EXPECT_NEAR(first.data.position.x, next.x - 0.001f * direction.x, 1e-6f);
    EXPECT_NEAR(first.data.position.z, next.z + 0.001f * direction.z, 1e-6f);
    EXPECT_NEAR(second.data.position.x, next.x + 0.001f * direction.x, 1e-6f);
    EXPECT_NEAR(second.data.position.z, next.z - 0.001f * direction.z, 1e-6f);
    RemoveAll();

    // Idle: 0.001 squared stays below the 0.001 threshold.
    RecordingCrowdAgent& c = Add(Vec3(5, 0, 5), CrowdTestParams(collide), Vec3(1, 0, 0));
    RecordingCrowdAgent& d = Add(Vec3(5, 0, 5), CrowdTestParams(collide), Vec3(1, 0, 0));
    c.yields = d.yields = true;
    Crowd().Update(100);
    EXPECT_EQ(Handle(c).data.position.x, 5.0f);
    EXPECT_EQ(Handle(d).data.position.x, 5.0f);
    // A push below the threshold is dropped entirely: the position stays exactly the same and the
    // agent gets no update callback.
    EXPECT_TRUE(c.updates.empty());
    EXPECT_TRUE(d.updates.empty());
    RemoveAll();
}

TEST_F(CrowdTest, AnIdleAgentPushedByAMoverIsUpdatedAndStaysIdle)
{
    uint32_t const collide = CROWD_AGENT_COLLIDE;
    RecordingCrowdAgent& mover = Add(Vec3(5, 0, 5), CrowdTestParams(collide));
    RecordingCrowdAgent& idle = Add(Vec3(5.6f, 0, 5), CrowdTestParams(collide));
    // Set on the idle agent alone, which is why the whole push falls on it and the mover keeps its
    // full step.
    idle.yields = true;
    ASSERT_TRUE(Crowd().MoveAgent(&mover, Vec3(15, 0, 5)));
    Crowd().Update(100);
    // The mover (equal priorities: not pushed) steps 0.2 to x 5.2; the idle
    // agent is 0.4 from it: pushed (1 - 0.4) / 0.4 x 0.35 x 0.4 = 0.21.
    EXPECT_NEAR(Handle(mover).data.position.x, 5.2f, 1e-5f);
    // The 1 in the formula is the sum of both radii, 0.5 + 0.5. The distance cancels out, leaving
    // 0.6 x 0.35 = 0.21, and 5.6 + 0.21 = 5.81.
    EXPECT_NEAR(Handle(idle).data.position.x, 5.81f, 1e-5f);
    EXPECT_EQ(Handle(idle).data.state, CROWD_STATE_IDLE);
    // Being pushed is enough to be told of an update. The value passed is the frame's length in
    // milliseconds.
    EXPECT_EQ(idle.updates, std::vector<int>{100});
    EXPECT_EQ(mover.updates, std::vector<int>{100});
    RemoveAll();
}

TEST_F(CrowdTest, FailuresReachTheAgentWhenTheyHappen)
{
    struct Other
    {
        Vec3 position;
        uint32_t flags;
    };
    // An empty error list means the agent must come through without failing. Otherwise the failure
    // has to happen in the last of the given frames, and not before.
    struct Case
    {
        char const* name;
        Vec3 start;
        Vec3 goal; // none: the agent is not sent anywhere
        bool move;
        float maxSpeed;
        uint32_t flags;
        std::optional<Other> other;
        int frames;
        std::vector<CrowdError> errors;
        bool moves;
    };
    uint32_t const blocked = CROWD_AGENT_BLOCKED_TEST;
    // In the first case the goal is 1.7 away, beyond the 1.25 within which MoveAgent refuses an
    // occupied target, so the move is accepted and the step itself must fail. The pressed
    // neighbours stand 0.9 ahead or 0.5 behind, both closer than the two radii of 0.5 together, so
    // it is the direction that decides whether they block.
    Case const cases[] = {
        {"goal on a neighbour",
         Vec3(4.5f, 0, 5),
         Vec3(6.2f, 0, 5),
         true,
         10.0f,
         0,
         Other{Vec3(6.2f, 0, 5), 0},
         1,
         {CROWD_ERROR_GOAL_BLOCKED},
         false},
        {"pressed against a neighbour ahead",
         Vec3(5, 0, 5),
         Vec3(15, 0, 5),
         true,
         2.0f,
         blocked,
         Other{Vec3(5.9f, 0, 5), 0},
         1,
         {CROWD_ERROR_MOVE_BLOCKED},
         false},
        {"a neighbour behind does not block",
         Vec3(5, 0, 5),
         Vec3(15, 0, 5),
         true,
         2.0f,
         blocked,
         Other{Vec3(4.5f, 0, 5), 0},
         1,
         {},
         true},
        {"a deactivated neighbour is not seen",
         Vec3(5, 0, 5),
         Vec3(15, 0, 5),
         true,
         2.0f,
         blocked,
         Other{Vec3(5.9f, 0, 5), CROWD_AGENT_DEACTIVATED},
         1,
         {},
         true},
        {"without the blocked test overlaps are allowed",
         Vec3(5, 0, 5),
         Vec3(15, 0, 5),
         true,
         2.0f,
         0,
         Other{Vec3(5.9f, 0, 5), 0},
         1,
         {},
         true},
        {"no collision ignores the goal's occupant",
         Vec3(4.5f, 0, 5),
         Vec3(6.2f, 0, 5),
         true,
         10.0f,
         CROWD_AGENT_NO_COLLISION,
         Other{Vec3(6.2f, 0, 5), 0},
         1,
         {},
         true},
        {"off the mesh, even idle",
         Vec3(200, 0, 200),
         Vec3(),
         false,
         2.0f,
         0,
         std::nullopt,
         1,
         {CROWD_ERROR_OFF_MESH},
         false},
        {"a free agent may leave the mesh",
         Vec3(200, 0, 200),
         Vec3(),
         false,
         2.0f,
         CROWD_AGENT_FREE,
         std::nullopt,
         1,
         {},
         false},
        {"stuck for too long",
         Vec3(5, 0, 5),
         Vec3(15, 0, 5),
         true,
         2.0f,
         0,
         std::nullopt,
         3,
         {CROWD_ERROR_DEACTIVATED},
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdAgentParams params = CrowdTestParams(c.flags);
        params.maxSpeed = c.maxSpeed;
        // Selected by the expected error and not by a field of its own, so any further case
        // expecting CROWD_ERROR_DEACTIVATED gets these settings too.
        if (c.errors == std::vector<CrowdError>{CROWD_ERROR_DEACTIVATED}) {
            // Never fast enough to move. The first frame puts it on the mesh,
            // which counts as motion; then stuck 100 ms, then 200 > 150.
            params.minSpeed = 3.0f;
            params.stuckSpeed = 1.0f;
            params.stuckTime = 150;
        }
        RecordingCrowdAgent& agent = Add(c.start, params);
        // The neighbour is added after the agent under test, which therefore comes first in the
        // table.
        if (c.other)
            Add(c.other->position, CrowdTestParams(c.other->flags));
        if (c.move) {
            ASSERT_TRUE(Crowd().MoveAgent(&agent, c.goal));
        }
        AgentHandle& handle = Handle(agent);
        for (int frame = 0; frame < c.frames; ++frame) {
            if (frame + 1 == c.frames) {
                // Checked before the last step, so a failure that comes a frame too early is
                // caught as well.
                EXPECT_TRUE(agent.errors.empty()) << "no failure before the last frame";
            }
            Crowd().Update(100);
        }
        EXPECT_EQ(agent.errors, c.errors);
        // Any failure ends in FAILED. Otherwise the state shows whether the agent was sent
        // somewhere.
        EXPECT_EQ(handle.data.state,
                  !c.errors.empty() ? CROWD_STATE_FAILED : (c.move ? CROWD_STATE_MOVING : CROWD_STATE_IDLE));
        if (!c.errors.empty()) {
            EXPECT_EQ(handle.data.error, c.errors.back());
            EXPECT_EQ(handle.data.speed, 0.0f);
            // A failed agent must not carry any motion over into the next frame.
            EXPECT_EQ(handle.desiredVelocity, Vec3());
        }
        // A free step covers at least 0.2 here, so 0.1 tells a real step from rounding or a small
        // correction onto the mesh.
        EXPECT_EQ(Horizontal(handle.data.position, c.start) > 0.1f, c.moves);
        RemoveAll();
    }
}

TEST_F(CrowdTest, ARemovedAgentLeavesEveryNeighbourList)
{
    // A mover that finds no corners keeps last frame's neighbours, so a
    // removed agent must not stay in them until its handle is deleted.
    RecordingCrowdAgent& mover = Add(Vec3(5, 0, 5), CrowdTestParams(CROWD_AGENT_PATH_FINDING));
    RecordingCrowdAgent& near = Add(Vec3(6, 0, 5), CrowdTestParams());
    ASSERT_TRUE(Crowd().MoveAgent(&mover, Vec3(15, 0, 5)));
    Crowd().Update(100);
    AgentHandle& handle = Handle(mover);
    ASSERT_EQ(handle.neighbours.size(), 1u);
    Crowd().RemoveAgent(&near);
    // Checked before any further step: the removal itself has to clear the entry, because the
    // mover may not rebuild its list in the next frame.
    EXPECT_TRUE(handle.neighbours.empty());
    // With no polygons the mover finds no corners and keeps its list as it is. An entry that
    // survived the removal would still be there after the steps below, pointing to a released
    // handle.
    handle.path.polygons.clear(); // no corners next frame
    Crowd().Update(100);
    Crowd().Update(100);
    EXPECT_TRUE(handle.neighbours.empty());
    RemoveAll();
}

TEST_F(CrowdTest, AgentsRemovedByACallbackDuringTheStepAreLeftAlone)
{
    // The last agent fails off the mesh in the first phase, after the
    // mover's neighbour went into the proximity map, and its game removes
    // itself and that neighbour on the spot.
    RecordingCrowdAgent& mover = Add(Vec3(5, 0, 5), CrowdTestParams(CROWD_AGENT_COLLIDE | CROWD_AGENT_BLOCKED_TEST));
    RecordingCrowdAgent& near = Add(Vec3(5.5f, 0, 5), CrowdTestParams(CROWD_AGENT_COLLIDE));
    RecordingCrowdAgent& lost = Add(Vec3(200, 0, 200), CrowdTestParams());
    // Runs in the middle of Update, so the crowd has to cope with its table shrinking while it is
    // being stepped.
    lost.onError = [&] {
        Crowd().RemoveAgent(&near);
        Crowd().RemoveAgent(&lost);
    };
    ASSERT_TRUE(Crowd().MoveAgent(&mover, Vec3(15, 0, 5)));
    for (int frame = 0; frame < 3; ++frame)
        Crowd().Update(100);
    // One error over three frames: once removed, the agent is not tested against the mesh again.
    EXPECT_EQ(lost.errors.size(), 1u);
    EXPECT_EQ(near.destroyed, 1);
    EXPECT_TRUE(Handle(mover).neighbours.empty());
    EXPECT_TRUE(mover.errors.empty()) << "blocked by a removed agent";
    // Two of the three agents removed themselves or were removed, so the mover is the one left.
    EXPECT_EQ(Crowd().GetAgentCount(), 1u);
    RemoveAll();
}

TEST_F(CrowdTest, FacingTurnsAtTheTurnRateWithoutRenormalising)
{
    CrowdAgentParams params = CrowdTestParams();
    params.turnRate = 1.0f;
    RecordingCrowdAgent& agent = Add(Vec3(5, 0, 5), params);
    AgentHandle& handle = Handle(agent);
    ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(15, 0, 5)));
    Crowd().Update(100);
    // A zero facing takes the movement direction at once.
    EXPECT_NEAR(handle.data.facing.x, 1.0f, 1e-5f);
    // The goal has the agent's present x, so the new direction is straight along z, at a right
    // angle to the facing. The turn rate then limits the frame to 1.0 x 0.1 = 0.1 rad of that
    // quarter turn.
    ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(handle.data.position.x, 0, 15)));
    Crowd().Update(100);
    // A quarter turn at 1 rad/s for 0.1 s: (cos 0.1, sin 0.1).
    EXPECT_NEAR(handle.data.facing.x, std::cos(0.1f), 1e-4f);
    EXPECT_NEAR(handle.data.facing.z, std::sin(0.1f), 1e-4f);
    RemoveAll();
}

class CrowdCorridorTest : public CrowdTest
{
protected:
    // The base class has already built its open world by now. The new world is created before the
    // assignment destroys the old one, so both exist for a moment. SetUp runs after construction
    // and checks the world with the wall.
    CrowdCorridorTest() { m_world = std::make_unique<GAME::Test::CrowdWorld>(true); }
};

TEST_F(CrowdCorridorTest, ALongFrameStopsAtTheNextCornerInsteadOfCrossingTheWall)
{
    RecordingCrowdAgent& agent = Add(Vec3(8, 0, 8), CrowdTestParams(CROWD_AGENT_PATH_FINDING));
    AgentHandle& handle = Handle(agent);
    // The goal lies 16 units away across the wall; one frame could walk 200.
    ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(24, 0, 8)));
    // Passes no time, so the path and its corners can be read before the agent has moved.
    Crowd().Update(0);
    ASSERT_EQ(handle.data.state, CROWD_STATE_MOVING);
    ASSERT_GE(handle.path.points.size(), 2u);
    // Copied, because the corner list may change in the long step that follows.
    Vec3 const corner = handle.path.points[0];
    // 100 s at speed 2 would be 200 units, far past the goal. Limiting the step to the next corner
    // is what keeps the agent from walking on in a straight line.
    Crowd().Update(100000);
    EXPECT_NEAR(Horizontal(handle.data.position, corner), 0.0f, 1e-3f);
    EXPECT_TRUE(agent.reached.empty());
    // One corner a frame, never inside the wall (x 15 to 17, z below 24.5).
    bool const arrived = m_world->StepUntil(
        [&] {
            // Checked after every step, since the final position alone would not show a shortcut
            // through the wall.
            Vec3 const& p = handle.data.position;
            EXPECT_FALSE(p.x > 15.0f && p.x < 17.0f && p.z < 24.5f) << p.x << ", " << p.z;
            return handle.data.state == CROWD_STATE_ARRIVED;
        },
        100000, 20);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(agent.reached.size(), 1u);
    RemoveAll();
}

TEST_F(CrowdCorridorTest, PathsLeadAroundTheWall)
{
    struct Case
    {
        char const* name;
        uint32_t flags;
    };
    uint32_t const path = CROWD_AGENT_PATH_FINDING;
    // Cutting corners, anticipating turns and aligning all change how the agent steers near a
    // corner, so each is held to the same rule of staying out of the wall.
    Case const cases[] = {
        {"during the frame", path},
        {"crowd thread", path | CROWD_AGENT_THREADED_PATHS},
        {"cut corners", path | CROWD_AGENT_CUT_CORNERS},
        {"anticipate turns", path | CROWD_AGENT_ANTICIPATE_TURNS},
        {"aligned, turning", path | CROWD_AGENT_ALIGN},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CrowdAgentParams params = CrowdTestParams(c.flags);
        params.maxSpeed = 4.0f;
        params.turnRate = 6.0f;
        RecordingCrowdAgent& agent = Add(Vec3(8, 0, 8), params);
        AgentHandle& handle = Handle(agent);
        ASSERT_TRUE(Crowd().MoveAgent(&agent, Vec3(24, 0, 8)));
        // The path first, however long the crowd thread takes.
        Crowd().Update(0);
        ASSERT_TRUE(m_world->StepUntil([&] { return handle.data.state != CROWD_STATE_WAITING; }));
        ASSERT_EQ(handle.data.state, CROWD_STATE_MOVING);
        // Greatest depth inside the wall: at x 16 and z 24.0 it would be 24.5 - 24.0 = 0.5. It
        // starts at 0 and grows only inside, so it stays 0 on a correct path.
        float deepest = 0.0f;
        bool const arrived = m_world->StepUntil(
            [&] {
                Vec3 const& p = handle.data.position;
                // Inside the wall (x 15 to 17, z below 24.5) it must never be.
                if (p.x > 15.0f && p.x < 17.0f)
                    deepest = std::max(deepest, 24.5f - p.z);
                // Ends on a failure as well as on arrival, so a failed agent does not use up all
                // the steps. The state check below tells the two apart.
                return handle.data.state != CROWD_STATE_MOVING && handle.data.state != CROWD_STATE_WAITING;
            },
            // Frames spent waiting for the crowd thread are not counted on.
            50, (c.flags & CROWD_AGENT_THREADED_PATHS) != 0 ? 20000000L : 2000L);
        EXPECT_TRUE(arrived);
        EXPECT_EQ(handle.data.state, CROWD_STATE_ARRIVED);
        EXPECT_LE(deepest, 0.0f);
        EXPECT_NEAR(handle.data.position.x, 24.0f, 1e-4f);
        EXPECT_NEAR(handle.data.position.z, 8.0f, 1e-4f);
        EXPECT_EQ(agent.reached.size(), 1u);
        EXPECT_TRUE(agent.errors.empty());
        RemoveAll();
    }
}

TEST_F(CrowdTest, AvoidingAgentsSteersAroundAStandingOne)
{
    // CROWD_AGENT_COLLIDE is passed for neither agent, so no push keeps them apart and the
    // distance measured below comes from steering alone.
    CrowdAgentParams params = CrowdTestParams(CROWD_AGENT_AVOID_AGENTS);
    params.maxSpeed = 2.0f;
    params.maxAcceleration = 8.0f;
    RecordingCrowdAgent& mover = Add(Vec3(4, 0, 10), params);
    RecordingCrowdAgent& standing = Add(Vec3(10, 0, 10), CrowdTestParams());
    AgentHandle& handle = Handle(mover);
    // The standing agent is exactly halfway along the straight line to the goal, so without
    // avoidance the mover would pass through its centre.
    ASSERT_TRUE(Crowd().MoveAgent(&mover, Vec3(16, 0, 10)));
    // Starts above any distance that occurs here, as the agents begin 6 apart, so the first step
    // already replaces it.
    float closest = 100.0f;
    bool const arrived = m_world->StepUntil(
        [&] {
            closest = std::min(closest, Horizontal(handle.data.position, Handle(standing).data.position));
            return handle.data.state != CROWD_STATE_MOVING;
        },
        50, 2000);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(handle.data.state, CROWD_STATE_ARRIVED);
    // The two radii add up to 1.0, so 0.9 allows a brush of up to 0.1 but no passing through.
    EXPECT_GT(closest, 0.9f) << "passed through the standing agent";
    RemoveAll();
}

} // namespace
} // namespace GAME::CROWD
