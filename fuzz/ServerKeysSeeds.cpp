// Writes the starting corpus of server_keys_fuzz into the folder given: a
// server's whole key set as a list writes it, one "key=value" a line.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>
#include <vector>

namespace {

bool WriteSeeds(std::string const& folder)
{
    std::string const keys =
        "mn=mod\nmd=1\ndf=2\ncm=0\nel=77\npl=30\nlv=10\nap=1\npv=0\nin=1\nhc=\nsi=76561198000000000\n"
        "vr=v1.1.9.3\nip=0\nex=2\ngu=x\npn0=\xc3\x85sa\npc0=a\npi0=:5:-1\npl0=12\npt0=b\npf0=c\n"
        "pq0=5:7:9\nil0=4\npm0=1\npg0=tag\npn3=Bo\n";
    std::vector<uint8_t> const bytes(keys.begin(), keys.end());
    return GAME::Test::WriteFileContents(folder + "/keys", bytes);
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
