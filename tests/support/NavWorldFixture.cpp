/*
 * Builds two neighbouring regions with in-memory levels so that navigation tests have a shared
 * boundary to cross. The constructor does the expensive part: it makes ground and navigation
 * blobs, loads a level into each region and remembers whether both worked. Load may then be called
 * to pass the regions to a manager and run its core. West and East only pair a local position with
 * the right region.
 */
#include "tests/support/NavWorldFixture.h"

#include "core/OBBox.h"
#include "navigation/NavManager.h"
#include "navigation/NavMesh.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TerrainChunkWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <utility>
#include <vector>

namespace GAME::Test {

namespace {

// A run-time ground of flat samples at kGroundHeight, every one visible.
std::vector<uint8_t> FlatGroundChunk(uint32_t samplesX, uint32_t samplesZ)
{
    RunTimeTerrainData ground;
    ground.samplesX = samplesX;
    ground.samplesZ = samplesZ;
    ground.heights.assign(static_cast<size_t>(samplesX) * samplesZ, NavWorld::kGroundHeight);
    // The masks start cleared, so the loop has to set a bit for each sample before the ground
    // counts as visible.
    ground.masks.assign(static_cast<size_t>(samplesX) * samplesZ * ground.MaskLength(), 0);
    for (uint32_t z = 0; z < samplesZ; ++z)
        for (uint32_t x = 0; x < samplesX; ++x)
            ground.SetBit(-1, x, z);
    return TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm, TerrainChunkWriter::RunTime(ground));
}

// Wraps the ground and the navigation blob in one level file, loads it into the region and reports
// success only if navigation data came out. An empty blob fails before a level is made.
bool LoadLevel(Region* region, std::vector<uint8_t> const& ground, std::vector<uint8_t> const& blob)
{
    if (blob.empty())
        return false;
    std::vector<uint8_t> const bytes =
        LevelFileWriter().Chunk(TerrainChunkWriter::kGroundChunk, ground).Chunk(28, blob).Build();
    auto* const level = new Level(region);
    // The region gets the level before it is loaded, so a failed load still leaves it attached.
    region->SetLevel(level);
    if (!level->Load(bytes.data(), static_cast<int>(bytes.size()), false, false))
        return false;
    level->PostLoad(false);
    region->UpdateBoundingBox();
    return level->GetNavigationData() != nullptr;
}

} // namespace

NavWorld::NavWorld()
{
    west = fixture.region;
    east = fixture.world.GetRegion(AddRegionRow(fixture.world, 1, "east", kRegionSpacing));

    // A blob is built in the world's frame from its region's origin on.
    float const eastX = static_cast<float>(kRegionSpacing);
    std::vector<NavMesh> westFloor;
    // This floor spans x 928 to 1056, 32 beyond the boundary at 1024; the east floor starts at
    // 992, 32 before it.
    westFloor.push_back(MakeNavQuad(Vec3(928, 0, 0), 128, 32, NavMesh::FACE_WALKABLE));
    std::vector<NavMesh> eastFloor;
    eastFloor.push_back(MakeNavQuad(Vec3(eastX - 32, 0, 0), 128, 32, NavMesh::FACE_WALKABLE));
    OBBox wall;
    wall.center = Vec3(eastX + kWallX, 0, 16);
    // Half of 40 around z 16 covers z -24 to 56, wider than the floor's 0 to 32, so no gap is left
    // at either end.
    wall.half = Vec3(1, 2, 40);
    m_levelsLoaded =
        LoadLevel(west, FlatGroundChunk(1025, 33),
                  BuildPathingData(Vec3(0, 0, 0), Vec3(1024, 0, 32), std::move(westFloor))) &&
        LoadLevel(east, FlatGroundChunk(65, 33),
                  BuildPathingData(Vec3(eastX, 0, 0), Vec3(eastX + 64, 0, 32), std::move(eastFloor), {wall}));
}

bool NavWorld::Load(NavManager& nav)
{
    if (!m_levelsLoaded)
        return false;
    nav.AddData(west);
    nav.AddData(east);
    return PumpNavCore(nav.GetImpl());
}

} // namespace GAME::Test
