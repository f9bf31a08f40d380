// Writes the starting corpus of checked_stream_fuzz into the folder given:
// strings written through a checked writer set up as the tests set it up.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/PropertyStreamFixture.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/tokens.bin",
                                           Test::WriteCheckedStrings({"DoorTrigger", "", "Lever", "Trap"}));
    written =
        Test::WriteFileContents(folder + "/long.bin", Test::WriteCheckedStrings({std::string(300, 'x')})) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
