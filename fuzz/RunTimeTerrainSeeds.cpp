// Writes the starting corpus of run_time_terrain_fuzz into the folder given:
// grounds of 9 x 9 samples with two layers (one stored with a backslash, one
// sample cut out), with nine layers (two mask bytes a sample), of 17 x 17
// without layers, and of a single sample.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TerrainChunkWriter.h"

#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    RunTimeTerrainData layered =
        TerrainChunkWriter::SlopedRunTime(9, {"records/terrain/grass.dbr", "\\records/terrain/dirt.dbr"});
    layered.masks[10 * layered.MaskLength()] = 0;
    bool written = WriteFileContents(folder + "/layered.ground", TerrainChunkWriter::RunTime(layered));
    std::vector<std::string> nine(9, "records/terrain/grass.dbr");
    nine[4] = "records/terrain/dirt.dbr";
    nine[8] = "records/terrain/missing.dbr";
    written = WriteFileContents(folder + "/nine.ground",
                                TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(9, nine))) &&
              written;
    written = WriteFileContents(folder + "/bare.ground",
                                TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(17, {}))) &&
              written;
    written = WriteFileContents(folder + "/single.ground",
                                TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(1, {}))) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
