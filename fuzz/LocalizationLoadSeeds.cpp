// Writes the starting corpus of localization_load_fuzz into the folder given:
// the language archive the tests load (two tag files and one stored in LZ4
// parts) and an archive of one small tag file.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TagFileWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = WriteFileContents(folder + "/sample.arc", MakeSampleTextArchive().Build());
    ArchiveWriter small;
    small.AddRaw("tags.txt", TagFileWriter().Tag("tagA", "{^n}a {%s1}").Tag("tagSecond", "s").Bytes());
    written = WriteFileContents(folder + "/small.arc", small.Build()) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
