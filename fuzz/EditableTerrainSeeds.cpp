// Writes the starting corpus of editable_terrain_fuzz into the folder given:
// grounds of 9 x 9 samples with two layers (one cut out sample, one
// impassable cell), of 17 x 17 without layers, and of a single sample.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TerrainChunkWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    EditableTerrainData layered =
        TerrainChunkWriter::SlopedEditable(9, {"records/terrain/grass.dbr", "\\records/terrain/dirt.dbr"});
    layered.invisible[10] = 1;
    layered.impassable[3] = 1;
    bool written = WriteFileContents(folder + "/layered.ground", TerrainChunkWriter::Editable(layered));
    written = WriteFileContents(folder + "/bare.ground",
                                TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(17, {}))) &&
              written;
    written = WriteFileContents(folder + "/single.ground",
                                TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(1, {}))) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
