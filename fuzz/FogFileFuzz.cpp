// Reads the fuzzer's bytes as a "FOWX" fog-of-war file, then every grid it
// stored as a region's grid: nothing may be read or written outside the
// data, and a grid read back from its own stored form keeps its cells.

#include "world/FogOfWar.h"

#include "core/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::FOWManager manager;
    if (!manager.ReadFile(bytes.data(), static_cast<uint32_t>(bytes.size())) && manager.GetNumGrids() != 0)
        std::abort();
    // The names are not listed; the seeds' names and the empty one cover
    // what the writer stores.
    for (char const* name : {"", "levels/a.lvl", "levels/b.lvl"}) {
        GAME::FogOfWar fog;
        if (!manager.Retrieve(name, fog) || fog.GetData() == nullptr)
            continue;
        size_t const cells = static_cast<size_t>(fog.GetXSize()) * static_cast<size_t>(fog.GetYSize());
        mem::vector<uint8_t> stored;
        fog.BuildStoredForm(stored);
        GAME::FogOfWar again;
        if (!again.Read(stored.data(), static_cast<uint32_t>(stored.size())) ||
            std::memcmp(again.GetData(), fog.GetData(), cells) != 0)
            std::abort();
        fog.AddVisibility(GAME::Vec3(40, 0, 40), 0);
        fog.IsInFog(GAME::Vec3(-20, 0, 1000));
    }
    return 0;
}
