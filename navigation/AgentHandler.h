#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Vec3.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <memory>

namespace GAME {

namespace CROWD {
class CrowdManager;
} // namespace CROWD

// Connects the crowd to the navigation mesh: every path and position
// question of the crowd comes through here, each under the handler's lock,
// which the navigation core also takes while it changes the mesh
// (BeginNavMeshUpdate), so a query never sees a mesh in mid-change. Owns the
// crowd manager, which asks through this handler. The queries may be called
// on any thread; DebugRender and the construction on the main thread.
// Positions are absolute (the mesh's frame).
class AgentHandler
{
public:
    static constexpr int kMaxCorridor = 32;
    static constexpr int kMaxCorners = 4;

    // The mesh stays the navigation core's and must outlive the handler.
    AgentHandler(dtNavMesh const* mesh, float const extents[3]);
    virtual ~AgentHandler();
    AgentHandler(AgentHandler const&) = delete;
    AgentHandler& operator=(AgentHandler const&) = delete;

    // Between the nearest polygons of start and end, at most 32 references;
    // false (with 32 entries left) when either has none, the search fails or
    // the goal cannot be reached from the start.
    virtual bool FindPolyPath(float const start[3], float const end[3], mem::vector<dtPolyRef>* corridor);
    // At most 4 corner points along the corridor; on failure `corners` is
    // emptied.
    virtual bool FindStraightPath(float const start[3], float const end[3], mem::vector<dtPolyRef>& corridor,
                                  mem::vector<Vec3>& corners);
    // True when the line from `from` towards `to` stays on the mesh for more
    // than 99 % of its length.
    virtual bool FindRaycast(float const from[3], float const to[3]);
    // The nearest polygon within the query half-extents and its nearest
    // point, or 0.
    virtual dtPolyRef FindPoly(float const position[3], float nearest[3]);
    // The nearest polygon within `radius` across and the extents' height.
    virtual bool FindClosestPoint(float const position[3], float radius, float nearest[3]);

    // Enters and leaves the lock around a change of the mesh (navigation
    // core, main thread).
    void BeginNavMeshUpdate() { m_lock.Enter(); }
    void EndNavMeshUpdate() { m_lock.Exit(); }

    // Draws every agent of the crowd (main thread).
    void DebugRender();

    CROWD::CrowdManager& GetCrowdManager() { return *m_crowdManager; }

private:
    struct QueryDeleter
    {
        void operator()(dtNavMeshQuery* query) const;
    };

    dtQueryFilter m_filter;
    CriticalSection m_lock;
    std::unique_ptr<CROWD::CrowdManager> m_crowdManager;
    float m_extents[3];
    std::unique_ptr<dtNavMeshQuery, QueryDeleter> m_query;
};

} // namespace GAME
