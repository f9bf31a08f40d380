#pragma once

#include "tests/support/WaterLayerBlockWriter.h"
#include "tests/support/WaterTypeBlockWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// A stored control point of a river or shore: position, tangent, unit normal
// and half-width, then 36 bytes written as zero.
struct WaterCurvePointBlock
{
    float x = 0.0f;
    float z = 0.0f;
    float tangentX = 0.0f;
    float tangentZ = 0.0f;
    float normalX = 0.0f;
    float normalZ = 0.0f;
    float width = 0.0f;
};

// A river as stored. Nothing is checked.
struct WaterPathBlock
{
    std::string typeName = "river";
    float height = 0.0f;
    // The stored count, when it is not points.size().
    std::optional<uint32_t> count = std::nullopt;
    std::vector<WaterCurvePointBlock> points;
};

// A shore wave set as stored, with the defaults of a new one.
struct WaterWaveSetBlock
{
    float height = 0.0f;
    float lineSpeed = 1.0f;
    float lineOffsetScale = 0.5f;
    uint32_t flags = 3;
    float waveSpacing = 1.0f;
    std::optional<uint32_t> count = std::nullopt;
    std::vector<WaterCurvePointBlock> points;
};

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

    // A point whose normal is the tangent turned a quarter, made unit.
    static WaterCurvePointBlock Point(float x, float z, float tangentX, float tangentZ, float width);
    static std::vector<uint8_t> PathBytes(WaterPathBlock const& path);
    static std::vector<uint8_t> WaveSetBytes(WaterWaveSetBlock const& waveSet);
    // Appends the block to the chunk's raw blocks and counts it.
    static void AddPath(WaterChunkData& data, WaterPathBlock const& path);
    static void AddWaveSet(WaterChunkData& data, WaterWaveSetBlock const& waveSet);
};

} // namespace GAME::Test
