#include "navigation/CrowdManager.h"

#include "core/Log.h"
#include "navigation/AgentHandler.h"

namespace GAME::CROWD {

class CrowdManager::CrowdThread final : public Thread
{
public:
    explicit CrowdThread(CrowdManager* owner) : m_owner(owner) {}
    ~CrowdThread() override { Join(); }

protected:
    void Run() override { m_owner->ThreadLoop(); }

private:
    CrowdManager* m_owner;
};

CrowdManager::CrowdManager(AgentHandler* handler) : m_handler(handler), m_thread(std::make_unique<CrowdThread>(this))
{
    m_thread->Start("CrowdThread");
}

CrowdManager::~CrowdManager()
{
    m_quitEvent.SetSignaled();
    m_thread->Join();
    m_thread.reset();
    for (AgentHandle* handle : m_released)
        delete handle;
    for (auto const& entry : m_agents)
        delete entry.second;
}

AgentHandle* CrowdManager::AddAgent(ICrowdAgent* agent)
{
    if (agent == nullptr) {
        Log(LOG_ERROR, "CrowdManager - agent != NULL");
        return nullptr;
    }
    if (m_agents.count(agent) != 0) {
        Log(LOG_ERROR, "CrowdManager - Agent already in simulation!");
        return nullptr;
    }
    auto* const handle = new AgentHandle;
    handle->agent = agent;
    m_agents[agent] = handle;
    handle->index = static_cast<int>(m_crowdAgents.size());
    m_crowdAgents.push_back(handle);
    return handle;
}

void CrowdManager::RemoveAgent(ICrowdAgent* agent)
{
    auto const it = m_agents.find(agent);
    if (it == m_agents.end()) {
        Log(LOG_ERROR, "CrowdManager - Agent not found!");
        return;
    }
    AgentHandle* const handle = it->second;
    m_agents.erase(it);
    if (handle->index >= 0 && static_cast<size_t>(handle->index) < m_crowdAgents.size()) {
        AgentHandle* const last = m_crowdAgents.back();
        m_crowdAgents[static_cast<size_t>(handle->index)] = last;
        last->index = handle->index;
        m_crowdAgents.pop_back();
    }
    handle->index = -1;
    {
        CriticalSectionLock lock(m_resultLock);
        m_released.push_back(handle);
    }
    agent->CrowdAgentDestroyed();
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

void CrowdManager::QueueTask(PathTask const& task)
{
    CriticalSectionLock lock(m_queueLock);
    m_tasks.push_back(task);
    m_workEvent.SetSignaled();
}

size_t CrowdManager::GetQueuedTaskCount() const
{
    CriticalSectionLock lock(m_queueLock);
    return m_tasks.size();
}

void CrowdManager::RunTask(PathTask const& task)
{
    CriticalSectionLock lock(m_resultLock);
    CrowdPath& path = *task.path;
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
}

void CrowdManager::PurgeReleased()
{
    CriticalSectionLock lock(m_resultLock);
    while (!m_released.empty()) {
        AgentHandle* const last = m_released.back();
        if (last->path.requestId != 0 && !last->path.done)
            break;
        delete last;
        m_released.pop_back();
    }
}

void CrowdManager::ThreadLoop()
{
    Event* const events[] = {&m_workEvent, &m_quitEvent};
    for (;;) {
        Event::WaitForAny(events, 2);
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
            if (m_tasks.empty())
                m_workEvent.Reset();
        }
        if (have)
            RunTask(task);
    }
}

} // namespace GAME::CROWD
