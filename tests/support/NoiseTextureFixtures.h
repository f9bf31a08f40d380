#pragma once

#include "tests/support/ArzWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// What a noise texture record holds; an empty vector leaves its key out.
struct NoiseTextureRecord
{
    int32_t size = 64;
    bool normalMap = false;
    std::vector<float> levels = {1.0f, 0.5f, 0.25f, 0.125f};
    std::vector<float> rates = {0.5f, 1.0f, 2.0f, 4.0f};
};

// Adds a record of class "NoiseTexture" with the keys "size", "normalMap",
// "levels" and "rates".
ArzRecord& AddNoiseTextureRecord(ArzWriter& writer, std::string const& name, NoiseTextureRecord const& record = {});

// The noise generator's shader parameters, in the order the effect shader
// lists them: "texture0" to "texture7" (device textures, slots 0 to 7), then
// "blendFactor", "level", "textureScale" (float4) and "textureOffset"
// (float), each bound to pixel register kNoiseRegisterBase plus its index.
constexpr int32_t kNoiseRegisterBase = 0;
constexpr int32_t kNoiseBlendFactorRegister = kNoiseRegisterBase + 8;
constexpr int32_t kNoiseLevelRegister = kNoiseRegisterBase + 9;
constexpr int32_t kNoiseTextureScaleRegister = kNoiseRegisterBase + 10;
constexpr int32_t kNoiseTextureOffsetRegister = kNoiseRegisterBase + 11;

// "Shaders/NoiseTextureGen.ssh" for every render generation, with one
// single-pass style for each name.
std::vector<uint8_t> MakeNoiseTextureGenSsh(std::vector<std::string> const& styles = {
                                                "compositeBaseStyle", "compositeAddStyle", "convertStyle"});

} // namespace GAME::Test
