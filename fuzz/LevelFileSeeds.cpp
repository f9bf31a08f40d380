// Writes the starting corpus of level_file_fuzz into the folder given: the
// sample level the tests load, the same records in the oldest version the
// engine reads, levels with the chunks the engine skips or refuses, and
// levels whose ground is a grid.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/GridRecords.h"
#include "tests/support/LevelFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace GAME;
using GAME::Test::LevelFileWriter;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/sample.lvl", Test::MakeSampleLevelFile());

    LevelFileWriter old(10);
    old.Entity("records/level/tree.dbr", Coords::Identity()).Extra(0, {1});
    written = Test::WriteFileContents(folder + "/version10.lvl", old.Build()) && written;

    LevelFileWriter chunks(14);
    chunks.Entity("records/level/saver.dbr", Coords::Identity(), UniqueId{5, 6, 7, 8})
        .EntityWithIndex(9, Coords::Identity())
        .Chunk(3, {116, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 1, 0})
        .Chunk(6, {1, 0, 0, 0})
        .Chunk(28, {1, 2, 3})
        .Chunk(28, {4})
        .Chunk(99, {0, 0})
        .SectorLayers(4, 4);
    written = Test::WriteFileContents(folder + "/chunks.lvl", chunks.Build()) && written;

    written = Test::WriteFileContents(folder + "/empty.lvl", LevelFileWriter().Build()) && written;

    // Grid grounds: the kind word, then the grid's own data.
    for (uint32_t kind : {1u, 3u}) {
        std::vector<uint8_t> ground = {static_cast<uint8_t>(kind), 0, 0, 0};
        std::vector<uint8_t> const data = kind == 1 ? Test::MakeGridData("records/grid/fuzz.dbr", 2, 1, 2, {0, 1, 0})
                                                    : Test::MakeRandomGridData("records/grid/fuzz.dbr", 4, 1, 4);
        ground.insert(ground.end(), data.begin(), data.end());
        LevelFileWriter grid;
        grid.Entity("records/level/rock.dbr", Coords::Identity()).Chunk(6, ground);
        written = Test::WriteFileContents(folder + "/grid" + std::to_string(kind) + ".lvl", grid.Build()) && written;
    }
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
