// Bytes of any kind as a pathing data blob: the reader refuses it or hands on
// layers that lie wholly inside it, and a tile-cache layer it hands on holds
// exactly its header and three planes of its cells.

#include "navigation/PathingData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The blob's own minimum tile as the region's, so that the walk past the
    // location check is reached.
    GAME::IntVec3 offset;
    if (size >= 16) {
        int32_t tile[2];
        std::memcpy(tile, data + 8, sizeof(tile));
        // Wrapping on purpose: a tile beyond any region just fails the check.
        offset = GAME::IntVec3(static_cast<int32_t>(static_cast<uint32_t>(tile[0]) * 32u), 0,
                               static_cast<int32_t>(static_cast<uint32_t>(tile[1]) * 32u));
    }
    uint8_t const* const end = data + size;
    uint32_t sum = 0;
    GAME::PathingDataReader::Read(
        data, size, offset, 32, "fuzz",
        [&](uint8_t const* layer, uint32_t length) {
            if (layer < data || layer + length > end || length < GAME::PathingData::kLayerHeaderSize)
                std::abort();
            uint32_t magic;
            std::memcpy(&magic, layer, sizeof(magic));
            size_t const cells =
                size_t{layer[GAME::PathingData::kLayerWidthOffset]} * layer[GAME::PathingData::kLayerHeightOffset];
            if (magic == GAME::PathingData::kLayerMagic && layer[4] == 1 && layer[5] == 0 && layer[6] == 0 &&
                layer[7] == 0 && length != GAME::PathingData::kLayerHeaderSize + 3 * cells)
                std::abort();
            sum += layer[length - 1];
            return (sum & 1) == 0;
        },
        nullptr);
    return 0;
}
