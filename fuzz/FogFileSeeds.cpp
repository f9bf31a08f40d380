// Writes the starting corpus of fog_file_fuzz into the folder given: a
// "FOWX" file of a fresh and a stamped grid, and one of an empty store.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/FogStoreWriter.h"
#include "world/FogOfWar.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    FOWManager manager;
    Test::FillSampleFogStore(manager);
    bool written = Test::WriteFileContents(folder + "/two.fow", Test::FogStoreFile(manager));
    written = Test::WriteFileContents(folder + "/empty.fow", Test::FogStoreFile(FOWManager())) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
