#pragma once

#include "core/IntVec3.h"
#include "resources/FileSystem.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <string>

namespace GAME {
class World;
} // namespace GAME

namespace GAME::Test {

// A recording engine whose world loads map files that the test builds,
// through a file system over a fresh folder. Loaded with connectivity, the
// world builds its grid.
class MappedWorld
{
public:
    MappedWorld();
    MappedWorld(MappedWorld const&) = delete;
    MappedWorld& operator=(MappedWorld const&) = delete;

    // Writes the map as "maps/test.map" and loads it.
    bool Load(MapFileWriter const& map, bool buildConnectivity);

    TempDir folder;
    // Before the engine: the world's map file closes through it.
    FileSystem files;
    RecordingEngine engine;
    World& world;
};

// A map region named `name` whose box is centred on its origin with half
// extents `half` (y: `halfY`, the same when 0), at `offset`, with the
// identifier {id, 0, 0, 0}.
MapFileWriter::Region& AddBoxRegion(MapFileWriter& map, std::string const& name, IntVec3 const& offset, int half,
                                    unsigned id, int halfY = 0);

} // namespace GAME::Test
