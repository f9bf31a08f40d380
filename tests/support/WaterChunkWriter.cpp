/*
 * Serialises plain structs into the bytes of a water chunk, checking nothing, so a stored count
 * may disagree with the blocks behind it. Types and layers stay structs until the chunk is
 * written, while paths and wave sets are turned into bytes first and appended to the chunk data as
 * raw blocks. Appending also raises the matching count, so bytes put there by hand need their
 * count set by hand.
 */
#include "tests/support/WaterChunkWriter.h"

#include "core/BinaryWriter.h"

#include <cmath>

namespace GAME::Test {
namespace {

// A point takes 64 bytes: seven floats (28) and the 36 unused ones. A given count replaces only
// the stored number and the whole list is still written, so a count of 5 over two points promises
// 320 bytes and delivers 128.
void WriteWaterCurvePoints(BinaryWriter& writer, std::optional<uint32_t> count,
                           std::vector<WaterCurvePointBlock> const& points)
{
    static constexpr uint8_t kUnused[36] = {};
    writer.WriteUInt32(count.value_or(static_cast<uint32_t>(points.size())));
    for (WaterCurvePointBlock const& point : points) {
        for (float value : {point.x, point.z, point.tangentX, point.tangentZ, point.normalX, point.normalZ, point.width})
            writer.WriteFloat(value);
        writer.WriteBytes(kUnused, sizeof(kUnused));
    }
}

std::vector<uint8_t> WaterChunkBytes(BinaryWriter const& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

std::vector<uint8_t> WaterChunkWriter::Chunk(WaterChunkData const& data)
{
    BinaryWriter writer(size_t{256});
    writer.WriteUInt32(data.magic);
    writer.WriteUInt32(data.version);
    writer.WriteUInt32(data.typeCount.value_or(static_cast<uint32_t>(data.types.size())));
    writer.WriteUInt32(data.layerCount.value_or(static_cast<uint32_t>(data.layers.size())));
    writer.WriteUInt32(data.pathCount);
    // Version 1 has no wave-set count, which makes its header 20 bytes instead of 24.
    if (data.version >= 2)
        writer.WriteUInt32(data.waveSetCount);
    for (WaterTypeBlock const& type : data.types)
        WaterTypeBlockWriter::Write(writer, type);
    for (WaterLayerBlock const& layer : data.layers)
        WaterLayerBlockWriter::Write(writer, layer);
    writer.WriteBytes(data.pathBlocks.data(), data.pathBlocks.size());
    // Not tied to the version: wave sets in a version 1 chunk are written with no count to
    // announce them.
    writer.WriteBytes(data.waveSetBlocks.data(), data.waveSetBlocks.size());
    return WaterChunkBytes(writer);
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
    // Indexes are taken as given, in order, with duplicates kept; 255 is the largest value an
    // opacity byte holds.
    for (uint32_t index : blocks)
        layer.entries.push_back(WaterLayerBlockWriter::Filled(index, 255));
    return layer;
}

} // namespace GAME::Test

namespace GAME::Test {

WaterCurvePointBlock WaterChunkWriter::Point(float x, float z, float tangentX, float tangentZ, float width)
{
    WaterCurvePointBlock point{x, z, tangentX, tangentZ, 0.0f, 0.0f, width};
    float const length = std::sqrt(tangentX * tangentX + tangentZ * tangentZ);
    // A zero tangent has no direction, so its normal stays zero instead of dividing by zero.
    if (length > 0.0f) {
        // Tangent (3, 4) has length 5 and gives the normal (-0.8, 0.6); the tangent itself keeps
        // its full length.
        point.normalX = -tangentZ / length;
        point.normalZ = tangentX / length;
    }
    return point;
}

std::vector<uint8_t> WaterChunkWriter::PathBytes(WaterPathBlock const& path)
{
    BinaryWriter writer(size_t{256});
    writer.WriteString(path.typeName);
    writer.WriteFloat(path.height);
    WriteWaterCurvePoints(writer, path.count, path.points);
    return WaterChunkBytes(writer);
}

std::vector<uint8_t> WaterChunkWriter::WaveSetBytes(WaterWaveSetBlock const& waveSet)
{
    static constexpr uint8_t kUnused[40] = {};
    BinaryWriter writer(size_t{256});
    writer.WriteFloat(waveSet.height);
    writer.WriteFloat(waveSet.lineSpeed);
    writer.WriteFloat(waveSet.lineOffsetScale);
    writer.WriteUInt32(waveSet.flags);
    writer.WriteFloat(waveSet.waveSpacing);
    // Five 4-byte fields and these 40 bytes put the point count at offset 60.
    writer.WriteBytes(kUnused, sizeof(kUnused));
    WriteWaterCurvePoints(writer, waveSet.count, waveSet.points);
    return WaterChunkBytes(writer);
}

void WaterChunkWriter::AddPath(WaterChunkData& data, WaterPathBlock const& path)
{
    std::vector<uint8_t> const bytes = PathBytes(path);
    data.pathBlocks.insert(data.pathBlocks.end(), bytes.begin(), bytes.end());
    ++data.pathCount;
}

void WaterChunkWriter::AddWaveSet(WaterChunkData& data, WaterWaveSetBlock const& waveSet)
{
    std::vector<uint8_t> const bytes = WaveSetBytes(waveSet);
    data.waveSetBlocks.insert(data.waveSetBlocks.end(), bytes.begin(), bytes.end());
    ++data.waveSetCount;
}

} // namespace GAME::Test
