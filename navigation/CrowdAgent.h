#pragma once

#include "core/Vec3.h"

#include <cstdint>

namespace GAME::CROWD {

// What the crowd simulation hands its agents; passed through unchanged.
struct CrowdAgentParams
{
    float radius = 0.0f;
    float height = 0.0f;
    float maxAcceleration = 0.0f;
    float maxSpeed = 0.0f;
    int priority = 0;
    uint32_t flags = 0;
};

// Behaviour bits of CrowdAgentParams::flags the debug display reads.
enum CrowdAgentFlag : uint32_t
{
    CROWD_AGENT_NO_COLLISION = 0x800,
    CROWD_AGENT_DEACTIVATED = 0x1000,
    CROWD_AGENT_DEBUG_NEIGHBOURS = 0x80000000u,
};

enum CrowdError : uint32_t
{
    CROWD_ERROR_NONE = 0,
    CROWD_ERROR_MOVE_BLOCKED = 1,
    CROWD_ERROR_GOAL_BLOCKED = 2,
    CROWD_ERROR_DEACTIVATED = 3,
    CROWD_ERROR_NO_PATH = 4,
    CROWD_ERROR_OFF_MESH = 5,
};

struct CrowdAgentData
{
    Vec3 position;
    Vec3 velocity;
    uint32_t agentId = 0;
    Vec3 movementDirection;
    Vec3 facing;
    float speed = 0.0f;
    // 0 idle, 1 waiting for a path, 2 moving, 3 stopped, 4 arrived, 6 failed.
    int state = 0;
    CrowdError error = CROWD_ERROR_NONE;
    Vec3 goal;
};

// Two words the crowd orders its agents by.
struct CrowdAgentKey
{
    uint32_t first = 0;
    uint32_t second = 0;
};

// The callbacks of one agent of the crowd simulation; every operation has a
// no-op default for the agent's class to override. Called on the main thread.
class ICrowdAgent
{
public:
    virtual void CrowdAgentCreated(Vec3& /*position*/, Vec3& /*target*/, CrowdAgentParams& /*params*/) {}
    virtual void CrowdAgentDestroyed() {}
    virtual void CrowdAgentMoved(CrowdAgentData const& /*data*/) {}
    virtual void CrowdAgentUpdate(int /*dt*/, CrowdAgentParams& /*params*/) {}
    virtual void CrowdAgentStopped(CrowdAgentData const& /*data*/) {}
    virtual void CrowdAgentReachedGoal(CrowdAgentData const& /*data*/) {}
    // Whether `a` orders after `b` by the second word.
    virtual bool CrowdAgentCompare(CrowdAgentKey a, CrowdAgentKey b) const { return a.second > b.second; }
    virtual void CrowdAgentError(CrowdAgentData const& /*data*/, CrowdError /*error*/) {}

protected:
    ~ICrowdAgent() = default;
};

} // namespace GAME::CROWD
