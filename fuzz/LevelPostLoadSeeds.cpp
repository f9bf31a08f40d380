// Writes the starting corpus of level_post_load_fuzz into the folder given:
// the sample level the tests load, and levels of props on each form of
// ground (editable and run-time terrain with two layers, a bare terrain, a
// grid and a random grid), with water and sector layers.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/GridRecords.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/TerrainChunkWriter.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace GAME;
using GAME::Test::LevelFileWriter;
using GAME::Test::TerrainChunkWriter;

namespace {

std::vector<uint8_t> LevelPostLoadSeed(std::vector<uint8_t> const& ground)
{
    LevelFileWriter level;
    level.Entity("records/level/rock.dbr", Coords::Translation(Vec3(2, 0, 3)))
        .Entity("records/level/saver.dbr", Coords::Identity(), UniqueId{5, 6, 7, 8})
        .Chunk(TerrainChunkWriter::kGroundChunk, ground)
        .SectorLayers(4, 4);
    return level.Build();
}

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/sample.lvl", Test::MakeSampleLevelFile());
    std::vector<std::string> const layers = {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"};
    struct Ground
    {
        char const* name;
        std::vector<uint8_t> chunk;
    };
    Ground const grounds[] = {
        {"editable",
         TerrainChunkWriter::Chunk(TerrainChunkWriter::kEditableForm,
                                   TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(17, layers)))},
        {"runtime",
         TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm,
                                   TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(9, layers)))},
        {"bare", TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm,
                                           TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(9, {})))},
        {"grid", TerrainChunkWriter::Chunk(TerrainChunkWriter::kGridForm,
                                           Test::MakeGridData("records/grid/fuzz.dbr", 2, 1, 2, {0, 1, 0}))},
        {"randomgrid", TerrainChunkWriter::Chunk(TerrainChunkWriter::kRandomGridForm,
                                                 Test::MakeRandomGridData("records/grid/fuzz.dbr", 4, 1, 4))},
    };
    for (Ground const& ground : grounds)
        written = Test::WriteFileContents(folder + "/" + ground.name + ".lvl", LevelPostLoadSeed(ground.chunk)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
