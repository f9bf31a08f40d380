#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {

// One texture layer of a stored terrain: its type's record name and, for
// every layer but the bottom one, one opacity byte per cell.
struct TerrainChunkLayer
{
    std::string name;
    std::vector<uint8_t> opacity = {};
};

// The editable form, field by field as it is stored; nothing is checked, so
// that tests can store what a reader must refuse.
struct EditableTerrainData
{
    struct Offset
    {
        float baseHeight = 0.0f;
        float modifierHeight = 0.0f;
        float modifierWeight = 0.0f;
    };
    uint32_t samplesX = 0;
    uint32_t samplesZ = 0;
    // The stored layer count, when it is not layers.size().
    std::optional<uint32_t> layerCount = std::nullopt;
    std::vector<TerrainChunkLayer> layers;
    std::vector<float> heights;
    std::vector<uint32_t> invisible;
    std::vector<Offset> offsets;
    std::vector<uint32_t> impassable;
};

// The run-time form, field by field; masks hold MaskLength() bytes per
// sample (bit 0 visible, layer k at overall bit k + 1).
struct RunTimeTerrainData
{
    uint32_t version = 1;
    std::optional<uint32_t> layerCount = std::nullopt;
    uint32_t samplesX = 0;
    uint32_t samplesZ = 0;
    std::vector<float> heights;
    std::vector<uint8_t> masks;
    std::vector<TerrainChunkLayer> layers;
    uint32_t objectCount = 0;

    size_t MaskLength() const { return layerCount.value_or(static_cast<uint32_t>(layers.size())) / 8 + 1; }
    // Sets layer `layer`'s bit (or, for -1, the visible bit) at the sample.
    void SetBit(int layer, unsigned x, unsigned z);
    bool HasBit(int layer, unsigned x, unsigned z) const;
};

// Writes the two stored forms of a level's ground and the level file's
// terrain chunk (chunk 6) around them, for tests, fuzz seeds and the sample
// host's data set.
class TerrainChunkWriter
{
public:
    // The level file's form codes.
    static constexpr uint32_t kEditableForm = 0;
    static constexpr uint32_t kGridForm = 1;
    static constexpr uint32_t kRunTimeForm = 2;
    static constexpr uint32_t kRandomGridForm = 3;
    static constexpr uint32_t kGroundChunk = 6;

    static std::vector<uint8_t> Editable(EditableTerrainData const& data);
    static std::vector<uint8_t> RunTime(RunTimeTerrainData const& data);
    // The chunk's content for level version 11 and later: the form code,
    // then the form.
    static std::vector<uint8_t> Chunk(uint32_t formCode, std::vector<uint8_t> const& form);

    // Samples a side; heights z * 0.25 + x * 0.5 (x fastest), every sample
    // visible and every cell passable; the layers named, the upper ones
    // opaque over the cells whose x is below (layer index) * 2.
    static EditableTerrainData SlopedEditable(uint32_t samples, std::vector<std::string> const& layerNames);
    // The same ground compiled: each sample visible, carrying the bottom
    // layer's bit and the bits of the upper layers its cell shows.
    static RunTimeTerrainData SlopedRunTime(uint32_t samples, std::vector<std::string> const& layerNames);
};

} // namespace GAME::Test
