// Writes the starting corpus of level_state_fuzz into the folder given: the
// sample block the tests restore, a block a level saved, and blocks with the
// fields the restore refuses.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/LevelStateWriter.h"

#include <string>

using namespace GAME;
using GAME::Test::LevelStateWriter;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/sample.state", Test::MakeSampleLevelState());
    written = Test::WriteFileContents(folder + "/empty.state", std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 0, 0}) && written;

    LevelStateWriter refused;
    refused.Entry("records/stream/rock.dbr", 0, Coords::Identity(), UniqueId{9, 8, 7, 6}, {})
        .Entry("records/stream/missing.dbr", 12, Coords::Identity(), std::nullopt, {})
        .Chunk(5, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3});
    written = Test::WriteFileContents(folder + "/refused.state", refused.Build()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
