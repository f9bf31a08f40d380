/*
 * Produces effect data in an old and a current form. The old emitter block is written value by
 * value, and since it carries no tags, the order of the writes is the format. The current form
 * comes from EffectData::BinaryWrite, for instance on an effect filled by AddSampleEmitters. Both
 * byte functions copy the buffer out while their local writer still exists.
 */
#include "tests/support/EffectFileWriter.h"

#include "core/BinaryWriter.h"
#include "effects/EffectData.h"
#include "effects/EmitterData.h"

#include <algorithm>

namespace GAME::Test {

void WriteOldEmitterBlock(BinaryWriter& writer, OldEmitterBlock const& block)
{
    writer.WriteString(block.textureName);
    writer.WriteUInt32(block.sourceBlend);
    writer.WriteUInt32(block.destinationBlend);
    // Switches and integers interleave: four switches, an integer, a switch, an integer, a switch.
    for (int i = 0; i < 4; ++i)
        writer.WriteBool(block.switches[i]);
    writer.WriteInt32(block.integers[0]);
    writer.WriteBool(block.switches[4]);
    writer.WriteInt32(block.integers[1]);
    writer.WriteBool(block.switches[5]);
    for (float value : block.floats)
        writer.WriteFloat(value);
    writer.WriteInt32(block.curveCount);
    // The count above goes out unchanged while the curves are capped, so a count that is too large
    // promises more than follows; a negative one is followed by none.
    for (int32_t i = 0; i < std::min(block.curveCount, int32_t(EmitterData::kNumCurves)); ++i) {
        writer.WriteFloat(10.0f);
        writer.WriteFloat(4.0f);
        writer.WriteUInt32(2);
        // Two x, y pairs: a curveY of 2 writes (0, 2) and (10, 2).
        for (float value : {0.0f, block.curveY, 10.0f, block.curveY})
            writer.WriteFloat(value);
    }
}

std::vector<uint8_t> OldEmitterBlockBytes(OldEmitterBlock const& block)
{
    BinaryWriter writer(0);
    WriteOldEmitterBlock(writer, block);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

std::vector<uint8_t> EffectFileBytes(EffectData const& effect)
{
    BinaryWriter writer(0);
    effect.BinaryWrite(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void AddSampleEmitters(EffectData& effect, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* definition = new EmitterData;
        definition->SetTextureName("Effects/Sample/particle" + std::to_string(i) + ".tex");
        // The remainders vary the mix: emitter 3 has a decal and a light, does not loop, and gets
        // shape 3 and life 4.5.
        definition->SetDropDecalName(i % 2 ? "records/fx/scorch.dbr" : "");
        definition->SetLoop(i % 2 == 0);
        definition->SetBoolean(EmitterData::light, i % 3 == 0);
        definition->SetInteger(EmitterData::emissionShape, i % 5);
        definition->SetFloat(EmitterData::particleLife, 1.5f + float(i));
        CurveData& size = definition->GetCurve(EmitterData::size);
        size.GetPointList() = {{0, 0.1f}, {2.5f, 0.2f + 0.1f * float(i)}, {10, 0}};
        // The points were replaced through a reference, so the segments have to be brought up to
        // date by hand.
        size.UpdateSegmentList();
        effect.AddEmitterData(definition);
        // The index is that of the last emitter, not i, because the effect may already hold some:
        // with two present, "Emitter 0" names index 2.
        effect.SetName(static_cast<int>(effect.GetNumEmitters()) - 1, "Emitter " + std::to_string(i));
    }
}

} // namespace GAME::Test
