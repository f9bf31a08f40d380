// Writes the starting corpus of region_record_fuzz into the folder given:
// positions, frames and ids in the two regions the target's world holds, and
// one of each without a region, each behind the byte that selects its kind.

#include "core/BinaryWriter.h"
#include "core/WorldCoords.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/RegionFixture.h"
#include "world/Region.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

std::vector<uint8_t> Bytes(BinaryWriter const& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    // The same regions, ids and offsets as the target's world.
    Test::TwoRegionWorld fixture;
    Region* west = fixture.west;
    Region* east = fixture.east;

    BinaryWriter mixed(0);
    mixed.WriteByte(0);
    WorldVec3(west, Vec3(500, 1, 2)).Write(mixed);
    mixed.WriteByte(1);
    Coords frame = Coords::Rotation(Vec3(0, 1, 0), 0.5f);
    frame.origin = Vec3(-400, 3, 4);
    WorldCoords(east, frame).Write(mixed);
    mixed.WriteByte(2);
    east->GetRegionId().Write(mixed);

    BinaryWriter nowhere(0);
    nowhere.WriteByte(0);
    WorldVec3(nullptr, Vec3(1, 2, 3)).Write(nowhere);
    nowhere.WriteByte(1);
    WorldCoords().Write(nowhere);

    bool written = Test::WriteFileContents(folder + "/mixed.bin", Bytes(mixed));
    written = Test::WriteFileContents(folder + "/nowhere.bin", Bytes(nowhere)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
