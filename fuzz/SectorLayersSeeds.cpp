// Writes the starting corpus of sector_layers_fuzz into the folder given:
// painted layers of 10 x 20 cells with a table entry in several kinds, and
// empty layers.

#include "core/BinaryWriter.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "world/SectorLayers.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> Saved(SectorLayers const& layers)
{
    BinaryWriter writer(size_t{1024});
    layers.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    SectorLayers painted;
    painted.Initialize(10, 20);
    for (int kind : {0, 1, 4, 13}) {
        painted.PrimeForEdit(kind, UniqueId{uint32_t(kind) + 1, 2, 3, 4});
        for (int x = 0; x < 10; x += 3)
            painted.Edit(x, kind, true);
    }
    bool written = Test::WriteFileContents(folder + "/painted.layers", Saved(painted));
    written = Test::WriteFileContents(folder + "/empty.layers", Saved(SectorLayers())) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
