/*
 * Walks a pathing data blob twice: once to prove that every nested size fits, then again to hand
 * each layer to the sink. The header is judged before the records, so a blob with the wrong magic,
 * version or location is refused without looking at them. Because the sink is called only in the
 * second walk, a damaged record near the end cannot leave earlier layers already added. The second
 * walk relies on the first and repeats none of its size checks.
 */
#include "navigation/PathingData.h"

#include "core/BinaryReader.h"
#include "core/Log.h"

namespace GAME {

namespace {
// One layer record's bytes: a tile-cache layer of the current version must
// hold its header and exactly its three cell planes; a layer of another kind
// is the cache's to refuse, but must at least hold a header.
bool CheckLayer(uint8_t const* layer, uint32_t size)
{
    if (size < PathingData::kLayerHeaderSize)
        return false;
    BinaryReader header(layer, PathingData::kLayerHeaderSize);
    uint32_t const magic = header.ReadUInt32();
    uint32_t const version = header.ReadUInt32();
    if (magic != PathingData::kLayerMagic || version != PathingData::kLayerVersion)
        return true;
    // Width and height are single bytes, read in place now that the size covers the header. A
    // layer of 48 x 48 cells has 2304 cells and must be 56 + 3 * 2304 = 6968 bytes.
    uint64_t const cells =
        uint64_t(layer[PathingData::kLayerWidthOffset]) * uint64_t(layer[PathingData::kLayerHeightOffset]);
    return size == PathingData::kLayerHeaderSize + 3 * cells;
}
} // namespace

bool PathingDataReader::CheckRecords(uint8_t const* records, size_t size)
{
    BinaryReader tiles(records, size);
    while (tiles.GetRemaining() > 0) {
        uint32_t const tileSize = tiles.ReadUInt32();
        // The overrun test catches a tail of fewer than four bytes, too short to hold a size.
        if (tiles.HasOverrun() || tileSize > tiles.GetRemaining())
            return false;
        // This reader sees only the tile's own bytes, so a layer cannot run on into the next tile.
        // One 6968-byte layer needs a tile size of 6972, its own size field included. A tile size
        // of 0 is valid and holds no layers.
        BinaryReader layers(records + tiles.GetPosition(), tileSize);
        while (layers.GetRemaining() > 0) {
            uint32_t const layerSize = layers.ReadUInt32();
            if (layers.HasOverrun() || layerSize > layers.GetRemaining() ||
                !CheckLayer(layers.GetData() + layers.GetPosition(), layerSize))
                return false;
            layers.Skip(layerSize);
        }
        // The inner reader keeps its own position, so the outer one must step over the tile
        // itself.
        tiles.Skip(tileSize);
    }
    return true;
}

bool PathingDataReader::Read(void const* data, size_t size, IntVec3 const& regionOffset, int tileSize,
                             std::string const& regionName, LayerSink const& sink, PathingDataBounds* bounds)
{
    if (data == nullptr || size < PathingData::kHeaderSize)
        return false;
    uint8_t const* const bytes = static_cast<uint8_t const*>(data);
    BinaryReader header(bytes, PathingData::kHeaderSize);
    uint32_t const magic = header.ReadUInt32();
    uint32_t const version = header.ReadUInt32();
    // Held locally until the blob is accepted, so a refusal leaves the caller's bounds untouched.
    PathingDataBounds found;
    found.minTileX = header.ReadInt32();
    found.minTileZ = header.ReadInt32();
    found.maxTileX = header.ReadInt32();
    found.maxTileZ = header.ReadInt32();
    char const* const name = regionName.c_str();
    if (magic != PathingData::kMagic) {
        Log(LOG_ERROR, "NavManager - Pathing data for '%s' is invalid!", name);
        return false;
    }
    if (version != PathingData::kVersion) {
        Log(LOG_ERROR, "NavManager - Pathing data for '%s' is old version (%u)! (Current version is %u)", name, version,
            PathingData::kVersion);
        return false;
    }
    // The size test comes first to keep the divisions from dividing by zero. A region offset of
    // 128 with tiles of 32 expects a minimum tile of 4.
    if (tileSize <= 0 || found.minTileX != regionOffset.x / tileSize || found.minTileZ != regionOffset.z / tileSize) {
        Log(LOG_ERROR, "NavManager - Pathing data for '%s' has an invalid location!", name);
        return false;
    }
    uint8_t const* const records = bytes + PathingData::kHeaderSize;
    size_t const recordsSize = size - PathingData::kHeaderSize;
    if (!CheckRecords(records, recordsSize)) {
        Log(LOG_ERROR, "NavManager - Pathing data for '%s' is invalid!", name);
        return false;
    }
    // The records were checked above: every size below lies within the bytes.
    BinaryReader tiles(records, recordsSize);
    while (tiles.GetRemaining() > 0) {
        uint32_t const tileBytes = tiles.ReadUInt32();
        BinaryReader layers(records + tiles.GetPosition(), tileBytes);
        while (layers.GetRemaining() > 0) {
            uint32_t const layerSize = layers.ReadUInt32();
            // An empty sink counts as refusing every layer. Refusals are only logged, so Read
            // still returns true and a caller that needs to know must count them in its sink.
            if (!sink || !sink(layers.GetData() + layers.GetPosition(), layerSize))
                Log(LOG_ERROR, "NavManager - Failed to add pathing data for '%s'!", name);
            layers.Skip(layerSize);
        }
        tiles.Skip(tileBytes);
    }
    if (bounds != nullptr)
        *bounds = found;
    return true;
}

} // namespace GAME
