#include "tests/support/WaterChunkWriter.h"

#include "core/BinaryWriter.h"

namespace GAME::Test {
namespace {

std::vector<uint8_t> WaterChunkBytes(BinaryWriter const& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void AppendWaterBytes(std::vector<uint8_t>& out, std::vector<uint8_t> const& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

WaterLayerBlockData WaterLayerData::FullBlock(uint32_t index)
{
    WaterLayerBlockData block;
    block.index = index;
    block.opacity.fill(255);
    return block;
}

std::vector<uint8_t> WaterChunkWriter::LayerBlock(WaterLayerData const& layer)
{
    BinaryWriter writer(256);
    writer.WriteString(layer.typeName);
    writer.WriteFloat(layer.height);
    writer.WriteFloat(layer.sizeX);
    writer.WriteFloat(layer.sizeZ);
    writer.WriteUInt32(layer.blockCount.value_or(static_cast<uint32_t>(layer.blocks.size())));
    for (WaterLayerBlockData const& block : layer.blocks) {
        writer.WriteUInt32(block.index);
        writer.WriteBytes(block.opacity.data(), block.opacity.size());
    }
    return WaterChunkBytes(writer);
}

std::vector<uint8_t> WaterChunkWriter::Chunk(WaterChunkData const& data)
{
    BinaryWriter writer(64);
    writer.WriteUInt32(data.magic);
    writer.WriteUInt32(data.version);
    writer.WriteUInt32(data.typeCount.value_or(static_cast<uint32_t>(data.types.size())));
    writer.WriteUInt32(data.layerCount.value_or(static_cast<uint32_t>(data.layers.size())));
    writer.WriteUInt32(data.pathCount);
    if (data.version >= 2)
        writer.WriteUInt32(data.waveSetCount);
    std::vector<uint8_t> out = WaterChunkBytes(writer);
    for (WaterTypeBlock const& type : data.types)
        AppendWaterBytes(out, WaterTypeBlockWriter::Bytes(type));
    for (WaterLayerData const& layer : data.layers)
        AppendWaterBytes(out, LayerBlock(layer));
    AppendWaterBytes(out, data.pathBlocks);
    AppendWaterBytes(out, data.waveSetBlocks);
    return out;
}

WaterTypeBlock WaterChunkWriter::Type(std::string const& name)
{
    WaterTypeBlock type;
    type.typeName = name;
    return type;
}

WaterLayerData WaterChunkWriter::Layer(std::string const& typeName, float height, float size,
                                       std::vector<uint32_t> const& blocks)
{
    WaterLayerData layer;
    layer.typeName = typeName;
    layer.height = height;
    layer.sizeX = size;
    layer.sizeZ = size;
    for (uint32_t index : blocks)
        layer.blocks.push_back(WaterLayerData::FullBlock(index));
    return layer;
}

} // namespace GAME::Test
