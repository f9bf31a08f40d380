#pragma once

#include "core/Vec3.h"

#include <cstdint>

namespace GAME::CROWD {

// How one agent moves; the agent fills it in CrowdAgentCreated and may change
// it whenever the crowd hands it over.
struct CrowdAgentParams
{
    float radius = 1.0f;
    // Centred on the position for point and neighbour tests.
    float height = 1.0f;
    float maxSpeed = 1.0f;
    // 0 or less: full speed at once.
    float maxAcceleration = 0.0f;
    uint32_t collisionGroup = 0;
    // The groups of the agents this agent sees as neighbours.
    uint32_t collisionMask = 0;
    float arrivalRadius = 0.0f;
    // 0 turns the separation from neighbours off.
    float separationWeight = 0.0f;
    int priority = 0;
    float minSpeed = 0.0f;
    // 0, or not below maxSpeed: the stuck test is off.
    float stuckSpeed = 0.0f;
    int stuckTime = 0;
    // Radians per second; 0 or less: the facing follows at once.
    float turnRate = 0.0f;
    uint32_t flags = 0;
};

// Behaviour bits of CrowdAgentParams::flags.
enum CrowdAgentFlag : uint32_t
{
    CROWD_AGENT_COLLIDE = 0x1,
    CROWD_AGENT_ALIGN = 0x2,
    CROWD_AGENT_AVOID_AGENTS = 0x4,
    CROWD_AGENT_SAMPLE_VELOCITY = 0x8,
    CROWD_AGENT_BLOCKED_TEST = 0x10,
    CROWD_AGENT_FREE = 0x20,
    CROWD_AGENT_KEEP_SPEED = 0x40,
    CROWD_AGENT_PATH_FINDING = 0x80,
    CROWD_AGENT_THREADED_PATHS = 0x100,
    CROWD_AGENT_ANTICIPATE_TURNS = 0x200,
    CROWD_AGENT_CUT_CORNERS = 0x400,
    CROWD_AGENT_NO_COLLISION = 0x800,
    CROWD_AGENT_DEACTIVATED = 0x1000,
    CROWD_AGENT_DEBUG_NEIGHBOURS = 0x80000000u,
};

enum CrowdError : uint32_t
{
    CROWD_ERROR_NONE = 0,
    CROWD_ERROR_MOVE_BLOCKED = 1,
    CROWD_ERROR_GOAL_BLOCKED = 2,
    // Stuck for too long.
    CROWD_ERROR_DEACTIVATED = 3,
    CROWD_ERROR_NO_PATH = 4,
    CROWD_ERROR_OFF_MESH = 5,
};

// Agent states.
enum CrowdAgentState : int
{
    CROWD_STATE_IDLE = 0,
    CROWD_STATE_WAITING = 1,
    CROWD_STATE_MOVING = 2,
    CROWD_STATE_STOPPED = 3,
    CROWD_STATE_ARRIVED = 4,
    CROWD_STATE_FAILED = 6,
};

// The agent's visible state.
struct CrowdAgentData
{
    Vec3 position;
    // Unit length or zero.
    Vec3 movementDirection;
    Vec3 facing;
    float speed = 0.0f;
    // A CrowdAgentState.
    int state = 0;
    CrowdError error = CROWD_ERROR_NONE;
    Vec3 goal;
};

// What pushing apart compares: {state, priority}, two 32-bit words.
struct CrowdAgentKey
{
    uint32_t first = 0;
    uint32_t second = 0;
};

// The callbacks of one agent of the crowd simulation; every operation has a
// no-op default for the agent's class to override. Called on the main thread.
// CrowdAgentMoved gets the agent's data and CrowdAgentUpdate its parameters,
// the pair entities declare.
class ICrowdAgent
{
public:
    // Once, when added: the agent writes its start position, movement
    // direction and parameters.
    virtual void CrowdAgentCreated(Vec3& /*position*/, Vec3& /*movementDirection*/, CrowdAgentParams& /*params*/) {}
    virtual void CrowdAgentDestroyed() {}
    // Every frame, once the agent's path state is up to date.
    virtual void CrowdAgentMoved(CrowdAgentData const& /*data*/) {}
    // ms 0 when keeping the agent on the mesh moved it sideways; the frame's
    // ms for every agent the frame moved or pushed.
    virtual void CrowdAgentUpdate(int /*ms*/, CrowdAgentParams& /*params*/) {}
    virtual void CrowdAgentStopped(CrowdAgentData const& /*data*/) {}
    virtual void CrowdAgentReachedGoal(CrowdAgentData const& /*data*/) {}
    // Own key, then the neighbour's: true lets the neighbour push this agent.
    // By default a greater priority (signed) gives way.
    virtual bool CrowdAgentCompare(CrowdAgentKey a, CrowdAgentKey b) const
    {
        return static_cast<int32_t>(a.second) > static_cast<int32_t>(b.second);
    }
    virtual void CrowdAgentError(CrowdAgentData const& /*data*/, CrowdError /*error*/) {}

protected:
    ~ICrowdAgent() = default;
};

} // namespace GAME::CROWD
