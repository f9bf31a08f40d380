// Writes the starting corpus of archive_fuzz into the folder given: the
// archives the tests read, plus small ones a mutation can reach quickly.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/ArchiveWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = MakeSampleArchive().Write(folder + "/sample.arc");

    ArchiveWriter small;
    small.AddRaw("a.txt", {'h', 'e', 'l', 'l', 'o'});
    small.AddParted("b/c.dat", MakeCompressibleData(3000, 1));
    small.AddUnused();
    written = small.Write(folder + "/small.arc") && written;

    ArchiveWriter twoParts;
    twoParts.AddParted("two.bin", MakeCompressibleData(ArchiveWriter::kPartSize + 100, 2),
                       {ArchiveWriter::PART_LZ4, ArchiveWriter::PART_RAW});
    written = twoParts.Write(folder + "/two-parts.arc") && written;

    written = ArchiveWriter().Write(folder + "/no-entries.arc") && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
