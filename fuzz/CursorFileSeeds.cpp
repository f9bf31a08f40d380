// Writes the starting corpus of cursor_file_fuzz into the folder given:
// cursor files of one frame and of three, as the tests write them, and a bare
// DDS image, which is no cursor.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TexWriter.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t side : {4u, 8u, 16u}) {
        DdsLayout layout;
        layout.width = layout.height = side;
        frames.push_back(MakeDds(layout));
    }
    bool written = WriteFileContents(folder + "/arrow.tex", MakeTex(frames, 10.0f));
    written = WriteFileContents(folder + "/hand.tex", MakeTex({frames[0]}, 10.0f)) && written;
    written = WriteFileContents(folder + "/bare.dds", frames[1]) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
