#pragma once

#include "core/Vec3.h"
#include "navigation/CrowdAgent.h"
#include "tests/support/TimeOut.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace GAME {
class AgentHandler;
class NavManagerImpl;
namespace CROWD {
class CrowdManager;
struct AgentHandle;
} // namespace CROWD
} // namespace GAME

namespace GAME::Test {

// An agent half a unit across and 2 high, at most 2 units a second, in
// collision group 1 and seeing group 1.
CROWD::CrowdAgentParams CrowdTestParams(uint32_t flags = 0, float arrivalRadius = 0.0f);

// An agent that starts where and how the test says and counts what the
// crowd tells it.
class RecordingCrowdAgent : public CROWD::ICrowdAgent
{
public:
    explicit RecordingCrowdAgent(Vec3 const& start = Vec3(), CROWD::CrowdAgentParams const& params = {},
                                 Vec3 const& direction = Vec3())
        : startPosition(start), startDirection(direction), startParams(params)
    {}
    virtual ~RecordingCrowdAgent() = default;

    void CrowdAgentCreated(Vec3& position, Vec3& movementDirection, CROWD::CrowdAgentParams& params) override;
    void CrowdAgentDestroyed() override { ++destroyed; }
    void CrowdAgentMoved(CROWD::CrowdAgentData const&) override { ++moved; }
    void CrowdAgentUpdate(int ms, CROWD::CrowdAgentParams&) override { updates.push_back(ms); }
    void CrowdAgentReachedGoal(CROWD::CrowdAgentData const& data) override { reached.push_back(data.position); }
    bool CrowdAgentCompare(CROWD::CrowdAgentKey a, CROWD::CrowdAgentKey b) const override
    {
        return yields || CROWD::ICrowdAgent::CrowdAgentCompare(a, b);
    }
    void CrowdAgentError(CROWD::CrowdAgentData const&, CROWD::CrowdError error) override
    {
        errors.push_back(error);
        if (onError)
            onError();
    }

    Vec3 startPosition;
    Vec3 startDirection;
    CROWD::CrowdAgentParams startParams;
    // Lets every neighbour push this agent.
    bool yields = false;
    // Run after each error is recorded (a game removing agents, say).
    std::function<void()> onError;

    int created = 0;
    int destroyed = 0;
    int moved = 0;
    std::vector<int> updates;
    std::vector<Vec3> reached;
    std::vector<CROWD::CrowdError> errors;
};

// Walkable floor at y 0 for the crowd: tile (0, 0) flat over x and z 0 to 32
// (or, with `corridor`, the corridor tile of NavCoreFixture, a wall across x
// 16 from z 0 to 24.5), and a separate strip over x 64 to 68, z 0 to 4,
// which no path reaches from tile (0, 0). The crowd manager is the agent
// handler's.
class CrowdWorld
{
public:
    explicit CrowdWorld(bool corridor = false);
    // The handler (its crowd thread finishing the queued tasks) goes before
    // the core and its mesh.
    ~CrowdWorld();
    CrowdWorld(CrowdWorld const&) = delete;
    CrowdWorld& operator=(CrowdWorld const&) = delete;

    bool IsLoaded() const { return m_loaded; }
    NavManagerImpl& Core() { return *m_core; }
    AgentHandler& Handler() { return *m_handler; }
    CROWD::CrowdManager& Crowd();

    // Runs crowd steps of `ms` until `done` answers true, at most
    // `maxFrames` of them (a bound in the crowd's own time); false when they
    // ran out or the tests' wall-time limit for waits on another thread (the
    // crowd thread) passed first.
    template <class Done> bool StepUntil(Done done, int ms = 0, long maxFrames = std::numeric_limits<long>::max());

private:
    void Step(int ms);

    std::unique_ptr<NavManagerImpl> m_core;
    std::unique_ptr<AgentHandler> m_handler;
    int const m_tileKey = 0;
    int const m_stripKey = 0;
    bool m_loaded = false;
};

template <class Done> bool CrowdWorld::StepUntil(Done done, int ms, long maxFrames)
{
    long frames = 0;
    bool reached = false;
    WaitUntil([&] {
        reached = done();
        if (reached || frames == maxFrames)
            return true;
        Step(ms);
        ++frames;
        return false;
    });
    return reached;
}

} // namespace GAME::Test
