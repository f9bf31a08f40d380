#pragma once

#include "core/Containers.h"

#include <DetourStatus.h>
#include <DetourTileCacheBuilder.h>

#include <cstddef>
#include <cstdint>

class dtNavMesh;

namespace GAME {

// A navigation-mesh tile built by the tile cache on the path-finding thread
// and applied to the mesh on the main thread. `data` (from the navigation
// library's allocator) is owned until handed to the mesh; a record without
// data removes the mesh tile at its coordinates.
struct BuiltNavTile
{
    uint8_t* data = nullptr;
    int size = 0;
    int tileX = 0;
    int tileZ = 0;
    int layer = 0;
};

// Releases the data of every record and empties the list.
void ReleaseBuiltNavTiles(mem::vector<BuiltNavTile>& tiles);

// The tile cache's temporary memory: one fixed buffer handed out from the
// bottom up and reset before every layer build, so tile rebuilds never touch
// the heap. Freeing a block does nothing. One thread at a time.
class NavScratchAllocator final : public dtTileCacheAlloc
{
public:
    explicit NavScratchAllocator(size_t capacity);
    ~NavScratchAllocator() override;
    NavScratchAllocator(NavScratchAllocator const&) = delete;
    NavScratchAllocator& operator=(NavScratchAllocator const&) = delete;

    void reset() override;
    void* alloc(size_t size) override;
    void free(void* /*ptr*/) override {}

    size_t GetCapacity() const { return m_capacity; }
    size_t GetTop() const { return m_top; }
    size_t GetHighWater() const { return m_high; }

private:
    uint8_t* m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_top = 0;
    size_t m_high = 0;
};

struct NavTileCacheParams
{
    float orig[3] = {0.0f, 0.0f, 0.0f};
    float cs = 0.0f;
    float ch = 0.0f;
    int width = 0;
    int height = 0;
    float walkableHeight = 0.0f;
    float walkableRadius = 0.0f;
    float walkableClimb = 0.0f;
    float maxSimplificationError = 0.0f;
    int maxTiles = 0;
};

// The tile-cache layers of the loaded navigation sections and the dynamic
// obstacles carved into them. It follows the navigation library's tile cache
// in layout, hashing, references and build pipeline, but never owns layer
// data, keeps obstacles (cylinders and convex polygons) in a pool that grows,
// keeps unbounded request and rebuild lists, and returns the tiles it builds
// instead of touching a navigation mesh, so that the mesh can be changed on
// another thread. Not thread-safe: one thread at a time (the path-finding
// thread after construction; the main thread applies what it built).
class NavTileCache
{
public:
    using TileRef = unsigned int;
    using ObstacleRef = unsigned int;

    enum ObstacleState : uint8_t
    {
        OBSTACLE_EMPTY = 0,
        OBSTACLE_PROCESSING = 1,
        OBSTACLE_PROCESSED = 2,
        OBSTACLE_REMOVING = 3,
    };

    static constexpr int kMaxTouched = 8;
    static constexpr int kMaxPolygonVertices = 8;
    static constexpr int kMaxLayersAt = 32;
    static constexpr int kInitialObstacles = 16;

    struct Obstacle
    {
        float position[3];
        float radius;
        float height;
        TileRef touched[kMaxTouched];
        uint16_t salt;
        uint8_t state;
        uint8_t touchedCount;
        int next; // free-list link: a pool index, or -1
        float vertices[kMaxPolygonVertices * 3];
        int vertexCount;
    };

    struct Request
    {
        int action; // 0 add, 1 remove
        ObstacleRef ref;
    };

    NavTileCache() = default;
    NavTileCache(NavTileCache const&) = delete;
    NavTileCache& operator=(NavTileCache const&) = delete;

    dtStatus init(NavTileCacheParams const& params, dtTileCacheAlloc* alloc, dtTileCacheCompressor* compressor);

    // The layer stays its owner's (`flags` is ignored): it must outlive its
    // entry. Its header is copied, so the bytes need no alignment.
    dtStatus addTile(uint8_t* data, int size, uint8_t flags, TileRef* result);
    dtStatus removeTile(TileRef ref);
    int getTilesAt(int tx, int tz, TileRef* tiles, int maxTiles) const;
    dtStatus queryTiles(float const* bmin, float const* bmax, TileRef* results, int* resultCount, int maxResults) const;
    int getTileCount() const { return m_tileCount; }

    dtStatus addObstacle(float const* position, float radius, float height, ObstacleRef* result);
    // A convex polygon of `count` corners (3 to 8; x and z used, the first
    // corner's y is the base).
    dtStatus addPolygonObstacle(float const* position, float const* vertices, int count, float height,
                                ObstacleRef* result);
    // Queues the obstacle's removal for the next update; 0 is ignored.
    dtStatus removeObstacle(ObstacleRef ref);
    void getObstacleBounds(Obstacle const& obstacle, float* bmin, float* bmax) const;

    int getObstacleCount() const { return static_cast<int>(m_obstacles.size()); }
    Obstacle const& getObstacle(int index) const { return m_obstacles[static_cast<size_t>(index)]; }
    ObstacleRef getObstacleRef(int index) const;
    // The record the reference names, or null when its index or salt is stale.
    Obstacle const* getObstacleByRef(ObstacleRef ref) const;
    static int decodeObstacleIndex(ObstacleRef ref) { return static_cast<int>(ref & 0xffffu); }
    static uint16_t decodeObstacleSalt(ObstacleRef ref) { return static_cast<uint16_t>(ref >> 16); }

    // Processes the queued requests (only once the previous rebuilds are
    // done), rebuilds every touched tile into `out` and advances the
    // obstacles' states. Failure when any rebuild failed; the others are in
    // `out` all the same.
    dtStatus update(mem::vector<BuiltNavTile>& out);
    dtStatus buildNavMeshTilesAt(int tx, int tz, mem::vector<BuiltNavTile>& out);
    dtStatus buildNavMeshTile(TileRef ref, BuiltNavTile& out);

    // Main thread, under the lock that guards the mesh: replaces the mesh
    // tiles the records name; the mesh takes the data it accepts, the rest
    // is released. The list keeps its records, without data.
    static void applyBuiltTiles(dtNavMesh& mesh, mem::vector<BuiltNavTile>& tiles);

    // Marks the cells of a layer whose centres lie inside the polygon (in
    // x and z) and whose height lies within [base, base + height] as area 0.
    static void markPolygonArea(dtTileCacheLayer& layer, float const* origin, float cs, float ch, float const* vertices,
                                int count, float height);

    NavTileCacheParams const& getParams() const { return m_params; }

private:
    struct CompressedTile
    {
        unsigned int salt = 0;
        dtTileCacheLayerHeader header{};
        bool used = false;
        uint8_t* compressed = nullptr;
        int compressedSize = 0;
        uint8_t* data = nullptr;
        int dataSize = 0;
        unsigned int flags = 0;
        CompressedTile* next = nullptr;
    };

    CompressedTile const* getTileAt(int tx, int tz, int tlayer) const;
    TileRef getTileRef(CompressedTile const* tile) const;
    TileRef encodeTileId(unsigned int salt, unsigned int index) const { return (salt << m_tileBits) | index; }
    unsigned int decodeTileIdSalt(TileRef ref) const { return (ref >> m_tileBits) & ((1u << m_saltBits) - 1u); }
    unsigned int decodeTileIdTile(TileRef ref) const { return ref & ((1u << m_tileBits) - 1u); }
    void calcTightTileBounds(dtTileCacheLayerHeader const& header, float* bmin, float* bmax) const;
    Obstacle* takeObstacle(ObstacleRef* result, dtStatus* status);
    void growObstaclePool(size_t count);
    void appendUpdate(TileRef ref);
    dtStatus decompressLayer(CompressedTile const& tile, dtTileCacheLayer** layer);

    NavTileCacheParams m_params;
    dtTileCacheAlloc* m_alloc = nullptr;
    dtTileCacheCompressor* m_compressor = nullptr;
    unsigned int m_tileLutSize = 0;
    unsigned int m_tileLutMask = 0;
    mem::vector<CompressedTile*> m_posLookup;
    mem::vector<CompressedTile> m_tiles;
    CompressedTile* m_nextFreeTile = nullptr;
    unsigned int m_tileBits = 0;
    unsigned int m_saltBits = 0;
    int m_tileCount = 0;
    mem::vector<Obstacle> m_obstacles;
    int m_nextFreeObstacle = -1;
    mem::vector<Request> m_requests;
    mem::vector<TileRef> m_update;
};

} // namespace GAME
