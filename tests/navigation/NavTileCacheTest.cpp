/*
 * Drives NavTileCache through the life of its tiles and obstacles. The fixture initialises a cache
 * with scratch memory and a compressor, and AddLayers feeds it the layers of a built blob. Adding
 * or removing an obstacle only queues the change; update carries it out and returns the rebuilt
 * tiles, which applyBuiltTiles then puts into a Detour mesh or takes out of it. Polygon marking
 * and the scratch allocator are also tested on their own.
 */
#include "navigation/NavTileCache.h"

#include "navigation/NavManagerImpl.h"
#include "navigation/PassThroughCompressor.h"
#include "navigation/PathingData.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"

#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace GAME {
namespace {

// A cache with the core's parameters over the layers of one blob; the blob
// stays here, as the core keeps its copy.
class NavTileCacheTest : public ::testing::Test
{
protected:
    // Done here and not in a constructor because ASSERT needs a function it can return from.
    void SetUp() override
    {
        NavTileCacheParams params;
        params.cs = 0.25f;
        params.ch = 0.2f;
        params.width = 128;
        params.height = 128;
        // In world units, unlike the cell counts of the tile builder's configuration: 2.0 over a
        // cell height of 0.2 is its 10 cells.
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.8f;
        params.maxSimplificationError = 1.5f;
        params.maxTiles = 4096;
        ASSERT_TRUE(dtStatusSucceed(cache.init(params, &scratch, &compressor)));
    }

    // Adds every layer of the blob to the cache.
    void AddLayers(std::vector<uint8_t>& blob)
    {
        ASSERT_TRUE(PathingDataReader::Read(
            blob.data(), blob.size(), IntVec3(), 32, "test",
            [&](uint8_t const* layer, uint32_t size) {
                NavTileCache::TileRef ref = 0;
                // The cache takes a pointer into the blob, so the blob must stay alive and unmoved
                // while its tiles are in use. The cast only satisfies the parameter type.
                return dtStatusSucceed(cache.addTile(const_cast<uint8_t*>(layer), static_cast<int>(size), 1, &ref));
            },
            nullptr));
    }

    // Removal plus an update that rebuilds the touched tiles.
    void CommitRemoval(NavTileCache::ObstacleRef ref, mem::vector<BuiltNavTile>& out)
    {
        // The status is left unchecked, because a test also passes a stale reference. Removal
        // takes effect in the update that follows.
        cache.removeObstacle(ref);
        ASSERT_TRUE(dtStatusSucceed(cache.update(out)));
    }

    // The cache is given the addresses of these two members. They are declared before it so that
    // they are destroyed after it.
    NavScratchAllocator scratch{NavManagerImpl::kMaxTileCacheMemUsage};
    PassThroughCompressor compressor;
    NavTileCache cache;
};

TEST_F(NavTileCacheTest, ObstaclePoolGrowsByAQuarterWithTheLowestNewIndexFirst)
{
    float const position[3] = {100, 0, 100};
    EXPECT_EQ(cache.getObstacleCount(), 16);
    std::vector<NavTileCache::ObstacleRef> refs;
    struct Step
    {
        int adds;
        int poolAfter;
    };
    // The 17th obstacle finds the 16 records full and adds a quarter, 4, for 20. Three more fill
    // those, and the 21st adds 20 / 4 = 5 for 25.
    for (Step const step : {Step{16, 16}, Step{1, 20}, Step{3, 20}, Step{1, 25}}) {
        for (int i = 0; i < step.adds; ++i) {
            NavTileCache::ObstacleRef ref = 0;
            ASSERT_TRUE(dtStatusSucceed(cache.addObstacle(position, 1, 2, &ref)));
            refs.push_back(ref);
        }
        EXPECT_EQ(cache.getObstacleCount(), step.poolAfter) << refs.size() << " obstacles";
    }
    for (size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(NavTileCache::decodeObstacleIndex(refs[i]), static_cast<int>(i));
        EXPECT_EQ(NavTileCache::decodeObstacleSalt(refs[i]), 1);
    }
    // A reference has the salt in its upper bits and the index in the lower 16. Record 16 is the
    // first of the four new ones, so growth hands out the lowest new index first.
    EXPECT_EQ(refs[16], (1u << 16) | 16u);
    // No update has run, so the obstacle is still waiting, and its record has survived the second
    // growth.
    EXPECT_EQ(cache.getObstacle(16).state, NavTileCache::OBSTACLE_PROCESSING);
}

TEST_F(NavTileCacheTest, StaleReferenceRemovalIsSkippedAfterTheRebuild)
{
    // The list is filled in a lambda because NavMesh cannot be copied, and a braced initialiser
    // list would have to copy its elements.
    std::vector<uint8_t> blob = GAME::Test::BuildPathingData(Vec3(0, 0, 0), Vec3(32, 0, 32), [] {
        std::vector<NavMesh> floors;
        floors.push_back(GAME::Test::MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
        return floors;
    }());
    AddLayers(blob);
    // The cylinder starts at y -1 and is 3 high, so it encloses the floor at y 0. Its radius of 1
    // keeps it within one tile.
    float const position[3] = {8, -1, 8};
    NavTileCache::ObstacleRef first = 0;
    ASSERT_TRUE(dtStatusSucceed(cache.addObstacle(position, 1, 3, &first)));
    mem::vector<BuiltNavTile> out;
    ASSERT_TRUE(dtStatusSucceed(cache.update(out)));
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(cache.getObstacle(0).state, NavTileCache::OBSTACLE_PROCESSED);
    ReleaseBuiltNavTiles(out);

    CommitRemoval(first, out);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(cache.getObstacle(0).state, NavTileCache::OBSTACLE_EMPTY);
    // Freeing the record raises its salt from 1 to 2, so the old reference no longer matches and
    // resolves to null.
    EXPECT_EQ(cache.getObstacle(0).salt, 2);
    EXPECT_EQ(cache.getObstacleByRef(first), nullptr);
    ReleaseBuiltNavTiles(out);

    // The record is reused under a new salt; the old reference leaves it be.
    NavTileCache::ObstacleRef second = 0;
    ASSERT_TRUE(dtStatusSucceed(cache.addObstacle(position, 1, 3, &second)));
    EXPECT_EQ(NavTileCache::decodeObstacleIndex(second), 0);
    ASSERT_TRUE(dtStatusSucceed(cache.update(out)));
    ReleaseBuiltNavTiles(out);
    // The reference has index 0 but salt 1, while the record now has salt 2. The update succeeds,
    // rebuilds nothing and leaves the new obstacle in place.
    CommitRemoval(first, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(cache.getObstacle(0).state, NavTileCache::OBSTACLE_PROCESSED);
    EXPECT_NE(cache.getObstacleByRef(second), nullptr);
}

TEST_F(NavTileCacheTest, ObstacleOverTheWholeLayerEmptiesTheTileAndTakesItOutOfTheMesh)
{
    std::vector<uint8_t> blob = GAME::Test::BuildPathingData(Vec3(0, 0, 0), Vec3(32, 0, 32), [] {
        std::vector<NavMesh> floors;
        floors.push_back(GAME::Test::MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
        return floors;
    }());
    AddLayers(blob);
    dtNavMeshParams meshParams{};
    meshParams.tileWidth = 32;
    meshParams.tileHeight = 32;
    meshParams.maxTiles = 4096;
    meshParams.maxPolys = 1024;
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> mesh(dtAllocNavMesh(), &dtFreeNavMesh);
    ASSERT_TRUE(dtStatusSucceed(mesh->init(&meshParams)));

    mem::vector<BuiltNavTile> out;
    ASSERT_TRUE(dtStatusSucceed(cache.buildNavMeshTilesAt(0, 0, out)));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_NE(out[0].data, nullptr);
    NavTileCache::applyBuiltTiles(*mesh, out);
    EXPECT_NE(mesh->getTileAt(0, 0, 0), nullptr);
    // Building leaves its allocations standing in the scratch buffer.
    EXPECT_GT(scratch.GetTop(), 0u);

    struct Case
    {
        char const* name;
        bool polygon;
    };
    for (Case const c : {Case{"cylinder", false}, Case{"polygon", true}}) {
        SCOPED_TRACE(c.name);
        // The previous tiles have gone to applyBuiltTiles, so the list is only emptied. Tiles that
        // are not applied go through ReleaseBuiltNavTiles, as in the test above.
        out.clear();
        NavTileCache::ObstacleRef ref = 0;
        if (c.polygon) {
            float const corners[12] = {-1, -1, -1, 33, -1, -1, 33, -1, 33, -1, -1, 33};
            ASSERT_TRUE(dtStatusSucceed(cache.addPolygonObstacle(corners, corners, 4, 4, &ref)));
        } else {
            // A corner of the tile is 16 * 1.414, about 22.6, from the centre, so a radius of 24
            // covers all of it.
            float const centre[3] = {16, -1, 16};
            ASSERT_TRUE(dtStatusSucceed(cache.addObstacle(centre, 24, 4, &ref)));
        }
        ASSERT_TRUE(dtStatusSucceed(cache.update(out)));
        ASSERT_EQ(out.size(), 1u);
        // An entry without data still names its tile and layer. That is how applyBuiltTiles knows
        // which tile to take out of the mesh.
        EXPECT_EQ(out[0].data, nullptr);
        EXPECT_EQ(out[0].tileX, 0);
        EXPECT_EQ(out[0].tileZ, 0);
        EXPECT_EQ(out[0].layer, 0);
        NavTileCache::applyBuiltTiles(*mesh, out);
        EXPECT_EQ(mesh->getTileAt(0, 0, 0), nullptr);

        // Removed again, the floor comes back.
        out.clear();
        // Also restores the floor for the next case, which needs a full tile to start from.
        CommitRemoval(ref, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NE(out[0].data, nullptr);
        NavTileCache::applyBuiltTiles(*mesh, out);
        EXPECT_NE(mesh->getTileAt(0, 0, 0), nullptr);
    }
    EXPECT_LE(scratch.GetHighWater(), scratch.GetCapacity());
}

TEST_F(NavTileCacheTest, PolygonMarksOnlyCellsInsideItWithinItsHeights)
{
    dtTileCacheLayerHeader header{};
    header.width = 4;
    header.height = 4;
    uint8_t heights[16], areas[16];
    // Five cells of 0.2 put the ground at y 1.0, within the 0 to 2 that a polygon at y 0 covers.
    // The last cell, at 40, lies at y 8.
    std::memset(heights, 5, sizeof(heights));
    heights[15] = 40; // far above the polygon's height range
    dtTileCacheLayer layer{};
    layer.header = &header;
    layer.heights = heights;
    layer.areas = areas;
    float const origin[3] = {0, 0, 0};
    struct Case
    {
        char const* name;
        std::vector<float> corners; // x, y, z
        int marked;
    };
    // Cell centres decide. The triangle's slanted side is x + z = 2.1, so the centres (0.5, 0.5),
    // (1.5, 0.5) and (0.5, 1.5) are inside and (1.5, 1.5) is not. The whole layer gives 15 of 16,
    // because of the high cell.
    Case const cases[] = {
        {"left of the layer", {-3, 0, 0, -1, 0, 0, -1, 0, 4}, 0},
        {"beyond the far side", {4, 0, 0, 6, 0, 0, 6, 0, 4}, 0},
        {"whole layer", {-1, 0, -1, 5, 0, -1, 5, 0, 5, -1, 0, 5}, 15},
        {"triangle over the lower left", {0, 0, 0, 2.1f, 0, 0, 0, 0, 2.1f}, 3},
        {"below the floor", {-1, -5, -1, 5, -5, -1, 5, -5, 5, -1, -5, 5}, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Marking writes 0, so the areas start from another value for each case and the zeros can
        // be counted.
        std::memset(areas, 63, sizeof(areas));
        NavTileCache::markPolygonArea(layer, origin, 1.0f, 0.2f, c.corners.data(),
                                      static_cast<int>(c.corners.size() / 3), 2.0f);
        int marked = 0;
        for (uint8_t area : areas)
            marked += area == 0 ? 1 : 0;
        EXPECT_EQ(marked, c.marked);
    }
}

TEST_F(NavTileCacheTest, TilesAreFoundAndFreedByReferenceWithoutTouchingTheirData)
{
    std::vector<std::vector<uint8_t>> layers;
    for (int32_t index : {0, 1})
        layers.push_back(GAME::Test::MakeTileCacheLayer({.tileX = 3, .tileZ = -2, .layer = index}));
    // Compared at the end to show that neither adding nor removing a tile writes to the caller's
    // bytes.
    std::vector<uint8_t> const copy = layers[0];
    NavTileCache::TileRef refs[2] = {};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            dtStatusSucceed(cache.addTile(layers[static_cast<size_t>(i)].data(),
                                          static_cast<int>(layers[static_cast<size_t>(i)].size()), 1, &refs[i])));
    NavTileCache::TileRef again = 0;
    // The same tile position and layer index is already present, so the second add is refused.
    EXPECT_TRUE(dtStatusFailed(cache.addTile(layers[0].data(), static_cast<int>(layers[0].size()), 0, &again)));
    NavTileCache::TileRef found[32];
    EXPECT_EQ(cache.getTilesAt(3, -2, found, 32), 2);
    EXPECT_EQ(cache.getTilesAt(2, -2, found, 32), 0);

    EXPECT_TRUE(dtStatusSucceed(cache.removeTile(refs[0])));
    // The first removal made the reference stale, so using it again fails and leaves the other
    // layer alone.
    EXPECT_TRUE(dtStatusFailed(cache.removeTile(refs[0])));
    EXPECT_EQ(cache.getTilesAt(3, -2, found, 32), 1);
    EXPECT_EQ(found[0], refs[1]);
    EXPECT_EQ(layers[0], copy);
    EXPECT_EQ(cache.getTileCount(), 1);

    struct Bad
    {
        char const* name;
        GAME::Test::TileCacheLayerDesc desc;
        unsigned detail;
    };
    // Each case spoils one header field. The status must carry the matching detail bit as well as
    // the failure.
    Bad const bad[] = {{"magic", {.magic = 1}, DT_WRONG_MAGIC}, {"version", {.version = 2}, DT_WRONG_VERSION}};
    for (Bad const& b : bad) {
        SCOPED_TRACE(b.name);
        std::vector<uint8_t> layer = GAME::Test::MakeTileCacheLayer(b.desc);
        dtStatus const status = cache.addTile(layer.data(), static_cast<int>(layer.size()), 0, &again);
        EXPECT_TRUE(dtStatusFailed(status));
        EXPECT_TRUE(dtStatusDetail(status, b.detail));
    }
}

TEST(NavScratchAllocatorTest, HandsOutTheBufferUntilFullAndKeepsTheHighWaterMark)
{
    NavScratchAllocator scratch(1024);
    EXPECT_NE(scratch.alloc(600), nullptr);
    // 600 more would pass 1024. The refusal uses up nothing, so the 400 that follow still fit.
    EXPECT_EQ(scratch.alloc(600), nullptr);
    void* const second = scratch.alloc(400);
    EXPECT_NE(second, nullptr);
    scratch.free(second);
    // Freeing a block does not lower the top; only reset does. The comparison is at least 1000,
    // which leaves room for alignment.
    EXPECT_GE(scratch.GetTop(), 1000u);
    scratch.reset();
    EXPECT_EQ(scratch.GetTop(), 0u);
    EXPECT_GE(scratch.GetHighWater(), 1000u);
    // After a reset the full capacity can be had in one piece.
    EXPECT_NE(scratch.alloc(1024), nullptr);
}

} // namespace
} // namespace GAME
