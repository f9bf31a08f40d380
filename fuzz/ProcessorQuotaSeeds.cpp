// Writes the starting corpus of processor_quota_fuzz into the folder given:
// group lists of both hierarchies, nested and escaping groups, lists of
// controllers whose names hold "cpu" without being it, and the limit files'
// own forms.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

namespace {

bool WriteSeeds(std::string const& folder)
{
    char const* const seeds[][2] = {
        {"unified", "0::/\n"},
        {"nested", "0::/a/b\n"},
        {"escaping", "0::/a/../../..\n"},
        {"legacy", "4:memory:/a\n2:cpu,cpuacct:/a/b\n1:name=systemd:/\n0::/\n"},
        {"cpumax", "150000 100000\n0::/a\n"},
        {"cfs", "250000\n100000\n"},
        {"nolimit", "max 100000\n-1\n"},
        {"cpuacct", "3:cpuacct:/\n1:cpu:/\n"},
        {"cpuset", "5:cpuset:/\n0::/\n"},
    };
    for (auto const& seed : seeds) {
        if (!GAME::Test::WriteFileContents(folder + "/" + seed[0] + ".txt", std::string(seed[1])))
            return false;
    }
    return true;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
