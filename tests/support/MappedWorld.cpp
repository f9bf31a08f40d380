/*
 * Gives a world its own folder and file system, so that a map built in memory goes to disk and
 * comes back through the engine's normal loading path.
 */
#include "tests/support/MappedWorld.h"

#include "tests/support/FileContents.h"
#include "world/World.h"

namespace GAME::Test {

MappedWorld::MappedWorld() : world(*engine.MakeWorld())
{
    files.AddSource(FileSystem::PARTITION_MAIN, folder.Path().c_str(), nullptr, false, false, false);
    engine.SetFileSystem(&files);
}

bool MappedWorld::Load(MapFileWriter const& map, bool buildConnectivity)
{
    // A failed write returns before the load, so the world is left untouched.
    if (!WriteFileContents(folder.File("maps/test.map"), map.Build()))
        return false;
    return world.Load("maps/test.map", buildConnectivity, false);
}

MapFileWriter::Region& AddBoxRegion(MapFileWriter& map, std::string const& name, IntVec3 const& offset, int half,
                                    unsigned id, int halfY)
{
    MapFileWriter::Region& region = map.AddRegion(name, offset, RegionId{id, 0, 0, 0});
    // Half 64 with halfY 16 gives {0, 0, 0, 64, 16, 64}.
    int32_t const bounds[6] = {0, 0, 0, half, halfY != 0 ? halfY : half, half};
    std::copy(std::begin(bounds), std::end(bounds), region.bounds);
    return region;
}

} // namespace GAME::Test
