// Writes the starting corpus of world_file_fuzz into the folder given: the
// sample world file the tests load, an old version-3 and version-4 file, a
// current file with an unknown chunk, the sample with its quest and region
// chunks' lengths 0, and the sample cut inside a quest file name.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WorldFileWriter.h"
#include "world/WorldFile.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace GAME;
using GAME::Test::WorldFileWriter;

namespace {

bool WriteSeeds(std::string const& folder)
{
    bool written = Test::WriteFileContents(folder + "/sample.wrl", Test::MakeSampleWorldFile());
    for (uint8_t version : {uint8_t(3), uint8_t(4)}) {
        WorldFileWriter old(version);
        old.AddRegion("levels/old.lvl", Vec3(2.9f, 0, -2.9f), RegionId()).oldBlock = {1, 2, 3};
        written = Test::WriteFileContents(folder + "/version" + std::to_string(version) + ".wrl", old.Build()) &&
                  written;
    }
    WorldFileWriter unknown(6);
    unknown.AddRegion("levels/a.lvl", Vec3(), RegionId{1, 0, 0, 0}).zoneRecord = "records/zones/a.dbr";
    unknown.AddChunk(99, {1, 2, 3});
    written = Test::WriteFileContents(folder + "/unknown.wrl", unknown.Build()) && written;
    // The sample with the quest and region chunks' lengths 0: both are read
    // by their content.
    std::vector<uint8_t> unsized = Test::MakeSampleWorldFile();
    size_t const fields[] = {Test::FindWorldChunkLengthField(unsized, WorldFile::CHUNK_QUEST_FILES),
                             Test::FindWorldChunkLengthField(unsized, WorldFile::CHUNK_REGIONS)};
    for (size_t const field : fields)
        std::fill_n(unsized.begin() + static_cast<ptrdiff_t>(field), 4, uint8_t(0));
    written = Test::WriteFileContents(folder + "/unsized.wrl", unsized) && written;
    // The sample cut inside its second quest file's name, a cut that once
    // read as a whole file without regions.
    std::vector<uint8_t> const sample = Test::MakeSampleWorldFile();
    size_t const firstName = Test::FindWorldChunkLengthField(sample, WorldFile::CHUNK_QUEST_FILES) + 8;
    uint32_t firstLength = 0;
    std::memcpy(&firstLength, sample.data() + firstName, sizeof(firstLength));
    size_t const cut = std::min(sample.size(), firstName + 4 + firstLength + 4 + 3);
    written =
        Test::WriteFileContents(folder + "/cut.wrl",
                                std::vector<uint8_t>(sample.begin(), sample.begin() + static_cast<ptrdiff_t>(cut))) &&
        written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
