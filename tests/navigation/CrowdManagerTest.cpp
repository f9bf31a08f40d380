/*
 * Tests how CrowdManager admits, moves, stops and releases agents, and how their path requests are
 * answered within the frame or by the crowd thread. MoveAgent marks the handle for a new path,
 * Update turns that mark into a request, and a threaded answer takes effect in a later Update.
 * RemoveAgent takes the agent out of the table at once, but its handle is kept until a step finds
 * that no task needs it. Tests that use the thread therefore keep stepping the world until both
 * the released handles and the queued tasks have drained.
 */
#include "navigation/CrowdManager.h"

#include "core/CriticalSection.h"
#include "navigation/AgentHandler.h"
#include "navigation/Crowd.h"
#include "tests/support/AssertRecorder.h"
#include "tests/support/CrowdFixture.h"
#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace GAME::CROWD {
namespace {

using GAME::Test::CrowdTestParams;
using GAME::Test::RecordingCrowdAgent;

// The crowd reference points into m_world, so m_world must be declared before it. Agents are kept
// in a deque because emplace_back does not move existing elements: the crowd and the tests hold
// their addresses while more are added.
class CrowdManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_world.IsLoaded()); }

    RecordingCrowdAgent& Agent(Vec3 const& start, CrowdAgentParams const& params = CrowdTestParams())
    {
        return m_agents.emplace_back(start, params);
    }
    // Gives null for an agent that is not in the table, which the stress test uses to see whether
    // an agent is present.
    AgentHandle* Handle(ICrowdAgent& agent) { return m_crowd.GetHandle(&agent); }
    // True once no removed handle is waiting for deletion and no path task is queued. Either count
    // alone could reach zero first.
    bool Released() { return m_crowd.GetReleasedCount() == 0 && m_crowd.GetQueuedTaskCount() == 0; }

    GAME::Test::AssertRecorder m_asserts;
    GAME::Test::CrowdWorld m_world;
    CrowdManager& m_crowd = m_world.Crowd();
    std::deque<RecordingCrowdAgent> m_agents;
};

TEST_F(CrowdManagerTest, AgentsJoinAndLeaveTheTableAndTheCrowd)
{
    RecordingCrowdAgent& a = Agent(Vec3(4, 0, 4));
    RecordingCrowdAgent& b = Agent(Vec3(6, 0, 4));
    RecordingCrowdAgent& c = Agent(Vec3(8, 0, 4));
    for (RecordingCrowdAgent* agent : {&a, &b, &c})
        ASSERT_NE(m_crowd.AddAgent(agent), nullptr);
    EXPECT_EQ(a.created, 1);
    EXPECT_EQ(Handle(b)->data.position, Vec3(6, 0, 4));
    EXPECT_EQ(Handle(b)->params.radius, 0.5f);
    EXPECT_EQ(Handle(c)->index, 2);
    EXPECT_EQ(Handle(c)->data.state, CROWD_STATE_IDLE);

    // Refused additions change nothing.
    EXPECT_EQ(m_crowd.AddAgent(&a), nullptr);
    EXPECT_EQ(m_crowd.AddAgent(nullptr), nullptr);
    EXPECT_EQ(a.created, 1);
    EXPECT_EQ(m_crowd.GetAgentCount(), 3u);
    auto const reports = m_asserts.Reports();
    ASSERT_EQ(reports.size(), 2u);
    // Calling rfind with position 0 can match at the very start alone, so this tests for a prefix.
    EXPECT_EQ(reports[0].rfind("crowdmanager(", 0), 0u) << reports[0];
    EXPECT_NE(reports[0].find("CrowdManager - Agent already in simulation!"), std::string::npos);
    EXPECT_NE(reports[1].find("(agent != NULL)"), std::string::npos) << reports[1];

    // The last handle takes the removed one's place.
    m_crowd.RemoveAgent(&a);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(Handle(c)->index, 0);
    mem::vector<AgentHandle*> const& crowdAgents = m_crowd.GetCrowd()->GetAgents();
    ASSERT_EQ(crowdAgents.size(), 2u);
    EXPECT_EQ(crowdAgents[0], Handle(c));
    EXPECT_EQ(crowdAgents[1], Handle(b));
    mem::vector<AgentHandle*> listed;
    m_crowd.GetAgents(listed);
    EXPECT_EQ(listed.size(), 2u);

    m_asserts.Clear();
    // Calls for an agent that has left are reported and otherwise ignored: one report from the
    // removal, and one each from MoveAgent and StopAgent. The destroyed callback must not come a
    // second time.
    m_crowd.RemoveAgent(&a);
    EXPECT_FALSE(m_crowd.MoveAgent(&a, Vec3(10, 0, 10)));
    m_crowd.StopAgent(&a);
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(m_asserts.Count("CrowdManager - Agent not found!"), 1);
    EXPECT_EQ(m_asserts.Count("CrowdManager - AddAgent must be called before movement requests can be processed!"), 2);
    m_crowd.Update(16);
    // These agents never asked for a threaded path, so a single step is enough to delete the
    // released handle.
    EXPECT_TRUE(Released());
}

TEST_F(CrowdManagerTest, MoveAgentRules)
{
    struct Case
    {
        char const* name;
        Vec3 target;
        float arrivalRadius;
        bool withOther;
        Vec3 other;
        uint32_t otherGroup;
        bool accepted;
    };
    Vec3 const start(8, 0, 8);
    // The arrival radius is inclusive: distances 0.5 and 1.0 are refused with a radius of 1.0, and
    // 1.01 is accepted. For an occupied target the limit is 0.5 + 0.5 + 0.25 = 1.25, so 1.2 is
    // refused and 1.3 accepted. Group 2 lies outside the mover's mask, so that agent does not
    // occupy the target.
    Case const cases[] = {
        {"within the arrival radius", Vec3(8.5f, 0, 8), 1.0f, false, {}, 0, false},
        {"exactly at the arrival radius", Vec3(9, 0, 8), 1.0f, false, {}, 0, false},
        {"just past the arrival radius", Vec3(9.01f, 0, 8), 1.0f, false, {}, 0, true},
        {"on an agent within both radii + 0.25", Vec3(9.2f, 0, 8), 0.0f, true, Vec3(9.2f, 0, 8), 1, false},
        {"on an agent just out of touch", Vec3(9.3f, 0, 8), 0.0f, true, Vec3(9.3f, 0, 8), 1, true},
        {"on an agent the mask does not see", Vec3(9.2f, 0, 8), 0.0f, true, Vec3(9.2f, 0, 8), 2, true},
        {"off the mesh", Vec3(200, 0, 200), 0.0f, false, {}, 0, false},
        {"on the mesh", Vec3(20, 0, 12), 0.0f, false, {}, 0, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCrowdAgent& mover = Agent(start, CrowdTestParams(0, c.arrivalRadius));
        ASSERT_NE(m_crowd.AddAgent(&mover), nullptr);
        CrowdAgentParams otherParams = CrowdTestParams();
        otherParams.collisionGroup = c.otherGroup;
        // Constructed in every case but given to the crowd only where the case asks for it, so
        // elsewhere it has no influence.
        RecordingCrowdAgent& other = Agent(c.other, otherParams);
        if (c.withOther) {
            ASSERT_NE(m_crowd.AddAgent(&other), nullptr);
        }

        EXPECT_EQ(m_crowd.MoveAgent(&mover, c.target), c.accepted);
        AgentHandle const* const handle = Handle(mover);
        EXPECT_EQ(handle->data.state, c.accepted ? CROWD_STATE_MOVING : CROWD_STATE_IDLE);
        // An accepted move only marks the handle. The path itself is left to the next step.
        EXPECT_EQ(handle->repath, c.accepted);
        if (c.accepted) {
            EXPECT_FLOAT_EQ(handle->data.goal.x, c.target.x);
            EXPECT_FLOAT_EQ(handle->data.goal.z, c.target.z);
        } else {
            // A refused move must leave the handle untouched, with the goal still at its initial
            // zero.
            EXPECT_EQ(handle->data.goal, Vec3());
        }
        // Each case starts at the same spot, so an agent left behind would stand on top of the
        // next mover.
        m_crowd.RemoveAgent(&mover);
        if (c.withOther)
            m_crowd.RemoveAgent(&other);
    }
    // Refusing a target is an ordinary result for the caller and raises no assertion, unlike a
    // call for an unknown agent.
    EXPECT_EQ(m_asserts.Count("[Assert]"), 0);
}

TEST_F(CrowdManagerTest, RequestsAreMadeOncePerStepAndNotForTheSameLastPolygon)
{
    RecordingCrowdAgent& agent = Agent(Vec3(8, 0, 8), CrowdTestParams(CROWD_AGENT_PATH_FINDING));
    AgentHandle* const handle = m_crowd.AddAgent(&agent);
    ASSERT_NE(handle, nullptr);

    // Two moves before one step: one request, for the later goal.
    ASSERT_TRUE(m_crowd.MoveAgent(&agent, Vec3(20, 0, 20)));
    ASSERT_TRUE(m_crowd.MoveAgent(&agent, Vec3(24, 0, 12)));
    // A step of 0 ms handles requests without moving the agent. Without the threaded flag the path
    // is also found inside this call, so it can be checked right away.
    m_crowd.Update(0);
    // The id counts requests: 1 here means that the first move was replaced before it cost a path
    // search.
    EXPECT_EQ(handle->path.requestId, 1);
    EXPECT_FLOAT_EQ(handle->path.goal.x, 24.0f);
    ASSERT_TRUE(handle->path.done);
    ASSERT_FALSE(handle->path.polygons.empty());
    EXPECT_EQ(handle->data.state, CROWD_STATE_MOVING);

    // A target on the path's last polygon only moves the goal.
    Vec3 const target(23, 0, 13);
    float const point[3] = {target.x, target.y, target.z};
    float nearest[3];
    // The shortcut needs the new target to share the path's last polygon, so this is confirmed
    // before the test relies on it.
    ASSERT_EQ(m_world.Handler().FindPoly(point, nearest), handle->path.polygons.back());
    // Set by hand so that the return to MOVING is visible. The shortcut has to restart an agent
    // that had already arrived.
    handle->data.state = CROWD_STATE_ARRIVED;
    ASSERT_TRUE(m_crowd.MoveAgent(&agent, target));
    EXPECT_EQ(handle->data.state, CROWD_STATE_MOVING);
    EXPECT_FALSE(handle->repath);
    EXPECT_FLOAT_EQ(handle->data.goal.x, 23.0f);
    m_crowd.Update(0);
    EXPECT_EQ(handle->path.requestId, 1);

    // StopAgent holds the agent where it is.
    m_crowd.StopAgent(&agent);
    EXPECT_EQ(handle->data.state, CROWD_STATE_STOPPED);
    EXPECT_EQ(handle->data.goal, handle->data.position);
    EXPECT_EQ(handle->data.speed, 0.0f);
    m_crowd.RemoveAgent(&agent);
}

TEST_F(CrowdManagerTest, PathsDuringTheFrameOrOnTheCrowdThread)
{
    struct Case
    {
        char const* name;
        uint32_t flags;
        Vec3 goal;
        bool found;
        size_t polygons; // 0: any number
    };
    Vec3 const reachable(24, 0, 20);
    Vec3 const unreachable(66, 0, 2); // the separate strip
    // The strip cannot be reached from the start, so a real search for it fails. The last case has
    // no path finding flag: its answer is the goal's polygon alone, which is found even though no
    // way leads there.
    Case const cases[] = {
        {"during the frame", CROWD_AGENT_PATH_FINDING, reachable, true, 0},
        {"during the frame, no path", CROWD_AGENT_PATH_FINDING, unreachable, false, 0},
        {"crowd thread", CROWD_AGENT_PATH_FINDING | CROWD_AGENT_THREADED_PATHS, reachable, true, 0},
        {"crowd thread, no path", CROWD_AGENT_PATH_FINDING | CROWD_AGENT_THREADED_PATHS, unreachable, false, 0},
        {"crowd thread, goal polygon only", CROWD_AGENT_THREADED_PATHS, unreachable, true, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCrowdAgent& agent = Agent(Vec3(8, 0, 8), CrowdTestParams(c.flags));
        AgentHandle* const handle = m_crowd.AddAgent(&agent);
        ASSERT_TRUE(m_crowd.MoveAgent(&agent, c.goal));
        m_crowd.Update(0);
        bool const threaded = (c.flags & CROWD_AGENT_THREADED_PATHS) != 0;
        if (!threaded) {
            // Settled within the frame.
            EXPECT_EQ(handle->data.state, c.found ? CROWD_STATE_MOVING : CROWD_STATE_FAILED);
            EXPECT_EQ(agent.errors, c.found ? std::vector<CrowdError>{} : std::vector<CrowdError>{CROWD_ERROR_NO_PATH});
        } else {
            // The crowd thread may already have finished by now. The check holds because the
            // handle's state is changed by a later step on this thread and not by the crowd
            // thread.
            EXPECT_EQ(handle->data.state, CROWD_STATE_WAITING);
            EXPECT_TRUE(m_world.StepUntil([&] { return handle->data.state != CROWD_STATE_WAITING; }));
            EXPECT_EQ(handle->data.state, c.found ? CROWD_STATE_MOVING : CROWD_STATE_FAILED);
            EXPECT_EQ(agent.errors, c.found ? std::vector<CrowdError>{} : std::vector<CrowdError>{CROWD_ERROR_NO_PATH});
        }
        {
            // The crowd thread writes the path's fields under this lock, so they are read under it
            // as well.
            CriticalSectionLock lock(m_crowd.GetResultLock());
            EXPECT_EQ(handle->path.done, c.found);
            if (c.polygons != 0) {
                EXPECT_EQ(handle->path.polygons.size(), c.polygons);
            }
            EXPECT_EQ(handle->path.polygons.empty(), !c.found);
        }
        m_crowd.RemoveAgent(&agent);
    }
    EXPECT_TRUE(GAME::Test::HasThreadNamed("CrowdThread"));
    // Removed agents may still have had handles waiting, so stepping goes on until those are gone.
    EXPECT_TRUE(m_world.StepUntil([&] { return Released(); }));
}

TEST_F(CrowdManagerTest, ReleasedHandlesWaitForTheirTasksFromTheEndOfTheList)
{
    uint32_t const threaded = CROWD_AGENT_PATH_FINDING | CROWD_AGENT_THREADED_PATHS;
    RecordingCrowdAgent& idle = Agent(Vec3(4, 0, 4));
    RecordingCrowdAgent& lost = Agent(Vec3(8, 0, 8), CrowdTestParams(threaded));
    RecordingCrowdAgent& found = Agent(Vec3(12, 0, 8), CrowdTestParams(threaded));
    for (RecordingCrowdAgent* agent : {&idle, &lost, &found})
        ASSERT_NE(m_crowd.AddAgent(agent), nullptr);
    {
        // Holding the result lock keeps the crowd thread from finishing a
        // task (the lock is the main thread's to take again).
        CriticalSectionLock hold(m_crowd.GetResultLock());
        // The strip is out of reach, so this request would end in CROWD_ERROR_NO_PATH if the agent
        // were still there to hear it.
        ASSERT_TRUE(m_crowd.MoveAgent(&lost, Vec3(66, 0, 2)));
        ASSERT_TRUE(m_crowd.MoveAgent(&found, Vec3(24, 0, 20)));
        m_crowd.Update(0);
        // The release order is found, idle, lost. The idle agent has no task, but it stands before
        // lost in the list and release works back from the end, so its handle waits too and the
        // count stays at 3.
        m_crowd.RemoveAgent(&found);
        m_crowd.RemoveAgent(&idle);
        m_crowd.RemoveAgent(&lost);
        m_crowd.Update(0);
        // The last released (its task pending) holds back the ones before.
        EXPECT_EQ(m_crowd.GetReleasedCount(), 3u);
        EXPECT_EQ(m_crowd.GetAgentCount(), 0u);
    }
    // The lock must be given up before this point. The crowd thread needs it to finish the tasks
    // that the handles are waiting for.
    EXPECT_TRUE(m_world.StepUntil([&] { return Released(); }));
    EXPECT_EQ(lost.destroyed, 1);
    EXPECT_TRUE(lost.errors.empty()) << "a removed agent hears nothing more";
}

TEST_F(CrowdManagerTest, RemovingAndMovingAgentsWhileRequestsRunIsClean)
{
    uint32_t const threaded = CROWD_AGENT_PATH_FINDING | CROWD_AGENT_THREADED_PATHS;
    // The second goal lies on the unreachable strip, so failing requests are mixed in with the
    // successful ones.
    Vec3 const goals[] = {Vec3(24, 0, 20), Vec3(66, 0, 2), Vec3(4, 0, 28), Vec3(28, 0, 4), Vec3(16, 0, 16)};
    constexpr int kAgents = 12;
    // The agents start at x 2 to 24 in three rows, at z 2, 11 and 20, and those with an odd index
    // also collide.
    for (int i = 0; i < kAgents; ++i)
        Agent(Vec3(2.0f + 2.0f * i, 0, 2.0f + (i % 3) * 9.0f),
              CrowdTestParams(threaded | (i % 2 ? uint32_t(CROWD_AGENT_COLLIDE) : 0u)));
    int added = 0;
    for (int frame = 0; frame < 300; ++frame) {
        for (int i = 0; i < kAgents; ++i) {
            RecordingCrowdAgent& agent = m_agents[static_cast<size_t>(i)];
            // Each agent runs through a cycle of 23 frames, shifted by 7 per index. Agent 0 joins
            // at frame 0, gets goals at frames 1, 5, 9 and 13, leaves at frame 17 and joins again
            // at frame 23. Removals thus fall while requests from the same stay may still be
            // running.
            int const phase = (frame + i * 7) % 23;
            if (phase == 0 && Handle(agent) == nullptr) {
                m_crowd.AddAgent(&agent);
                ++added;
            } else if (Handle(agent) != nullptr && phase == 17) {
                m_crowd.RemoveAgent(&agent);
            } else if (Handle(agent) != nullptr && phase % 4 == 1) {
                m_crowd.MoveAgent(&agent, goals[(frame + i) % 5]);
            }
        }
        // Every third step passes no time, so requests and answers are also handled in steps
        // without motion.
        m_crowd.Update(frame % 3 == 0 ? 0 : 16);
    }
    for (RecordingCrowdAgent& agent : m_agents) {
        if (Handle(agent) != nullptr)
            m_crowd.RemoveAgent(&agent);
    }
    EXPECT_TRUE(m_world.StepUntil([&] { return Released(); }));
    int created = 0, destroyed = 0;
    for (RecordingCrowdAgent const& agent : m_agents) {
        created += agent.created;
        destroyed += agent.destroyed;
    }
    // Created and destroyed callbacks must balance over all stays. A total above 12 shows that
    // agents really did come back after a removal.
    EXPECT_EQ(created, added);
    EXPECT_EQ(destroyed, added);
    EXPECT_GT(added, kAgents);
    EXPECT_EQ(m_asserts.Count("[Assert]"), 0);
}

} // namespace
} // namespace GAME::CROWD
