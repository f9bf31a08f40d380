// Writes the starting corpus of region_icon_fuzz into the folder given: icon
// records (the icon word, the size, the byte count and an encoded picture) of
// a small picture, a one-row picture and bytes that are no picture.

#include "core/BinaryWriter.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/MapFileWriter.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> RegionIconRecord(uint32_t width, uint32_t height, std::vector<uint8_t> const& picture)
{
    BinaryWriter writer(0);
    for (uint32_t word : {7u, width, height, uint32_t(picture.size())})
        writer.WriteUInt32(word);
    writer.WriteBytes(picture.data(), picture.size());
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    bool written =
        Test::WriteFileContents(folder + "/small.icon", RegionIconRecord(3, 5, Test::MakeEncodedPicture(3, 5, 9)));
    written = Test::WriteFileContents(folder + "/row.icon", RegionIconRecord(64, 1, Test::MakeEncodedPicture(64, 1, 2))) &&
              written;
    written = Test::WriteFileContents(folder + "/junk.icon", RegionIconRecord(3, 5, {'j', 'u', 'n', 'k'})) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
