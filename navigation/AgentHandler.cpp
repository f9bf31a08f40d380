/*
 * Answers the crowd's path and position questions by running Detour queries under one lock, and
 * draws the crowd's state for debugging. A path goes from FindPolyPath, which yields a corridor of
 * polygons, to FindStraightPath, which turns that corridor into corner points; the other queries
 * snap a point to the mesh or test a straight line. They share one query object, which keeps its
 * search state inside itself, so two calls must not overlap. If the query could not be set up,
 * m_query stays null and each question is answered with a failure.
 */
#include "navigation/AgentHandler.h"

#include "core/Color.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/RegionSpace.h"
#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/CrowdManager.h"
#include "navigation/NavAllocator.h"
#include "navigation/NavManagerImpl.h"
#include "world/Entity.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace GAME {

namespace {
// The colour of an agent's state; false for a state that has none.
bool StateColor(int state, Color& color)
{
    // State 5 has no case: like an unknown value it returns false and leaves the caller's colour
    // as it was, which DebugRender relies on.
    switch (state) {
    case 0:
        color = Color(1, 1, 1, 1);
        return true;
    case 1:
        color = Color(0, 0, 1, 1);
        return true;
    case 2:
        color = Color(1, 1, 0, 1);
        return true;
    case 3:
        color = Color(0.5f, 0.5f, 0.5f, 1);
        return true;
    case 4:
        color = Color(0, 1, 0, 1);
        return true;
    case 6:
        color = Color(1, 0.5f, 0, 1);
        return true;
    default:
        return false;
    }
}

char const* ErrorSuffix(CROWD::CrowdError error)
{
    switch (error) {
    case CROWD::CROWD_ERROR_MOVE_BLOCKED:
        return " [MoveBlocked]";
    case CROWD::CROWD_ERROR_GOAL_BLOCKED:
        return " [GoalBlocked]";
    case CROWD::CROWD_ERROR_DEACTIVATED:
        return " [Deactivated]";
    case CROWD::CROWD_ERROR_NO_PATH:
        return " [NoPath]";
    case CROWD::CROWD_ERROR_OFF_MESH:
        return " [OffMesh]";
    default:
        return "";
    }
}

Region* AgentRegion(CROWD::ICrowdAgent* agent)
{
    // Gives null for a null agent and for one that is not an entity.
    auto* const entity = dynamic_cast<Entity*>(agent);
    if (entity == nullptr)
        return nullptr;
    return entity->GetParent() != nullptr ? entity->GetParent()->GetRegion() : entity->GetRegion();
}
} // namespace

void AgentHandler::QueryDeleter::operator()(dtNavMeshQuery* query) const
{
    // The query comes from dtAllocNavMeshQuery, so it has to go back through Detour's own free
    // function and not through delete.
    dtFreeNavMeshQuery(query);
}

AgentHandler::AgentHandler(dtNavMesh const* mesh, float const extents[3])
{
    InstallNavigationAllocator();
    SetUpNavQueryFilter(m_filter);
    m_crowdManager = std::make_unique<CROWD::CrowdManager>(this);
    m_extents[0] = extents[0];
    m_extents[1] = extents[1];
    m_extents[2] = extents[2];
    m_query.reset(dtAllocNavMeshQuery());
    // The tests run from left to right, so init is reached only with both a query and a mesh. A
    // failure does not stop the construction; it leaves the null pointer that the query methods
    // test.
    if (m_query == nullptr || mesh == nullptr || dtStatusFailed(m_query->init(mesh, NavManagerImpl::kMaxNodes))) {
        Log(LOG_ERROR, "AgentHandler - Failed to set up the navigation query!");
        m_query.reset();
    }
}

AgentHandler::~AgentHandler()
{
    // The crowd thread may still be finishing queued tasks with the query.
    m_crowdManager.reset();
    m_query.reset();
}

bool AgentHandler::FindPolyPath(float const start[3], float const end[3], mem::vector<dtPolyRef>* corridor)
{
    CriticalSectionLock lock(m_lock);
    if (m_query == nullptr || corridor == nullptr)
        return false;
    dtPolyRef startRef = 0, endRef = 0;
    float startPoint[3], endPoint[3];
    // findNearestPoly can succeed without finding a polygon and then reports reference 0, so both
    // status and reference are checked. startPoint is the position moved onto the mesh, which
    // findPath gets in place of the raw one.
    if (dtStatusFailed(m_query->findNearestPoly(start, m_extents, &m_filter, &startRef, startPoint)) || startRef == 0)
        return false;
    if (dtStatusFailed(m_query->findNearestPoly(end, m_extents, &m_filter, &endRef, endPoint)) || endRef == 0)
        return false;
    // Detour writes through the raw pointer and cannot grow the vector, so it is sized to the
    // limit first and cut to the real count afterwards.
    corridor->resize(kMaxCorridor);
    int count = 0;
    dtStatus const status =
        m_query->findPath(startRef, endRef, startPoint, endPoint, &m_filter, corridor->data(), &count, kMaxCorridor);
    // A partial corridor ends short of the goal: the goal cannot be reached.
    if (dtStatusFailed(status) || dtStatusDetail(status, DT_PARTIAL_RESULT))
        return false;
    // A route longer than 32 polygons is cut off there without the partial flag, so its first part
    // is returned as a success.
    corridor->resize(static_cast<size_t>(count));
    return true;
}

bool AgentHandler::FindStraightPath(float const start[3], float const end[3], mem::vector<dtPolyRef>& corridor,
                                    mem::vector<Vec3>& corners)
{
    CriticalSectionLock lock(m_lock);
    corners.resize(kMaxCorners);
    // Detour writes the corners as flat triples: corner 1 takes elements 3, 4 and 5. The first
    // corner is the start itself, so at most three of the four lie ahead.
    float points[kMaxCorners * 3];
    int count = 0;
    if (m_query == nullptr ||
        dtStatusFailed(m_query->findStraightPath(start, end, corridor.data(), static_cast<int>(corridor.size()), points,
                                                 nullptr, nullptr, &count, kMaxCorners, 0))) {
        corners.clear();
        return false;
    }
    corners.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        corners[static_cast<size_t>(i)] = Vec3(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]);
    return true;
}

bool AgentHandler::FindRaycast(float const from[3], float const to[3])
{
    CriticalSectionLock lock(m_lock);
    if (m_query == nullptr)
        return false;
    dtPolyRef fromRef = 0, toRef = 0;
    float nearest[3];
    if (dtStatusFailed(m_query->findNearestPoly(from, m_extents, &m_filter, &fromRef, nearest)) || fromRef == 0)
        return false;
    // The target only has to have a polygon near it. The nearest point is scratch space for both
    // searches, as the ray uses the raw positions.
    if (dtStatusFailed(m_query->findNearestPoly(to, m_extents, &m_filter, &toRef, nearest)) || toRef == 0)
        return false;
    float hit = 0.0f;
    float normal[3];
    dtPolyRef visited[kMaxCorridor];
    int visitedCount = 0;
    if (dtStatusFailed(
            m_query->raycast(fromRef, from, to, &m_filter, &hit, normal, visited, &visitedCount, kMaxCorridor)))
        return false;
    // The hit value is the fraction of the line covered before a wall, or the largest float when
    // there is none. On a line of 10 units a wall at 9.95 gives 0.995 and passes, while one at 9.5
    // gives 0.95 and fails.
    return hit > 0.99f;
}

dtPolyRef AgentHandler::FindPoly(float const position[3], float nearest[3])
{
    CriticalSectionLock lock(m_lock);
    dtPolyRef ref = 0;
    // The nearest point is meaningful only when the returned reference is not 0.
    if (m_query == nullptr || dtStatusFailed(m_query->findNearestPoly(position, m_extents, &m_filter, &ref, nearest)))
        return 0;
    return ref;
}

bool AgentHandler::FindClosestPoint(float const position[3], float radius, float nearest[3])
{
    CriticalSectionLock lock(m_lock);
    // These are the half-sizes of a box, not a circle. The height stays that of the ordinary
    // search, so a wide radius reaches no further up or down.
    float const extents[3] = {radius, m_extents[1], radius};
    dtPolyRef ref = 0;
    return m_query != nullptr &&
           dtStatusSucceed(m_query->findNearestPoly(position, extents, &m_filter, &ref, nearest)) && ref != 0;
}

void AgentHandler::DebugRender()
{
    DebugRenderManager* const debug = Singleton<DebugRenderManager>::Get();
    mem::vector<CROWD::AgentHandle*> agents;
    m_crowdManager->GetAgents(agents);
    Color color(1, 1, 1, 1);
    unsigned active = 0;
    char text[256];
    for (CROWD::AgentHandle const* handle : agents) {
        CROWD::CrowdAgentData const& data = handle->data;
        uint32_t const flags = handle->params.flags;
        bool const deactivated = (flags & CROWD::CROWD_AGENT_DEACTIVATED) != 0;
        if (deactivated)
            color = Color(0, 0, 0, 1);
        else
            StateColor(data.state, color); // no colour: the previous agent's stays
        if (!deactivated)
            ++active;

        Region* const region = AgentRegion(handle->agent);
        // Crowd positions are absolute, while drawing takes a region and a position inside it. All
        // that is drawn for this agent, its neighbours included, is shifted by this agent's region
        // offset.
        Vec3 const shift = ToVec3(GetRegionOffset(region));
        Vec3 const position = data.position - shift;
        if (debug->IsEnabled()) {
            debug->RenderCylinder(region, position, Vec3(0, 1, 0), handle->params.radius, handle->params.height, color);
            debug->RenderLine(region, position, position + data.facing, color, nullptr);
        }
        CROWD::CrowdPath const& path = handle->path;
        if (!path.polygons.empty() && !path.points.empty()) {
            Color const yellow(1, 1, 0, 1);
            for (size_t i = 0; i < path.points.size(); ++i) {
                debug->RenderCircleXZ(region, path.points[i] - shift, 0.25f, yellow);
                if (i > 0)
                    debug->RenderLine(region, path.points[i - 1] - shift, path.points[i] - shift, yellow, nullptr);
            }
        }
        if ((flags & CROWD::CROWD_AGENT_DEBUG_NEIGHBOURS) != 0) {
            Color const cyan(0, 1, 1, 1);
            for (CROWD::AgentHandle const* neighbour : handle->neighbours) {
                Vec3 const other = neighbour->data.position - shift;
                debug->RenderLine(region, position, other, cyan, nullptr);
                float const dx = neighbour->data.position.x - data.position.x;
                float const dz = neighbour->data.position.z - data.position.z;
                // Marks neighbours that touch or nearly touch, measured flat: two radii of 0.5
                // give a limit of 1.25.
                if (std::sqrt(dx * dx + dz * dz) <= handle->params.radius + neighbour->params.radius + 0.25f)
                    debug->RenderCircleXZ(region, other, 0.125f, cyan);
            }
        }
        if (debug->IsEnabled()) {
            Vec3 const toGoal = data.goal - data.position;
            bool const noCollision = (flags & CROWD::CROWD_AGENT_NO_COLLISION) != 0;
            // Both formats take the same arguments in the same order, so one list serves either. A
            // label too long for the buffer is cut and still terminated.
            std::snprintf(text, sizeof(text),
                          noCollision ? "%u: %.2fm/s, %.2fm (d%u) p=%u [NC]%s" : "%u: %.2fm/s, %.2fm (d%u) p=%u%s",
                          static_cast<unsigned>(handle->index), static_cast<double>(handle->measuredSpeed),
                          static_cast<double>(Length(toGoal)), static_cast<unsigned>(handle->stuckMs),
                          static_cast<unsigned>(handle->params.priority), ErrorSuffix(data.error));
            debug->RenderText(text, region, position, color);
        }
    }
    // The counts are added even while drawing is off, and standing agents count as active unless
    // they are deactivated.
    AddStatisticLine("%u Nav Agents (%u active)", static_cast<unsigned>(agents.size()), active);
}

} // namespace GAME
