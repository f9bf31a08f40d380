// Writes the starting corpus of language_pack_fuzz into the folder given:
// the sample language pack, a pack of only its definition, one whose tag
// file claims far more than its stream gives, and a block list of numbered
// texts in two languages.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/PortableBlockWriter.h"
#include "tests/support/ZipWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = MakeSampleLanguagePack().Write(folder + "/pack.zip");
    written =
        ZipWriter()
            .AddStored("language.def", "Language=Nihongo\nVersion=v1.1.9.1\nfonts=JA\nlocale=jpn\nwordmode=false\n")
            .Write(folder + "/definition.zip") &&
        written;
    ZipWriter claims;
    claims.AddStored("language.def", "language=Gross\nversion=v1.1.9.3\n").AddClaiming("tags_a.txt", 300000);
    written = claims.Write(folder + "/claims.zip") && written;
    written = WriteFileContents(folder + "/blocks.bin",
                                BuildPortableBlocks({{"deDE", {"Hallo", ""}}, {"enUS", {"Hello", "caf\xC3\xA9"}}})) &&
              written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
