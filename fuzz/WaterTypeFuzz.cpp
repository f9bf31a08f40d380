// Reads the fuzzer's bytes as a water type block into a default type, checks
// that a refused block leaves the type as it was, and that a block that was
// read survives a write and a second read unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/WaterType.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Saved(GAME::WaterType const& type)
{
    GAME::BinaryWriter writer(size_t{256});
    type.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::WaterType type("fuzz");
    std::vector<uint8_t> const before = Saved(type);
    GAME::BinaryReader reader(data, size);
    if (!type.Load(reader)) {
        if (Saved(type) != before)
            std::abort();
        return 0;
    }
    type.CalculateOpacity(1.0f);
    type.CalculateVelocity();

    std::vector<uint8_t> const first = Saved(type);
    GAME::WaterType again;
    GAME::BinaryReader written(first.data(), first.size());
    if (!again.Load(written) || written.GetRemaining() != 0)
        std::abort();
    if (Saved(again) != first)
        std::abort();
    return 0;
}
