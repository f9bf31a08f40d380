#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"
#include "navigation/CrowdAgent.h"

#include <DetourNavMesh.h>

namespace GAME::CROWD {

// The path of one agent: the polygons towards its goal and the corner points
// found along them. A request id that moved on makes older results stale.
// The crowd thread writes polygons and done under the manager's result lock;
// the main thread resets the path under it too.
struct CrowdPath
{
    int requestId = 0;
    Vec3 start;
    Vec3 goal;
    mem::vector<dtPolyRef> polygons;
    // At most 4 corner points.
    mem::vector<Vec3> points;
    bool done = false;
    // Tasks of this path queued for the crowd thread and not yet finished
    // (under the result lock): the handle may go only once it is 0.
    int queuedTasks = 0;

    // Removes the leading points within 0.01 of position horizontally.
    void DropReachedPoints(Vec3 const& position);
    void PopFirstPoint();
    // Drops the polygons before `id` (all of them when it is absent); true
    // when polygons remain.
    bool AdvanceToPolygon(dtPolyRef id);
    Vec3 FirstPoint() const;
    // Keeps only the last polygon and the last point.
    void Collapse();
};

// One agent of the crowd, owned by the manager.
struct AgentHandle
{
    // The handle's place in its crowd's agent list; -1 while in none.
    int index = -1;
    // Not owned, never null.
    ICrowdAgent* agent = nullptr;
    CrowdAgentParams params;
    CrowdAgentData data;
    // Found this frame by the crowd step.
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

} // namespace GAME::CROWD
