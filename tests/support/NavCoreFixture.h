#pragma once

#include "core/OBBox.h"
#include "core/Vec3.h"
#include "navigation/NavConfig.h"
#include "navigation/NavMesh.h"

#include <cstdint>
#include <vector>

namespace GAME {
class NavManagerImpl;
} // namespace GAME

namespace GAME::Test {

// The pathing data blob the tile builder makes of the tiles over [min, max]
// from walkable floors, with the boxes carved out; empty when nothing was
// built.
std::vector<uint8_t> BuildPathingData(Vec3 const& min, Vec3 const& max, std::vector<NavMesh> floors,
                                      std::vector<OBBox> const& boxes = {}, NavConfig const& config = NavConfig());

// One tile (0, 0) of floor at y 0 with a wall carved across x 16 from z 0 to
// 24.5, so that the only way from the west half to the east half is the
// corridor north of it (z 24.5 to 32).
std::vector<uint8_t> BuildCorridorTile();

// Runs the core's Update until two frames in a row find every queued command
// executed (so carried-forward commands run too). Bounded by a count of
// frames rather than time; false when the bound ran out.
bool PumpNavCore(NavManagerImpl& core);

} // namespace GAME::Test
