#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/IntVec3.h"
#include "core/Vec3.h"
#include "navigation/NavConfig.h"
#include "navigation/NavTileCache.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace GAME {

class AgentHandler;
class NavCommand;
class PassThroughCompressor;
class Region;
struct OBBox;

// One loaded pathing data blob: the core's copy of it (the tile cache's
// layers point into it), the layers it added and the tile coordinates built
// for it. `rejected`: the blob's header was refused, so it holds no tiles,
// though the section still counts as loaded for whoever waits on it.
struct NavSection
{
    void const* key = nullptr;
    std::unique_ptr<uint8_t[]> data;
    mem::vector<NavTileCache::TileRef> layerRefs;
    mem::vector<IntVec3> tiles;
    bool rejected = false;
    // A record of the pending list that asks for the key's removal.
    bool removal = false;
};

// Every area costs 1, every polygon flag is included, none excluded.
void SetUpNavQueryFilter(dtQueryFilter& filter);

// A reservation of a circle of the mesh (absolute position).
struct PointBlock
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float radius = 0.0f;
};

// The navigation core: one navigation mesh for the whole world in absolute
// coordinates, fed tile by tile from the tile cache. Sections (the pathing
// data blob of each loaded level) and dynamic obstacles are queued as
// commands on the main thread and executed one at a time by the thread
// "PathFindingThread", which builds the mesh tiles; the mesh itself changes
// only on the main thread in Update, under the agent handler's lock, so the
// crowd never queries a mesh in mid-change. Queries run on the caller's
// thread through the mesh and the query object.
//
// Lock order, outermost first: queue lock, section lock, built-tile lock,
// agent handler's lock (the mesh). The worker's REMOVE takes the section
// lock, reads the mesh's tile table under the agent lock and leaves it before
// it takes the built-tile lock; ADDSECTION holds the built-tile lock alone
// while it builds; Update takes the built-tile lock, then the agent lock.
// The obstacle view lock is a leaf taken alone.
class NavManagerImpl
{
public:
    static constexpr size_t kMaxTileCacheMemUsage = 131072;
    static constexpr int kMaxTiles = 4096;
    static constexpr int kMaxPolysPerTile = 1024;
    static constexpr int kMaxNodes = 2048;
    static constexpr int kMaxLayersAt = 64;

    explicit NavManagerImpl(NavConfig const& config);
    // Lets the thread finish every queued command, then joins it.
    ~NavManagerImpl();
    NavManagerImpl(NavManagerImpl const&) = delete;
    NavManagerImpl& operator=(NavManagerImpl const&) = delete;

    // Set once both exist; its lock then guards every change of the mesh.
    void SetAgentManager(AgentHandler* agentManager) { m_agentManager = agentManager; }
    dtNavMesh* GetNavMesh() { return m_navMesh; }
    dtNavMeshQuery* GetQuery() { return m_query; }
    dtQueryFilter const& GetFilter() const { return m_filter; }
    float const* GetQueryExtents() const { return m_queryExtents; }
    float GetTileSize() const { return m_tileSize; }

    // Queueing (main thread); none of them wakes the thread: Update does.
    // The blob is copied (nothing for a null pointer or size 0).
    void AddSection(void const* key, IntVec3 const& regionOffset, void const* data, int size,
                    std::string const& regionName);
    void RemoveSection(void const* key);
    // The obstacle's id (never 0). The cylinder stands on a base lowered by
    // half its height h = max(height, 3), and is 1.5 h tall.
    uint32_t AddCylinderObstacle(Vec3 const& position, float radius, float height);
    // The box becomes a four-corner prism from half its height below its
    // bottom to its top.
    uint32_t AddDynamicObstacle(OBBox const& box);
    void RemoveDynamicObstacle(uint32_t id);

    // Applies the tiles the thread built, enters and drops sections, queues
    // the obstacle commit after any obstacle change, and wakes the thread
    // when there is work.
    void Update();

    uint32_t GetQueueNumber() const;
    uint32_t GetExecutedNumber() const;
    size_t GetQueuedCommandCount() const;
    // The queue is empty and its last command has executed, read together.
    bool IsQueueDrained() const;
    // Whether the section's record has been entered by an Update.
    bool IsNavDataLoaded(void const* key) const;
    // Whether the section was entered with its blob refused.
    bool IsSectionRejected(void const* key) const;
    unsigned GetRejectedSectionCount() const;
    size_t GetSectionCount() const;
    unsigned GetTileCount() const { return m_tileCount.load(); }
    // Obstacles the tile cache holds, as the thread last left them.
    size_t GetObstacleCount() const;

    // An obstacle as drawn: its shape as the thread last left it in the
    // cache (a cylinder has no vertices).
    struct ObstacleShape
    {
        Vec3 position;
        float radius = 0.0f;
        float height = 0.0f;
        mem::vector<Vec3> vertices;
    };
    mem::vector<ObstacleShape> GetObstacleShapes() const;

    // Whether the queue is empty and the section table holds the key, read
    // together under the queue lock and, inside it, the section lock.
    bool IsQueueEmptyWithSection(void const* key) const;

    // The result buffers of the main thread's queries, beside the query
    // object they go with: a polygon corridor and the corner points of a
    // straight path with their flags.
    static constexpr int kMaxCorridor = 1024;
    static constexpr int kMaxStraightPoints = 2048;
    struct QueryBuffers
    {
        dtPolyRef corridor[kMaxCorridor];
        float points[kMaxStraightPoints * 3];
        unsigned char flags[kMaxStraightPoints];
    };
    QueryBuffers& GetQueryBuffers() { return *m_queryBuffers; }

    mem::vector<PointBlock>& GetPointBlocks() { return m_pointBlocks; }
    void CountPathRequest() { ++m_pathsThisFrame; }
    // Path requests since the last Update.
    int GetPathRequestCount() const { return m_pathsThisFrame; }

    // Statistics, point blocks, the region's polygon edges and the obstacles
    // (main thread). A null region draws only the first two.
    void DebugRender(Region* region);
    // Edges relative to the debug region: polygons with flag bit 0 and the
    // others.
    mem::vector<std::pair<Vec3, Vec3>> const& GetDebugEdgesA() const { return m_debugEdgesA; }
    mem::vector<std::pair<Vec3, Vec3>> const& GetDebugEdgesB() const { return m_debugEdgesB; }

private:
    friend class AddSectionCommand;
    friend class RemoveSectionCommand;
    friend class AddObstacleCommand;
    friend class RemoveObstacleCommand;
    friend class CommitObstaclesCommand;
    class WorkerThread;

    void Run();
    void Queue(NavCommand* command);
    uint32_t QueueObstacle(Vec3 const& position, Vec3 const* vertices, int count, float radius, float height);
    void ExecuteAddSection(void const* key, IntVec3 const& offset, std::unique_ptr<uint8_t[]> data, int size,
                           std::string const& regionName);
    void ExecuteRemoveSection(void const* key);
    void ExecuteAddObstacle(uint32_t id, float const* position, float const* vertices, int count, float radius,
                            float height);
    void ExecuteRemoveObstacle(uint32_t id);
    void ExecuteCommitObstacles();
    void PublishObstacles();
    void LockMesh();
    void UnlockMesh();
    void RebuildDebugEdges();

    AgentHandler* m_agentManager = nullptr;
    dtNavMesh* m_navMesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    dtQueryFilter m_filter;
    NavTileCache m_tileCache;
    std::unique_ptr<NavScratchAllocator> m_scratch;
    std::unique_ptr<PassThroughCompressor> m_compressor;
    std::unordered_map<void const*, NavSection> m_sections;
    mem::vector<NavSection> m_pendingSections;
    // Keys whose REMOVE ran before Update entered their section.
    mem::vector<void const*> m_carriedRemovals;
    mutable CriticalSection m_sectionLock;
    std::unordered_map<uint32_t, NavTileCache::ObstacleRef> m_obstacles;
    uint32_t m_nextObstacleId = 0;
    std::atomic<unsigned> m_tileCount{0};
    float m_tileSize = 32.0f;
    float m_queryExtents[3] = {0.05f, 3.0f, 0.05f};
    mem::vector<PointBlock> m_pointBlocks;
    std::unique_ptr<QueryBuffers> m_queryBuffers = std::make_unique<QueryBuffers>();
    CriticalSection m_builtTileLock;
    std::unique_ptr<WorkerThread> m_thread;
    std::deque<NavCommand*> m_queue;
    Event m_workEvent;
    Event m_quitEvent;
    mutable CriticalSection m_queueLock;
    uint32_t m_queueNumber = 0;
    uint32_t m_executedNumber = 0;
    mem::vector<BuiltNavTile> m_builtTiles;
    bool m_obstaclesDirty = false;
    Region* m_debugRegion = nullptr;
    mem::vector<std::pair<Vec3, Vec3>> m_debugEdgesA;
    mem::vector<std::pair<Vec3, Vec3>> m_debugEdgesB;
    int m_pathsThisFrame = 0;
    mutable CriticalSection m_obstacleViewLock;
    mem::vector<ObstacleShape> m_obstacleShapes;
    // Mesh changes without an agent handler take this lock instead.
    CriticalSection m_meshLock;
};

} // namespace GAME
