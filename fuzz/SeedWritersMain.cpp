// `fuzz_seeds <writer> <corpus folder>`: 0 when every seed was written, 1
// when one was not, 2 for a wrong command line or an unknown writer.

#include "fuzz/SeedWriterMain.h"

#include <cstdio>

int main(int argc, char** argv)
{
    auto const& writers = GAME::Test::RegisteredSeedWriters();
    auto const found = argc == 3 ? writers.find(argv[1]) : writers.end();
    if (found == writers.end()) {
        std::fprintf(stderr, "usage: %s <writer> <corpus folder>; the writers:", argv[0]);
        for (auto const& [name, writer] : writers)
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return found->second(argv[2]) ? 0 : 1;
}
