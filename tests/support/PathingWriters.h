#pragma once

#include "core/Vec3.h"
#include "navigation/NavMesh.h"

#include <cstdint>
#include <vector>

namespace GAME::Test {

// A flat rectangle at height `corner.y` from `corner` over `size` in x and z,
// two upward-facing triangles of the face flag, owning its arrays.
NavMesh MakeNavQuad(Vec3 const& corner, float sizeX, float sizeZ, uint8_t face);

// The pathing grid record of a level file, field by field, for records the
// grid itself never writes: version, sizeX, sizeY, sizeZ, the impassable
// count and `cells` (as given, whatever the count says), the two reserved
// words 0 and 7, the token, then three path and three collision buffers.
struct PathingGridRecord
{
    uint32_t version = 116;
    uint32_t sizeX = 0;
    uint32_t sizeY = 1;
    uint32_t sizeZ = 0;
    uint32_t count = 0;
    std::vector<uint8_t> cells;
    std::vector<uint8_t> token;
    std::vector<uint8_t> paths[3];
    std::vector<uint8_t> collisions[3];
};
std::vector<uint8_t> MakePathingGridRecord(PathingGridRecord const& record);

// One tile-cache layer: the 56-byte header ("RLTD" and version 1 unless
// set), then `width` x `height` cells each of heights (all `height`),
// areas (all `area`) and connection bits (0). `cellBytes` overrides how many
// cell bytes are written.
struct TileCacheLayerDesc
{
    uint32_t magic = 0x44544C52;
    uint32_t version = 1;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    int32_t layer = 0;
    uint8_t width = 2;
    uint8_t height = 2;
    uint8_t cellHeight = 3;
    uint8_t area = 63;
    int64_t cellBytes = -1;
};
std::vector<uint8_t> MakeTileCacheLayer(TileCacheLayerDesc const& desc);

// A pathing data blob: the header ("PTHD" and version 1 unless set) with the
// tile rectangle, then one record per entry of `tiles`, each the u32 sum of
// its layer records and those records (a u32 size, then the layer).
struct PathingDataBlob
{
    uint32_t magic = 0x44485450;
    uint32_t version = 1;
    int32_t minTileX = 0;
    int32_t minTileZ = 0;
    int32_t maxTileX = 0;
    int32_t maxTileZ = 0;
    std::vector<std::vector<std::vector<uint8_t>>> tiles;
};
std::vector<uint8_t> MakePathingData(PathingDataBlob const& blob);

} // namespace GAME::Test
