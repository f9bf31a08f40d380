/*
 * Does the tile work of navigation on one worker thread and brings the results into the mesh from
 * the main thread. Public calls queue numbered commands; Run pops them in order, and their Execute
 * functions work on the tile cache, leaving tiles in m_builtTiles and section records in
 * m_pendingSections. Update applies both, queues a commit when obstacles changed, and sets the
 * event that wakes the thread. Where locks nest, the order is queue, sections, built tiles, mesh;
 * taking them the other way round can deadlock.
 */
#include "navigation/NavManagerImpl.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
#include "core/Thread.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/AgentHandler.h"
#include "navigation/NavAllocator.h"
#include "navigation/PassThroughCompressor.h"
#include "navigation/PathingData.h"
#include "platform/ThreadControl.h"
#include "world/Level.h"
#include "world/Region.h"

#include <DetourAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

// A unit of work for the path-finding thread, numbered when queued.
class NavCommand
{
public:
    explicit NavCommand(NavManagerImpl* core) : m_core(core) {}
    // Virtual because the queue holds base pointers and deletes commands through them.
    virtual ~NavCommand() = default;
    NavCommand(NavCommand const&) = delete;
    NavCommand& operator=(NavCommand const&) = delete;
    virtual int Execute() = 0;
    virtual std::string GetName() const = 0;

    // Set under the queue lock when the command is queued; Run publishes it as the executed number
    // once Execute has returned.
    uint32_t m_number = 0;

protected:
    NavManagerImpl* m_core;
};

// Carries its own copy of the blob, because the level may free its bytes before the thread gets to
// the command. Null data or a size of 0 or less becomes size 0 with no buffer, and the section is
// still recorded.
class AddSectionCommand final : public NavCommand
{
public:
    AddSectionCommand(NavManagerImpl* core, void const* key, IntVec3 const& offset, void const* data, int size,
                      std::string regionName)
        : NavCommand(core), m_key(key), m_offset(offset), m_size(data != nullptr && size > 0 ? size : 0),
          m_regionName(std::move(regionName))
    {
        if (m_size > 0) {
            m_data.reset(new uint8_t[static_cast<size_t>(m_size)]);
            std::memcpy(m_data.get(), data, static_cast<size_t>(m_size));
        }
    }
    int Execute() override
    {
        // Moves the buffer out to the section, so the command can run only once.
        m_core->ExecuteAddSection(m_key, m_offset, std::move(m_data), m_size, m_regionName);
        return 0;
    }
    std::string GetName() const override { return "ADDSECTION: " + m_regionName; }

private:
    void const* m_key;
    IntVec3 m_offset;
    std::unique_ptr<uint8_t[]> m_data;
    int m_size;
    std::string m_regionName;
};

class RemoveSectionCommand final : public NavCommand
{
public:
    RemoveSectionCommand(NavManagerImpl* core, void const* key) : NavCommand(core), m_key(key) {}
    int Execute() override
    {
        m_core->ExecuteRemoveSection(m_key);
        return 0;
    }
    std::string GetName() const override { return "REMOVE"; }

private:
    void const* m_key;
};

// Copies the shape, since the caller's corner array is a local that is gone when the thread runs.
// A count of 0 means a cylinder of m_radius; otherwise the corners describe a polygon and the
// radius is not used.
class AddObstacleCommand final : public NavCommand
{
public:
    AddObstacleCommand(NavManagerImpl* core, uint32_t id, Vec3 const& position, Vec3 const* vertices, int count,
                       float radius, float height)
        : NavCommand(core), m_id(id), m_count(std::clamp(count, 0, NavTileCache::kMaxPolygonVertices)),
          m_radius(radius), m_height(height)
    {
        m_position[0] = position.x;
        m_position[1] = position.y;
        m_position[2] = position.z;
        for (int i = 0; i < m_count; ++i) {
            m_vertices[i * 3] = vertices[i].x;
            m_vertices[i * 3 + 1] = vertices[i].y;
            m_vertices[i * 3 + 2] = vertices[i].z;
        }
    }
    int Execute() override
    {
        m_core->ExecuteAddObstacle(m_id, m_position, m_vertices, m_count, m_radius, m_height);
        return 0;
    }
    std::string GetName() const override { return "ADDOBSTACLE"; }

private:
    uint32_t m_id;
    float m_position[3];
    float m_vertices[NavTileCache::kMaxPolygonVertices * 3] = {};
    int m_count;
    float m_radius;
    float m_height;
};

class RemoveObstacleCommand final : public NavCommand
{
public:
    RemoveObstacleCommand(NavManagerImpl* core, uint32_t id) : NavCommand(core), m_id(id) {}
    int Execute() override
    {
        m_core->ExecuteRemoveObstacle(m_id);
        return 0;
    }
    std::string GetName() const override { return "REMOVEOBSTACLE"; }

private:
    uint32_t m_id;
};

class CommitObstaclesCommand final : public NavCommand
{
public:
    explicit CommitObstaclesCommand(NavManagerImpl* core) : NavCommand(core) {}
    int Execute() override
    {
        m_core->ExecuteCommitObstacles();
        return 0;
    }
    std::string GetName() const override { return "COMMITOBSTACLES"; }
};

// The destructor joins but does not ask the thread to stop: m_quitEvent must be set before, or the
// join waits forever.
class NavManagerImpl::WorkerThread final : public Thread
{
public:
    explicit WorkerThread(NavManagerImpl* core) : m_core(core) {}
    ~WorkerThread() override { Join(); }

protected:
    void Run() override { m_core->Run(); }

private:
    NavManagerImpl* m_core;
};

// With the same cost for every area, path length alone decides between routes.
void SetUpNavQueryFilter(dtQueryFilter& filter)
{
    for (int i = 0; i < DT_MAX_AREAS; ++i)
        filter.setAreaCost(i, 1.0f);
    // Accepts a polygon that has at least one flag set; Detour's filter still turns away polygons
    // whose flags are 0.
    filter.setIncludeFlags(0xffff);
    filter.setExcludeFlags(0);
}

NavManagerImpl::NavManagerImpl(NavConfig const& config)
{
    // Does nothing after the manager's own call, but keeps the hooks ahead of the first allocation
    // when the core is built by itself.
    InstallNavigationAllocator();
    SetUpNavQueryFilter(m_filter);
    m_tileSize = static_cast<float>(config.tileSize);

    m_scratch = std::make_unique<NavScratchAllocator>(kMaxTileCacheMemUsage);
    m_compressor = std::make_unique<PassThroughCompressor>();
    NavTileCacheParams params;
    params.cs = config.cellSize;
    params.ch = config.cellHeight;
    // Cells along one tile edge: 32 / 0.25 gives 128. Adding 0.5 rounds to the nearest whole
    // number, so a quotient just below it is not cut down by one.
    params.width = static_cast<int>(m_tileSize / config.cellSize + 0.5f);
    params.height = params.width;
    params.walkableHeight = config.agentHeight;
    params.walkableRadius = config.agentRadius;
    params.walkableClimb = config.agentMaxClimb;
    params.maxSimplificationError = config.maxSimplificationError;
    params.maxTiles = kMaxTiles;
    if (dtStatusFailed(m_tileCache.init(params, m_scratch.get(), m_compressor.get())))
        Log(LOG_ERROR, "NavManager - Failed to set up the tile cache!");

    dtNavMeshParams meshParams;
    // Leaves the mesh origin at zero, so tile coordinates are absolute positions divided by the
    // tile size, rounded down: with 32 units, x = 70 lies in tile 2 and x = -1 in tile -1.
    std::memset(&meshParams, 0, sizeof(meshParams));
    meshParams.tileWidth = m_tileSize;
    meshParams.tileHeight = m_tileSize;
    meshParams.maxTiles = kMaxTiles;
    meshParams.maxPolys = kMaxPolysPerTile;
    m_navMesh = dtAllocNavMesh();
    if (m_navMesh == nullptr || dtStatusFailed(m_navMesh->init(&meshParams)))
        Log(LOG_ERROR, "NavManager - Failed to set up the navigation mesh!");
    m_query = dtAllocNavMeshQuery();
    if (m_query == nullptr || m_navMesh == nullptr || dtStatusFailed(m_query->init(m_navMesh, kMaxNodes)))
        Log(LOG_ERROR, "NavManager - Failed to set up the navigation query!");

    // Started last, because the thread uses the tile cache and the mesh set up above.
    m_thread = std::make_unique<WorkerThread>(this);
    m_thread->Start("PathFindingThread");
}

// Stops the thread before anything it uses is freed. Run empties the queue before it obeys the
// quit event, so the loop below only finds commands that were queued after that; with the thread
// joined, no locks are needed.
NavManagerImpl::~NavManagerImpl()
{
    m_quitEvent.SetSignaled();
    m_thread->Join();
    m_thread.reset();
    for (NavCommand* command : m_queue)
        delete command;
    m_queue.clear();
    // Tiles built but not yet applied are still owned by this list, so they are released here.
    ReleaseBuiltNavTiles(m_builtTiles);
    m_sections.clear();
    m_pendingSections.clear();
    // The query was set up on the mesh and goes before it.
    dtFreeNavMeshQuery(m_query);
    dtFreeNavMesh(m_navMesh);
}

// The thread's loop: one command per pass, executed without the queue lock so that other threads
// can go on queueing meanwhile.
void NavManagerImpl::Run()
{
    Event* const events[] = {&m_quitEvent, &m_workEvent};
    // Remembered instead of returning at once, since the loop leaves only when the queue is empty
    // as well.
    bool quitSeen = false;
    for (;;) {
        Event::WaitForAny(events, 2);
        if (m_quitEvent.GetSignaled())
            quitSeen = true;
        NavCommand* command = nullptr;
        {
            CriticalSectionLock lock(m_queueLock);
            if (!m_queue.empty()) {
                command = m_queue.front();
                m_queue.pop_front();
            } else {
                // Reset under the same lock under which Update tests the queue and sets the event.
                // Otherwise a signal given between finding the queue empty and the reset would be
                // lost.
                m_workEvent.Reset();
            }
        }
        if (command == nullptr && quitSeen)
            return;
        if (command != nullptr) {
            command->Execute();
            {
                // Written after Execute, so that IsQueueDrained stays false while the last command
                // is off the queue but still running.
                CriticalSectionLock lock(m_queueLock);
                m_executedNumber = command->m_number;
            }
            delete command;
        }
        SleepCurrentThread(1);
    }
}

// Takes ownership of the command. Number and position are given under one lock, so the queue is in
// number order. The event is not set here: a sleeping thread starts on the command after the next
// Update.
void NavManagerImpl::Queue(NavCommand* command)
{
    CriticalSectionLock lock(m_queueLock);
    command->m_number = ++m_queueNumber;
    m_queue.push_back(command);
}

// The section counts as loaded only after the thread has built it and a later Update has entered
// it.
void NavManagerImpl::AddSection(void const* key, IntVec3 const& regionOffset, void const* data, int size,
                                std::string const& regionName)
{
    Queue(new AddSectionCommand(this, key, regionOffset, data, size, regionName));
}

void NavManagerImpl::RemoveSection(void const* key)
{
    Queue(new RemoveSectionCommand(this, key));
}

// Fills the queue directly, because the id, the command and the dirty flag must change under a
// single hold of the lock. The id is returned at once, before the thread has seen the obstacle.
uint32_t NavManagerImpl::QueueObstacle(Vec3 const& position, Vec3 const* vertices, int count, float radius,
                                       float height)
{
    CriticalSectionLock lock(m_queueLock);
    uint32_t id = ++m_nextObstacleId;
    // Skips 0 when the counter wraps, since 0 stands for no obstacle.
    if (id == 0)
        id = ++m_nextObstacleId;
    auto* const command = new AddObstacleCommand(this, id, position, vertices, count, radius, height);
    command->m_number = ++m_queueNumber;
    m_queue.push_back(command);
    // Update turns this into one commit, however many obstacles were added or removed since the
    // last.
    m_obstaclesDirty = true;
    return id;
}

// Takes the position as the middle of a height of at least 3 and adds half that height on top.
// Height 1 becomes h = 3, reaching from y - 1.5 to y + 3; height 4 reaches from y - 2 to y + 4.
uint32_t NavManagerImpl::AddCylinderObstacle(Vec3 const& position, float radius, float height)
{
    float const h = std::max(height, 3.0f);
    Vec3 base = position;
    base.y -= h * 0.5f;
    return QueueObstacle(base, nullptr, 0, radius, h * 1.5f);
}

uint32_t NavManagerImpl::AddDynamicObstacle(OBBox const& box)
{
    // Half the box's vertical reach after rotation, with X, Y and Z as unit axes. The obstacle
    // starts 2H below the centre and is 3H high, so it ends at the box's top and begins H below
    // its bottom: centre y 10 and H = 2 give 6 to 12 for a box from 8 to 12.
    float const H = std::fabs(box.X.y) * box.half.x + std::fabs(box.Y.y) * box.half.y + std::fabs(box.Z.y) * box.half.z;
    Vec3 const A = box.X * box.half.x;
    Vec3 const B = box.Y * box.half.y + box.Z * box.half.z;
    Vec3 const& C = box.center;
    float const y = C.y - 2.0f * H;
    // The corners run round the outline, each differing from the next by one edge, so that it does
    // not cross itself. An upright unrotated box of half sizes (1, 2, 3) at the origin gives (-1,
    // -3), (1, -3), (1, 3), (-1, 3) in x and z.
    Vec3 const corners[4] = {Vec3(C.x - A.x - B.x, y, C.z - A.z - B.z), Vec3(C.x + A.x - B.x, y, C.z + A.z - B.z),
                             Vec3(C.x + A.x + B.x, y, C.z + A.z + B.z), Vec3(C.x - A.x + B.x, y, C.z - A.z + B.z)};
    return QueueObstacle(Vec3(C.x, y, C.z), corners, 4, 0.0f, 3.0f * H);
}

// The command queue keeps order, so the removal runs after the add that made the id.
void NavManagerImpl::RemoveDynamicObstacle(uint32_t id)
{
    CriticalSectionLock lock(m_queueLock);
    auto* const command = new RemoveObstacleCommand(this, id);
    command->m_number = ++m_queueNumber;
    m_queue.push_back(command);
    m_obstaclesDirty = true;
}

// With a handler its lock is used, because the crowd works on the same mesh; the core's own lock
// serves only without one. m_agentManager must not change between this call and UnlockMesh, or the
// wrong lock would be released.
void NavManagerImpl::LockMesh()
{
    if (m_agentManager != nullptr)
        m_agentManager->BeginNavMeshUpdate();
    else
        m_meshLock.Enter();
}

void NavManagerImpl::UnlockMesh()
{
    if (m_agentManager != nullptr)
        m_agentManager->EndNavMeshUpdate();
    else
        m_meshLock.Exit();
}

// Adds the blob's layers to the tile cache, builds mesh tiles over its rectangle and leaves both
// for Update. Data that is absent or shorter than the header skips all that, yet the record is
// still handed on, so the key comes to count as loaded.
void NavManagerImpl::ExecuteAddSection(void const* key, IntVec3 const& offset, std::unique_ptr<uint8_t[]> data,
                                       int size, std::string const& regionName)
{
    NavSection section;
    section.key = key;
    section.layerRefs.reserve(32);
    if (data != nullptr && static_cast<size_t>(size) >= PathingData::kHeaderSize) {
        PathingDataBounds bounds;
        bool const read = PathingDataReader::Read(
            data.get(), static_cast<size_t>(size), offset, static_cast<int>(m_tileSize), regionName,
            [&](uint8_t const* layer, uint32_t layerSize) {
                NavTileCache::TileRef ref = 0;
                // The layer stays in the blob copy, which outlives its entry.
                if (dtStatusFailed(
                        m_tileCache.addTile(const_cast<uint8_t*>(layer), static_cast<int>(layerSize), 0, &ref)))
                    return false;
                // Kept layer by layer, so that layers added before a failed read are also taken
                // out when the section is removed.
                section.layerRefs.push_back(ref);
                return true;
            },
            &bounds);
        section.rejected = !read;
        // Both ends are included, so tiles -2 to 3 make 6 columns. The 64-bit type keeps the
        // difference of two extreme int bounds from overflowing.
        int64_t const columns = int64_t(bounds.maxTileX) - bounds.minTileX + 1;
        int64_t const rows = int64_t(bounds.maxTileZ) - bounds.minTileZ + 1;
        if (read && (columns <= 0 || rows <= 0 || columns * rows > kMaxTiles)) {
            // A rectangle the mesh could never hold is not walked tile by tile.
            Log(LOG_ERROR, "NavManager - Pathing data for '%s' is invalid!", regionName.c_str());
        } else if (read) {
            // Held over the whole rectangle, so Update waits and then enters the section's tiles
            // together.
            CriticalSectionLock built(m_builtTileLock);
            mem::vector<BuiltNavTile> tiles;
            for (int z = bounds.minTileZ; z <= bounds.maxTileZ; ++z) {
                for (int x = bounds.minTileX; x <= bounds.maxTileX; ++x) {
                    tiles.clear();
                    if (dtStatusFailed(m_tileCache.buildNavMeshTilesAt(x, z, tiles))) {
                        Log(LOG_ERROR, "Failed to build nav mesh tile at %i, %i!", x, z);
                        ReleaseBuiltNavTiles(tiles);
                        // A tile that fails costs only its own place; the rest of the rectangle is
                        // still built.
                        continue;
                    }
                    if (tiles.empty())
                        continue;
                    for (BuiltNavTile const& tile : tiles)
                        if (tile.data != nullptr)
                            m_builtTiles.push_back(tile);
                    // Only places that gave tiles are listed, with x and z as tile coordinates;
                    // removal and the debug edges walk this list.
                    section.tiles.push_back(IntVec3{x, 0, z});
                    m_tileCount += static_cast<unsigned>(tiles.size());
                }
            }
        }
    }
    // Moving the pointer leaves the bytes where they are, so the layer addresses given to the tile
    // cache stay valid.
    section.data = std::move(data);
    CriticalSectionLock sections(m_sectionLock);
    m_pendingSections.push_back(std::move(section));
}

// Takes the section's layers out of the tile cache and queues the removal of its mesh tiles. The
// section lock is held to the end, so Update cannot erase the entry while it is in use here.
void NavManagerImpl::ExecuteRemoveSection(void const* key)
{
    CriticalSectionLock sections(m_sectionLock);
    auto const it = m_sections.find(key);
    if (it == m_sections.end()) {
        // Built but not entered yet: Update removes it again once entered,
        // or it would stay loaded after its level went.
        bool const pending = std::any_of(m_pendingSections.begin(), m_pendingSections.end(),
                                         [&](NavSection const& s) { return s.key == key && !s.removal; });
        if (pending)
            m_carriedRemovals.push_back(key);
        return;
    }
    NavSection& section = it->second;
    // Must come before section.data is reset below, because the layers point into those bytes.
    for (NavTileCache::TileRef const ref : section.layerRefs)
        m_tileCache.removeTile(ref);
    // Emptied so that a second removal before the next Update does not take the same layers out
    // again.
    section.layerRefs.clear();

    mem::vector<BuiltNavTile> removals;
    {
        // The tile table changes under this lock in Update.
        LockMesh();
        dtMeshTile const* found[kMaxLayersAt];
        for (IntVec3 const& tile : section.tiles) {
            // Asks the mesh what stands at the place now: two layers at one coordinate give two
            // removal entries, each with null data.
            int const count = m_navMesh->getTilesAt(tile.x, tile.z, found, kMaxLayersAt);
            for (int i = 0; i < count; ++i)
                removals.push_back(BuiltNavTile{nullptr, 0, tile.x, tile.z, found[i]->header->layer});
        }
        UnlockMesh();
    }
    {
        CriticalSectionLock built(m_builtTileLock);
        m_builtTiles.insert(m_builtTiles.end(), removals.begin(), removals.end());
        // Limited to the present count, since an unsigned subtraction below zero would wrap: with
        // 2 counted and 3 removed, 2 are taken off.
        m_tileCount -= std::min(m_tileCount.load(), static_cast<unsigned>(removals.size()));
    }
    section.data.reset();
    // The entry itself stays in m_sections until Update meets this record, so the key counts as
    // loaded until then.
    NavSection removal;
    removal.key = key;
    removal.removal = true;
    removal.tiles = section.tiles;
    m_pendingSections.push_back(std::move(removal));
}

// Registers the shape with the tile cache; the mesh tiles it touches are rebuilt by the later
// commit. A refused obstacle gets no entry in m_obstacles, so removing its id afterwards ends in
// the log line of ExecuteRemoveObstacle.
void NavManagerImpl::ExecuteAddObstacle(uint32_t id, float const* position, float const* vertices, int count,
                                        float radius, float height)
{
    NavTileCache::ObstacleRef ref = 0;
    dtStatus const status = count == 0 ? m_tileCache.addObstacle(position, radius, height, &ref)
                                       : m_tileCache.addPolygonObstacle(position, vertices, count, height, &ref);
    if (dtStatusFailed(status))
        Log(LOG_ERROR, "NavManager - Failed to add obstacle %u (status 0x%x)!", id, static_cast<unsigned>(status));
    else
        m_obstacles[id] = ref;
    PublishObstacles();
}

// Does not publish the shapes: the commit that follows every removal does so, after the tile
// cache's update.
void NavManagerImpl::ExecuteRemoveObstacle(uint32_t id)
{
    auto const it = m_obstacles.find(id);
    if (it == m_obstacles.end()) {
        Log(LOG_ERROR, "NavManager - Failed to remove obstacle %u: not in the tile cache!", id);
        return;
    }
    if (it->second != 0)
        m_tileCache.removeObstacle(it->second);
    m_obstacles.erase(it);
}

// Carves the added and removed obstacles into their tiles. Tiles that were built are handed on
// even if the update reports a failure.
void NavManagerImpl::ExecuteCommitObstacles()
{
    mem::vector<BuiltNavTile> tiles;
    dtStatus const status = m_tileCache.update(tiles);
    if (dtStatusFailed(status))
        Log(LOG_ERROR, "NavManager - Failed to rebuild tiles for obstacles (status 0x%x)!",
            static_cast<unsigned>(status));
    if (!tiles.empty()) {
        CriticalSectionLock built(m_builtTileLock);
        m_builtTiles.insert(m_builtTiles.end(), tiles.begin(), tiles.end());
    }
    PublishObstacles();
}

// Copies the tile cache's obstacles for the main thread, which therefore need not touch the cache
// while the thread works on it. The list is made anew without the lock, which is held just for the
// swap.
void NavManagerImpl::PublishObstacles()
{
    mem::vector<ObstacleShape> shapes;
    for (int i = 0; i < m_tileCache.getObstacleCount(); ++i) {
        NavTileCache::Obstacle const& obstacle = m_tileCache.getObstacle(i);
        if (obstacle.state == NavTileCache::OBSTACLE_EMPTY)
            continue;
        ObstacleShape shape;
        shape.position = Vec3(obstacle.position[0], obstacle.position[1], obstacle.position[2]);
        shape.radius = obstacle.radius;
        shape.height = obstacle.height;
        // A cylinder has no vertices, and DebugRender tells the two shapes apart by that.
        for (int v = 0; v < obstacle.vertexCount; ++v)
            shape.vertices.emplace_back(obstacle.vertices[v * 3], obstacle.vertices[v * 3 + 1],
                                        obstacle.vertices[v * 3 + 2]);
        shapes.push_back(std::move(shape));
    }
    CriticalSectionLock view(m_obstacleViewLock);
    m_obstacleShapes = std::move(shapes);
}

// The main thread's half of the work, once per frame: apply the built tiles, enter and erase
// sections, queue what follows from them, then wake the thread. Commands queued while the thread
// sleeps wait for this call.
void NavManagerImpl::Update()
{
    bool applied = false;
    {
        CriticalSectionLock built(m_builtTileLock);
        if (!m_builtTiles.empty()) {
            LockMesh();
            NavTileCache::applyBuiltTiles(*m_navMesh, m_builtTiles);
            m_builtTiles.clear();
            UnlockMesh();
            applied = true;
        }
    }
    // Outside the built-tile lock: the edges read the sections, whose lock
    // comes first.
    if (applied && m_debugRegion != nullptr)
        RebuildDebugEdges();
    mem::vector<void const*> carried;
    {
        CriticalSectionLock sections(m_sectionLock);
        // Taken in the order the thread left them, so that a removal followed by a new add under
        // the same address ends with the new section present.
        for (NavSection& record : m_pendingSections) {
            if (record.removal)
                m_sections.erase(record.key);
            else
                m_sections.try_emplace(record.key, std::move(record)); // a key present keeps its entry
        }
        m_pendingSections.clear();
        for (void const* key : m_carriedRemovals)
            if (m_sections.count(key) != 0)
                carried.push_back(key);
        m_carriedRemovals.clear();
    }
    // Called after the section lock is released, because queueing takes the queue lock and
    // IsQueueEmptyWithSection takes queue before sections.
    for (void const* key : carried)
        RemoveSection(key);
    {
        CriticalSectionLock lock(m_queueLock);
        // A dirty flag queues the commit even when the thread has already
        // taken the obstacle commands off the queue (it runs on while its
        // event is set): otherwise they would wait uncarved for unrelated
        // work to arrive.
        if (m_obstaclesDirty) {
            // Goes to the back of the queue, behind the obstacle commands it is to carve.
            auto* const commit = new CommitObstaclesCommand(this);
            commit->m_number = ++m_queueNumber;
            m_queue.push_back(commit);
            m_obstaclesDirty = false;
        }
        if (!m_queue.empty())
            m_workEvent.SetSignaled();
    }
    // The count restarts here, so DebugRender shows the paths asked for since the last Update.
    m_pathsThisFrame = 0;
}

uint32_t NavManagerImpl::GetQueueNumber() const
{
    CriticalSectionLock lock(m_queueLock);
    return m_queueNumber;
}

uint32_t NavManagerImpl::GetExecutedNumber() const
{
    CriticalSectionLock lock(m_queueLock);
    return m_executedNumber;
}

// An empty queue is not enough: with command 7 taken off but still running, the executed number is
// 6 and the answer is false. True means that the commands have run, not that Update has entered
// their results.
bool NavManagerImpl::IsQueueDrained() const
{
    CriticalSectionLock lock(m_queueLock);
    return m_queue.empty() && m_executedNumber == m_queueNumber;
}

size_t NavManagerImpl::GetQueuedCommandCount() const
{
    CriticalSectionLock lock(m_queueLock);
    return m_queue.size();
}

// Looks at the queue and the sections under both locks, so the two answers belong to the same
// moment.
bool NavManagerImpl::IsQueueEmptyWithSection(void const* key) const
{
    CriticalSectionLock lock(m_queueLock);
    CriticalSectionLock sections(m_sectionLock);
    return m_queue.empty() && m_sections.count(key) != 0;
}

bool NavManagerImpl::IsNavDataLoaded(void const* key) const
{
    CriticalSectionLock sections(m_sectionLock);
    return m_sections.count(key) != 0;
}

// A key without an entry is not rejected, so false does not mean that the section is loaded.
bool NavManagerImpl::IsSectionRejected(void const* key) const
{
    CriticalSectionLock sections(m_sectionLock);
    auto const it = m_sections.find(key);
    return it != m_sections.end() && it->second.rejected;
}

unsigned NavManagerImpl::GetRejectedSectionCount() const
{
    CriticalSectionLock sections(m_sectionLock);
    return static_cast<unsigned>(
        std::count_if(m_sections.begin(), m_sections.end(), [](auto const& entry) { return entry.second.rejected; }));
}

size_t NavManagerImpl::GetSectionCount() const
{
    CriticalSectionLock sections(m_sectionLock);
    return m_sections.size();
}

size_t NavManagerImpl::GetObstacleCount() const
{
    CriticalSectionLock view(m_obstacleViewLock);
    return m_obstacleShapes.size();
}

mem::vector<NavManagerImpl::ObstacleShape> NavManagerImpl::GetObstacleShapes() const
{
    CriticalSectionLock view(m_obstacleViewLock);
    return m_obstacleShapes;
}

// Collects the outlines of the debug region's polygons in that region's frame. They are cached,
// and made anew when the region changes or Update has applied tiles. A region without a level or
// blob leaves both lists empty.
void NavManagerImpl::RebuildDebugEdges()
{
    m_debugEdgesA.clear();
    m_debugEdgesB.clear();
    Level* const level = m_debugRegion != nullptr ? m_debugRegion->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
        return;
    mem::vector<IntVec3> tiles;
    {
        // The tile list is copied, so the section lock is not held during the walk over the mesh.
        CriticalSectionLock sections(m_sectionLock);
        auto const it = m_sections.find(level->GetNavigationData());
        if (it != m_sections.end())
            tiles = it->second.tiles;
    }
    Vec3 const shift = ToVec3(m_debugRegion->GetOffsetFromWorld());
    dtMeshTile const* found[kMaxLayersAt];
    for (IntVec3 const& coordinate : tiles) {
        int const count = m_navMesh->getTilesAt(coordinate.x, coordinate.z, found, kMaxLayersAt);
        for (int t = 0; t < count; ++t) {
            dtMeshTile const& tile = *found[t];
            for (int p = 0; p < tile.header->polyCount; ++p) {
                dtPoly const& poly = tile.polys[p];
                // The lowest flag bit picks the list: polygons with it are drawn white, the others
                // grey.
                auto& edges = (poly.flags & 1) != 0 ? m_debugEdgesA : m_debugEdgesB;
                auto const vertex = [&](int i) {
                    float const* v = &tile.verts[poly.verts[i] * 3];
                    return Vec3(v[0], v[1], v[2]) - shift;
                };
                for (int i = 1; i < poly.vertCount; ++i)
                    edges.emplace_back(vertex(i - 1), vertex(i));
                // Closes the outline: a quad gives 0-1, 1-2, 2-3 and then 0-3. An edge shared by
                // two polygons is stored once for each.
                if (poly.vertCount > 0)
                    edges.emplace_back(vertex(0), vertex(poly.vertCount - 1));
            }
        }
    }
}

void NavManagerImpl::DebugRender(Region* region)
{
    if (!IsEditorMode()) {
        AddStatisticLine("Pathing data loaded for %i regions", static_cast<int>(GetSectionCount()));
        AddStatisticLine("%u total pathing tiles in memory", GetTileCount());
        AddStatisticLine("%u static obstacles", static_cast<unsigned>(GetObstacleCount()));
        AddStatisticLine("%u point blocks", static_cast<unsigned>(m_pointBlocks.size()));
        AddStatisticLine("%u navmesh updates in work queue", static_cast<unsigned>(GetQueuedCommandCount()));
        AddStatisticLine("%u Paths Requested this Frame", static_cast<unsigned>(m_pathsThisFrame));
        AddStatisticLine("%u pathing data sections rejected", GetRejectedSectionCount());
    }
    DebugRenderManager* const debug = Singleton<DebugRenderManager>::Get();
    // Blocks and obstacles are kept in absolute coordinates; subtracting the region's offset moves
    // them into its frame. A null region leaves them unshifted, and only the block circles are
    // drawn.
    Vec3 const shift = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    for (PointBlock const& block : m_pointBlocks)
        debug->RenderCircleXZ(region, Vec3(block.x, block.y, block.z) - shift, block.radius, Color(1, 0.5f, 0, 1));
    if (region != m_debugRegion) {
        m_debugRegion = region;
        RebuildDebugEdges();
    }
    if (region == nullptr)
        return;
    if (debug->IsEnabled()) {
        for (auto const& edge : m_debugEdgesA)
            debug->RenderLine(region, edge.first, edge.second, Color(1, 1, 1, 1), nullptr);
        for (auto const& edge : m_debugEdgesB)
            debug->RenderLine(region, edge.first, edge.second, Color(0.5f, 0.5f, 0.5f, 1), nullptr);
    }
    Color const red(1, 0, 0, 1);
    // Keeps the thread from swapping the list while it is being drawn.
    CriticalSectionLock view(m_obstacleViewLock);
    for (ObstacleShape const& shape : m_obstacleShapes) {
        if (shape.vertices.empty()) {
            debug->RenderCylinder(region, shape.position - shift, Vec3(0, 1, 0), shape.radius, shape.height, red);
            continue;
        }
        size_t const count = shape.vertices.size();
        for (size_t i = 0; i < count; ++i) {
            Vec3 const a = shape.vertices[i] - shift;
            // The modulo joins the last corner to the first: with 4 corners, 3 leads to 0. Each
            // corner adds a base edge, a top edge and an upright, 12 lines for a box.
            Vec3 const b = shape.vertices[(i + 1) % count] - shift;
            Vec3 const up(0, shape.height, 0);
            debug->RenderLine(region, a, b, red, nullptr);
            debug->RenderLine(region, a + up, b + up, red, nullptr);
            debug->RenderLine(region, a, a + up, red, nullptr);
        }
    }
}

} // namespace GAME
