// Bytes of any kind as an effect file: reading stays inside the bytes, and
// whatever it keeps writes out as a file that reads back to the same bytes.

#include "core/BinaryWriter.h"
#include "effects/CurveData.h"
#include "effects/EffectData.h"
#include "effects/EmitterData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void WriteEffect(GAME::EffectData const& effect, GAME::BinaryWriter& writer)
{
    effect.BinaryWrite(writer);
    if (writer.HasFailed())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    GAME::EffectData effect;
    effect.BufferLoad(data, uint32_t(size));
    // Kept so the samples are not optimised away.
    volatile float sampleSum = 0.0f;
    for (uint32_t i = 0; i < effect.GetNumEmitters(); ++i) {
        GAME::EmitterData const& definition = *effect.GetEmitterData(int(i));
        for (int curve = 0; curve < GAME::EmitterData::kNumCurves; ++curve) {
            GAME::CurveData const& sampled = definition.GetCurve(curve);
            for (float x : {-1.0f, 0.0f, 2.5f, 10.0f, 25.0f})
                sampleSum = sampleSum + sampled.GetY(x) + sampled.GetYFast(x);
        }
    }

    GAME::BinaryWriter first(0);
    WriteEffect(effect, first);
    GAME::EffectData again;
    if (!again.BufferLoad(first.GetBuffer(), uint32_t(first.GetLength())) ||
        again.GetNumEmitters() != effect.GetNumEmitters())
        std::abort();
    GAME::BinaryWriter second(0);
    WriteEffect(again, second);
    if (second.GetLength() != first.GetLength() ||
        std::memcmp(second.GetBuffer(), first.GetBuffer(), first.GetLength()) != 0)
        std::abort();
    return 0;
}
