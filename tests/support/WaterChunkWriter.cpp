#include "tests/support/WaterChunkWriter.h"

#include "core/BinaryWriter.h"

namespace GAME::Test {

std::vector<uint8_t> WaterChunkWriter::Chunk(WaterChunkData const& data)
{
    BinaryWriter writer(size_t{256});
    writer.WriteUInt32(data.magic);
    writer.WriteUInt32(data.version);
    writer.WriteUInt32(data.typeCount.value_or(static_cast<uint32_t>(data.types.size())));
    writer.WriteUInt32(data.layerCount.value_or(static_cast<uint32_t>(data.layers.size())));
    writer.WriteUInt32(data.pathCount);
    if (data.version >= 2)
        writer.WriteUInt32(data.waveSetCount);
    for (WaterTypeBlock const& type : data.types)
        WaterTypeBlockWriter::Write(writer, type);
    for (WaterLayerBlock const& layer : data.layers)
        WaterLayerBlockWriter::Write(writer, layer);
    writer.WriteBytes(data.pathBlocks.data(), data.pathBlocks.size());
    writer.WriteBytes(data.waveSetBlocks.data(), data.waveSetBlocks.size());
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

WaterTypeBlock WaterChunkWriter::Type(std::string const& name)
{
    WaterTypeBlock type;
    type.typeName = name;
    return type;
}

WaterLayerBlock WaterChunkWriter::Layer(std::string const& typeName, float height, float size,
                                        std::vector<uint32_t> const& blocks)
{
    WaterLayerBlock layer;
    layer.typeName = typeName;
    layer.height = height;
    layer.sizeX = size;
    layer.sizeZ = size;
    for (uint32_t index : blocks)
        layer.entries.push_back(WaterLayerBlockWriter::Filled(index, 255));
    return layer;
}

} // namespace GAME::Test
