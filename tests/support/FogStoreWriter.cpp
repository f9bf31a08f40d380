/*
 * Fills a fog-of-war store with two grids, one untouched and one with visibility added, each
 * passed on in its stored form, and turns a store into file bytes.
 */
#include "tests/support/FogStoreWriter.h"

#include "core/Vec3.h"
#include "world/FogOfWar.h"

namespace GAME::Test {

void FillSampleFogStore(FOWManager& manager)
{
    FogOfWar fresh, stamped;
    fresh.Initialize(128, 128);
    stamped.Initialize(256, 64);
    stamped.AddVisibility(Vec3(50, 0, 30), 0);
    mem::vector<uint8_t> stored;
    fresh.BuildStoredForm(stored);
    manager.Store("levels/a.lvl", stored.data(), static_cast<uint32_t>(stored.size()));
    stamped.BuildStoredForm(stored);
    manager.Store("levels/b.lvl", stored.data(), static_cast<uint32_t>(stored.size()));
}

std::vector<uint8_t> FogStoreFile(FOWManager const& manager)
{
    mem::vector<uint8_t> file;
    manager.BuildFile(file);
    // Copied element by element, since mem::vector and std::vector are different types.
    return std::vector<uint8_t>(file.begin(), file.end());
}

} // namespace GAME::Test
