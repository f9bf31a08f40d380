// Writes the starting corpus of day_night_cycle_fuzz into the folder given:
// the default cycle, an empty one and a one-set-up cycle, each as Write
// stores it.

#include "core/BinaryWriter.h"
#include "environment/DayNightCycle.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> Written(DayNightCycle const& cycle)
{
    BinaryWriter writer(size_t{512});
    cycle.Write(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    bool written = Test::WriteFileContents(folder + "/default.dnc", Written(cycle));
    cycle.Clear();
    written = Test::WriteFileContents(folder + "/empty.dnc", Written(cycle)) && written;
    cycle.AddLightSetup(12.0f, Color(1.0f, 0.5f, 0.25f), Color(0.1f, 0.2f, 0.3f), Color(0.3f, 0.2f, 0.1f));
    written = Test::WriteFileContents(folder + "/one.dnc", Written(cycle)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
