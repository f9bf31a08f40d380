// Writes the starting corpus of archive_fuzz into the folder given: the
// archives the tests read, plus small ones a mutation can reach quickly.

#include "tests/support/ArchiveWriter.h"

#include <cstdio>
#include <string>

using namespace GAME::Test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    std::string const folder = argv[1];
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
    return written ? 0 : 1;
}
