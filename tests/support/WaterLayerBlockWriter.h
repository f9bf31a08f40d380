#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
class BinaryWriter;
}

namespace GAME::Test {

// One stored block entry of a water layer: its index in the grid (row x
// blocks across + column) and its 100 opacity bytes, rows along z.
struct WaterLayerBlockEntry
{
    uint32_t index = 0;
    std::array<uint8_t, 100> opacity{};
};

// A water layer block field by field as it is stored. Nothing is checked, so
// that tests can store what a reader must refuse.
struct WaterLayerBlock
{
    std::string typeName = "river";
    float height = 0.0f;
    float sizeX = 0.0f;
    float sizeZ = 0.0f;
    // The stored count, when it is not entries.size().
    std::optional<uint32_t> count = std::nullopt;
    std::vector<WaterLayerBlockEntry> entries;
};

// Writes water layer blocks for tests, fuzz seeds and water chunks.
class WaterLayerBlockWriter
{
public:
    static void Write(BinaryWriter& writer, WaterLayerBlock const& block);
    static std::vector<uint8_t> Bytes(WaterLayerBlock const& block);
    // An entry whose every vertex has the opacity.
    static WaterLayerBlockEntry Filled(uint32_t index, uint8_t opacity);
};

} // namespace GAME::Test
