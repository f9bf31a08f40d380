// Writes the starting corpus of pathing_grid_fuzz into the folder given: the
// grid records the tests read, with and without cells, token and buffers.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/PathingWriters.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    PathingGridRecord cells;
    cells.sizeX = 3;
    cells.sizeZ = 2;
    cells.count = 6;
    cells.cells = {0, 1, 0, 1, 0, 0};
    cells.token = {'t', 'k'};
    PathingGridRecord countless;
    countless.sizeX = 4;
    countless.sizeZ = 4;
    countless.paths[1] = {9, 9};
    countless.collisions[2] = {1, 2, 3};
    PathingGridRecord empty;
    bool written = WriteFileContents(folder + "/cells.bin", MakePathingGridRecord(cells));
    written = WriteFileContents(folder + "/countless.bin", MakePathingGridRecord(countless)) && written;
    written = WriteFileContents(folder + "/empty.bin", MakePathingGridRecord(empty)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
