// Writes the starting corpus of zip_archive_fuzz into the folder given: the
// sample language pack, an empty archive, an archive with extra fields and a
// duplicate, and one of unknown and damaged entries and of an entry claiming
// far more than its stream gives.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/ZipWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = MakeSampleLanguagePack().Write(folder + "/pack.zip");
    written = ZipWriter().Write(folder + "/empty.zip") && written;
    ZipWriter extras;
    extras.AddStored("a.txt", "alpha").LocalExtra({0x55, 0x54, 1, 0, 7}).DirectoryExtra({0x55, 0x54, 0, 0});
    extras.AddDeflated("A.TXT", std::string(600, 'a') + "b");
    written = extras.Write(folder + "/extras.zip") && written;
    ZipWriter odd;
    odd.AddRaw("unknown.bin", 12, {1, 2, 3, 4}, 4);
    odd.AddRaw("cut.bin", 8, {0x4B, 0x4C, 0x4A}, 10);
    odd.AddClaiming("claims.txt", 200000);
    written = odd.Write(folder + "/odd.zip") && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
