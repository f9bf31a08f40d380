#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/Thread.h"
#include "core/Vec3.h"
#include "navigation/CrowdAgent.h"
#include "navigation/CrowdAgentHandle.h"

#include <deque>
#include <memory>
#include <unordered_map>

namespace GAME {
class AgentHandler;
} // namespace GAME

namespace GAME::CROWD {

class Crowd;

// The crowd's front: the agent table, the crowd that simulates the agents
// and the crowd thread that answers path tasks through the agent handler.
// Every operation belongs to the main thread, which steps the crowd in
// Update (from NavManager::Update); the crowd thread only runs queued tasks.
// Tasks are queued under the queue lock and write their results under the
// result lock; the queue lock is never held while a task runs. Lock order:
// result lock, then the agent handler's lock.
class CrowdManager
{
public:
    static constexpr int maxCrowds = 1;
    // Horizontal margin beyond two touching agents' radii within which a
    // move onto the other agent is refused.
    static constexpr float kOccupantMargin = 0.25f;

    // Starts the crowd thread; `handler` answers every navigation question.
    explicit CrowdManager(AgentHandler* handler);
    // Lets the crowd thread finish the queued tasks, joins it, then deletes
    // every handle and the crowd.
    ~CrowdManager();
    CrowdManager(CrowdManager const&) = delete;
    CrowdManager& operator=(CrowdManager const&) = delete;

    // The agent's new handle, filled by its CrowdAgentCreated and added to
    // the crowd; a null agent or one already in the table is an assertion
    // and gives null.
    AgentHandle* AddAgent(ICrowdAgent* agent);
    // An agent not in the table is an assertion. The handle leaves the crowd
    // at once and is deleted once no task of its path is left.
    void RemoveAgent(ICrowdAgent* agent);
    // Sends the agent towards target: false (nothing changed) without a
    // handle, when target is within arrivalRadius, when another agent
    // touching this one stands on it, or when the mesh has no polygon there.
    bool MoveAgent(ICrowdAgent* agent, Vec3 const& target);
    // Goal = position, state stopped, speed 0.
    void StopAgent(ICrowdAgent* agent);
    // The crowd step with the frame's milliseconds, then the purge of
    // released handles.
    void Update(int ms);
    AgentHandle* FindAgentAtPoint(Vec3 const& point, AgentHandle const* exclude) const;
    // The crowd, made on first use.
    Crowd* GetCrowd();

    AgentHandle* GetHandle(ICrowdAgent* agent) const;
    // Appends every handle of the table, in the table's order.
    void GetAgents(mem::vector<AgentHandle*>& out) const;
    size_t GetAgentCount() const { return m_agents.size(); }
    // Removed handles not deleted yet.
    size_t GetReleasedCount() const;

    // Queues a task for the crowd thread and wakes it.
    void QueueTask(PathTask const& task);
    // The path query of one task, under the result lock; a task whose
    // request id is no longer its path's does nothing.
    void RunTask(PathTask const& task);
    size_t GetQueuedTaskCount() const;
    // Deletes released handles from the end of the list while no task of
    // theirs is left (main thread).
    void PurgeReleased();
    CriticalSection& GetResultLock() { return m_resultLock; }

private:
    class CrowdThread;
    void ThreadLoop();
    // RunTask for a task taken from the queue: it counts as finished after.
    void RunQueuedTask(PathTask const& task);
    void RunTaskLocked(PathTask const& task);

    AgentHandler* m_handler;
    std::unordered_map<ICrowdAgent*, AgentHandle*> m_agents;
    mem::vector<std::unique_ptr<Crowd>> m_crowds;
    // Under the result lock.
    mem::vector<AgentHandle*> m_released;
    std::deque<PathTask> m_tasks;
    mutable CriticalSection m_queueLock;
    mutable CriticalSection m_resultLock;
    Event m_workEvent;
    Event m_quitEvent;
    std::unique_ptr<CrowdThread> m_thread;
};

} // namespace GAME::CROWD
