#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
class BinaryWriter;
}

namespace GAME::Test {

// A water type block field by field as it is stored, in any version: the
// sky texture is written by version 1 only, the shader and texture list from
// version 2, the splash names from 3, the surface from 4. Nothing is checked,
// so that tests can store what a reader must refuse. The defaults are a
// water type's own.
struct WaterTypeBlock
{
    uint32_t version = 4;
    // MinDepthOpacity, MaxDepthOpacity, MinDepth, MaxDepth, ScrollSpeed,
    // Smoothness, Specularity, Reflectivity, Direction.
    std::array<float, 9> values = {0.0f, 0.8f, 0.0f, 5.0f, 1.0f, 4.0f, 100.0f, 1.0f, 0.0f};
    std::array<float, 2> textureScale = {16.0f, 16.0f};
    std::array<float, 3> color = {1.0f, 1.0f, 1.0f};
    std::string typeName;
    std::string skyTexture;
    std::string shaderName = "shaders/water/waterbasic.ssh";
    // The stored count, when it is not textures.size().
    std::optional<uint32_t> textureCount = std::nullopt;
    std::vector<std::pair<std::string, std::string>> textures;
    std::string noiseTextureName = "records/level art/water/wavesdefault.dbr";
    // Wake, object, body.
    std::array<std::string, 3> splashEffects = {"records/level art/water/watersplash.dbr",
                                                "records/level art/water/watersplash.dbr",
                                                "records/level art/water/watersplash.dbr"};
    std::array<std::string, 3> splashTextures = {"level art/water/wavewake.tex", "level art/water/wavebump.tex",
                                                 "level art/water/waveshore.tex"};
    uint32_t surface = 7;
};

// Writes water type blocks for tests, fuzz seeds and water chunks.
class WaterTypeBlockWriter
{
public:
    static void Write(BinaryWriter& writer, WaterTypeBlock const& block);
    static std::vector<uint8_t> Bytes(WaterTypeBlock const& block);
};

} // namespace GAME::Test
