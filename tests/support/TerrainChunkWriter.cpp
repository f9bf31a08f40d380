/*
 * Turns terrain descriptions into the bytes of the editable and the run-time form, and makes a
 * sloped sample ground in either. The writers put out the fields one after another without array
 * lengths, so a reader must work out the sizes from the sample and layer counts at the front.
 * Chunk then puts the form code before the finished bytes. Both sloped makers draw on the same
 * height and layer helpers, which keeps the two forms describing one ground.
 */
#include "tests/support/TerrainChunkWriter.h"

#include "core/BinaryWriter.h"

#include <algorithm>

namespace GAME::Test {
namespace {

std::vector<uint8_t> Bytes(BinaryWriter const& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void WriteLayers(BinaryWriter& writer, std::vector<TerrainChunkLayer> const& layers)
{
    // No opacity length is stored. A layer with an empty vector, such as the bottom one of the
    // sloped grounds, adds its name alone.
    for (TerrainChunkLayer const& layer : layers) {
        writer.WriteString(layer.name);
        writer.WriteBytes(layer.opacity.data(), layer.opacity.size());
    }
}

float SlopeHeight(unsigned x, unsigned z)
{
    // For example, the sample at x = 2, z = 4 is 1.0 + 1.0 = 2.0 high.
    return static_cast<float>(z) * 0.25f + static_cast<float>(x) * 0.5f;
}

// The layer shows over the cells whose x is below its index times 2.
std::vector<uint8_t> SlopeOpacity(uint32_t samples, unsigned layer)
{
    // A side has one cell fewer than samples; the test keeps 0 samples from wrapping around to a
    // huge unsigned count.
    uint32_t const cells = samples > 1 ? samples - 1 : 0;
    std::vector<uint8_t> opacity(static_cast<size_t>(cells) * cells, 0);
    for (uint32_t z = 0; z < cells; ++z) {
        // With 5 samples there are 4 cells a side: layer 1 fills x 0 and 1 of each row, and layer
        // 2 fills the whole row.
        for (uint32_t x = 0; x < cells && x < layer * 2; ++x)
            opacity[x + static_cast<size_t>(z) * cells] = 255;
    }
    return opacity;
}

std::vector<TerrainChunkLayer> SlopeLayers(uint32_t samples, std::vector<std::string> const& names)
{
    std::vector<TerrainChunkLayer> layers;
    for (size_t i = 0; i < names.size(); ++i) {
        TerrainChunkLayer layer{names[i]};
        if (i > 0)
            layer.opacity = SlopeOpacity(samples, static_cast<unsigned>(i));
        layers.push_back(std::move(layer));
    }
    return layers;
}

} // namespace

void RunTimeTerrainData::SetBit(int layer, unsigned x, unsigned z)
{
    // Layer -1 becomes bit 0, the visible bit; layer 7 becomes bit 8, the lowest bit of the
    // sample's second byte.
    size_t const bit = static_cast<size_t>(layer + 1);
    // The masks must already have their full size, and the layer must fit in MaskLength() bytes: 7
    // layers need one byte, 8 need two. A higher layer would land in the next sample's mask or
    // past the end.
    masks[(x + static_cast<size_t>(z) * samplesX) * MaskLength() + bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
}

bool RunTimeTerrainData::HasBit(int layer, unsigned x, unsigned z) const
{
    size_t const bit = static_cast<size_t>(layer + 1);
    return (masks[(x + static_cast<size_t>(z) * samplesX) * MaskLength() + bit / 8] & (1u << (bit % 8))) != 0;
}

std::vector<uint8_t> TerrainChunkWriter::Editable(EditableTerrainData const& data)
{
    BinaryWriter writer(1024);
    writer.WriteUInt32(data.samplesX);
    writer.WriteUInt32(data.samplesZ);
    // A given layerCount changes just this number; the layers written below are still those in the
    // vector.
    writer.WriteUInt32(data.layerCount.value_or(static_cast<uint32_t>(data.layers.size())));
    WriteLayers(writer, data.layers);
    for (size_t i = 0; i < data.heights.size(); ++i) {
        writer.WriteFloat(data.heights[i]);
        // Each height is followed by its invisible word, and samples without one get 0, so the
        // vector may be short or empty.
        writer.WriteUInt32(i < data.invisible.size() ? data.invisible[i] : 0);
    }
    for (EditableTerrainData::Offset const& offset : data.offsets) {
        writer.WriteFloat(offset.baseHeight);
        writer.WriteFloat(offset.modifierHeight);
        writer.WriteFloat(offset.modifierWeight);
    }
    for (uint32_t impassable : data.impassable)
        writer.WriteUInt32(impassable);
    return Bytes(writer);
}

std::vector<uint8_t> TerrainChunkWriter::RunTime(RunTimeTerrainData const& data)
{
    BinaryWriter writer(1024);
    writer.WriteUInt32(data.version);
    // Here the layer count comes before the sample counts, the reverse of the editable form.
    writer.WriteUInt32(data.layerCount.value_or(static_cast<uint32_t>(data.layers.size())));
    writer.WriteUInt32(data.samplesX);
    writer.WriteUInt32(data.samplesZ);
    uint8_t const reserved[16] = {};
    writer.WriteBytes(reserved, sizeof(reserved));
    // Heights and masks are two separate runs, not interleaved sample by sample.
    for (float height : data.heights)
        writer.WriteFloat(height);
    writer.WriteBytes(data.masks.data(), data.masks.size());
    WriteLayers(writer, data.layers);
    writer.WriteUInt32(data.objectCount);
    return Bytes(writer);
}

std::vector<uint8_t> TerrainChunkWriter::Chunk(uint32_t formCode, std::vector<uint8_t> const& form)
{
    BinaryWriter writer(form.size() + 4);
    writer.WriteUInt32(formCode);
    writer.WriteBytes(form.data(), form.size());
    return Bytes(writer);
}

EditableTerrainData TerrainChunkWriter::SlopedEditable(uint32_t samples, std::vector<std::string> const& layerNames)
{
    EditableTerrainData data;
    data.samplesX = samples;
    data.samplesZ = samples;
    data.layers = SlopeLayers(samples, layerNames);
    for (uint32_t z = 0; z < samples; ++z) {
        for (uint32_t x = 0; x < samples; ++x) {
            float const height = SlopeHeight(x, z);
            data.heights.push_back(height);
            data.invisible.push_back(0);
            // The base height equals the sample's height and the modifier is zero, so the two
            // agree.
            data.offsets.push_back({height, 0.0f, 0.0f});
        }
    }
    uint32_t const cells = samples > 1 ? samples - 1 : 0;
    data.impassable.assign(static_cast<size_t>(cells) * cells, 0);
    return data;
}

RunTimeTerrainData TerrainChunkWriter::SlopedRunTime(uint32_t samples, std::vector<std::string> const& layerNames)
{
    RunTimeTerrainData data;
    data.samplesX = samples;
    data.samplesZ = samples;
    data.layers = SlopeLayers(samples, layerNames);
    // The layers must be set before this, since MaskLength() counts them, and SetBit below needs
    // the masks in full size.
    data.masks.assign(static_cast<size_t>(samples) * samples * data.MaskLength(), 0);
    uint32_t const cells = samples > 1 ? samples - 1 : 0;
    for (uint32_t z = 0; z < samples; ++z) {
        for (uint32_t x = 0; x < samples; ++x) {
            data.heights.push_back(SlopeHeight(x, z));
            data.SetBit(-1, x, z);
            if (!layerNames.empty())
                data.SetBit(0, x, z);
            // The last sample of a row has no cell of its own and takes the last one. With 5
            // samples, x = 4 uses cell 3, so layer 2, which covers cells below 4, is set there as
            // well.
            uint32_t const cellX = cells > 0 ? std::min(x, cells - 1) : 0;
            for (size_t i = 1; i < layerNames.size(); ++i) {
                if (cellX < i * 2)
                    data.SetBit(static_cast<int>(i), x, z);
            }
        }
    }
    return data;
}

} // namespace GAME::Test
