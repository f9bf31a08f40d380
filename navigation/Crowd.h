#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"
#include "navigation/CrowdAgentHandle.h"
#include "navigation/CrowdVelocitySampler.h"
#include "navigation/ProximityMap.h"

namespace GAME {
class AgentHandler;
} // namespace GAME

namespace GAME::CROWD {

class CrowdManager;

// The group of agents the crowd manager simulates. Update advances every
// agent by one frame: it keeps agents on the navigation mesh, collects path
// results, steers movers along their corner points, keeps them apart,
// samples velocities around neighbours, integrates with blocking and arrival
// tests, pushes overlapping agents apart and reports through ICrowdAgent.
// Main thread only (inside NavManager::Update); only path tasks go to the
// crowd thread. A turned facing is not renormalised.
class Crowd
{
public:
    // Search range for a point of the mesh near an agent off it.
    static constexpr float kOffMeshRange = 10.0f;
    static constexpr float kPushFactor = 0.35f;
    static constexpr float kMinSeparation = 0.001f;
    // Minus the cosine of 45 degrees.
    static constexpr float kBlockedThreshold = -0.7071f;

    Crowd(CrowdManager* manager, AgentHandler* navigation);
    Crowd(Crowd const&) = delete;
    Crowd& operator=(Crowd const&) = delete;

    // index = the agent count; appended.
    void AddAgent(AgentHandle* handle);
    // The last handle takes the removed one's place (and index); the handle
    // leaves every neighbour list, so none points at it once it is deleted.
    void RemoveAgent(AgentHandle* handle);
    void Update(int ms);
    // The first agent in index order other than exclude that exclude sees
    // (by its collision mask; every agent without exclude) standing on point:
    // within its radius horizontally and its height range vertically.
    AgentHandle* FindAgentAtPoint(Vec3 const& point, AgentHandle const* exclude) const;

    mem::vector<AgentHandle*> const& GetAgents() const { return m_agents; }
    size_t GetAgentCount() const { return m_agents.size(); }
    ProximityMap const& GetProximityMap() const { return m_proximity; }

private:
    // The agent fails: state 6 with the error, no velocity, then the report.
    void Fail(AgentHandle& handle, CrowdError error);
    // A new path request for a moving agent whose path must be found again.
    void RequestPath(AgentHandle& handle);
    bool Removed(AgentHandle const* handle) const;

    void KeepOnMeshAndCollect();   // phase A
    void Steer();                  // phase B
    void Avoid();                  // phase C
    void Integrate(float dt);      // phase D
    void PushApart();              // phase E
    void Finish(int ms, float dt); // phase F

    CrowdManager* m_manager;
    AgentHandler* m_navigation;
    mem::vector<AgentHandle*> m_agents;
    mem::vector<AgentHandle*> m_movers;
    ProximityMap m_proximity;
    mem::vector<ObstacleCircle> m_obstacles;
    float m_largestRadius = 0.0f;
};

} // namespace GAME::CROWD
