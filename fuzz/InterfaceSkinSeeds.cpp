// Writes the starting corpus of interface_skin_fuzz into the folder given:
// a skin of two areas among other tokens, one with a block left open and one
// whose "Area" lacks its brace.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = WriteFileContents(folder + "/two.uis",
                                     "Skin 1\nArea {\n  name = button\n  bitmap = ui/button.tex\n"
                                     "  region = ( 1, 2.5, 3, 4 )\n}\n// note\n"
                                     "Area { name = frame region = (-1, 0, 1e2, 7) extra = x }\n");
    written = WriteFileContents(folder + "/open.uis", "Area { name = a region = ( 1, 2") && written;
    written = WriteFileContents(folder + "/nobrace.uis", "Area { name = a } Area name = b }") && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
