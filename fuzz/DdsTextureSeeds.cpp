// Writes the starting corpus of dds_texture_fuzz into the folder given: the
// DDS images the tests read, uncompressed with levels and block-compressed.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    DdsLayout levels;
    levels.width = 8;
    levels.height = 4;
    levels.levels = 3;
    DdsLayout blocks;
    blocks.width = 16;
    blocks.height = 16;
    blocks.pixelFlags = 0x4;
    blocks.fourCC = 0x31545844; // "DXT1"
    blocks.bitCount = 0;
    blocks.bytesPerPixel = 0;
    bool written = true;
    for (auto const& [name, layout] : {std::pair{"levels.dds", levels}, std::pair{"dxt1.dds", blocks}}) {
        std::vector<uint8_t> const dds = MakeDds(layout);
        written = WriteFileContents(folder + "/" + name, dds) && written;
    }
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
