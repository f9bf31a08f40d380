// Writes the starting corpus of database_fuzz into the folder given: the main
// and mod databases the tests read, compressed and stored, alone and merged.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/FileContents.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

// The input shape of database_fuzz: a split point, then both files.
bool WriteSeed(std::string const& path, std::vector<uint8_t> const& a, std::vector<uint8_t> const& b)
{
    uint32_t const split = static_cast<uint32_t>(a.size());
    std::string bytes(reinterpret_cast<char const*>(&split), sizeof(split));
    bytes.append(a.begin(), a.end());
    bytes.append(b.begin(), b.end());
    return WriteFileContents(path, bytes);
}

bool WriteSeeds(std::string const& folder)
{
    bool written = true;
    for (bool compressed : {true, false}) {
        std::string const kind = compressed ? "lz4" : "stored";
        std::vector<uint8_t> const main = MakeSampleMainDatabase(compressed);
        std::vector<uint8_t> const mod = MakeSampleModDatabase(compressed);
        written = WriteSeed(folder + "/main-" + kind, main, {}) && written;
        written = WriteSeed(folder + "/merged-" + kind, main, mod) && written;

        ArzWriter small(compressed, false);
        small.AddRecord("r").Int("i", {1, 2}).Float("f", {0.5f}).String("s", {"t"}).Bool("b", {true, false});
        small.AddRecord("raw").Raw(9, "odd", {3, 4});
        written = WriteSeed(folder + "/small-" + kind, small.Build(), {}) && written;
    }
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
