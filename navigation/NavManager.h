#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/OBBox.h"
#include "navigation/NavConfig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace GAME {

class AgentHandler;
class Entity;
class NavManagerImpl;
class NavMesh;
class NavTileBuilder;
class Region;
class WorldVec3;
struct Color;
struct NavArea;
struct Sphere;
struct NavPortal;
struct Vec3;
template <class T> class Singleton;

// What FindStraightMovePoint, FindClosestPointOnPathMesh and
// FindRandomPointInRadius found.
enum class NavResult
{
    Success = 1,
    Failure = 2,
    // The start lies on no polygon.
    StartOffMesh = 3,
};

// The navigation manager: the one entry point of navigation. It owns the
// tile builder, the navigation core (sections, obstacles, the thread
// "PathFindingThread") and the agent handler with its crowd, and keeps the
// obstacles that block paths, by id, and the navigation blobs of the loaded
// levels, by the blob's address. Reached through Singleton<NavManager>::Get.
// Its tables have one lock, so the level-loading thread and the main thread
// may both add and remove; Update and the crowd operations belong to the main
// thread. So do the queries and the point blocks: they share the core's one
// query object and its result buffers (debug builds assert the thread).
//
// Positions go in and out as WorldVec3: the mesh is in the world's absolute
// frame (the region's integer offset as float plus the local vector), and a
// result comes back in the region of the input it was derived from, moved
// without following portals (so it changes region only when it leaves the
// region's bounds); the three point requests alone follow portals.
class NavManager
{
public:
    // Nothing to do: everything is made by the constructor.
    bool Initialize() { return true; }

    // The core's per-frame step, then the crowd's with the frame's
    // milliseconds (main thread).
    void Update(int ms);
    // Machine milliseconds the last Update took.
    int GetUpdateTime() const { return m_updateTime; }

    // The crowd of the agent handler; a null entity goes on as a null agent.
    void AddObject(Entity* entity);
    void RemoveObject(Entity* entity);
    bool MoveObject(Entity* entity, Vec3 const& target);
    void StopObject(Entity* entity);
    bool HasObject(Entity* entity) const;
    // Has the entity set its crowd parameters afresh from its record's
    // position and direction; nothing for an entity not in the crowd.
    void ResetObject(Entity* entity);

    // Lets the queued work finish between world loads: the core's step runs
    // until every queued command has executed. Nothing in editor mode.
    void Cleanup();

    bool GetDebug() const { return m_debug; }
    void SetDebug(bool debug) { m_debug = debug; }
    // Not copied: the text must outlive its use by DebugRender.
    void SetDebugReason(char const* reason) { m_debugReason = reason; }
    // The core's drawing for the region, the crowd's, then the debug reason
    // as a statistics line, shown as it stands (main thread).
    void DebugRender(Region* region);

    // ---- Queries (main thread; NavManagerQueries.cpp) ----
    // The corner points from start to goal (every out argument may be null).
    // False when either end is off the mesh, the goal's nearest mesh point
    // lies farther than goalRadius from it in x and z, no corridor is found,
    // or the corridor stops short and allowPartial is not set. When
    // *ioPolyRef is the goal's polygon already, only outEnd is written.
    // outPoints is appended to: the start, then every further corner put on
    // the floor.
    bool FindPath(WorldVec3 const& start, WorldVec3 const& goal, float goalRadius, WorldVec3* outEnd,
                  unsigned* ioPolyRef, float* outLength, mem::vector<WorldVec3>* outPoints, Vec3* outDirection,
                  bool allowPartial);
    // How far a straight walk from start toward goal gets on the mesh: the
    // goal itself (not put on the floor) when nothing is in the way,
    // otherwise the point where the walk is stopped, on the floor.
    NavResult FindStraightMovePoint(WorldVec3 const& start, WorldVec3 const& goal, WorldVec3& out);
    // Walks whole one-unit steps along the floor toward goal (up to one unit
    // beyond it). With checkMesh the walk stops where the mesh ends or at a
    // static entity that occludes pathing.
    void FindStraightMovePointOnSlopes(WorldVec3 const& start, WorldVec3 const& goal, WorldVec3& out, bool checkMesh);
    bool IsPointOnPathMesh(WorldVec3 const& point);
    // out is written either way: the nearest mesh point (or the input's own
    // position when there is none).
    NavResult FindClosestPointOnPathMesh(WorldVec3 const& point, WorldVec3& out, float radius);
    // A random mesh point connected to the centre's polygon within radius;
    // the draws come from core/Rand.
    NavResult FindRandomPointInRadius(WorldVec3 const& centre, float radius, WorldVec3& out);

    // ---- Point blocks (main thread) ----
    // Reserves a free mesh point near the centre: rings of candidates around
    // it spaced by the block's diameter (false at once for a search radius
    // of 0 or less).
    bool RequestAndBlockNearPoint(WorldVec3 const& centre, float searchRadius, WorldVec3& out, float blockRadius);
    // Up to 100 random candidates within, or on, the search radius.
    bool RequestAndBlockRandomPointInRadius(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                            float blockRadius);
    bool RequestAndBlockRandomPointOnRadius(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                            float blockRadius);
    // False when the point is blocked already (in x and z).
    bool BlockPoint(WorldVec3 const& point, float radius);
    unsigned GetNumBlockedPoints() const;
    void ClearRequestPointData();
    // One reserved point per radius, appended to out; on the first refusal
    // out is emptied and false returned. The levels around the centre are
    // loaded on the calling thread first.
    bool FillPointSet(mem::vector<WorldVec3>& out, WorldVec3 const& centre, float searchRadius,
                      mem::vector<float> const& blockRadii, bool clearBlocks, bool random);

    // ---- Region data views (main thread) ----
    // False without a loaded level; true for a level without a blob;
    // otherwise whether the core has entered its section (a refused blob
    // counts as entered).
    bool IsNavDataLoaded(Region* region) const;
    // The detail triangles of the region's tiles in absolute coordinates,
    // appended to out. Runs the core until the region's section is in; gives
    // up, with a log line, when the queue drains without it.
    void VisualizeNavData(Region* region, mem::vector<Vec3>& out);
    // Outlines the polygon nearest to the point in the colour, and every
    // polygon whose bounds meet the 5-unit box around it in blue.
    void DebugHighlightPoly(WorldVec3 const& point, Color const& color);

    NavManagerImpl& GetImpl() { return *m_impl; }
    AgentHandler& GetAgentHandler() { return *m_agents; }

    // A new obstacle id (never 0; 0 for a null entity): a cylinder at the
    // entity's absolute position, of radius max(extents, 0.5) + padding and
    // height twice max(extents, 0.5). An actor's radius is scaled by the
    // length of its scale and its height is its scaled "actorHeight". The
    // core then stretches the cylinder (NavManagerImpl::AddCylinderObstacle).
    uint32_t AddDynamicObstacle(Entity* entity, float padding);
    // A new obstacle of the box given in the region's frame; it is kept in
    // the world's absolute frame (the region's integer offset added).
    uint32_t AddDynamicObstacle(Region* region, OBBox const& box);
    // A cylinder at the sphere's absolute centre, as high as it is wide
    // (its radius both ways), then the core's cylinder rules.
    uint32_t AddDynamicObstacle(Region* region, Sphere const& sphere);
    // The absolute box of an obstacle made from a box; false for any other.
    bool GetObstacleBox(uint32_t id, OBBox& box) const;
    // An id that is unknown (or 0) is ignored.
    void RemoveDynamicObstacle(uint32_t id);
    size_t GetNumDynamicObstacles() const;
    // The entity of an obstacle, or null.
    Entity* GetObstacleEntity(uint32_t id) const;

    // Takes in the navigation blob of the region's level (Level::
    // GetNavigationData) under the region's offset and name; nothing when the
    // level holds none. The level keeps owning the bytes.
    void AddData(Region* region);
    // Lets go of the blob the region's level holds now; the level frees it
    // afterwards.
    void RemoveData(Region* region);
    // Whether the blob at this address is held.
    bool HasData(void const* data) const;
    size_t GetNumData() const;

    // Builds the pathing data blob of the box from the level's geometry
    // (NavTileBuilder::BuildNavigationData); the result code is dropped, so
    // callers judge by `outData` (null: nothing built). Main thread or the
    // level's building thread, one at a time.
    void CreateNavigationData(Vec3 const& min, Vec3 const& max, mem::vector<NavMesh> const& meshes,
                              mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas,
                              mem::vector<NavPortal> const& portals, void*& outData, unsigned& outSize);
    NavConfig const& GetConfig() const { return m_config; }

private:
    friend class Singleton<NavManager>;
    // Installs the engine's allocator in the navigation library, then
    // configures the tile builder.
    NavManager();
    ~NavManager();

    struct Obstacle
    {
        Entity* entity = nullptr;
        float padding = 0.0f;
        bool hasBox = false;
        OBBox box;
    };

    // Whether a block lies within its radius plus `radius` of p in x and z.
    bool IsBlocked(Vec3 const& p, float radius) const;
    // The nearest-polygon test of a point request: the candidate lies on a
    // polygon exactly (x and z) and is not blocked; `nearest` is the mesh
    // point.
    bool AcceptCandidate(Vec3 const& candidate, float blockRadius, Vec3& nearest);
    // Blocks `block` and hands back the centre moved to `nearest`, on the
    // floor.
    WorldVec3 Reserve(WorldVec3 const& centre, Vec3 const& centreAbsolute, Vec3 const& block, Vec3 const& nearest,
                      float blockRadius);
    bool RequestAndBlockRandomPoint(WorldVec3 const& centre, float searchRadius, WorldVec3& out, float blockRadius,
                                    bool onRadius);

    // Keeps the obstacle under the core's id.
    uint32_t AddObstacle(Obstacle const& obstacle, uint32_t id);

    struct Blob
    {
        uint32_t size = 0;
        std::string regionName;
    };

    // Destroyed in reverse: the agent handler, then the core (stopping its
    // thread), then the builder.
    std::unique_ptr<NavTileBuilder> m_tileBuilder;
    std::unique_ptr<NavManagerImpl> m_impl;
    std::unique_ptr<AgentHandler> m_agents;
    int m_updateTime = 0;
    bool m_debug = false;
    char const* m_debugReason = nullptr;
    mutable CriticalSection m_lock;
    std::map<uint32_t, Obstacle> m_obstacles;
    std::map<void const*, Blob> m_blobs;
    NavConfig m_config;
};

} // namespace GAME
