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
struct NavArea;
struct NavPortal;
struct Vec3;
template <class T> class Singleton;

// The navigation manager: the one entry point of navigation. It owns the
// tile builder, the navigation core (sections, obstacles, the thread
// "PathFindingThread") and the agent handler with its crowd, and keeps the
// obstacles that block paths, by id, and the navigation blobs of the loaded
// levels, by the blob's address. Reached through Singleton<NavManager>::Get.
// Its tables have one lock, so the level-loading thread and the main thread
// may both add and remove; Update and the crowd operations belong to the main
// thread.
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
