// Reads the fuzzer's bytes as a "DNC" block into a default cycle, asks the
// cycle for its light over the day, and checks that a block that was read
// survives a write and a second read unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/DayNightCycle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::DayNightCycle cycle;
    cycle.SetDefault();
    GAME::BinaryReader reader(data, size);
    if (!cycle.Read(reader)) {
        if (cycle.GetNumLightSetups() != 0)
            std::abort();
        return 0;
    }
    GAME::Color light, sky, ground;
    for (float time : {0.0f, 2.0f, 12.0f, 23.99f}) {
        cycle.GetLighting(time, light, sky, ground);
        cycle.GetLightDirection(time, false);
        cycle.GetIsDay(time);
    }

    GAME::BinaryWriter first(size_t{256});
    cycle.Write(first);
    GAME::DayNightCycle again;
    GAME::BinaryReader written(first.GetBuffer(), first.GetLength());
    if (!again.Read(written) || written.GetRemaining() != 0)
        std::abort();
    GAME::BinaryWriter second(size_t{256});
    again.Write(second);
    if (second.GetLength() != first.GetLength() ||
        std::memcmp(second.GetBuffer(), first.GetBuffer(), first.GetLength()) != 0)
        std::abort();
    return 0;
}
