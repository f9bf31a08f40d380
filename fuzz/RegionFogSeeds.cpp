// Writes the starting corpus of region_fog_fuzz into the folder given: two
// plain regions side by side, regions whose bounds no file may give (not
// numbers, infinite, 1e30, 2^30), the largest bounds a file may give, and
// bounds turned inside out, each asked about near and far positions.

#include "core/ABBox.h"
#include "core/BinaryWriter.h"
#include "core/IntVec3.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WrittenBytes.h"
#include "world/Region.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace {

// Turns lists of region bounds and offsets into the byte layout the fuzz target reads, one file
// per named list. WriteSeeds holds the table of cases and passes each list to RegionFogInput,
// which appends the same six positions to all of them. A failed write makes the result false, but
// the remaining files are still tried.
struct SeedRegion
{
    ABBox bounds;
    IntVec3 offset;
};

std::vector<uint8_t> RegionFogInput(std::vector<SeedRegion> const& regions)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    BinaryWriter writer(256);
    // The target takes this byte modulo 5, so a list may hold at most four regions; five would
    // read as none and their records as positions.
    writer.WriteByte(static_cast<uint8_t>(regions.size()));
    for (SeedRegion const& region : regions) {
        writer.WriteVec3(region.bounds.center);
        writer.WriteVec3(region.bounds.half);
        writer.WriteInt32(region.offset.x);
        writer.WriteInt32(region.offset.y);
        writer.WriteInt32(region.offset.z);
    }
    // No count precedes the positions: the target reads 12 bytes at a time until fewer remain, so
    // they must come last. 3e9 is past the largest 32-bit int, 2147483647.
    for (Vec3 const& at : {Vec3(10, 0, 10), Vec3(100, 0, 100), Vec3(-20, 0, 40), Vec3(1e20f, 0, -1e20f),
                           Vec3(nan, 0, nan), Vec3(3e9f, 0, 3e9f)})
        writer.WriteVec3(at);
    return Test::WrittenBytes(writer);
}

bool WriteSeeds(std::string const& folder)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    float const largest = Region::kMaxBoundsCoordinate;
    SeedRegion const plain{ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3()};
    // Half extents of 64 make a region 128 wide, so this offset sets the two edge to edge.
    SeedRegion const next{ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(128, 0, 0)};
    struct Seed
    {
        char const* name;
        std::vector<SeedRegion> regions;
    };
    // In "inside_out", centre minus half gives x 64 and centre plus half gives -64, so the corners
    // swap.
    Seed const seeds[] = {
        {"plain", {plain, next}},
        {"not_numbers",
         {{ABBox(Vec3(), Vec3(nan, 64, 64)), IntVec3()}, {ABBox(Vec3(nan, 0, 0), Vec3(64, 64, 64)), {}}}},
        {"infinite", {{ABBox(Vec3(), Vec3(64, 64, infinity)), IntVec3()}, plain}},
        {"huge", {{ABBox(Vec3(), Vec3(1e30f, 64, 1e30f)), IntVec3()}, {ABBox(Vec3(), Vec3(1073741824.0f, 0, 64)), {}}}},
        {"largest", {{ABBox(Vec3(), Vec3(largest, largest, largest)), IntVec3(2147483647, 0, -2147483647)}}},
        {"inside_out", {{ABBox(Vec3(), Vec3(-64, 64, -4)), IntVec3()}, plain}},
    };
    bool written = true;
    for (Seed const& seed : seeds)
        written = Test::WriteFileContents(folder + "/" + seed.name + ".bin", RegionFogInput(seed.regions)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
