#pragma once

#include <cstdint>
#include <vector>

namespace GAME {
class FOWManager;
} // namespace GAME

namespace GAME::Test {

// Stores two grids in a fog-of-war store, as regions leaving do: a fresh
// one of 128 x 128 units as "levels/a.lvl" and one of 256 x 64 stamped at
// (50, 0, 30) as "levels/b.lvl". For tests and fuzz seeds.
void FillSampleFogStore(FOWManager& manager);

// The "FOWX" file of a store's grids.
std::vector<uint8_t> FogStoreFile(FOWManager const& manager);

} // namespace GAME::Test
