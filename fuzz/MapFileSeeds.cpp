// Writes the starting corpus of map_file_fuzz into the folder given: the
// sample map the world tests load, the same map in the oldest version the
// engine reads, maps with the host's chunk and with the chunks the engine
// skips, a map with an instance-group chunk, a map whose world grid has its
// corner far from the origin and a region over the whole of it, and maps of
// the largest bounds a region may have and of bounds beyond them.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/MappedWorld.h"
#include "tests/support/WorldFileWriter.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace GAME;
using GAME::Test::MapFileWriter;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/sample.map", Test::MakeSampleMap().Build());

    MapFileWriter old(5);
    old.AddRegion("levels/old.lvl", IntVec3(0, 0, 0), RegionId{1, 2, 3, 4}).zoneRecord = "records/zones/old.dbr";
    old.AddRegion("levels/next.lvl", IntVec3(129, 0, 0), RegionId{5, 6, 7, 8}).level = {'L', 'V', 'L', 10};
    old.AddSpawnPoint(1, Vec3(0, 1, 0));
    written = Test::WriteFileContents(folder + "/version5.map", old.Build()) && written;

    MapFileWriter chunks;
    chunks.AddRegion("levels/a.lvl", IntVec3(), RegionId{9, 0, 0, 0}).minimap = Test::MakeEncodedPicture(2, 2, 3);
    chunks.AddChunk(40, {4, 0, 0, 0, 'h', 'o', 's', 't'});
    chunks.AddChunk(17, {});
    chunks.AddChunk(22, {1, 2});
    chunks.AddChunk(24, {3, 4, 5});
    written = Test::WriteFileContents(folder + "/chunks.map", chunks.Build()) && written;

    written = Test::WriteFileContents(folder + "/empty.map", MapFileWriter().Build()) && written;
    MapFileWriter groups;
    groups.AddRegion("levels/g.lvl", IntVec3(), RegionId{4, 0, 0, 0});
    std::vector<uint8_t> block = {0, 0, 0, 0, 1, 0, 0, 0};
    std::vector<uint8_t> const group = Test::MakeVersion1GroupBlock("Camp", "Props", UniqueId{1, 2, 3, 4});
    block.insert(block.end(), group.begin(), group.end());
    groups.AddChunk(17, block);
    written = Test::WriteFileContents(folder + "/groups.map", groups.Build()) && written;

    MapFileWriter grid;
    Test::AddBoxRegion(grid, "levels/east.lvl", IntVec3(100000, 0, 50000), 64, 1);
    Test::AddBoxRegion(grid, "levels/west.lvl", IntVec3(100128, 0, 50000), 64, 2);
    Test::AddBoxRegion(grid, "levels/all.lvl", IntVec3(104000, 0, 52000), 4000, 3, 10);
    written = Test::WriteFileContents(folder + "/grid.map", grid.Build()) && written;

    for (int32_t const half : {int32_t(1) << 20, int32_t(1) << 30}) {
        MapFileWriter large;
        std::fill_n(large.AddRegion("levels/large.lvl", IntVec3(), RegionId{6, 0, 0, 0}).bounds + 3, 3, half);
        written = Test::WriteFileContents(folder + "/half" + std::to_string(half) + ".map", large.Build()) && written;
    }
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
