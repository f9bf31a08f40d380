// Writes the starting corpus of serializer_fuzz into the folder given: the
// property streams the tests read, in both forms, and the bare terminators.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/SerializerFixture.h"

#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = WriteFileContents(folder + "/compact.bin", WriteChangedSampleState(true));
    written = WriteFileContents(folder + "/verbose.bin", WriteChangedSampleState(false)) && written;
    written = WriteFileContents(folder + "/compact-end.bin", std::vector<uint8_t>{0xAD, 0xDE}) && written;
    written = WriteFileContents(folder + "/verbose-end.bin",
                                std::vector<uint8_t>{8, 0, 0, 0, 'X', 'X', 'D', 'o', 'n', 'e', 'X', 'X'}) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
