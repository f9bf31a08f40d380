#pragma once

#include "tests/support/WaterLayerBlockWriter.h"
#include "tests/support/WaterTypeBlockWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// The level file's water data (chunk 9): magic, version, counts, then the
// type, layer, path and wave-set blocks. Nothing is checked, so that tests
// can store what a reader must refuse; paths and wave sets are raw blocks.
struct WaterChunkData
{
    uint32_t magic = 0xFEEDCBA9u;
    uint32_t version = 2;
    std::vector<WaterTypeBlock> types;
    std::vector<WaterLayerBlock> layers;
    // Stored counts, when they are not the list sizes.
    std::optional<uint32_t> typeCount = std::nullopt;
    std::optional<uint32_t> layerCount = std::nullopt;
    uint32_t pathCount = 0;
    uint32_t waveSetCount = 0;
    std::vector<uint8_t> pathBlocks;
    std::vector<uint8_t> waveSetBlocks;
};

// Writes the water chunk for tests, fuzz seeds and the sample host's data.
class WaterChunkWriter
{
public:
    static constexpr uint32_t kWaterChunk = 9;

    static std::vector<uint8_t> Chunk(WaterChunkData const& data);

    // A type of the name with the defaults (reflective, surface 7).
    static WaterTypeBlock Type(std::string const& name);
    // One layer of the type at the height over a level of size x size, full
    // of water over the blocks given.
    static WaterLayerBlock Layer(std::string const& typeName, float height, float size,
                                 std::vector<uint32_t> const& blocks);
};

} // namespace GAME::Test
