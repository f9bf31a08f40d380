// Writes the starting corpus of nav_tile_cache_fuzz into the folder given:
// blobs the tile builder makes with small tiles, of a plain floor and of a
// floor with a wall carved across it.

#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"

#include <string>
#include <vector>

using namespace GAME;
using namespace GAME::Test;

namespace {

bool WriteSeeds(std::string const& folder)
{
    NavConfig config;
    config.tileSize = 4;
    config.cellSize = 0.5f;
    std::vector<NavMesh> floor;
    floor.push_back(MakeNavQuad(Vec3(0, 0, 0), 8, 4, NavMesh::FACE_WALKABLE));
    std::vector<uint8_t> const plain = BuildPathingData(Vec3(0, 0, 0), Vec3(8, 0, 4), std::move(floor), {}, config);
    std::vector<NavMesh> walled;
    walled.push_back(MakeNavQuad(Vec3(0, 0, 0), 4, 4, NavMesh::FACE_WALKABLE));
    OBBox wall;
    wall.center = Vec3(2, 0, 1.5f);
    wall.half = Vec3(0.5f, 1, 1.5f);
    std::vector<uint8_t> const carved =
        BuildPathingData(Vec3(0, 0, 0), Vec3(4, 0, 4), std::move(walled), {wall}, config);
    return !plain.empty() && !carved.empty() && WriteFileContents(folder + "/plain.bin", plain) &&
           WriteFileContents(folder + "/carved.bin", carved);
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
