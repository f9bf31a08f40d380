#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class BinaryWriter;
class EffectData;
} // namespace GAME

namespace GAME::Test {

// The parts of an old, untagged emitter block; the engine only reads these,
// so the tests and fuzz seeds write them here.
struct OldEmitterBlock
{
    std::string textureName = "Old/Texture.tex";
    uint32_t sourceBlend = 6;
    uint32_t destinationBlend = 0;
    // Switches 0 to 5, in slot order.
    bool switches[6] = {false, true, false, true, true, true};
    int32_t integers[2] = {3, 12};
    float floats[4] = {4.0f, 10.0f, 20.0f, 30.0f};
    // Written as given; min(count, 26) curves follow, each with two points
    // flat at `curveY` and the range 4.
    int32_t curveCount = 3;
    float curveY = 2.0f;
};

void WriteOldEmitterBlock(BinaryWriter& writer, OldEmitterBlock const& block);
std::vector<uint8_t> OldEmitterBlockBytes(OldEmitterBlock const& block);

// The effect file of `effect`, through the engine's own writer.
std::vector<uint8_t> EffectFileBytes(EffectData const& effect);

// An effect with `count` emitters named "Emitter 0"... whose settings differ
// a little from the defaults and from each other.
void AddSampleEmitters(EffectData& effect, int count);

} // namespace GAME::Test
