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
};

struct CrowdAgentData
{
    Vec3 position;
    Vec3 velocity;
    uint32_t agentId = 0;
};

enum CrowdError : uint32_t
{
    CROWD_ERROR_NONE = 0,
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
