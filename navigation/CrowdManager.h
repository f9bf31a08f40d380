#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/Thread.h"
#include "core/Vec3.h"
#include "navigation/CrowdAgent.h"

#include <DetourNavMesh.h>

#include <deque>
#include <memory>
#include <unordered_map>

namespace GAME {
class AgentHandler;
} // namespace GAME

namespace GAME::CROWD {

// The path of one agent: the polygons towards its goal and the corner points
// found along them. A request id that moved on makes older results stale.
struct CrowdPath
{
    int requestId = 0;
    Vec3 start;
    Vec3 goal;
    mem::vector<dtPolyRef> polygons;
    mem::vector<Vec3> points;
    bool done = false;
};

// One agent of the crowd, owned by the manager.
struct AgentHandle
{
    int index = -1;
    ICrowdAgent* agent = nullptr;
    CrowdAgentParams params;
    CrowdAgentData data;
    mem::vector<AgentHandle*> neighbours;
    Vec3 desiredVelocity;
    Vec3 previousPosition;
    Vec3 displacement;
    float measuredSpeed = 0.0f;
    int stuckMs = 0;
    CrowdPath path;
    bool repath = false;
};

// A path query for the crowd thread: `direct` finds only the goal's polygon.
struct PathTask
{
    CrowdPath* path = nullptr;
    int requestId = 0;
    bool direct = false;
};

// The crowd's front: the agent table and the crowd thread that answers path
// tasks through the agent handler. Agents are added, removed and listed on
// the main thread; tasks are queued under the queue lock and their results
// written under the result lock. Lock order: queue lock, then result lock
// (never both on the crowd thread: a task runs outside the queue lock).
class CrowdManager
{
public:
    // Starts the crowd thread; `handler` answers every navigation question.
    explicit CrowdManager(AgentHandler* handler);
    // Stops and joins the crowd thread before anything it reads goes.
    ~CrowdManager();
    CrowdManager(CrowdManager const&) = delete;
    CrowdManager& operator=(CrowdManager const&) = delete;

    // The agent's new handle, or null (logged) for a null agent or one
    // already in the table.
    AgentHandle* AddAgent(ICrowdAgent* agent);
    // An agent not in the table is logged and ignored. The handle is kept
    // until no task can still write into its path.
    void RemoveAgent(ICrowdAgent* agent);
    AgentHandle* GetHandle(ICrowdAgent* agent) const;
    // Appends every handle of the table, in the table's order.
    void GetAgents(mem::vector<AgentHandle*>& out) const;
    size_t GetAgentCount() const { return m_agents.size(); }

    // Queues a task for the crowd thread and wakes it.
    void QueueTask(PathTask const& task);
    // Runs one task on the calling thread, under the result lock.
    void RunTask(PathTask const& task);
    size_t GetQueuedTaskCount() const;
    // Deletes released handles whose last request is answered (main thread).
    void PurgeReleased();
    CriticalSection& GetResultLock() { return m_resultLock; }

private:
    class CrowdThread;
    void ThreadLoop();

    AgentHandler* m_handler;
    std::unordered_map<ICrowdAgent*, AgentHandle*> m_agents;
    // The crowd's agent list: a handle's index is its place here.
    mem::vector<AgentHandle*> m_crowdAgents;
    mem::vector<AgentHandle*> m_released;
    std::deque<PathTask> m_tasks;
    mutable CriticalSection m_queueLock;
    CriticalSection m_resultLock;
    Event m_workEvent;
    Event m_quitEvent;
    std::unique_ptr<CrowdThread> m_thread;
};

} // namespace GAME::CROWD
