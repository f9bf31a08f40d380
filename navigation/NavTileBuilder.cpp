/*
 * Builds the navigation data for a box of the world, one tile at a time, and packs the tiles into
 * a single buffer. Each tile goes through Recast: triangles are rasterized into a heightfield,
 * boxes are carved out, the result is compacted, eroded and marked with areas, then split into
 * layers that Detour's tile cache format stores. Configure fixes the cell sizes and the border
 * that all tiles share. BuildNavigationData must size the face flag buffer before any BuildTile
 * call, since that buffer is scratch space shared by all meshes and tiles, so one builder cannot
 * run two builds at once.
 */
#include "navigation/NavTileBuilder.h"

#include "core/ArrayAllocate.h"
#include "core/FloatToInt.h"
#include "core/Log.h"
#include "core/OBBox.h"
#include "navigation/NavAllocator.h"
#include "navigation/PassThroughCompressor.h"
#include "navigation/PathingData.h"

#include <DetourAlloc.h>
#include <DetourStatus.h>
#include <DetourTileCacheBuilder.h>

#include <cmath>
#include <cstring>

namespace GAME {

namespace {
// Added below and above the build box, in world units. The heightfield drops geometry outside its
// vertical range, so surfaces slightly beyond the box still count.
constexpr float kVerticalMargin = 10.0f;

struct HeightfieldRelease
{
    void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactRelease
{
    void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct LayerSetRelease
{
    void operator()(rcHeightfieldLayerSet* p) const { rcFreeHeightfieldLayerSet(p); }
};

// One built piece (a tile-cache layer, or a tile's layer records) and the
// release that matches its allocation.
struct Piece
{
    uint8_t* data = nullptr;
    unsigned size = 0;
};

// Layer data comes from dtBuildTileCacheLayer, which allocates through Detour, so it goes back
// through dtFree. Clearing the list keeps a second call from freeing it again.
void ReleaseLayers(mem::vector<Piece>& layers)
{
    for (Piece& layer : layers)
        dtFree(layer.data);
    layers.clear();
}

// Tile buffers come from ArrayAllocate in BuildTile and must not be mixed with the layers' dtFree.
void ReleaseTiles(mem::vector<Piece>& tiles)
{
    for (Piece& tile : tiles)
        ArrayRelease(tile.data);
    tiles.clear();
}

// Rounds to the nearest tile border, not down. With 16 unit tiles, 5 gives 0, 10 gives 1 and 42
// gives 3.
int NearestTile(float position, float tileSize)
{
    return SaturateToInt(std::nearbyint(position / tileSize));
}

// Writes the low byte first on any platform and moves the caller's pointer on by four; 0x01020304
// becomes 04 03 02 01. A negative tile coordinate cast to uint32_t keeps its two's complement
// bits.
void PutU32(uint8_t*& at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        *at++ = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace

NavTileBuilder::NavTileBuilder()
    : m_context(std::make_unique<rcContext>(true)), m_compressor(std::make_unique<PassThroughCompressor>())
{
    InstallNavigationAllocator();
    Configure(NavConfig());
}

NavTileBuilder::~NavTileBuilder()
{
    ArrayRelease(m_faceFlags);
}

// Converts world units into whole cells. Radius, height and tile size round to nearest, while the
// climb is cut down so that an agent never gets a higher step than asked for. With cellSize 0.25,
// agentRadius 0.6 and tileSize 16: the radius is 2 cells, the border 7, the tile 64 and the width
// 64 + 2 * 7 = 78.
void NavTileBuilder::Configure(NavConfig const& config)
{
    m_config = rcConfig{};
    m_config.cs = config.cellSize;
    m_config.ch = config.cellHeight;
    m_config.walkableSlopeAngle = m_walkableSlopeAngle;
    m_config.walkableHeight = static_cast<int>(config.agentHeight / config.cellHeight + 0.5f);
    m_config.walkableClimb = static_cast<int>(config.agentMaxClimb / config.cellHeight);
    m_config.walkableRadius = static_cast<int>(config.agentRadius / config.cellSize + 0.5f);
    // The border gives erosion the geometry beyond the tile's edge; without it each tile would
    // shrink along its seams with the neighbours.
    m_config.borderSize = m_config.walkableRadius + 5;
    m_config.tileSize = static_cast<int>(static_cast<float>(config.tileSize) / config.cellSize + 0.5f);
    m_config.width = m_config.tileSize + 2 * m_config.borderSize;
    m_config.height = m_config.width;
    m_config.maxEdgeLen = static_cast<int>(config.maxEdgeLength / config.cellSize);
    m_config.maxSimplificationError = config.maxSimplificationError;
    m_config.minRegionArea = static_cast<int>(config.regionMinSize * config.regionMinSize);
    m_config.mergeRegionArea = static_cast<int>(config.regionMergeSize * config.regionMergeSize);
    m_config.maxVertsPerPoly = config.maxVertsPerPoly;
    m_config.detailSampleDist = config.detailSampleDist < 0.9f ? 0.0f : config.detailSampleDist * config.cellSize;
    m_config.detailSampleMaxError = config.detailSampleMaxError * config.cellHeight;
    m_tileSize = static_cast<float>(config.tileSize);
    // The border back in world units, 1.75 in the example above. BuildNavigationData widens each
    // tile's bounds by it, so that they match the grid width set here: 16 + 2 * 1.75 = 19.5 = 78 *
    // 0.25.
    m_border = static_cast<float>(m_config.borderSize) * config.cellSize;
}

// Allocates before releasing, so a failure leaves the old buffer and its capacity valid. The old
// contents are not carried over, because BuildTile refills the flags for each mesh.
bool NavTileBuilder::GrowFaceFlags(unsigned count)
{
    if (count <= m_faceFlagCapacity)
        return true;
    auto* const grown = static_cast<uint8_t*>(ArrayAllocate(count));
    if (grown == nullptr)
        return false;
    ArrayRelease(m_faceFlags);
    m_faceFlags = grown;
    m_faceFlagCapacity = count;
    return true;
}

// Turns face flags into Recast areas in place. An entry of 0 is blocking and stays 0; any other
// becomes walkable or null by the triangle's slope.
void NavTileBuilder::MarkWalkableTriangles(float slopeAngle, Vec3 const* vertices, int const* indices, int count,
                                           uint8_t* areas)
{
    float const cosine = std::cos(slopeAngle / 180.0f * 3.14159265f);
    for (int i = 0; i < count; ++i) {
        if (areas[i] == 0)
            continue;
        Vec3 const& a = vertices[indices[3 * i]];
        Vec3 const& b = vertices[indices[3 * i + 1]];
        Vec3 const& c = vertices[indices[3 * i + 2]];
        bool walkable;
        if (slopeAngle < 90.0f) {
            // The normal's y part over its length is the cosine of the slope, so a larger value
            // means flatter ground. At a 45 degree limit it must exceed about 0.707: level ground
            // has 1 and passes, a triangle facing down is negative and fails. A triangle without
            // area has length 0 and fails before the division.
            Vec3 const normal = Cross(b - a, c - a);
            float const length = Length(normal);
            walkable = length > 0.0f && normal.y / length > cosine;
        } else {
            // From 90 degrees up just the facing counts. This is the y part of the same cross
            // product, so triangles facing up pass, while vertical ones and those facing down do
            // not.
            walkable = (c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x) > 0.0f;
        }
        areas[i] = walkable ? RC_WALKABLE_AREA : RC_NULL_AREA;
    }
}

// Returns RESULT_DONE with a null buffer when there is nothing to store. On any other result
// outData is not written, so the caller must not use it. A finished buffer comes from
// ArrayAllocate and passes to the caller.
int NavTileBuilder::BuildNavigationData(Vec3 const& min, Vec3 const& max, mem::vector<NavMesh> const& meshes,
                                        mem::vector<OBBox> const& boxes, mem::vector<NavArea> const& areas,
                                        mem::vector<NavPortal> const& /*portals*/, void*& outData, unsigned& outSize)
{
    unsigned largest = 0;
    for (NavMesh const& mesh : meshes)
        largest = std::max(largest, mesh.GetFaceCount());
    if (largest == 0)
        return RESULT_FAILED;
    if (!GrowFaceFlags(largest)) {
        Log(LOG_ERROR, "Out of memory when allocating face flags array!");
        return RESULT_OUT_OF_MEMORY;
    }

    // The tiles run from x0 to x1 - 1 and likewise in z. With 16 unit tiles a box from 5 to 37
    // gives x0 = 0 and x1 = 2, so tiles 0 and 1 cover 0 to 32 and the last 5 units fall outside.
    int const x0 = NearestTile(min.x, m_tileSize);
    int const x1 = NearestTile(max.x, m_tileSize);
    int const z0 = NearestTile(min.z, m_tileSize);
    int const z1 = NearestTile(max.z, m_tileSize);
    float const bottom = min.y - kVerticalMargin;
    float const top = max.y + kVerticalMargin;
    outSize = 0;
    // Widened before subtracting, because z1 - 1 could overflow an int at its lowest value. An
    // empty x range needs no test here: the loops add no tile and the zero total below handles it.
    if (static_cast<long long>(z1) - 1 < z0) {
        outData = nullptr;
        return RESULT_DONE;
    }

    mem::vector<Piece> tiles;
    uint64_t total = 0;
    // Rows of z with x running fastest. The buffer stores no coordinates per tile, so a reader has
    // to rely on this order.
    for (long long z = z0; z < z1; ++z) {
        for (long long x = x0; x < x1; ++x) {
            Vec3 const bmin(static_cast<float>(x) * m_tileSize - m_border, bottom,
                            static_cast<float>(z) * m_tileSize - m_border);
            Vec3 const bmax(static_cast<float>(x + 1) * m_tileSize + m_border, top,
                            static_cast<float>(z + 1) * m_tileSize + m_border);
            Piece tile;
            int const result = BuildTile(static_cast<int>(x), static_cast<int>(z), bmin, bmax, meshes, boxes, areas,
                                         tile.data, tile.size);
            // A failed BuildTile leaves tile.data null, so just the finished tiles need releasing.
            // Its specific code is replaced by RESULT_FAILED.
            if (result != RESULT_DONE) {
                ReleaseTiles(tiles);
                return RESULT_FAILED;
            }
            tiles.push_back(tile);
            total += tile.size;
        }
    }

    if (total == 0) {
        ReleaseTiles(tiles);
        outData = nullptr;
        outSize = 0;
        return RESULT_DONE;
    }
    // Four bytes per tile for the size prefix. The sum is kept in 64 bits and checked, since
    // outSize holds 32; a larger total is reported as out of memory.
    uint64_t const blobSize = total + 4 * uint64_t(tiles.size()) + PathingData::kHeaderSize;
    auto* const blob =
        blobSize <= 0xFFFFFFFFu ? static_cast<uint8_t*>(ArrayAllocate(static_cast<size_t>(blobSize))) : nullptr;
    if (blob == nullptr) {
        Log(LOG_ERROR, "Out of memory when allocating final buffer!");
        ReleaseTiles(tiles);
        return RESULT_OUT_OF_MEMORY;
    }
    uint8_t* at = blob;
    PutU32(at, PathingData::kMagic);
    PutU32(at, PathingData::kVersion);
    PutU32(at, static_cast<uint32_t>(x0));
    PutU32(at, static_cast<uint32_t>(z0));
    // The last tile is stored inclusively. A total above zero means at least one tile was built,
    // so x1 and z1 lie above x0 and z0 here.
    PutU32(at, static_cast<uint32_t>(x1 - 1));
    PutU32(at, static_cast<uint32_t>(z1 - 1));
    // Empty tiles still write a size of 0 to hold their place. With x0 = 0, x1 = 3 and z0 = 0,
    // tile x 2, z 1 is record 1 * 3 + 2 = 5.
    for (Piece const& tile : tiles) {
        PutU32(at, tile.size);
        if (tile.size > 0)
            std::memcpy(at, tile.data, tile.size);
        at += tile.size;
    }
    ReleaseTiles(tiles);
    outData = blob;
    outSize = static_cast<unsigned>(blobSize);
    return RESULT_DONE;
}

// Builds one tile from bounds that already include the border. The output stays null and 0 unless
// at least one layer was made; a tile without layers is still RESULT_DONE. The heightfields and
// the layer set free themselves on each early return, while the layer pieces need ReleaseLayers.
int NavTileBuilder::BuildTile(int tileX, int tileZ, Vec3 const& bmin, Vec3 const& bmax,
                              mem::vector<NavMesh> const& meshes, mem::vector<OBBox> const& boxes,
                              mem::vector<NavArea> const& areas, uint8_t*& outData, unsigned& outSize)
{
    outData = nullptr;
    outSize = 0;
    rcContext* const context = m_context.get();
    float const boundsMin[3] = {bmin.x, bmin.y, bmin.z};
    float const boundsMax[3] = {bmax.x, bmax.y, bmax.z};

    std::unique_ptr<rcHeightfield, HeightfieldRelease> solid(rcAllocHeightfield());
    if (!solid) {
        Log(LOG_ERROR, "Out of memory when allocating heightfield!");
        return RESULT_OUT_OF_MEMORY;
    }
    if (!rcCreateHeightfield(context, *solid, m_config.width, m_config.height, boundsMin, boundsMax, m_config.cs,
                             m_config.ch)) {
        Log(LOG_ERROR, "Error creating heightfield!");
        return RESULT_LIBRARY_FAILED;
    }

    for (NavMesh const& mesh : meshes) {
        // The triangles whose three indices name vertices of the mesh; the
        // rest are left out rather than read past the vertex array.
        int const triangles = static_cast<int>(std::min(mesh.GetFaceCount(), mesh.GetIndexCount() / 3));
        if (triangles == 0 || mesh.GetVertices() == nullptr || mesh.GetFaces() == nullptr)
            continue;
        // Works on a copy, because the marking below overwrites the flags and the same mesh is
        // read again for the next tile. The buffer is large enough as BuildNavigationData sized it
        // for the mesh with the most faces.
        std::memcpy(m_faceFlags, mesh.GetFaces(), static_cast<size_t>(triangles));
        int const* const indices = mesh.GetIndices();
        unsigned const vertexCount = mesh.GetVertexCount();
        for (int i = 0; i < triangles; ++i)
            for (int k = 0; k < 3; ++k)
                if (static_cast<unsigned>(indices[3 * i + k]) >= vertexCount)
                    m_faceFlags[i] = 0xFF;
        // 0xFF marks a triangle to skip; it is never a face flag of the
        // builder's meshes.
        Vec3 const* const vertices = mesh.GetVertices();
        for (int i = 0; i < triangles; ++i) {
            if (m_faceFlags[i] == 0xFF)
                continue;
            MarkWalkableTriangles(m_walkableSlopeAngle, vertices, indices + 3 * i, 1, m_faceFlags + i);
            // Unwalkable triangles are rasterized too, with the null area: they still take up
            // space and limit the headroom below them. Passing the address of x relies on Vec3
            // being three consecutive floats.
            if (!rcRasterizeTriangle(context, &vertices[indices[3 * i]].x, &vertices[indices[3 * i + 1]].x,
                                     &vertices[indices[3 * i + 2]].x, m_faceFlags[i], *solid, m_config.walkableClimb)) {
                Log(LOG_ERROR, "Out of memory when rasterizing triangles!");
                return RESULT_OUT_OF_MEMORY;
            }
        }
    }

    // Clears the walkable area of spans with less than walkableHeight free above them. Running
    // before the carving, it judges clearance by the geometry as rasterized.
    rcFilterWalkableLowHeightSpans(context, m_config.walkableHeight, *solid);

    for (OBBox const& box : boxes) {
        // No span to split a run off into: the tile is failed rather than its
        // column lists left half carved.
        if (!CarveBox(*solid, box)) {
            Log(LOG_ERROR, "Out of memory when carving boxes!");
            return RESULT_OUT_OF_MEMORY;
        }
    }

    std::unique_ptr<rcCompactHeightfield, CompactRelease> compact(rcAllocCompactHeightfield());
    if (!compact) {
        Log(LOG_ERROR, "Out of memory when allocating compact heightfield!");
        return RESULT_OUT_OF_MEMORY;
    }
    if (!rcBuildCompactHeightfield(context, m_config.walkableHeight, m_config.walkableClimb, *solid, *compact)) {
        Log(LOG_ERROR, "Error creating compact heightfield!");
        return RESULT_LIBRARY_FAILED;
    }
    // The compact form holds all that later steps need, so the larger structure is freed early to
    // lower the memory peak.
    solid.reset();

    // The walkable surface becomes squares of 35 x 35 cells alternating
    // between areas 1 and 2 (cell coordinates count the border in).
    for (int cz = 0; cz < compact->height; ++cz) {
        for (int cx = 0; cx < compact->width; ++cx) {
            rcCompactCell const& cell = compact->cells[cx + cz * compact->width];
            // Cell 40, 10 gives 1 ^ 0 = 1 and so area 2; cell 40, 40 gives 1 ^ 1 = 0 and so area
            // 1. This has to run before the NavArea marking, whose ids it would otherwise
            // overwrite.
            uint8_t const area = static_cast<uint8_t>(1 + (((cx / 35) ^ (cz / 35)) & 1));
            for (unsigned i = cell.index, end = cell.index + cell.count; i < end; ++i)
                if (compact->areas[i] != RC_NULL_AREA)
                    compact->areas[i] = area;
        }
    }

    // Takes walkable cells within the agent's radius of an edge or obstacle out of the surface, so
    // a path can treat the agent as a point.
    if (!rcErodeWalkableArea(context, m_config.walkableRadius, *compact)) {
        Log(LOG_ERROR, "Error eroding walkable areas!");
        return RESULT_LIBRARY_FAILED;
    }
    // Marked after the erosion, so an area keeps its exact outline and is not widened by the
    // radius. Recast leaves null spans alone, so an area cannot make blocked ground walkable, and
    // where two overlap the later one wins.
    for (NavArea const& area : areas) {
        if (area.polygon.empty())
            continue;
        rcMarkConvexPolyArea(context, &area.polygon[0].x, static_cast<int>(area.polygon.size()), area.minHeight,
                             area.maxHeight, area.areaId, *compact);
    }

    std::unique_ptr<rcHeightfieldLayerSet, LayerSetRelease> layerSet(rcAllocHeightfieldLayerSet());
    if (!layerSet) {
        Log(LOG_ERROR, "Out of memory when allocating heightfield layers!");
        return RESULT_OUT_OF_MEMORY;
    }
    // Separates surfaces lying above one another into flat layers, as a bridge and the ground
    // under it, and cuts the border off again.
    if (!rcBuildHeightfieldLayers(context, *compact, m_config.borderSize, m_config.walkableHeight, *layerSet)) {
        Log(LOG_ERROR, "Error building heightfield layers!");
        return RESULT_LIBRARY_FAILED;
    }

    mem::vector<Piece> layers;
    uint64_t total = 0;
    for (int i = 0; i < layerSet->nlayers; ++i) {
        rcHeightfieldLayer const& layer = layerSet->layers[i];
        dtTileCacheLayerHeader header{};
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tileX;
        // Detour's tile y is the world's z.
        header.ty = tileZ;
        header.tlayer = i;
        std::memcpy(header.bmin, layer.bmin, sizeof(header.bmin));
        std::memcpy(header.bmax, layer.bmax, sizeof(header.bmax));
        // The header keeps these cell counts in single bytes, so a tile's side without the border
        // must not exceed 255 cells.
        header.width = static_cast<unsigned char>(layer.width);
        header.height = static_cast<unsigned char>(layer.height);
        header.minx = static_cast<unsigned char>(layer.minx);
        header.maxx = static_cast<unsigned char>(layer.maxx);
        header.miny = static_cast<unsigned char>(layer.miny);
        header.maxy = static_cast<unsigned char>(layer.maxy);
        header.hmin = static_cast<unsigned short>(layer.hmin);
        header.hmax = static_cast<unsigned short>(layer.hmax);
        Piece piece;
        int size = 0;
        dtStatus const status = dtBuildTileCacheLayer(m_compressor.get(), &header, layer.heights, layer.areas,
                                                      layer.cons, &piece.data, &size);
        if (dtStatusFailed(status)) {
            Log(LOG_ERROR, "Error building tile layer!");
            ReleaseLayers(layers);
            return RESULT_LIBRARY_FAILED;
        }
        piece.size = static_cast<unsigned>(size);
        layers.push_back(piece);
        total += piece.size;
    }

    if (total > 0) {
        // Each layer gets a 4 byte size in front. Layers of 100 and 60 bytes make a tile of 160 +
        // 2 * 4 = 168 bytes.
        uint64_t const tileSize = total + 4 * uint64_t(layers.size());
        auto* const tile =
            tileSize <= 0xFFFFFFFFu ? static_cast<uint8_t*>(ArrayAllocate(static_cast<size_t>(tileSize))) : nullptr;
        if (tile == nullptr) {
            Log(LOG_ERROR, "Out of memory when allocating final tile buffer!");
            ReleaseLayers(layers);
            return RESULT_OUT_OF_MEMORY;
        }
        uint8_t* at = tile;
        for (Piece const& layer : layers) {
            PutU32(at, layer.size);
            std::memcpy(at, layer.data, layer.size);
            at += layer.size;
        }
        outData = tile;
        outSize = static_cast<unsigned>(tileSize);
    }
    // The tile holds copies of the layers, so the originals go on success as well.
    ReleaseLayers(layers);
    return RESULT_DONE;
}

} // namespace GAME
