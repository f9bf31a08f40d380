// Bytes of any kind as a pathing data blob taken into the tile cache: every
// layer the reader hands on is added, every tile of the blob's rectangle is
// built, then an obstacle over the rectangle is carved and the touched tiles
// rebuilt. Nothing may read outside the layers or the scratch memory.

#include "navigation/NavTileCache.h"
#include "navigation/PassThroughCompressor.h"
#include "navigation/PathingData.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    // The cache keeps pointers into the layers: they stay in this copy.
    std::vector<uint8_t> blob(data, data + size);
    GAME::IntVec3 offset;
    if (size >= 16) {
        int32_t tile[2];
        std::memcpy(tile, data + 8, sizeof(tile));
        offset = GAME::IntVec3(static_cast<int32_t>(static_cast<uint32_t>(tile[0]) * 4u), 0,
                               static_cast<int32_t>(static_cast<uint32_t>(tile[1]) * 4u));
    }
    // The seeds' small tiles: 4 units of 0.5-unit cells.
    GAME::NavTileCacheParams params;
    params.cs = 0.5f;
    params.ch = 0.2f;
    params.width = 8;
    params.height = 8;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.8f;
    params.maxSimplificationError = 1.5f;
    params.maxTiles = 64;
    GAME::NavScratchAllocator scratch(131072);
    GAME::PassThroughCompressor compressor;
    GAME::NavTileCache cache;
    if (dtStatusFailed(cache.init(params, &scratch, &compressor)))
        return 0;
    GAME::PathingDataBounds bounds;
    bool const read = GAME::PathingDataReader::Read(
        blob.data(), blob.size(), offset, 4, "fuzz",
        [&](uint8_t const* layer, uint32_t length) {
            GAME::NavTileCache::TileRef ref = 0;
            return dtStatusSucceed(cache.addTile(const_cast<uint8_t*>(layer), static_cast<int>(length), 0, &ref));
        },
        &bounds);
    if (!read)
        return 0;
    mem::vector<GAME::BuiltNavTile> built;
    int64_t const columns = int64_t(bounds.maxTileX) - bounds.minTileX + 1;
    int64_t const rows = int64_t(bounds.maxTileZ) - bounds.minTileZ + 1;
    if (columns > 0 && rows > 0 && columns * rows <= 64)
        for (int z = bounds.minTileZ; z <= bounds.maxTileZ; ++z)
            for (int x = bounds.minTileX; x <= bounds.maxTileX; ++x)
                cache.buildNavMeshTilesAt(x, z, built);
    GAME::ReleaseBuiltNavTiles(built);
    float const centre[3] = {bounds.minTileX * 4.0f + 2.0f, -1.0f, bounds.minTileZ * 4.0f + 2.0f};
    float const corners[12] = {centre[0] - 1, -1, centre[2] - 1, centre[0] + 1, -1, centre[2] - 1,
                               centre[0] + 1, -1, centre[2] + 1, centre[0] - 1, -1, centre[2] + 1};
    GAME::NavTileCache::ObstacleRef cylinder = 0, polygon = 0;
    cache.addObstacle(centre, 1.5f, 3.0f, &cylinder);
    cache.addPolygonObstacle(centre, corners, 4, 3.0f, &polygon);
    cache.update(built);
    cache.removeObstacle(cylinder);
    cache.update(built);
    GAME::ReleaseBuiltNavTiles(built);
    return 0;
}
