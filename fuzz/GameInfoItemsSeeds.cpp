// Writes the starting corpus of game_info_items_fuzz into the folder given:
// the item texts of the tests' table.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

namespace {

bool WriteSeeds(std::string const& folder)
{
    char const* const texts[] = {
        ":5:12:7:-1", ":5:12:7", "5:12", ":5:x:7:12", ":5:12:x:1", "::5::12:", ":-1:-1", ":1:4294967296", ":+5: 12",
    };
    bool written = true;
    int number = 0;
    for (char const* text : texts)
        written = GAME::Test::WriteFileContents(folder + "/seed" + std::to_string(number++) + ".txt", text) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
