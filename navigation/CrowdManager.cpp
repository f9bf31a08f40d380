/*
 * Maps each agent to its handle, steps the crowd and answers path tasks on a worker thread. A move
 * sets the goal and may mark the handle for a new path; a queued task then carries a plain pointer
 * to that handle's path, and the worker writes the polygons back under the result lock. Because of
 * those pointers a removed handle waits in a released list until its task count is zero, and
 * shutdown joins the worker before it deletes handles.
 */
#include "navigation/CrowdManager.h"

#include "navigation/AgentHandler.h"
#include "navigation/Crowd.h"
#include "navigation/CrowdAssert.h"

#include <cmath>

namespace GAME::CROWD {

class CrowdManager::CrowdThread final : public Thread
{
public:
    explicit CrowdThread(CrowdManager* owner) : m_owner(owner) { CROWD_ASSERT(owner != NULL, nullptr, "crowdthread"); }
    // Joins here because Run uses m_owner, which is gone once this destructor ends.
    ~CrowdThread() override { Join(); }

protected:
    void Run() override
    {
        if (m_owner != nullptr)
            m_owner->ThreadLoop();
    }

private:
    CrowdManager* m_owner;
};

CrowdManager::CrowdManager(AgentHandler* handler) : m_handler(handler), m_thread(std::make_unique<CrowdThread>(this))
{
    // Started in the body, when the locks, events and queue that ThreadLoop uses are all
    // constructed.
    m_thread->Start("CrowdThread");
}

CrowdManager::~CrowdManager()
{
    // The worker looks at the work event first, so it empties the queue before it obeys this.
    // Handles must outlive the join, as the remaining tasks write into their paths.
    m_quitEvent.SetSignaled();
    m_thread->Join();
    m_thread.reset();
    for (AgentHandle* handle : m_released)
        delete handle;
    m_released.clear();
    // No handle is deleted twice: RemoveAgent takes it out of the table before it enters
    // m_released.
    for (auto const& entry : m_agents)
        delete entry.second;
    m_crowds.clear();
}

Crowd* CrowdManager::GetCrowd()
{
    if (!m_crowds.empty())
        return m_crowds.front().get();
    if (!CROWD_ASSERT(m_crowds.size() < maxCrowds, nullptr, "crowdmanager"))
        return nullptr;
    m_crowds.push_back(std::make_unique<Crowd>(this, m_handler));
    return m_crowds.back().get();
}

AgentHandle* CrowdManager::AddAgent(ICrowdAgent* agent)
{
    if (!CROWD_ASSERT(m_agents.count(agent) == 0, "CrowdManager - Agent already in simulation!", "crowdmanager"))
        return nullptr;
    if (!CROWD_ASSERT(agent != NULL, nullptr, "agenthandle"))
        return nullptr;
    auto* const handle = new AgentHandle;
    handle->agent = agent;
    // In the table before the callback, so GetHandle already works there; the crowd gets the
    // handle only once position and parameters are filled in.
    m_agents[agent] = handle;
    agent->CrowdAgentCreated(handle->data.position, handle->data.movementDirection, handle->params);
    GetCrowd()->AddAgent(handle);
    return handle;
}

void CrowdManager::RemoveAgent(ICrowdAgent* agent)
{
    auto const it = m_agents.find(agent);
    if (!CROWD_ASSERT(it != m_agents.end(), "CrowdManager - Agent not found!", "crowdmanager"))
        return;
    AgentHandle* const handle = it->second;
    m_agents.erase(it);
    GetCrowd()->RemoveAgent(handle);
    {
        // Not deleted here, since a queued task may still point at handle->path.
        CriticalSectionLock lock(m_resultLock);
        m_released.push_back(handle);
    }
    // Comes last, so within the callback the agent is already out of the table and the crowd.
    agent->CrowdAgentDestroyed();
}

bool CrowdManager::MoveAgent(ICrowdAgent* agent, Vec3 const& target)
{
    AgentHandle* const handle = GetHandle(agent);
    if (!CROWD_ASSERT(handle != nullptr,
                      "CrowdManager - AddAgent must be called before movement requests can be processed!",
                      "crowdmanager"))
        return false;
    CrowdAgentData& data = handle->data;
    float const dx = target.x - data.position.x, dz = target.z - data.position.z;
    // Height is ignored. The negated comparison also refuses a distance that is not a number.
    if (!(std::sqrt(dx * dx + dz * dz) > handle->params.arrivalRadius))
        return false;
    if (AgentHandle const* occupant = FindAgentAtPoint(target, handle)) {
        float const ox = occupant->data.position.x - data.position.x;
        float const oz = occupant->data.position.z - data.position.z;
        // With radii 1 and 1 the move is refused up to a distance of 2.25; from farther away it is
        // accepted although the target is occupied.
        if (!(std::sqrt(ox * ox + oz * oz) > handle->params.radius + occupant->params.radius + kOccupantMargin))
            return false;
    }
    float const point[3] = {target.x, target.y, target.z};
    float nearest[3];
    dtPolyRef const ref = m_handler->FindPoly(point, nearest);
    if (ref == 0)
        return false;
    // The goal is the mesh point found, not the raw target. Tests that can refuse belong above
    // this first write, so that false leaves the handle unchanged.
    data.goal = Vec3(nearest[0], nearest[1], nearest[2]);
    data.state = CROWD_STATE_MOVING;
    // The crowd thread may be writing a result into this path.
    CriticalSectionLock lock(m_resultLock);
    CrowdPath& path = handle->path;
    if ((handle->params.flags & CROWD_AGENT_PATH_FINDING) == 0)
        path.Collapse();
    // A path that already ends in the goal's polygon is kept. Collapse leaves the last polygon in
    // place, so this test still works after it.
    if (path.polygons.empty() || path.polygons.back() != ref)
        handle->repath = true;
    return true;
}

void CrowdManager::StopAgent(ICrowdAgent* agent)
{
    AgentHandle* const handle = GetHandle(agent);
    if (!CROWD_ASSERT(handle != nullptr,
                      "CrowdManager - AddAgent must be called before movement requests can be processed!",
                      "crowdmanager"))
        return;
    handle->data.goal = handle->data.position;
    handle->data.state = CROWD_STATE_STOPPED;
    handle->data.speed = 0.0f;
}

void CrowdManager::Update(int ms)
{
    for (auto const& crowd : m_crowds)
        crowd->Update(ms);
    // Runs after the step, so handles released by callbacks during it can go in the same frame.
    PurgeReleased();
}

AgentHandle* CrowdManager::FindAgentAtPoint(Vec3 const& point, AgentHandle const* exclude) const
{
    for (auto const& crowd : m_crowds) {
        if (AgentHandle* const found = crowd->FindAgentAtPoint(point, exclude))
            return found;
    }
    return nullptr;
}

AgentHandle* CrowdManager::GetHandle(ICrowdAgent* agent) const
{
    auto const it = m_agents.find(agent);
    return it == m_agents.end() ? nullptr : it->second;
}

void CrowdManager::GetAgents(mem::vector<AgentHandle*>& out) const
{
    out.reserve(out.size() + m_agents.size());
    for (auto const& entry : m_agents)
        out.push_back(entry.second);
}

size_t CrowdManager::GetReleasedCount() const
{
    CriticalSectionLock lock(m_resultLock);
    return m_released.size();
}

void CrowdManager::QueueTask(PathTask const& task)
{
    {
        CriticalSectionLock lock(m_resultLock);
        // Counted before the task is visible to the worker, which could otherwise finish it and
        // lower the count first. The two locks are taken in turn, never nested.
        ++task.path->queuedTasks;
    }
    CriticalSectionLock lock(m_queueLock);
    m_tasks.push_back(task);
    m_workEvent.SetSignaled();
}

size_t CrowdManager::GetQueuedTaskCount() const
{
    // Leaves out a task the worker has already taken, which its path's queuedTasks still counts.
    CriticalSectionLock lock(m_queueLock);
    return m_tasks.size();
}

void CrowdManager::RunTask(PathTask const& task)
{
    // Held for the whole search, so other users of the result lock wait that long. queuedTasks is
    // left alone, as such a task was not counted by QueueTask.
    CriticalSectionLock lock(m_resultLock);
    RunTaskLocked(task);
}

void CrowdManager::RunTaskLocked(PathTask const& task)
{
    CrowdPath& path = *task.path;
    // The caller holds the result lock. If the path has moved on to request 5, a task for request
    // 4 leaves polygons and done untouched.
    if (path.requestId != task.requestId)
        return;
    float const start[3] = {path.start.x, path.start.y, path.start.z};
    float const goal[3] = {path.goal.x, path.goal.y, path.goal.z};
    if (task.direct) {
        float nearest[3];
        dtPolyRef const ref = m_handler->FindPoly(goal, nearest);
        path.polygons.clear();
        if (ref != 0)
            path.polygons.push_back(ref);
        path.done = ref != 0;
        return;
    }
    path.done = m_handler->FindPolyPath(start, goal, &path.polygons);
    // A failed search leaves no corridor to follow.
    if (!path.done)
        path.polygons.clear();
}

void CrowdManager::RunQueuedTask(PathTask const& task)
{
    CriticalSectionLock lock(m_resultLock);
    RunTaskLocked(task);
    // Lowered for stale tasks too, and under the same lock as the results. Once the lock is
    // released the handle may be deleted, so task.path must not be used after this.
    --task.path->queuedTasks;
}

void CrowdManager::PurgeReleased()
{
    CriticalSectionLock lock(m_resultLock);
    // A handle whose last request failed goes too, once its tasks ran: kept,
    // it would hold back every handle released before it.
    while (!m_released.empty()) {
        // Works from the back: with A, B, C released and a task left for B, C is deleted while B
        // and A wait for a later call.
        AgentHandle* const last = m_released.back();
        if (last->path.queuedTasks != 0)
            break;
        delete last;
        m_released.pop_back();
    }
}

void CrowdManager::ThreadLoop()
{
    Event* const events[] = {&m_workEvent, &m_quitEvent};
    unsigned const count = sizeof(events) / sizeof(events[0]);
    if (!CROWD_ASSERT(count > 0, nullptr, "threadevent"))
        return;
    for (;;) {
        Event::WaitForAny(events, count);
        // Quit counts only when no work is signalled, so tasks queued before shutdown still run.
        if (!m_workEvent.GetSignaled())
            return;
        PathTask task;
        bool have = false;
        {
            CriticalSectionLock lock(m_queueLock);
            if (!m_tasks.empty()) {
                task = m_tasks.front();
                m_tasks.pop_front();
                have = true;
            }
            // Reset under the queue lock that QueueTask signals under, so a task added meanwhile
            // cannot lose its wake-up. While tasks remain the event stays set and the next wait
            // returns at once.
            if (m_tasks.empty())
                m_workEvent.Reset();
        }
        // Runs outside the queue lock, so a long search does not block access to the queue.
        if (have)
            RunQueuedTask(task);
    }
}

} // namespace GAME::CROWD
