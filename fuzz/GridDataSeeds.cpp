// Writes the starting corpus of grid_data_fuzz into the folder given: grids
// as Save writes them (with and without features and variations), the
// oldest block form, and random grid data.

#include "core/BinaryWriter.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/GridRecords.h"
#include "world/GridRegion.h"
#include "world/GridRegionRandom.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> Saved(GridRegion& grid)
{
    BinaryWriter writer(256);
    grid.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    // Without a piece set no cell shows anything, but every mark, feature
    // and variation is written as the grid keeps them.
    GridRegion grid;
    grid.Resize(3, 2, 2);
    for (int k = 0; k <= 4; ++k)
        grid.SetLatticeValue(2, 1, k, 1);
    grid.SetLatticeValue(1, 0, 1, 1);
    grid.SetCellFeature(2, 1, 1, 1, 3);
    grid.SetCellVariation(0, 1, 0, 2);
    bool written = Test::WriteFileContents(folder + "/saved.grid", Saved(grid));

    GridRegion empty;
    written = Test::WriteFileContents(folder + "/empty.grid", Saved(empty)) && written;
    std::vector<int8_t> marks(5 * 1 * 5, 1);
    written = Test::WriteFileContents(folder + "/version1.grid",
                                      Test::MakeGridData("records/grid/fuzz.dbr", 2, 1, 2, marks, 1)) &&
              written;
    written =
        Test::WriteFileContents(folder + "/random.grid", Test::MakeRandomGridData("records/grid/fuzz.dbr", 9, 2, 8)) &&
        written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
