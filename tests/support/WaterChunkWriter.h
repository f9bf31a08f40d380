#pragma once

#include "tests/support/WaterTypeBlockWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {

// One block of a stored layer: its index in the layer's grid and the
// opacity of its 10 x 10 vertices, rows along z.
struct WaterLayerBlockData
{
    uint32_t index = 0;
    std::array<uint8_t, 100> opacity{};
};

struct WaterLayerData
{
    std::string typeName;
    float height = 0.0f;
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    // The stored block count, when it is not blocks.size().
    std::optional<uint32_t> blockCount = std::nullopt;
    std::vector<WaterLayerBlockData> blocks;

    // A block whose every vertex shows water.
    static WaterLayerBlockData FullBlock(uint32_t index);
};

// The level file's water data (chunk 9): magic, version, counts, then the
// type, layer, path and wave-set blocks. Nothing is checked, so that tests
// can store what a reader must refuse; paths and wave sets are raw blocks.
struct WaterChunkData
{
    uint32_t magic = 0xFEEDCBA9u;
    uint32_t version = 2;
    std::vector<WaterTypeBlock> types;
    std::vector<WaterLayerData> layers;
    // Stored counts, when they are not the list sizes.
    std::optional<uint32_t> typeCount = std::nullopt;
    std::optional<uint32_t> layerCount = std::nullopt;
    uint32_t pathCount = 0;
    uint32_t waveSetCount = 0;
    std::vector<uint8_t> pathBlocks;
    std::vector<uint8_t> waveSetBlocks;
};

class WaterChunkWriter
{
public:
    static constexpr uint32_t kWaterChunk = 9;

    static std::vector<uint8_t> LayerBlock(WaterLayerData const& layer);
    static std::vector<uint8_t> Chunk(WaterChunkData const& data);

    // A type of the name with the defaults (reflective, surface 7).
    static WaterTypeBlock Type(std::string const& name);
    // One layer of the type at the height over a level of size x size,
    // filled over the blocks given.
    static WaterLayerData Layer(std::string const& typeName, float height, float size,
                                std::vector<uint32_t> const& blocks);
};

} // namespace GAME::Test
