// Writes the starting corpus of plain_font_fuzz into the folder given: table
// directories of each kind with single- and two-byte family names, as the
// tests write them, and whole TrueType fonts of box glyphs.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/FntxWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written =
        WriteFileContents(folder + "/truetype.ttf", MakeSfntWithNames(0x00010000, {{"Wide", true}, {"Plain", false}}));
    written = WriteFileContents(folder + "/opentype.otf", MakeSfntWithNames(0x4F54544F, {{"Otto", false}})) && written;
    written = WriteFileContents(folder + "/boxes.ttf", MakeBoxTrueType("Boxes", u"AV q?")) && written;
    written = WriteFileContents(folder + "/wide.ttf", MakeBoxTrueType("Wide", u"\u4E2D!")) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
