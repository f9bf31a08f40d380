#pragma once

// The shared entry of the seed writers: `<name>_seeds <corpus folder>` writes
// a fuzz target's starting corpus into the folder.

#include <cstdio>
#include <string>

namespace GAME::Test {

// Runs `writeSeeds` on the one argument; 0 when every seed was written, 1 when
// one was not, 2 for a wrong command line.
inline int RunSeedWriter(int argc, char** argv, bool (*writeSeeds)(std::string const& folder))
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    return writeSeeds(argv[1]) ? 0 : 1;
}

} // namespace GAME::Test
