// Writes the starting corpus of options_read_fuzz into the folder given: the
// file the options save with their built-in values, one with changed values
// of every kind, and a short hand-written one with the clamped and held keys.

#include "engine/Options.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>

using namespace GAME;

namespace {

bool WriteSeeds(std::string const& folder)
{
    Options const builtIn;
    builtIn.Save((folder + "/builtin.txt").c_str());
    Options changed;
    changed.SetFloat(Options::musicVolume, 0.125f);
    changed.SetInt(Options::antiAliasing, 4);
    changed.SetInt2(Options::resolution, Options::Int2{1920, 1080});
    changed.SetBool(Options::developer, true);
    changed.SetQuality(Options::shadowQuality, Options::QUALITY_VERY_HIGH);
    changed.SetString(Options::language, "two words");
    changed.Save((folder + "/changed.txt").c_str());
    return Test::WriteFileContents(folder + "/clamped.txt",
                                   std::string("networkMTU = 9000\nresolution = 800 600\nbrightness = 1e3\n"
                                               "uiScale = 1e9\nmusicVolume = -3\n")) &&
           Test::ReadFileContents(folder + "/builtin.txt").has_value() &&
           Test::ReadFileContents(folder + "/changed.txt").has_value();
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
