/*
 * Writes a water layer block in stored order, either into a caller's writer, as the water chunk
 * needs, or into a fresh one whose bytes are returned.
 */
#include "tests/support/WaterLayerBlockWriter.h"

#include "core/BinaryWriter.h"

namespace GAME::Test {

void WaterLayerBlockWriter::Write(BinaryWriter& writer, WaterLayerBlock const& block)
{
    writer.WriteString(block.typeName);
    writer.WriteFloat(block.height);
    writer.WriteFloat(block.sizeX);
    writer.WriteFloat(block.sizeZ);
    // A given count changes only this number. The entries below are all written, 104 bytes each: a
    // 4-byte index and 100 opacity bytes.
    writer.WriteUInt32(block.count.value_or(static_cast<uint32_t>(block.entries.size())));
    for (WaterLayerBlockEntry const& entry : block.entries) {
        writer.WriteUInt32(entry.index);
        writer.WriteBytes(entry.opacity.data(), entry.opacity.size());
    }
}

std::vector<uint8_t> WaterLayerBlockWriter::Bytes(WaterLayerBlock const& block)
{
    BinaryWriter writer(size_t{512});
    Write(writer, block);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

WaterLayerBlockEntry WaterLayerBlockWriter::Filled(uint32_t index, uint8_t opacity)
{
    WaterLayerBlockEntry entry;
    entry.index = index;
    entry.opacity.fill(opacity);
    return entry;
}

} // namespace GAME::Test
