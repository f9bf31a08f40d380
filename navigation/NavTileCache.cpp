#include "navigation/NavTileCache.h"

#include "core/ArrayAllocate.h"
#include "navigation/NavAllocator.h"

#include <DetourAlloc.h>
#include <DetourCommon.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {
constexpr int kLayerHeaderSize = (static_cast<int>(sizeof(dtTileCacheLayerHeader)) + 3) & ~3;
// References hold the pool index in their low 16 bits.
constexpr size_t kMaxObstacles = 0x10000;

unsigned int ComputeTileHash(int x, int z, unsigned int mask)
{
    unsigned int const h1 = 0x8da6b343u;
    unsigned int const h2 = 0xd8163841u;
    unsigned int const n = h1 * static_cast<unsigned int>(x) + h2 * static_cast<unsigned int>(z);
    return n & mask;
}

bool OverlapBounds(float const* amin, float const* amax, float const* bmin, float const* bmax)
{
    for (int i = 0; i < 3; ++i)
        if (amin[i] > bmax[i] || amax[i] < bmin[i])
            return false;
    return true;
}

// Layers come from level files, and the library's builders trust their cells
// as the tile builder makes them. They follow a connection bit to the
// neighbour without checking that it lies in the layer (reading outside it),
// and connections or portal edges that disagree with the cells around them
// make contours that never close (a division by zero, or a run off the end of
// the polygon builder's stack). So every layer is brought into the builder's
// own form first: a connection only between two walkable cells that both
// name it, an area id the mesh can hold.
// A layer the tile builder made is unchanged by it.
void NormaliseLayer(dtTileCacheLayer& layer)
{
    int const w = layer.header->width;
    int const h = layer.header->height;
    int const dx[4] = {-1, 0, 1, 0};
    int const dz[4] = {0, 1, 0, -1};
    for (int i = 0; i < w * h; ++i)
        if (layer.areas[i] >= DT_MAX_AREAS)
            layer.areas[i] = DT_TILECACHE_WALKABLE_AREA;
    for (int z = 0; z < h; ++z) {
        for (int x = 0; x < w; ++x) {
            int const index = x + z * w;
            uint8_t connections = layer.cons[index] & 0xf;
            uint8_t const portals = static_cast<uint8_t>(layer.cons[index] >> 4);
            for (int dir = 0; dir < 4; ++dir) {
                uint8_t const bit = static_cast<uint8_t>(1 << dir);
                int const nx = x + dx[dir];
                int const nz = z + dz[dir];
                bool const inside = nx >= 0 && nx < w && nz >= 0 && nz < h;
                if ((connections & bit) == 0)
                    continue;
                int const other = nx + nz * w;
                uint8_t const back = static_cast<uint8_t>(1 << ((dir + 2) & 3));
                if (!inside || layer.areas[index] == DT_TILECACHE_NULL_AREA ||
                    layer.areas[other] == DT_TILECACHE_NULL_AREA || (layer.cons[other] & back) == 0)
                    connections &= static_cast<uint8_t>(~bit);
            }
            layer.cons[index] = static_cast<uint8_t>((portals << 4) | connections);
        }
    }
}

// Scratch blocks freed together when a build step ends, whichever way.
struct ScratchBuild
{
    dtTileCacheAlloc* alloc;
    dtTileCacheLayer* layer = nullptr;
    dtTileCacheContourSet* contours = nullptr;
    dtTileCachePolyMesh* mesh = nullptr;
    ~ScratchBuild()
    {
        if (mesh != nullptr)
            dtFreeTileCachePolyMesh(alloc, mesh);
        if (contours != nullptr)
            dtFreeTileCacheContourSet(alloc, contours);
        if (layer != nullptr)
            dtFreeTileCacheLayer(alloc, layer);
    }
};
} // namespace

void ReleaseBuiltNavTiles(mem::vector<BuiltNavTile>& tiles)
{
    for (BuiltNavTile& tile : tiles)
        dtFree(tile.data);
    tiles.clear();
}

NavScratchAllocator::NavScratchAllocator(size_t capacity)
    : m_buffer(static_cast<uint8_t*>(ArrayAllocate(capacity))), m_capacity(m_buffer != nullptr ? capacity : 0)
{}

NavScratchAllocator::~NavScratchAllocator()
{
    ArrayRelease(m_buffer);
}

void NavScratchAllocator::reset()
{
    m_high = std::max(m_high, m_top);
    m_top = 0;
}

void* NavScratchAllocator::alloc(size_t size)
{
    // Blocks stay aligned for the library's structures.
    size_t const rounded = (size + 15) & ~size_t(15);
    if (m_buffer == nullptr || rounded < size || m_top + rounded > m_capacity)
        return nullptr;
    void* const block = m_buffer + m_top;
    m_top += rounded;
    return block;
}

dtStatus NavTileCache::init(NavTileCacheParams const& params, dtTileCacheAlloc* alloc,
                            dtTileCacheCompressor* compressor)
{
    InstallNavigationAllocator();
    if (params.maxTiles <= 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    m_params = params;
    m_alloc = alloc;
    m_compressor = compressor;

    m_obstacles.clear();
    m_nextFreeObstacle = -1;
    growObstaclePool(kInitialObstacles);

    m_tileLutSize = dtNextPow2(static_cast<unsigned int>(params.maxTiles / 4));
    if (m_tileLutSize == 0)
        m_tileLutSize = 1;
    m_tileLutMask = m_tileLutSize - 1;
    m_posLookup.assign(m_tileLutSize, nullptr);
    m_tiles.assign(static_cast<size_t>(params.maxTiles), CompressedTile{});
    m_nextFreeTile = nullptr;
    for (int i = params.maxTiles - 1; i >= 0; --i) {
        m_tiles[static_cast<size_t>(i)].salt = 1;
        m_tiles[static_cast<size_t>(i)].next = m_nextFreeTile;
        m_nextFreeTile = &m_tiles[static_cast<size_t>(i)];
    }
    m_tileBits = dtIlog2(dtNextPow2(static_cast<unsigned int>(params.maxTiles)));
    m_saltBits = std::min(31u, 32u - m_tileBits);
    if (m_saltBits < 10)
        return DT_FAILURE | DT_INVALID_PARAM;
    m_tileCount = 0;
    m_requests.clear();
    m_update.clear();
    return DT_SUCCESS;
}

void NavTileCache::growObstaclePool(size_t count)
{
    size_t const first = m_obstacles.size();
    m_obstacles.resize(first + count);
    for (size_t i = first + count; i-- > first;) {
        Obstacle& obstacle = m_obstacles[i];
        std::memset(&obstacle, 0, sizeof(obstacle));
        obstacle.salt = 1;
        obstacle.next = m_nextFreeObstacle;
        m_nextFreeObstacle = static_cast<int>(i);
    }
}

NavTileCache::CompressedTile const* NavTileCache::getTileAt(int tx, int tz, int tlayer) const
{
    if (m_posLookup.empty())
        return nullptr;
    for (CompressedTile const* tile = m_posLookup[ComputeTileHash(tx, tz, m_tileLutMask)]; tile != nullptr;
         tile = tile->next)
        if (tile->used && tile->header.tx == tx && tile->header.ty == tz && tile->header.tlayer == tlayer)
            return tile;
    return nullptr;
}

NavTileCache::TileRef NavTileCache::getTileRef(CompressedTile const* tile) const
{
    return encodeTileId(tile->salt, static_cast<unsigned int>(tile - m_tiles.data()));
}

dtStatus NavTileCache::addTile(uint8_t* data, int size, uint8_t /*flags*/, TileRef* result)
{
    if (data == nullptr || size < kLayerHeaderSize)
        return DT_FAILURE | DT_INVALID_PARAM;
    dtTileCacheLayerHeader header;
    std::memcpy(&header, data, sizeof(header));
    if (header.magic != DT_TILECACHE_MAGIC)
        return DT_FAILURE | DT_WRONG_MAGIC;
    if (header.version != DT_TILECACHE_VERSION)
        return DT_FAILURE | DT_WRONG_VERSION;
    // Bounds from a level file that place the layer nowhere.
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(header.bmin[i]) || !std::isfinite(header.bmax[i]))
            return DT_FAILURE | DT_INVALID_PARAM;
    if (getTileAt(header.tx, header.ty, header.tlayer) != nullptr)
        return DT_FAILURE;
    CompressedTile* const tile = m_nextFreeTile;
    if (tile == nullptr)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    m_nextFreeTile = tile->next;

    unsigned int const h = ComputeTileHash(header.tx, header.ty, m_tileLutMask);
    tile->next = m_posLookup[h];
    m_posLookup[h] = tile;
    tile->header = header;
    tile->used = true;
    tile->data = data;
    tile->dataSize = size;
    tile->compressed = data + kLayerHeaderSize;
    tile->compressedSize = size - kLayerHeaderSize;
    // The cache never owns layer data.
    tile->flags = 0;
    ++m_tileCount;
    if (result != nullptr)
        *result = getTileRef(tile);
    return DT_SUCCESS;
}

dtStatus NavTileCache::removeTile(TileRef ref)
{
    if (ref == 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    unsigned int const index = decodeTileIdTile(ref);
    if (index >= m_tiles.size())
        return DT_FAILURE | DT_INVALID_PARAM;
    CompressedTile* const tile = &m_tiles[index];
    if (!tile->used || tile->salt != decodeTileIdSalt(ref))
        return DT_FAILURE | DT_INVALID_PARAM;

    unsigned int const h = ComputeTileHash(tile->header.tx, tile->header.ty, m_tileLutMask);
    CompressedTile* previous = nullptr;
    for (CompressedTile* current = m_posLookup[h]; current != nullptr; previous = current, current = current->next) {
        if (current != tile)
            continue;
        if (previous != nullptr)
            previous->next = current->next;
        else
            m_posLookup[h] = current->next;
        break;
    }
    // The data stays with its owner.
    unsigned int const salt = tile->salt;
    *tile = CompressedTile{};
    tile->salt = (salt + 1) & ((1u << m_saltBits) - 1u);
    if (tile->salt == 0)
        tile->salt = 1;
    tile->next = m_nextFreeTile;
    m_nextFreeTile = tile;
    --m_tileCount;
    return DT_SUCCESS;
}

int NavTileCache::getTilesAt(int tx, int tz, TileRef* tiles, int maxTiles) const
{
    int n = 0;
    if (m_posLookup.empty())
        return 0;
    for (CompressedTile const* tile = m_posLookup[ComputeTileHash(tx, tz, m_tileLutMask)]; tile != nullptr;
         tile = tile->next)
        if (tile->used && tile->header.tx == tx && tile->header.ty == tz && n < maxTiles)
            tiles[n++] = getTileRef(tile);
    return n;
}

void NavTileCache::calcTightTileBounds(dtTileCacheLayerHeader const& header, float* bmin, float* bmax) const
{
    float const cs = m_params.cs;
    bmin[0] = header.bmin[0] + header.minx * cs;
    bmin[1] = header.bmin[1];
    bmin[2] = header.bmin[2] + header.miny * cs;
    bmax[0] = header.bmin[0] + (header.maxx + 1) * cs;
    bmax[1] = header.bmax[1];
    bmax[2] = header.bmin[2] + (header.maxy + 1) * cs;
}

dtStatus NavTileCache::queryTiles(float const* bmin, float const* bmax, TileRef* results, int* resultCount,
                                  int maxResults) const
{
    int n = 0;
    float const tw = m_params.width * m_params.cs;
    float const th = m_params.height * m_params.cs;
    if (!(tw > 0.0f) || !(th > 0.0f)) {
        *resultCount = 0;
        return DT_FAILURE | DT_INVALID_PARAM;
    }
    *resultCount = 0;
    for (int i = 0; i < 3; ++i)
        if (std::isnan(bmin[i]) || std::isnan(bmax[i]))
            return DT_FAILURE | DT_INVALID_PARAM;
    auto const toTile = [](float value) {
        return static_cast<int64_t>(std::clamp(std::floor(value), -1.0e9f, 1.0e9f));
    };
    int64_t const tx0 = toTile((bmin[0] - m_params.orig[0]) / tw);
    int64_t const tx1 = toTile((bmax[0] - m_params.orig[0]) / tw);
    int64_t const tz0 = toTile((bmin[2] - m_params.orig[2]) / th);
    int64_t const tz1 = toTile((bmax[2] - m_params.orig[2]) / th);
    auto const take = [&](TileRef ref) {
        float tbmin[3], tbmax[3];
        calcTightTileBounds(m_tiles[decodeTileIdTile(ref)].header, tbmin, tbmax);
        if (OverlapBounds(bmin, bmax, tbmin, tbmax) && n < maxResults)
            results[n++] = ref;
    };
    if (tx1 < tx0 || tz1 < tz0) {
        // Nothing to look at.
    } else if ((tx1 - tx0 + 1) * (tz1 - tz0 + 1) > m_params.maxTiles) {
        // A box wider than the cache could fill: the tiles held are fewer
        // than the coordinates it covers.
        for (CompressedTile const& tile : m_tiles)
            if (tile.used && tile.header.tx >= tx0 && tile.header.tx <= tx1 && tile.header.ty >= tz0 &&
                tile.header.ty <= tz1)
                take(getTileRef(&tile));
    } else {
        TileRef tiles[kMaxLayersAt];
        for (int64_t tz = tz0; tz <= tz1; ++tz) {
            for (int64_t tx = tx0; tx <= tx1; ++tx) {
                int const count = getTilesAt(static_cast<int>(tx), static_cast<int>(tz), tiles, kMaxLayersAt);
                for (int i = 0; i < count; ++i)
                    take(tiles[i]);
            }
        }
    }
    *resultCount = n;
    return DT_SUCCESS;
}

NavTileCache::Obstacle* NavTileCache::takeObstacle(ObstacleRef* result, dtStatus* status)
{
    if (m_nextFreeObstacle < 0) {
        size_t const size = m_obstacles.size();
        size_t const grown = std::min(size + size / 4, kMaxObstacles);
        if (grown > size)
            growObstaclePool(grown - size);
    }
    if (m_nextFreeObstacle < 0) {
        *status = DT_FAILURE | DT_OUT_OF_MEMORY;
        return nullptr;
    }
    int const index = m_nextFreeObstacle;
    Obstacle& obstacle = m_obstacles[static_cast<size_t>(index)];
    m_nextFreeObstacle = obstacle.next;
    uint16_t const salt = obstacle.salt;
    std::memset(&obstacle, 0, sizeof(obstacle));
    obstacle.salt = salt;
    obstacle.next = -1;
    obstacle.state = OBSTACLE_PROCESSING;
    ObstacleRef const ref = getObstacleRef(index);
    m_requests.push_back(Request{0, ref});
    if (result != nullptr)
        *result = ref;
    *status = DT_SUCCESS;
    return &obstacle;
}

dtStatus NavTileCache::addObstacle(float const* position, float radius, float height, ObstacleRef* result)
{
    dtStatus status = DT_SUCCESS;
    Obstacle* const obstacle = takeObstacle(result, &status);
    if (obstacle == nullptr)
        return status;
    dtVcopy(obstacle->position, position);
    obstacle->radius = radius;
    obstacle->height = height;
    obstacle->vertexCount = 0;
    return status;
}

dtStatus NavTileCache::addPolygonObstacle(float const* position, float const* vertices, int count, float height,
                                          ObstacleRef* result)
{
    if (vertices == nullptr || count < 3 || count > kMaxPolygonVertices)
        return DT_FAILURE | DT_INVALID_PARAM;
    dtStatus status = DT_SUCCESS;
    Obstacle* const obstacle = takeObstacle(result, &status);
    if (obstacle == nullptr)
        return status;
    dtVcopy(obstacle->position, position);
    obstacle->radius = 0.0f;
    obstacle->height = height;
    std::memcpy(obstacle->vertices, vertices, sizeof(float) * 3 * static_cast<size_t>(count));
    obstacle->vertexCount = count;
    return status;
}

dtStatus NavTileCache::removeObstacle(ObstacleRef ref)
{
    if (ref == 0)
        return DT_SUCCESS;
    m_requests.push_back(Request{1, ref});
    return DT_SUCCESS;
}

NavTileCache::ObstacleRef NavTileCache::getObstacleRef(int index) const
{
    return (static_cast<ObstacleRef>(m_obstacles[static_cast<size_t>(index)].salt) << 16) |
           static_cast<ObstacleRef>(index);
}

NavTileCache::Obstacle const* NavTileCache::getObstacleByRef(ObstacleRef ref) const
{
    size_t const index = static_cast<size_t>(decodeObstacleIndex(ref));
    if (index >= m_obstacles.size() || m_obstacles[index].salt != decodeObstacleSalt(ref))
        return nullptr;
    return &m_obstacles[index];
}

void NavTileCache::getObstacleBounds(Obstacle const& obstacle, float* bmin, float* bmax) const
{
    if (obstacle.vertexCount == 0) {
        float const* p = obstacle.position;
        float const r = obstacle.radius;
        bmin[0] = p[0] - r;
        bmin[1] = p[1];
        bmin[2] = p[2] - r;
        bmax[0] = p[0] + r;
        bmax[1] = p[1] + obstacle.height;
        bmax[2] = p[2] + r;
        return;
    }
    float const* v = obstacle.vertices;
    bmin[0] = bmax[0] = v[0];
    bmin[2] = bmax[2] = v[2];
    for (int i = 1; i < obstacle.vertexCount; ++i) {
        bmin[0] = std::min(bmin[0], v[i * 3]);
        bmax[0] = std::max(bmax[0], v[i * 3]);
        bmin[2] = std::min(bmin[2], v[i * 3 + 2]);
        bmax[2] = std::max(bmax[2], v[i * 3 + 2]);
    }
    bmin[1] = v[1];
    bmax[1] = v[1] + obstacle.height;
}

void NavTileCache::appendUpdate(TileRef ref)
{
    if (std::find(m_update.begin(), m_update.end(), ref) == m_update.end())
        m_update.push_back(ref);
}

dtStatus NavTileCache::update(mem::vector<BuiltNavTile>& out)
{
    if (m_update.empty()) {
        for (Request const& request : m_requests) {
            size_t const index = static_cast<size_t>(decodeObstacleIndex(request.ref));
            if (index >= m_obstacles.size())
                continue;
            Obstacle& obstacle = m_obstacles[index];
            if (obstacle.salt != decodeObstacleSalt(request.ref))
                continue;
            if (request.action == 0) {
                float bmin[3], bmax[3];
                getObstacleBounds(obstacle, bmin, bmax);
                int touched = 0;
                queryTiles(bmin, bmax, obstacle.touched, &touched, kMaxTouched);
                obstacle.touchedCount = static_cast<uint8_t>(touched);
            } else {
                obstacle.state = OBSTACLE_REMOVING;
            }
            for (int i = 0; i < obstacle.touchedCount; ++i)
                appendUpdate(obstacle.touched[i]);
        }
        m_requests.clear();
    }
    if (m_update.empty())
        return DT_SUCCESS;

    dtStatus status = DT_SUCCESS;
    for (TileRef const ref : m_update) {
        BuiltNavTile built;
        dtStatus const builtStatus = buildNavMeshTile(ref, built);
        if (dtStatusFailed(builtStatus))
            status = builtStatus;
        else
            out.push_back(built);
    }
    m_update.clear();

    for (size_t i = 0; i < m_obstacles.size(); ++i) {
        Obstacle& obstacle = m_obstacles[i];
        if (obstacle.state == OBSTACLE_PROCESSING) {
            obstacle.state = OBSTACLE_PROCESSED;
        } else if (obstacle.state == OBSTACLE_REMOVING) {
            obstacle.state = OBSTACLE_EMPTY;
            obstacle.salt = static_cast<uint16_t>(obstacle.salt + 1);
            if (obstacle.salt == 0)
                obstacle.salt = 1;
            obstacle.next = m_nextFreeObstacle;
            m_nextFreeObstacle = static_cast<int>(i);
        }
    }
    return status;
}

dtStatus NavTileCache::buildNavMeshTilesAt(int tx, int tz, mem::vector<BuiltNavTile>& out)
{
    TileRef tiles[kMaxLayersAt];
    int const count = getTilesAt(tx, tz, tiles, kMaxLayersAt);
    for (int i = 0; i < count; ++i) {
        BuiltNavTile built;
        dtStatus const status = buildNavMeshTile(tiles[i], built);
        if (dtStatusFailed(status))
            return status;
        out.push_back(built);
    }
    return DT_SUCCESS;
}

dtStatus NavTileCache::decompressLayer(CompressedTile const& tile, dtTileCacheLayer** out)
{
    // Done here rather than by the library, which reads the header through a
    // cast pointer: layers sit unaligned inside their blob.
    int const gridSize = int(tile.header.width) * int(tile.header.height);
    int const layerSize = kLayerHeaderSize + gridSize * 4;
    int const bufferSize = static_cast<int>(sizeof(dtTileCacheLayer)) + layerSize;
    uint8_t* const buffer = static_cast<uint8_t*>(m_alloc->alloc(static_cast<size_t>(bufferSize)));
    if (buffer == nullptr)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    std::memset(buffer, 0, static_cast<size_t>(bufferSize));
    dtTileCacheLayer* const layer = reinterpret_cast<dtTileCacheLayer*>(buffer);
    uint8_t* const grids = buffer + sizeof(dtTileCacheLayer) + kLayerHeaderSize;
    int size = 0;
    dtStatus const status = m_compressor->decompress(tile.compressed, tile.compressedSize, grids, gridSize * 3, &size);
    if (dtStatusFailed(status))
        return status;
    if (size != gridSize * 3)
        return DT_FAILURE | DT_INVALID_PARAM;
    auto* const header = reinterpret_cast<dtTileCacheLayerHeader*>(buffer + sizeof(dtTileCacheLayer));
    *header = tile.header;
    layer->header = header;
    layer->heights = grids;
    layer->areas = grids + gridSize;
    layer->cons = grids + gridSize * 2;
    layer->regs = grids + gridSize * 3;
    NormaliseLayer(*layer);
    *out = layer;
    return DT_SUCCESS;
}

dtStatus NavTileCache::buildNavMeshTile(TileRef ref, BuiltNavTile& out)
{
    out = BuiltNavTile{};
    unsigned int const index = decodeTileIdTile(ref);
    if (index >= m_tiles.size())
        return DT_FAILURE | DT_INVALID_PARAM;
    CompressedTile const& tile = m_tiles[index];
    if (!tile.used || tile.salt != decodeTileIdSalt(ref))
        return DT_FAILURE | DT_INVALID_PARAM;

    m_alloc->reset();
    ScratchBuild build{m_alloc};
    dtStatus status = decompressLayer(tile, &build.layer);
    if (dtStatusFailed(status))
        return status;
    dtTileCacheLayerHeader const& header = tile.header;
    float const cs = m_params.cs;
    float const ch = m_params.ch;

    for (Obstacle const& obstacle : m_obstacles) {
        if (obstacle.state != OBSTACLE_PROCESSING && obstacle.state != OBSTACLE_PROCESSED)
            continue;
        if (std::find(obstacle.touched, obstacle.touched + obstacle.touchedCount, ref) ==
            obstacle.touched + obstacle.touchedCount)
            continue;
        if (obstacle.vertexCount > 0)
            markPolygonArea(*build.layer, header.bmin, cs, ch, obstacle.vertices, obstacle.vertexCount,
                            obstacle.height);
        else
            dtMarkCylinderArea(*build.layer, header.bmin, cs, ch, obstacle.position, obstacle.radius, obstacle.height,
                               0);
    }

    int const walkableClimb = static_cast<int>(m_params.walkableClimb / ch);
    status = dtBuildTileCacheRegions(m_alloc, *build.layer, walkableClimb);
    if (dtStatusFailed(status))
        return status;
    build.contours = dtAllocTileCacheContourSet(m_alloc);
    if (build.contours == nullptr)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    status = dtBuildTileCacheContours(m_alloc, *build.layer, walkableClimb, m_params.maxSimplificationError,
                                      *build.contours);
    if (dtStatusFailed(status))
        return status;
    build.mesh = dtAllocTileCachePolyMesh(m_alloc);
    if (build.mesh == nullptr)
        return DT_FAILURE | DT_OUT_OF_MEMORY;
    status = dtBuildTileCachePolyMesh(m_alloc, *build.contours, *build.mesh);
    if (dtStatusFailed(status))
        return status;

    out.tileX = header.tx;
    out.tileZ = header.ty;
    out.layer = header.tlayer;
    dtTileCachePolyMesh& mesh = *build.mesh;
    if (mesh.npolys == 0)
        return DT_SUCCESS;
    for (int i = 0; i < mesh.npolys; ++i)
        mesh.flags[i] = mesh.areas[i] != 0 ? 1 : 0;

    dtNavMeshCreateParams params;
    std::memset(&params, 0, sizeof(params));
    params.verts = mesh.verts;
    params.vertCount = mesh.nverts;
    params.polys = mesh.polys;
    params.polyAreas = mesh.areas;
    params.polyFlags = mesh.flags;
    params.polyCount = mesh.npolys;
    params.nvp = DT_VERTS_PER_POLYGON;
    params.walkableHeight = m_params.walkableHeight;
    params.walkableRadius = m_params.walkableRadius;
    params.walkableClimb = m_params.walkableClimb;
    params.tileX = header.tx;
    params.tileY = header.ty;
    params.tileLayer = header.tlayer;
    params.cs = cs;
    params.ch = ch;
    params.buildBvTree = false;
    dtVcopy(params.bmin, header.bmin);
    dtVcopy(params.bmax, header.bmax);
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return DT_FAILURE;
    out.data = data;
    out.size = size;
    return DT_SUCCESS;
}

void NavTileCache::applyBuiltTiles(dtNavMesh& mesh, mem::vector<BuiltNavTile>& tiles)
{
    for (BuiltNavTile& tile : tiles) {
        dtTileRef const existing = mesh.getTileRefAt(tile.tileX, tile.tileZ, tile.layer);
        if (existing != 0)
            mesh.removeTile(existing, nullptr, nullptr);
        if (tile.data == nullptr)
            continue;
        if (dtStatusFailed(mesh.addTile(tile.data, tile.size, DT_TILE_FREE_DATA, 0, nullptr)))
            dtFree(tile.data);
        tile.data = nullptr;
    }
}

void NavTileCache::markPolygonArea(dtTileCacheLayer& layer, float const* origin, float cs, float ch,
                                   float const* vertices, int count, float height)
{
    if (count <= 0)
        return;
    float minX = vertices[0], maxX = vertices[0], minY = vertices[1], minZ = vertices[2], maxZ = vertices[2];
    for (int i = 1; i < count; ++i) {
        minX = std::min(minX, vertices[i * 3]);
        maxX = std::max(maxX, vertices[i * 3]);
        minY = std::min(minY, vertices[i * 3 + 1]);
        minZ = std::min(minZ, vertices[i * 3 + 2]);
        maxZ = std::max(maxZ, vertices[i * 3 + 2]);
    }
    if (std::isnan(minX) || std::isnan(maxX) || std::isnan(minY) || std::isnan(minZ) || std::isnan(maxZ) ||
        std::isnan(origin[0]) || std::isnan(origin[1]) || std::isnan(origin[2]) || std::isnan(height))
        return;
    int const w = layer.header->width;
    int const h = layer.header->height;
    // Clamped before the conversion: a box far off the layer still compares
    // correctly and no float-to-int conversion overflows.
    auto const cell = [](float value) { return static_cast<int>(std::clamp(std::floor(value), -1.0e6f, 1.0e6f)); };
    int x0 = cell((minX - origin[0]) / cs);
    int x1 = cell((maxX - origin[0]) / cs);
    int z0 = cell((minZ - origin[2]) / cs);
    int z1 = cell((maxZ - origin[2]) / cs);
    int const y0 = cell((minY - origin[1]) / ch);
    int const y1 = cell((minY + height - origin[1]) / ch);
    if (x1 < 0 || x0 >= w || z1 < 0 || z0 >= h)
        return;
    x0 = std::max(x0, 0);
    z0 = std::max(z0, 0);
    x1 = std::min(x1, w - 1);
    z1 = std::min(z1, h - 1);
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            int const stored = layer.heights[x + z * w];
            if (stored < y0 || stored > y1)
                continue;
            float const px = (x + 0.5f) * cs + origin[0];
            float const pz = (z + 0.5f) * cs + origin[2];
            bool inside = false;
            for (int i = 0, j = count - 1; i < count; j = i++) {
                float const* vi = &vertices[i * 3];
                float const* vj = &vertices[j * 3];
                if (((vi[2] > pz) != (vj[2] > pz)) && (px < (vj[0] - vi[0]) * (pz - vi[2]) / (vj[2] - vi[2]) + vi[0]))
                    inside = !inside;
            }
            if (inside)
                layer.areas[x + z * w] = 0;
        }
    }
}

} // namespace GAME
