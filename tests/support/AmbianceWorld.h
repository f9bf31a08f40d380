#pragma once

#include "core/UniqueId.h"
#include "tests/support/RegionFixture.h"

namespace GAME {
class Level;
class Region;
class SectorData;
} // namespace GAME

namespace GAME::Test {

// An engine with a world of one region whose level has sector layers of
// kLayerSize x kLayerSize cells, and helpers that add sector data records and
// paint them onto cells: what the ambiance and the light entities read.
// `indoor` builds the level from a grid. The records go with the fixture.
struct AmbianceWorld : EngineWithWorld
{
    static constexpr int kLayerSize = 128;

    explicit AmbianceWorld(bool indoor = false);
    ~AmbianceWorld();

    // A new record of the kind with its defaults, or null for a kind out of
    // range.
    SectorData* AddRecord(unsigned kind);
    // Maps the record's cells [x0, x1] x [z0, z1] (inclusive) in its kind.
    void Paint(unsigned kind, SectorData const& record, int x0, int z0, int x1, int z1);

    Region* region = nullptr;
    Level* level = nullptr;
};

} // namespace GAME::Test
