#pragma once

#include "core/IntVec3.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace GAME {

// The pathing data blob of a level: the tile-cache layers of every
// navigation tile over the level's area, in absolute tile coordinates. A
// 24-byte header ("PTHD", version 1, the inclusive tile rectangle), then one
// record per tile (z outer, x inner): a u32 size and that many bytes of
// layer records, each a u32 size and one tile-cache layer ("RLTD", version
// 1, a 56-byte header, then heights, areas and connection bits of
// width x height cells each). Little-endian, no padding.
namespace PathingData {
inline constexpr uint32_t kMagic = 0x44485450; // "PTHD"
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 24;
inline constexpr uint32_t kLayerMagic = 0x44544C52; // "RLTD"
inline constexpr uint32_t kLayerVersion = 1;
inline constexpr size_t kLayerHeaderSize = 56;
// Offsets of a layer header's width and height bytes.
inline constexpr size_t kLayerWidthOffset = 48;
inline constexpr size_t kLayerHeightOffset = 49;
} // namespace PathingData

// The tile rectangle a blob covers, inclusive.
struct PathingDataBounds
{
    int32_t minTileX = 0;
    int32_t minTileZ = 0;
    int32_t maxTileX = 0;
    int32_t maxTileZ = 0;
};

// Reads a pathing data blob for the navigation core. The blob comes from a
// level file (mods included), so it is walked whole before anything is
// handed on: the header, every tile size and every layer size must lie
// within the bytes left, and an "RLTD" layer must hold exactly the cells
// its header names. Stateless; any thread.
class PathingDataReader
{
public:
    // Takes one layer in place (the bytes stay the caller's blob); false
    // when the layer is refused.
    using LayerSink = std::function<bool(uint8_t const* layer, uint32_t size)>;

    // Hands every layer of the blob to `sink`, in order. False, with nothing
    // handed on, for a blob under 24 bytes (not examined) or one that is
    // refused (logged at priority 1 with the region's name): a wrong magic,
    // another version, a minimum tile other than the region offset divided
    // by the tile size, or a size past the end. A layer the sink refuses is
    // logged and the walk goes on. `bounds` (may be null) gets the tile
    // rectangle of an accepted blob.
    static bool Read(void const* data, size_t size, IntVec3 const& regionOffset, int tileSize,
                     std::string const& regionName, LayerSink const& sink, PathingDataBounds* bounds);

    // Whether the tile and layer records after the header fill the bytes
    // exactly, each within the bytes left.
    static bool CheckRecords(uint8_t const* records, size_t size);
};

} // namespace GAME
