// Reads the fuzzer's bytes as a level's sector layers block, into fresh
// layers and into layers already allocated, then checks that a block that
// was read survives a save and a second load unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "world/SectorLayers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Saved(GAME::SectorLayers const& layers, GAME::BinaryWriter& writer)
{
    layers.Save(writer);
    if (writer.HasFailed())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::SectorLayers allocated;
    allocated.Initialize(4, 4);
    GAME::BinaryReader intoAllocated(data, size);
    allocated.Load(intoAllocated);

    GAME::SectorLayers layers;
    GAME::BinaryReader reader(data, size);
    if (!layers.Load(reader))
        return 0;
    for (int kind = 0; kind < 14; ++kind)
        layers.GetTargetId(kind, -1, static_cast<int>(layers.GetHeight()));

    GAME::BinaryWriter first(size_t{1024});
    Saved(layers, first);
    GAME::SectorLayers again;
    GAME::BinaryReader saved(first.GetBuffer(), first.GetLength());
    if (!again.Load(saved) || saved.GetRemaining() != 0)
        std::abort();
    GAME::BinaryWriter second(size_t{1024});
    Saved(again, second);
    if (second.GetLength() != first.GetLength() ||
        std::memcmp(second.GetBuffer(), first.GetBuffer(), first.GetLength()) != 0)
        std::abort();
    return 0;
}
