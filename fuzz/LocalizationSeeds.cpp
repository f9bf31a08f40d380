// Writes the starting corpus of localization_fuzz into the folder given: the
// tag files the tests read, each followed by a zero byte and a parameter text
// of the tests' table.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TagFileWriter.h"

#include <string>

using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    std::string const files[] = {MakeSampleTagFileA().Build(), MakeSampleTagFileB().Build()};
    char const* const formats[] = {
        "%s1 then %s0",  "$the %0a1 and %A2 %s0", "%+.2g2 %.1f2 %+d1 %z3", "%_s0() %t3 |[[ms]un[fs]une]",
        "^r{%S4}% 100%", "%a0, %a1 [ms]x]y",
    };
    bool written = true;
    int number = 0;
    for (std::string const& file : files) {
        for (char const* format : formats) {
            std::string seed = file;
            seed.push_back('\0');
            seed += format;
            written = WriteFileContents(folder + "/seed" + std::to_string(number++) + ".bin", seed) && written;
        }
    }
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
