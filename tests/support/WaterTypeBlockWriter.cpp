/*
 * Writes a water type block whose layout depends on its version field, either into a caller's
 * writer or as separate bytes. Fields that the version lacks are dropped silently, even when they
 * are set.
 */
#include "tests/support/WaterTypeBlockWriter.h"

#include "core/BinaryWriter.h"

namespace GAME::Test {

void WaterTypeBlockWriter::Write(BinaryWriter& writer, WaterTypeBlock const& block)
{
    writer.WriteUInt32(block.version);
    for (float value : block.values)
        writer.WriteFloat(value);
    for (float value : block.textureScale)
        writer.WriteFloat(value);
    for (float value : block.color)
        writer.WriteFloat(value);
    writer.WriteString(block.typeName);
    // Only exactly 1 takes the old layout; version 0 is written like version 2.
    if (block.version == 1) {
        writer.WriteString(block.skyTexture);
    } else {
        writer.WriteString(block.shaderName);
        // A given count replaces the number alone, and the listed name and file pairs still
        // follow.
        writer.WriteUInt32(block.textureCount.value_or(static_cast<uint32_t>(block.textures.size())));
        for (auto const& [name, file] : block.textures) {
            writer.WriteString(name);
            writer.WriteString(file);
        }
    }
    writer.WriteString(block.noiseTextureName);
    // The later additions build up: version 3 ends after the six splash names, version 4 adds the
    // surface.
    if (block.version >= 3) {
        for (std::string const& name : block.splashEffects)
            writer.WriteString(name);
        for (std::string const& name : block.splashTextures)
            writer.WriteString(name);
    }
    if (block.version >= 4)
        writer.WriteUInt32(block.surface);
}

std::vector<uint8_t> WaterTypeBlockWriter::Bytes(WaterTypeBlock const& block)
{
    BinaryWriter writer(size_t{512});
    Write(writer, block);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace GAME::Test
