// Reads the fuzzer's bytes as the editable form of a level's ground, then
// checks that a ground that was read survives a save and a second load
// unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/Terrain.h"
#include "fuzz/FuzzTerrainEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Saved(GAME::Terrain const& terrain)
{
    GAME::BinaryWriter writer(size_t{1024});
    terrain.Save(writer);
    if (writer.HasFailed())
        std::abort();
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void ReadAndCheck(uint8_t const* data, size_t size)
{
    GAME::Terrain terrain(nullptr);
    GAME::BinaryReader reader(data, size);
    if (!terrain.Load(reader, 15)) {
        if (terrain.GetNumXSamples() != 0 || terrain.GetNumTextureLayers() != 0)
            std::abort();
        return;
    }
    std::vector<uint8_t> const first = Saved(terrain);
    GAME::Terrain again(nullptr);
    GAME::BinaryReader saved(first.data(), first.size());
    if (!again.Load(saved, 15) || saved.GetRemaining() != 0)
        std::abort();
    if (Saved(again) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    return GAME::Fuzz::RunWithTerrainTypes([data, size] { ReadAndCheck(data, size); });
}
