// Writes the starting corpus of font_file_fuzz into the folder given: FNTX
// fonts of one and of two styles with kerning, in an uncompressed and a
// block-compressed texture format, as the tests write them.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/FntxWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    FntxFont one;
    one.styles.push_back(MakeFntxStyle(16, u"AV ?", 6, 9, 2));
    one.styles[0].defaultCharacter = '?';
    FntxFont two = one;
    two.styles.push_back(MakeFntxStyle(24, u"AVq", 9, 14, 1, -1, 2));
    two.styles[1].kerning.push_back({uint32_t('A') << 16 | 'V', -2});
    two.format = 5;
    bool written = WriteFileContents(folder + "/one.fnt", MakeFntx(one));
    written = WriteFileContents(folder + "/two.fnt", MakeFntx(two)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
