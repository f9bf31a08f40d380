/*
 * Builds navigation tiles from simple floors and checks the resulting blob byte by byte. The
 * fixture's meshes go through Build into a Blob, which holds a header followed by one record per
 * tile, and TileSizes and Layers read those records back. Two outcomes without a blob are kept
 * apart: failure, which leaves the outputs alone, and success with a null pointer and size 0. The
 * last tests call two steps of the build directly, the marking of walkable triangles and the
 * carving of boxes out of a Recast heightfield.
 */
#include "navigation/NavTileBuilder.h"

#include "core/ArrayAllocate.h"
#include "core/BinaryReader.h"
#include "core/OBBox.h"
#include "navigation/PathingData.h"
#include "tests/support/PathingWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace GAME {
namespace {

using Test::MakeNavQuad;

// A built blob, released with the engine's array release.
struct Blob
{
    ~Blob() { ArrayRelease(data); }
    void* data = nullptr;
    unsigned size = 0;
    int result = 0;
};

// One layer as the reader hands it on.
struct LayerSeen
{
    uint32_t magic, version;
    int32_t tileX, tileZ, index;
    Vec3 bmin;
    uint8_t width, height;
    // A copy of the whole layer, header included, so it stays valid after the blob is released.
    std::vector<uint8_t> bytes;
};

std::vector<LayerSeen> Layers(Blob const& blob)
{
    std::vector<LayerSeen> layers;
    bool const read = PathingDataReader::Read(
        blob.data, blob.size, IntVec3(), 32, "test",
        [&](uint8_t const* layer, uint32_t size) {
            // The leading fields are read in sequence, so these reads must keep the order of the
            // layer header. Width and height lie further on and are fetched by their offsets.
            BinaryReader reader(layer, size);
            LayerSeen seen{};
            seen.magic = reader.ReadUInt32();
            seen.version = reader.ReadUInt32();
            seen.tileX = reader.ReadInt32();
            seen.tileZ = reader.ReadInt32();
            seen.index = reader.ReadInt32();
            reader.ReadVec3(seen.bmin);
            seen.width = layer[PathingData::kLayerWidthOffset];
            seen.height = layer[PathingData::kLayerHeightOffset];
            seen.bytes.assign(layer, layer + size);
            layers.push_back(seen);
            return true;
        },
        nullptr);
    // A rejected blob fails the test here, but the layers seen up to then are still returned.
    EXPECT_TRUE(read);
    return layers;
}

// The tile sizes of the blob's records, in order.
std::vector<uint32_t> TileSizes(Blob const& blob)
{
    std::vector<uint32_t> sizes;
    // The blob must hold at least the header, because the subtraction is unsigned and would wrap
    // for a shorter one.
    BinaryReader reader(static_cast<uint8_t const*>(blob.data) + PathingData::kHeaderSize,
                        blob.size - PathingData::kHeaderSize);
    // A record is a four-byte size followed by that many bytes. A tile without layers has size 0
    // and takes only the four bytes, so it still adds an entry and positions in the list match
    // tile order.
    while (reader.GetRemaining() >= 4) {
        sizes.push_back(reader.ReadUInt32());
        reader.Skip(sizes.back());
    }
    return sizes;
}

class NavTileBuilderTest : public ::testing::Test
{
protected:
    void Build(Vec3 const& min, Vec3 const& max, Blob& blob, std::vector<OBBox> const& boxes = {},
               std::vector<NavArea> const& areas = {})
    {
        // Overwrites data and size, so each build needs a fresh Blob; with a reused one the
        // earlier pointer would be lost unreleased.
        blob.result = builder.BuildNavigationData(min, max, meshes, boxes, areas, {}, blob.data, blob.size);
    }

    NavTileBuilder builder;
    std::vector<NavMesh> meshes;
};

TEST_F(NavTileBuilderTest, ConfigurationIsDerivedFromTheNavigationSettings)
{
    // Lengths become cell counts. A tile of 32 units at 0.25 a cell is 128 cells, and a border of
    // 7 on both sides makes the width 142. The border is the walkable radius of 2 cells plus 5.
    rcConfig const& config = builder.GetConfig();
    EXPECT_FLOAT_EQ(config.cs, 0.25f);
    EXPECT_FLOAT_EQ(config.ch, 0.2f);
    EXPECT_FLOAT_EQ(config.walkableSlopeAngle, 90.0f);
    EXPECT_EQ(config.walkableHeight, 10);
    EXPECT_EQ(config.walkableClimb, 4);
    EXPECT_EQ(config.walkableRadius, 2);
    EXPECT_EQ(config.borderSize, 7);
    EXPECT_EQ(config.tileSize, 128);
    EXPECT_EQ(config.width, 142);
    EXPECT_EQ(config.height, 142);
    EXPECT_EQ(config.maxEdgeLen, 64);
    EXPECT_FLOAT_EQ(config.maxSimplificationError, 1.5f);
    EXPECT_EQ(config.minRegionArea, 400);
    EXPECT_EQ(config.mergeRegionArea, 2500);
    EXPECT_EQ(config.maxVertsPerPoly, 6);
    EXPECT_FLOAT_EQ(config.detailSampleDist, 1.5f);
    EXPECT_FLOAT_EQ(config.detailSampleMaxError, 0.2f);

    NavConfig other;
    other.tileSize = 16;
    other.cellSize = 0.5f;
    other.detailSampleDist = 0.8f;
    // Configuring again recomputes the derived values: 16 / 0.5 gives 32 cells, and the radius
    // shrinks to 1 cell, so the border is 6 and the width 44. A detail sample distance of 0.8 is
    // small enough to turn into 0, which switches the sampling off.
    builder.Configure(other);
    EXPECT_EQ(builder.GetConfig().tileSize, 32);
    EXPECT_EQ(builder.GetConfig().walkableRadius, 1);
    EXPECT_EQ(builder.GetConfig().width, 32 + 2 * 6);
    EXPECT_FLOAT_EQ(builder.GetConfig().detailSampleDist, 0.0f);
}

TEST_F(NavTileBuilderTest, FlatFloorGivesOneLayerPerTileInTileOrder)
{
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 64, 64, NavMesh::FACE_WALKABLE));
    Blob blob;
    Build(Vec3(0, 0, 0), Vec3(64, 0, 64), blob);
    ASSERT_EQ(blob.result, NavTileBuilder::RESULT_DONE);
    ASSERT_NE(blob.data, nullptr);
    BinaryReader header(blob.data, PathingData::kHeaderSize);
    EXPECT_EQ(header.ReadUInt32(), 0x44485450u);
    EXPECT_EQ(header.ReadUInt32(), 1u);
    // First tile x and z, then last tile x and z, both inclusive: 64 units a side make tiles 0 and
    // 1 on each axis.
    for (int32_t expected : {0, 0, 1, 1})
        EXPECT_EQ(header.ReadInt32(), expected);

    std::vector<uint32_t> const sizes = TileSizes(blob);
    ASSERT_EQ(sizes.size(), 4u);
    // The header and the records, each with its four-byte size, must account for the whole blob,
    // with nothing between or after them.
    uint32_t total = PathingData::kHeaderSize;
    for (uint32_t size : sizes)
        total += 4 + size;
    EXPECT_EQ(total, blob.size);

    std::vector<LayerSeen> const layers = Layers(blob);
    ASSERT_EQ(layers.size(), 4u);
    // x runs fastest, then z. The position of a record alone tells which tile it belongs to, which
    // matters for empty ones.
    int const order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layers[i].magic, 0x44544C52u);
        EXPECT_EQ(layers[i].version, 1u);
        EXPECT_EQ(layers[i].tileX, order[i][0]);
        EXPECT_EQ(layers[i].tileZ, order[i][1]);
        EXPECT_EQ(layers[i].index, 0);
        // The layer has the 128 cells of the tile, not the 142 of the build: the border is cut off
        // again, and the minimum corner below lies exactly on a multiple of 32.
        EXPECT_EQ(layers[i].width, 128);
        EXPECT_EQ(layers[i].height, 128);
        // Uncompressed: the header and three bytes a cell.
        EXPECT_EQ(layers[i].bytes.size(), 56u + 3u * 128u * 128u);
        EXPECT_FLOAT_EQ(layers[i].bmin.x, 32.0f * static_cast<float>(order[i][0]));
        EXPECT_FLOAT_EQ(layers[i].bmin.z, 32.0f * static_cast<float>(order[i][1]));
    }
}

TEST_F(NavTileBuilderTest, TileRangesGoToTheNearestTile)
{
    struct Case
    {
        float maxX;
        int tilesX; // 0: no blob
    };
    // The bound is divided by 32 and rounded: 47 / 32 is 1.47 and gives one tile, 49 / 32 is 1.53
    // and gives two. 15 / 32 is 0.47 and rounds to no tile, which still counts as done.
    Case const cases[] = {{64, 2}, {63, 2}, {47, 1}, {49, 2}, {15, 0}, {17, 1}};
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 64, 32, NavMesh::FACE_WALKABLE));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.maxX);
        Blob blob;
        Build(Vec3(0, 0, 0), Vec3(c.maxX, 0, 32), blob);
        EXPECT_EQ(blob.result, NavTileBuilder::RESULT_DONE);
        if (c.tilesX == 0) {
            EXPECT_EQ(blob.data, nullptr);
            EXPECT_EQ(blob.size, 0u);
            continue;
        }
        ASSERT_NE(blob.data, nullptr);
        BinaryReader header(blob.data, PathingData::kHeaderSize);
        // Skips magic, version and the first tile's x and z, to reach the last tile's x. It is
        // inclusive, hence one less than the count.
        header.Skip(16);
        EXPECT_EQ(header.ReadInt32(), c.tilesX - 1);
        EXPECT_EQ(TileSizes(blob).size(), static_cast<size_t>(c.tilesX));
    }
}

TEST_F(NavTileBuilderTest, NothingToBuildLeavesTheOutputsUntouched)
{
    int sentinel = 0;
    for (bool withEmptyMesh : {false, true}) {
        meshes.clear();
        if (withEmptyMesh)
            meshes.emplace_back();
        // Plain variables take the place of a Blob, whose destructor would try to release the
        // address of a local.
        void* data = &sentinel;
        unsigned size = 77;
        EXPECT_EQ(builder.BuildNavigationData(Vec3(0, 0, 0), Vec3(64, 0, 64), meshes, {}, {}, {}, data, size),
                  NavTileBuilder::RESULT_FAILED);
        EXPECT_EQ(data, &sentinel);
        EXPECT_EQ(size, 77u);
    }
}

TEST_F(NavTileBuilderTest, TrianglesNamingMissingVerticesAreLeftOut)
{
    // The other quads' indices run past their vertices: only the first floor
    // (tile x 0) is built, and nothing is read past an array.
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    NavMesh broken = MakeNavQuad(Vec3(32, 0, 0), 32, 32, NavMesh::FACE_WALKABLE);
    // Each triangle has one index outside the quad, 7 in the first and 9 in the second, so both
    // have to go. The face count stays at two.
    broken.SetIndexData(new int[6]{0, 3, 7, 9, 1, 0}, 6, true);
    // Two faces named, one triangle's indices given.
    NavMesh truncated = MakeNavQuad(Vec3(32, 0, 0), 32, 32, NavMesh::FACE_WALKABLE);
    // Covers a negative index, and a second face whose indices would lie past the end of the
    // array.
    truncated.SetIndexData(new int[3]{0, 3, -1}, 3, true);
    meshes.push_back(std::move(broken));
    meshes.push_back(std::move(truncated));
    Blob blob;
    Build(Vec3(0, 0, 0), Vec3(64, 0, 32), blob);
    ASSERT_EQ(blob.result, NavTileBuilder::RESULT_DONE);
    std::vector<uint32_t> const sizes = TileSizes(blob);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_GT(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
}

TEST_F(NavTileBuilderTest, BlockingFacesGiveTilesWithoutLayers)
{
    // Walkable in tile x 0, blocking beyond: the tiles of x 1 are records of
    // size 0. All blocking: no blob.
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 20, 64, NavMesh::FACE_WALKABLE));
    meshes.push_back(MakeNavQuad(Vec3(20, 0, 0), 44, 64, NavMesh::FACE_BLOCKING));
    Blob mixed;
    Build(Vec3(0, 0, 0), Vec3(64, 0, 64), mixed);
    ASSERT_EQ(mixed.result, NavTileBuilder::RESULT_DONE);
    // Tiles come in the order (0, 0), (1, 0), (0, 1), (1, 1), so entries 1 and 3 are those of x 1.
    // The walkable part ends at 20, inside tile x 0.
    std::vector<uint32_t> const sizes = TileSizes(mixed);
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_GT(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 0u);
    EXPECT_GT(sizes[2], 0u);
    EXPECT_EQ(sizes[3], 0u);

    // Only the blocking quad is left. There are triangles to work on, so the build is done and not
    // failed, but no tile gets a layer.
    meshes.erase(meshes.begin());
    Blob blocked;
    Build(Vec3(0, 0, 0), Vec3(64, 0, 64), blocked);
    EXPECT_EQ(blocked.result, NavTileBuilder::RESULT_DONE);
    EXPECT_EQ(blocked.data, nullptr);
    EXPECT_EQ(blocked.size, 0u);
}

// The area byte of the layer cell over world (x, z), and whether the cell
// holds ground.
struct CellSeen
{
    uint8_t area;
    bool ground;
};
CellSeen CellAt(LayerSeen const& layer, float x, float z)
{
    // The cast drops the fraction, so the point must lie inside the layer. World 20 in a layer
    // starting at 0 is cell 80, and (20, 20) is entry 80 + 80 * 128 = 10320.
    int const cx = static_cast<int>((x - layer.bmin.x) / 0.25f);
    int const cz = static_cast<int>((z - layer.bmin.z) / 0.25f);
    size_t const cells = size_t{layer.width} * layer.height;
    size_t const cell = static_cast<size_t>(cx + cz * layer.width);
    // After the 56-byte header come one height byte per cell and then one area byte per cell, both
    // row by row. A height of 0xFF means that the cell has no ground.
    return CellSeen{layer.bytes[56 + cells + cell], layer.bytes[56 + cell] != 0xFF};
}

TEST_F(NavTileBuilderTest, BoxesCutHolesAndAreasMarkTheirCells)
{
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
    NavArea area;
    area.polygon = {Vec3(4, 0, 4), Vec3(4, 0, 12), Vec3(12, 0, 12), Vec3(12, 0, 4)};
    // The range must enclose the floor at y 0 for the area to mark it.
    area.minHeight = -1.0f;
    area.maxHeight = 1.0f;
    area.areaId = 5;
    Blob blob;
    Build(Vec3(0, 0, 0), Vec3(32, 0, 32), blob, {OBBox(ABBox(Vec3(20, 0, 20), Vec3(2, 2, 2)))}, {area});
    ASSERT_EQ(blob.result, NavTileBuilder::RESULT_DONE);
    std::vector<LayerSeen> const layers = Layers(blob);
    ASSERT_EQ(layers.size(), 1u);
    LayerSeen const& layer = layers[0];
    struct Probe
    {
        float x, z;
        bool ground;
        int area; // -1: either checkerboard area
    };
    Probe const probes[] = {
        {20, 20, false, 0}, // under the box
        {8, 8, true, 5},    // inside the marked area
        {26, 8, true, -1},  // plain floor
        {8.5f, 26, true, -1},
    };
    for (Probe const& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
        CellSeen const seen = CellAt(layer, p.x, p.z);
        EXPECT_EQ(seen.ground, p.ground);
        if (p.area >= 0)
            EXPECT_EQ(seen.area, p.area);
        else
            EXPECT_TRUE(seen.area == 1 || seen.area == 2) << int(seen.area);
    }
    // The checkerboard: columns 35 cells apart (border included) alternate.
    EXPECT_NE(CellAt(layer, 26, 26).area, CellAt(layer, 17, 26).area);
}

TEST_F(NavTileBuilderTest, WalkableTrianglesFaceUpOrStayWithinTheSlope)
{
    Vec3 const vertices[] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 5, 1}, {1, 0.5f, 1}};
    struct Case
    {
        float slope;
        int corners[3];
        uint8_t flag;
        uint8_t area;
    };
    Case const cases[] = {
        {90, {0, 1, 2}, 1, 63}, // faces up
        {90, {2, 1, 0}, 1, 0},  // faces down
        {90, {0, 1, 2}, 0, 0},  // blocking flag
        {90, {0, 4, 2}, 1, 63}, // steep, yet up-facing counts from 90 on
        {45, {0, 4, 2}, 1, 0},  // too steep
        {45, {0, 1, 5}, 1, 63}, // gentle
        {45, {0, 1, 2}, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.slope << " " << c.corners[0] << c.corners[1] << c.corners[2]);
        // The byte is input and output: it goes in as the mesh's face flag and comes out as 63 for
        // walkable or 0. A blocking face stays 0 whatever its slope.
        uint8_t area = c.flag;
        NavTileBuilder::MarkWalkableTriangles(c.slope, vertices, c.corners, 1, &area);
        EXPECT_EQ(area, c.area);
    }
}

// A heightfield of 4 x 4 columns of 0.25, cells 0.1 high, from the origin.
struct Field
{
    Field()
    {
        float const bmin[3] = {0, 0, 0};
        float const bmax[3] = {1, 10, 1};
        // EXPECT and not ASSERT, since the latter returns from the function and cannot be used in
        // a constructor.
        EXPECT_TRUE(rcCreateHeightfield(&context, heightfield, 4, 4, bmin, bmax, 0.25f, 0.1f));
    }
    void Add(int x, int z, unsigned bottom, unsigned top, uint8_t area)
    {
        // Recast merges spans that overlap or touch in a column, so the spans of one case must
        // leave gaps between them or they would not be stored as listed.
        EXPECT_TRUE(rcAddSpan(&context, heightfield, x, z, static_cast<unsigned short>(bottom),
                              static_cast<unsigned short>(top), area, 0));
    }
    std::vector<std::vector<unsigned>> Spans(int x, int z) const
    {
        std::vector<std::vector<unsigned>> spans;
        // Follows the column's linked list from the bottom up. The 4 is the field's width and must
        // match the constructor.
        for (rcSpan const* s = heightfield.spans[x + z * 4]; s != nullptr; s = s->next)
            spans.push_back({s->smin, s->smax, s->area});
        return spans;
    }
    rcContext context{false};
    rcHeightfield heightfield;
};

TEST_F(NavTileBuilderTest, CarvingSubtractsTheBoxRunFromEverySpan)
{
    // The box covers column (1, 1) from height cell 40 to 60.
    OBBox const box(ABBox(Vec3(0.375f, 5.0f, 0.375f), Vec3(0.1f, 1.01f, 0.1f)));
    using Spans = std::vector<std::vector<unsigned>>;
    struct Case
    {
        char const* name;
        Spans before;
        Spans after;
    };
    // Spans are bottom, top and area. What is left of a span keeps its area, and one that only
    // touches 40 or 60 loses nothing. Cutting 40 to 60 out of 20 to 100 leaves two spans, so
    // carving may have to add one.
    Case const cases[] = {
        {"below", {{0, 30, 63}}, {{0, 30, 63}}},
        {"touching below", {{0, 40, 63}}, {{0, 40, 63}}},
        {"above", {{60, 90, 63}}, {{60, 90, 63}}},
        {"inside", {{45, 55, 63}}, {}},
        {"through", {{20, 100, 7}}, {{20, 40, 7}, {60, 100, 7}}},
        {"over the top", {{50, 80, 63}}, {{60, 80, 63}}},
        {"over the bottom", {{10, 50, 63}}, {{10, 40, 63}}},
        {"three", {{0, 30, 1}, {45, 55, 2}, {70, 90, 3}}, {{0, 30, 1}, {70, 90, 3}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Field field;
        for (auto const& span : c.before) {
            field.Add(1, 1, span[0], span[1], static_cast<uint8_t>(span[2]));
            // The same spans go into column (0, 1) as a control: it ends at x 0.25, while the box
            // begins at 0.275.
            field.Add(0, 1, span[0], span[1], static_cast<uint8_t>(span[2]));
        }
        ASSERT_TRUE(NavTileBuilder::CarveBox(field.heightfield, box));
        EXPECT_EQ(field.Spans(1, 1), c.after);
        // The neighbouring column is outside the box.
        EXPECT_EQ(field.Spans(0, 1), c.before);
    }
}

TEST_F(NavTileBuilderTest, CarvingOutsideTheFieldChangesNothing)
{
    Field field;
    // This column fills the whole height, 100 cells of 0.1. A box above the field or beyond its
    // far z side that was clamped to the edge and not skipped would cut into it.
    field.Add(3, 3, 0, 100, 63);
    OBBox const boxes[] = {
        OBBox(ABBox(Vec3(-5, 5, 0.5f), Vec3(1, 100, 1))),
        OBBox(ABBox(Vec3(0.5f, 50, 0.5f), Vec3(1, 1, 1))),
        OBBox(ABBox(Vec3(0.5f, 5, 9), Vec3(1, 100, 1))),
    };
    for (OBBox const& box : boxes)
        EXPECT_TRUE(NavTileBuilder::CarveBox(field.heightfield, box));
    EXPECT_EQ(field.Spans(3, 3), (std::vector<std::vector<unsigned>>{{0, 100, 63}}));
}

} // namespace
} // namespace GAME
