// Writes the starting corpus of texture_file_fuzz into the folder given: the
// texture files the tests read, a bare DDS image and ".tex" files of one and
// of several frames.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TexWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    DdsLayout levels;
    levels.width = 8;
    levels.height = 8;
    levels.levels = 4;
    DdsLayout small;
    std::vector<uint8_t> const image = MakeDds(levels);
    std::vector<uint8_t> padded = image;
    padded.resize(padded.size() + 64, 0);
    bool written = WriteFileContents(folder + "/plain.dds", image);
    written = WriteFileContents(folder + "/single.tex", MakeTex({padded}, 15.0f)) && written;
    written =
        WriteFileContents(folder + "/anim.tex", MakeTex({MakeDds(small), image, MakeDds(small)}, 10.0f)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
