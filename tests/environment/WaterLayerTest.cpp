// Water layers and their blocks, drawn on the headless device.

#include "environment/WaterLayer.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/RegionId.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "environment/WaterElement.h"
#include "environment/WaterType.h"
#include "graphics/RenderBuffers.h"
#include "physics/PhysicsSystem2.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingPhysicsSystem.h"
#include "tests/support/WaterLayerBlockWriter.h"
#include "world/Region.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

using Vertex = WaterBlockBase::Vertex;

// The width is no multiple of the block size: 28 blocks cover 252 units and the last one is left
// with 4. The depth is exactly two blocks.
constexpr unsigned kLevelWidth = 256;
constexpr unsigned kLevelDepth = 18;
// Rounds up to whole blocks: (256 + 8) / 9 = 29 and (18 + 8) / 9 = 2.
constexpr unsigned kAcross = (kLevelWidth + 8) / 9;
constexpr unsigned kDown = (kLevelDepth + 8) / 9;
constexpr float kBlockSize = 9.0f;
constexpr float kHeight = 5.0f;
// A region offset whose x and z make negative texture sums.
IntVec3 const kRegionOffset(-13, 0, -1027);

// Holds a small level with its terrain, water, device and one registered water type, plus the
// layers a test makes. The layers share the space, the device and the type, so they have to go
// before these do.
class WaterLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever manager an earlier test left before this one's objects are made.
        ObjectManager::Destroy();
        ASSERT_NE(m_device.Get(), nullptr);
        // The draws' indices and vertices are read back.
        m_device.Control().SetDrawRecording(m_device.Get(), true);
        // The terrain gets its size before the water is given a pointer to it.
        m_terrain.New(kLevelWidth, kLevelDepth);
        m_water.Initialize(kLevelWidth, kLevelDepth, &m_terrain, nullptr);
        // This reference belongs to the fixture and is given back in TearDown; layers made with
        // the name take their own.
        m_type = WaterTypeManager::Get()->CreateWaterType("river");
        // The first 9 rows of the water's strip index buffer: all one block
        // draws.
        std::vector<uint16_t> indices;
        // Zigzags between two vertex rows of 10: row 0 gives 10, 0, 11, 1 up to 19, 9. Nine rows
        // of 20 make 180 indices, and a strip of 180 has 178 triangles, the count Drawn checks.
        for (unsigned row = 0; row < 9; ++row) {
            for (unsigned i = 0; i < 10; ++i) {
                indices.push_back(static_cast<uint16_t>(10 * (row + 1) + i));
                indices.push_back(static_cast<uint16_t>(10 * row + i));
            }
        }
        m_indices = m_device->CreateIndexBuffer(static_cast<unsigned>(indices.size()), 2, indices.data(), 0);
        ASSERT_NE(m_indices, nullptr);
    }
    void TearDown() override
    {
        // The layers come first: their blocks own vertex buffers on the device, are entered in
        // m_space and hold references to the type. The type can then be released, and its manager
        // destroyed after it.
        m_layers.clear();
        m_device->DestroyIndexBuffer(m_indices);
        WaterTypeManager::Get()->ReleaseWaterType(m_type);
        WaterTypeManager::Destroy();
        DestroyEveryObject();
    }

    // Builds and initializes a layer that m_layers owns. The reference stays good while more
    // layers are added, since the vector moves the pointers and not the layers; clearing m_layers
    // ends it.
    WaterLayer& Make(unsigned across = kAcross, unsigned down = kDown,
                     Vec2 const& size = Vec2(kLevelWidth, kLevelDepth), char const* type = "river")
    {
        auto layer = std::make_unique<WaterLayer>(static_cast<unsigned>(m_layers.size()), across, down, kBlockSize,
                                                  &m_space, m_device.Get(), &m_water);
        layer->Initialize(type, kHeight, size);
        m_layers.push_back(std::move(layer));
        return *m_layers.back();
    }
    // A layer of the level read from stored entries.
    WaterLayer& Loaded(std::vector<WaterLayerBlockEntry> const& entries)
    {
        // The layer is initialized first and then filled by Load, so the entries land in a grid
        // that already has its full size.
        WaterLayer& layer = Make();
        WaterLayerBlock block;
        block.height = kHeight;
        block.sizeX = static_cast<float>(kLevelWidth);
        block.sizeZ = static_cast<float>(kLevelDepth);
        block.entries = entries;
        std::vector<uint8_t> const bytes = WaterLayerBlockWriter::Bytes(block);
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(layer.Load(reader, 2));
        return layer;
    }
    // Copies the written bytes out, because the writer and its buffer end with this function.
    static std::vector<uint8_t> Saved(WaterLayer const& layer)
    {
        BinaryWriter writer(size_t{256});
        layer.Save(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }

    // The 100 vertices of the block as the device draws them.
    std::vector<Vertex> Drawn(WaterBlockBase& block)
    {
        HeadlessControl const& control = m_device.Control();
        // Emptied first, so that a count of 1 below can come from this Render alone.
        control.ClearDrawLog(m_device.Get());
        // Bound before Render, as the block supplies vertices and the strip indices come from the
        // buffer made in SetUp.
        m_device->SetIndexBuffer(m_indices);
        block.Render(m_device.Get(), 0);
        // Sized before the draw is checked: if it fails, callers still get 100 vertices and may
        // index them after the failure is reported.
        std::vector<Vertex> vertices(WaterBlockBase::kVertexCount);
        if (control.GetDrawCount(m_device.Get()) != 1) {
            ADD_FAILURE() << "the block drew nothing";
            return vertices;
        }
        HeadlessDrawRecord const draw = control.GetDraw(m_device.Get(), 0);
        EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
        EXPECT_EQ(draw.firstIndex, 0);
        EXPECT_EQ(draw.vertexCount, 100);
        EXPECT_EQ(draw.primitiveCount, 178);
        EXPECT_EQ(draw.stride, sizeof(Vertex));
        EXPECT_EQ(draw.outsideVertexRange, 0);
        // The record lists vertices in drawing order, one for each index, so they are put back at
        // the index they were drawn from. An index used twice just writes the same vertex again.
        for (uint32_t i = 0; i < draw.indexCount; ++i)
            std::memcpy(&vertices[draw.indices[i]], draw.vertices + i * draw.stride, sizeof(Vertex));
        return vertices;
    }
    HeadlessCounters Counters() const { return m_device.Control().GetCounters(m_device.Get()); }

    RecordingEngine m_engine;
    ScopedHeadlessDevice m_device;
    // Declared before the terrain and the water because both take its pointer when they are
    // constructed, and members are constructed in the order of declaration.
    std::unique_ptr<Region> m_region = std::make_unique<Region>(
        nullptr, 0, "region", ABBox(Vec3(), Vec3(512, 512, 512)), kRegionOffset, RegionId(), 0, 0);
    Terrain m_terrain{m_region.get()};
    Water m_water{m_region.get()};
    Space<WaterElement> m_space{Vec2(kLevelWidth / 2.0f, kLevelDepth / 2.0f),
                                Vec2(kLevelWidth / 2.0f, kLevelWidth / 2.0f)};
    WaterType* m_type = nullptr;
    RenderIndexBuffer* m_indices = nullptr;
    std::vector<std::unique_ptr<WaterLayer>> m_layers;
};

// Block 28 starts at 28 x 9 = 252 and would reach 261; it has to stop at 256 whether it is the
// editable or the fixed kind of block.
TEST_F(WaterLayerTest, TheLastBlockOfA256WideLevelStopsAtItsEdgeInBothModes)
{
    ASSERT_EQ(kAcross, 29u);
    for (bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "game");
        m_engine.SetEditorMode(editor);
        // Load runs after the mode is set, since the mode decides which kind of block is created.
        WaterLayer& layer = Loaded({WaterLayerBlockWriter::Filled(kAcross - 1, 255)});
        WaterBlockBase* block = layer.GetBlockAt(kAcross - 1, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->GetX0(), 252.0f);
        EXPECT_EQ(block->GetX1(), 256.0f);
        EXPECT_EQ(block->GetBoundingBox().GetMin().y, kHeight - 1.0f);
        EXPECT_EQ(block->GetBoundingBox().GetMax().y, kHeight + 1.0f);
        // What the renderer and the reflection pass read of a piece.
        EXPECT_EQ(block->GetKind(), WaterElement::KIND_LAYER_BLOCK);
        EXPECT_EQ(block->GetWaterType(), m_type);
        EXPECT_EQ(block->GetReflectionPlane(), &layer.GetReflectionPlane());
        // Editor blocks are rewritten as they are painted; game blocks never.
        EXPECT_EQ(dynamic_cast<WaterBlock*>(block) != nullptr, editor);
        EXPECT_EQ(dynamic_cast<WaterBlockRT*>(block) != nullptr, !editor);
        HeadlessCounters const counters = Counters();
        EXPECT_EQ(counters.liveDynamicVertexBuffers, editor ? 1 : 0);
        EXPECT_EQ(counters.liveVertexBuffers, editor ? 0 : 1);

        std::vector<Vertex> const vertices = Drawn(*block);
        // The block keeps its 10 vertices a row even when narrow. Columns 0 to 4 run from 252 to
        // 256, and columns 5 to 9 are held at 256 too, so the shared indices still fit. Vertex 90
        // + k is in the last row, at z 9.
        for (unsigned k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(vertices[k].position.x, k >= 4 ? 256.0f : 252.0f + static_cast<float>(k));
            EXPECT_EQ(vertices[90 + k].position.z, 9.0f);
            EXPECT_EQ(vertices[k].position.y, kHeight);
        }
        // Destroying the layer must free its buffer and take its block out of the space; the
        // counters in the next round also rely on this.
        m_layers.clear();
        EXPECT_EQ(Counters().liveDynamicVertexBuffers + Counters().liveVertexBuffers, 0);
        EXPECT_EQ(m_space.GetCount(), 0u);
    }
}

TEST_F(WaterLayerTest, VerticesPackOpacityDepthAndRegionTextureCoordinates)
{
    // Block (1, 1) starts at x 9, z 9; the surface is at 5.
    struct Case
    {
        unsigned column;
        float ground;
        uint32_t color;
        float u;
    };
    // The top byte of the colour is the opacity, the next byte is zero, then come the whole units
    // of depth and the fraction. A depth of 3.25 gives 03 and 3F; one of 300 gives FF and 00.
    Case const cases[] = {
        // 3.25 below: whole 3, fraction 0.25 x 255 = 63.
        {0, kHeight - 3.25f, 0xFF00033Fu, -4.0f},
        // Deeper than 255 is held at 255.
        {1, kHeight - 300.0f, 0xFF00FF00u, -3.0f},
        // Ground above the surface: no depth.
        {2, kHeight + 7.0f, 0xFF000000u, -2.0f},
        {9, kHeight, 0xFF000000u, 5.0f},
    };
    for (Case const& c : cases)
        m_terrain.SetBaseHeight(9 + c.column, 9, c.ground);
    // The ground was set before this, because the vertex depths are taken from it. Blocks are
    // numbered row by row, so kAcross + 1 is column 1 of row 1.
    WaterLayer& layer = Loaded({WaterLayerBlockWriter::Filled(kAcross + 1, 255)});
    std::vector<Vertex> const vertices = Drawn(*layer.GetBlockAt(1, 1));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.column);
        Vertex const& vertex = vertices[c.column];
        EXPECT_EQ(vertex.color, c.color) << std::hex << vertex.color;
        // (9 + column - 13) % 10 and (9 - 1027) % 10, remainders kept negative.
        EXPECT_EQ(vertex.u, c.u);
        EXPECT_EQ(vertex.v, -8.0f);
        EXPECT_EQ(vertex.directionX, 1.0f);
        EXPECT_EQ(vertex.directionZ, 0.0f);
    }
    // NaN fails every ordered comparison, so a plain clamp could let it through, and converting it
    // to an integer is undefined; it must pack as no depth.
    EXPECT_EQ(WaterBlockBase::PackDepth(std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST_F(WaterLayerTest, ReflectionPlaneSpansTheBlocksPresent)
{
    struct Case
    {
        char const* name;
        std::vector<uint32_t> blocks;
        Vec3 centre;
        Vec3 half;
    };
    // The extent of the whole grid, 29 x 9 = 261, which is more than the level's 256. The plane is
    // measured in whole blocks, without the cut at the level's edge.
    float const width = kAcross * kBlockSize;
    float const depth = kDown * kBlockSize;
    // Block 3 covers x 27 to 36, so its centre is 31.5 and its half size 4.5. Blocks 1 and kAcross
    // + 2 touch at a corner and together cover x 9 to 27 and z 0 to 18. With no blocks the minimum
    // stays at the far edge and the maximum at 0, hence the negative half sizes.
    Case const cases[] = {
        // Without blocks the box is turned inside out.
        {"none", {}, Vec3(width / 2, kHeight, depth / 2), Vec3(-width / 2, 0, -depth / 2)},
        {"column 3", {3}, Vec3(31.5f, kHeight, 4.5f), Vec3(4.5f, 0, 4.5f)},
        {"two", {1, kAcross + 2}, Vec3(18, kHeight, 9), Vec3(9, 0, 9)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WaterLayerBlockEntry> entries;
        for (uint32_t index : c.blocks)
            entries.push_back(WaterLayerBlockWriter::Filled(index, 255));
        WaterLayer& layer = Loaded(entries);
        GraphicsReflectionPlane const& plane = layer.GetReflectionPlane();
        EXPECT_EQ(plane.bounds.center, c.centre);
        EXPECT_EQ(plane.bounds.half, c.half);
        EXPECT_EQ(plane.plane.normal, Vec3(0, 1, 0));
        // Points on the plane satisfy normal . p + d = 0, so a surface at y 5 has d = -5.
        EXPECT_EQ(plane.plane.d, -kHeight);
        EXPECT_EQ(layer.GetNumBlocks(), c.blocks.size());
    }
}

TEST_F(WaterLayerTest, BrushPaintsAndErasesOnlyInEditorMode)
{
    struct Case
    {
        char const* name;
        bool editor;
        float ground;
        bool stored;
        bool add;
        unsigned blocks;
        uint8_t centre;
        uint8_t corner;
    };
    // Ground 0 lies below the surface at 5 and can hold water; ground 20 rises above it and leaves
    // the samples dry. The centre and corner values are compared just where a block remains.
    Case const cases[] = {
        {"paint", true, 0.0f, false, true, 1, 255, 0},
        {"paint over dry ground", true, 20.0f, false, true, 0, 0, 0},
        // Adding where every sample is dry erases, and the block goes.
        {"add over a dry block", true, 20.0f, true, true, 0, 0, 0},
        {"erase", true, 0.0f, true, false, 1, 0, 255},
        {"erase in the game", false, 0.0f, true, false, 1, 255, 255},
        {"paint in the game", false, 0.0f, false, true, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.SetEditorMode(c.editor);
        // Sets the ground under all 10 by 10 vertices of block (1, 1); x and z 18 are included
        // because the last row and column lie on the block's far edge.
        for (unsigned z = 9; z <= 18; ++z) {
            for (unsigned x = 9; x <= 18; ++x)
                m_terrain.SetBaseHeight(x, z, c.ground);
        }
        std::vector<WaterLayerBlockEntry> entries;
        if (c.stored)
            entries.push_back(WaterLayerBlockWriter::Filled(kAcross + 1, 255));
        WaterLayer& layer = Loaded(entries);
        // The brush reaches 2 units from the middle of block (1, 1). Sample (4, 4), at (13, 13),
        // is about 0.7 away and changes; the corner sample at (9, 9) is more than 6 away and must
        // keep its value.
        layer.EditorUpdateArea(Vec3(13.5f, kHeight, 13.5f), 2.0f, c.add);
        EXPECT_EQ(layer.GetNumBlocks(), c.blocks);
        EXPECT_EQ(m_space.GetCount(), c.blocks);
        if (WaterBlockBase const* block = layer.GetBlockAt(1, 1)) {
            EXPECT_EQ(block->GetOpacity()[4 * 10 + 4], c.centre);
            EXPECT_EQ(block->GetOpacity()[0], c.corner);
        }
        // m_space is shared by the cases, so its count is right in the next one only if these
        // blocks have left it.
        m_layers.clear();
    }
}

TEST_F(WaterLayerTest, BrushPastBlock255EditsItsOwnBlock)
{
    m_engine.SetEditorMode(true);
    // A single row of 300 blocks, so that the edited column, 280, does not fit in 8 bits.
    WaterLayer& layer = Make(300, 1, Vec2(2700, 9));
    Vec3 const centre(280 * kBlockSize + 4.5f, kHeight, 4.5f);
    layer.EditorUpdateArea(centre, 2.0f, true);
    ASSERT_EQ(layer.GetNumBlocks(), 1u);
    WaterBlockBase const* block = layer.GetBlockAt(280, 0);
    ASSERT_NE(block, nullptr);
    // Bounds kept in 8 bits would have painted block 280 - 256.
    EXPECT_EQ(layer.GetBlockAt(24, 0), nullptr);
    // Measured from the middle (4.5, 4.5) with radius 2: sample (4, 4) is 0.71 away and (3, 4) is
    // 1.58, both painted; (3, 3) is 2.12 and column 4 of row 2 is 2.55, both left dry.
    EXPECT_EQ(block->GetOpacity()[4 * 10 + 4], 255);
    EXPECT_EQ(block->GetOpacity()[4 * 10 + 3], 255);
    EXPECT_EQ(block->GetOpacity()[3 * 10 + 3], 0);
    EXPECT_EQ(block->GetOpacity()[2 * 10 + 4], 0);
    // Painting has to refit the reflection plane as well: with one block present, its centre is
    // that block's centre.
    EXPECT_EQ(layer.GetReflectionPlane().bounds.center.x, 280 * kBlockSize + 4.5f);

    // The same brush clears all the samples it painted. Nothing wet is left, so the block itself
    // is removed, from the layer and from the space.
    layer.EditorUpdateArea(centre, 2.0f, false);
    EXPECT_EQ(layer.GetNumBlocks(), 0u);
    EXPECT_EQ(m_space.GetCount(), 0u);
}

TEST_F(WaterLayerTest, SaveWritesWhatLoadRead)
{
    WaterLayerBlockEntry patterned;
    patterned.index = kAcross + 3;
    // The cast keeps the low 8 bits, so the pattern wraps: entry 36 holds 252 and entry 37 holds
    // 259 - 256 = 3. Different neighbouring values show up a shifted or transposed sample.
    for (unsigned i = 0; i < patterned.opacity.size(); ++i)
        patterned.opacity[i] = static_cast<uint8_t>(i * 7);
    WaterLayerBlock block;
    block.height = kHeight;
    block.sizeX = static_cast<float>(kLevelWidth);
    block.sizeZ = static_cast<float>(kLevelDepth);
    block.entries = {WaterLayerBlockWriter::Filled(2, 9), patterned};
    std::vector<uint8_t> const bytes = WaterLayerBlockWriter::Bytes(block);

    WaterLayer& layer = Make();
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(layer.Load(reader, 2));
    // Load must stop exactly at the end of its own data, as further elements may follow in the
    // same stream.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(Saved(layer), bytes);
    EXPECT_EQ(layer.GetNumBlocks(), 2u);
    EXPECT_EQ(m_space.GetCount(), 2u);
    EXPECT_STREQ(layer.GetWaterTypeName(), "river");
    EXPECT_EQ(layer.GetWaterType(), m_type);
    EXPECT_EQ(layer.GetRegion(), m_region.get());
    // The layer itself has no vertex buffer; the buffers belong to its blocks.
    EXPECT_EQ(layer.GetVertexBuffer(), nullptr);
    // Ours and the layer's.
    EXPECT_EQ(WaterTypeManager::Get()->GetReferenceCount(m_type), 2);
    m_layers.clear();
    // Destroying the layer gives its reference back, leaving the fixture's for TearDown to
    // release.
    EXPECT_EQ(WaterTypeManager::Get()->GetReferenceCount(m_type), 1);
}

TEST_F(WaterLayerTest, StoredBlocksOutsideTheGridAreSkippedAndBadCountsRefused)
{
    struct Case
    {
        char const* name;
        char const* type;
        std::vector<uint32_t> indices;
        // Set when the stored count shall differ from the number of entries that follow.
        std::optional<uint32_t> count;
        bool loads;
        unsigned blocks;
        bool readToEnd;
        char const* logged;
    };
    // The grid has 29 x 2 = 58 blocks, so 58 is the first index outside it; that entry is passed
    // over and index 1 is still loaded. A count larger than the remaining bytes can hold is
    // refused before any block is made, which leaves the rest of the data unread.
    Case const cases[] = {
        {"outside the grid", "river", {kAcross * kDown, 1, 0xFFFFFFFFu}, std::nullopt, true, 1, true, nullptr},
        {"count past the data", "river", {1, 2}, 3u, false, 0, false, "do not fit"},
        {"huge count", "river", {1}, 0xFFFFFFFFu, false, 0, false, "do not fit"},
        // The entries are read past all the same, so the next element's
        // block can still be read.
        {"unknown type",
         "lava",
         {1},
         std::nullopt,
         false,
         1,
         true,
         "Failed to load water type 'lava' for water layer."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the messages of earlier cases, so a text found below was logged by this Load.
        m_engine.ClearMessages();
        WaterLayerBlock block;
        block.typeName = c.type;
        block.sizeX = static_cast<float>(kLevelWidth);
        block.sizeZ = static_cast<float>(kLevelDepth);
        block.count = c.count;
        for (uint32_t index : c.indices)
            block.entries.push_back(WaterLayerBlockWriter::Filled(index, 255));
        std::vector<uint8_t> const bytes = WaterLayerBlockWriter::Bytes(block);
        WaterLayer& layer = Make();
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(layer.Load(reader, 2), c.loads);
        EXPECT_EQ(reader.GetRemaining() == 0, c.readToEnd);
        EXPECT_EQ(layer.GetNumBlocks(), c.blocks);
        if (c.logged != nullptr) {
            EXPECT_TRUE(m_engine.Logged(c.logged));
        }
        m_layers.clear();
    }

    // Every cut of a good block is refused.
    WaterLayerBlock block;
    // The two entries give cuts inside the header, inside the first entry and inside the second,
    // after a complete one has been seen.
    block.entries = {WaterLayerBlockWriter::Filled(1, 255), WaterLayerBlockWriter::Filled(kAcross, 3)};
    std::vector<uint8_t> const bytes = WaterLayerBlockWriter::Bytes(block);
    for (size_t length = 0; length < bytes.size(); ++length) {
        // A local layer rather than one from Make: it ends with each round, so the count after the
        // loop shows whether a refused load left a block in the space.
        WaterLayer layer(0, kAcross, kDown, kBlockSize, &m_space, m_device.Get(), &m_water);
        BinaryReader reader(bytes.data(), length);
        EXPECT_FALSE(layer.Load(reader, 2)) << length;
    }
    EXPECT_EQ(m_space.GetCount(), 0u);
}

TEST_F(WaterLayerTest, RaysAndPointsFindOnlyPaintedWater)
{
    // Block (1, 0) has water only at vertex row 2, column 3: x 11.7 to 12.6,
    // z 1.8 to 2.7.
    WaterLayerBlockEntry entry;
    entry.index = 1;
    // The block is looked up in a 10 by 10 division, each cell 9 / 10 = 0.9 units wide. Column 3
    // therefore starts at 9 + 2.7 = 11.7 and row 2 at 1.8.
    entry.opacity[2 * 10 + 3] = 255;
    WaterLayer& layer = Loaded({entry});
    struct Case
    {
        Vec3 point;
        bool inside;
    };
    // At x 12 the cell is 3 / 0.9 = 3.3, so column 3, which is wet; at 13 it is column 4, dry. At
    // x 3 the block is absent, and -1 and 261.5 lie outside the grid, which ends at 261.
    Case const points[] = {
        {Vec3(12.0f, kHeight, 2.0f), true},  {Vec3(13.0f, kHeight, 2.0f), false},  {Vec3(3.0f, kHeight, 2.0f), false},
        {Vec3(-1.0f, kHeight, 2.0f), false}, {Vec3(261.5f, kHeight, 2.0f), false},
    };
    for (Case const& c : points)
        EXPECT_EQ(layer.IsPointInLayer(c.point), c.inside) << c.point.x;

    // RayIntersection reports a miss as infinity.
    float const inf = std::numeric_limits<float>::infinity();
    struct RayCase
    {
        char const* name;
        Ray ray;
        float maximum;
        float distance;
    };
    // The distance is counted in lengths of the direction vector: from y 0 to 5 with a step of 2
    // takes 2.5. A hit from below counts as well as one from above. A limit of 4 rejects the hit
    // at 5, and a level ray misses even when it starts on wet water.
    RayCase const rays[] = {
        {"down", Ray(Vec3(12, 10, 2), Vec3(0, -1, 0)), 100.0f, 5.0f},
        {"up from below", Ray(Vec3(12, 0, 2), Vec3(0, 2, 0)), 100.0f, 2.5f},
        {"beyond the limit", Ray(Vec3(12, 10, 2), Vec3(0, -1, 0)), 4.0f, inf},
        {"away", Ray(Vec3(12, 10, 2), Vec3(0, 1, 0)), 100.0f, inf},
        {"level", Ray(Vec3(12, 5, 2), Vec3(1, 0, 0)), 100.0f, inf},
        {"dry", Ray(Vec3(14, 10, 2), Vec3(0, -1, 0)), 100.0f, inf},
    };
    for (RayCase const& c : rays)
        EXPECT_EQ(layer.RayIntersection(c.ray, c.maximum), c.distance) << c.name;
}

TEST_F(WaterLayerTest, SurfaceVelocityFollowsTheType)
{
    // Changed through the registered type itself; the layer made below finds that same type by its
    // name.
    m_type->Direction() = 90.0f;
    m_type->ScrollSpeed() = 2.0f;
    // Starts with values that no result here contains, so a component left unwritten would be
    // seen.
    Vec3 velocity(7, 7, 7);
    Make().CalcSurfaceVelocity(velocity);
    // An angle of 90 degrees sends the speed of 2 along +z. The cosine of a rounded right angle is
    // not exactly 0, hence the tolerance.
    EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_NEAR(velocity.z, 2.0f, 1e-6f);

    velocity = Vec3(7, 7, 7);
    // No type named lava is registered, so the layer has neither type nor name, and the velocity
    // passed in must come back unchanged.
    WaterLayer& untyped = Make(kAcross, kDown, Vec2(kLevelWidth, kLevelDepth), "lava");
    EXPECT_EQ(untyped.GetWaterType(), nullptr);
    EXPECT_EQ(untyped.GetWaterTypeName(), nullptr);
    untyped.CalcSurfaceVelocity(velocity);
    EXPECT_EQ(velocity, Vec3(7, 7, 7));
}

TEST_F(WaterLayerTest, MirroringMovesOpacitiesWithinTheGrid)
{
    // A 3 x 2 grid over 27 x 18 units, water at its first sample only.
    struct Case
    {
        char const* name;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*mirror)(WaterLayer&);
        unsigned across;
        unsigned column;
        unsigned row;
        unsigned vertex;
    };
    // A sample goes to size - 1 - position: 27 - 1 - 2 = 24 and 18 - 1 - 0 = 17, and vertex 82 is
    // row 8, column 2. The argument 100 has no part in the result. Swapping turns sample (2, 0)
    // into (0, 2), vertex 20, and the grid from 3 x 2 into 2 x 3.
    Case const cases[] = {
        // x 2 of 27 becomes 24: column 6 of block 2.
        {"x", [](WaterLayer& l) { l.MirrorX(100.0f); }, 3, 2, 0, 6},
        // z 0 of 18 becomes 17: row 8 of block row 1.
        {"z", [](WaterLayer& l) { l.MirrorZ(100.0f); }, 3, 0, 1, 82},
        {"x and z swapped", [](WaterLayer& l) { l.MirrorXZ(); }, 2, 0, 0, 20},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WaterLayer& layer = Make(3, 2, Vec2(27, 18));
        WaterLayerBlock block;
        block.sizeX = 27;
        block.sizeZ = 18;
        WaterLayerBlockEntry entry;
        // Sample (2, 0) of block 0.
        entry.opacity[2] = 200;
        block.entries = {entry};
        std::vector<uint8_t> const bytes = WaterLayerBlockWriter::Bytes(block);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(layer.Load(reader, 2));
        c.mirror(layer);
        EXPECT_EQ(layer.GetNumBlocksAcross(), c.across);
        ASSERT_EQ(layer.GetNumBlocks(), 1u);
        WaterBlockBase const* moved = layer.GetBlockAt(c.column, c.row);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->GetOpacity()[c.vertex], 200);
        EXPECT_EQ(m_space.GetCount(), 1u);
        // The plane must be refitted to the moved block: for column 2 its centre is 2.5 x 9 =
        // 22.5.
        EXPECT_EQ(layer.GetReflectionPlane().bounds.center.x, (c.column + 0.5f) * kBlockSize);
        m_layers.clear();
    }
}

TEST_F(WaterLayerTest, CleanupDropsDryBlocksAndGeometryFollowsDeviceResets)
{
    m_engine.SetEditorMode(true);
    // Load keeps the second block although it is wholly dry; it takes Cleanup to remove it.
    WaterLayer& layer = Loaded({WaterLayerBlockWriter::Filled(0, 255), WaterLayerBlockWriter::Filled(1, 0)});
    EXPECT_EQ(layer.GetNumBlocks(), 2u);
    layer.Cleanup();
    EXPECT_EQ(layer.GetNumBlocks(), 1u);
    EXPECT_NE(layer.GetBlockAt(0, 0), nullptr);
    // In editor mode each block has one dynamic buffer, so the dropped block's buffer must be gone
    // too.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 1);

    // Frees the buffers but keeps the blocks, so that the geometry can be built again from them.
    layer.DestroyBlockGeometry();
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 0);
    layer.ConstructBlockGeometry();
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 1);
    layer.Update();
    // The opacity of sample (5, 5) is back in the new buffer, so it is kept in the block and not
    // just in the vertices that were destroyed.
    EXPECT_EQ(Drawn(*layer.GetBlockAt(0, 0))[55].color >> 24, 255u);
}

TEST_F(WaterLayerTest, PhysicsIsOneStaticCompoundOfTurnedFlatBoxes)
{
    // A layer without blocks must not create a body with no children.
    WaterLayer& empty = Make();
    RecordingPhysicsSystem nothing;
    EXPECT_FALSE(empty.PhysicsSetup(&nothing));
    EXPECT_TRUE(nothing.compoundBodies.empty());

    WaterLayer& layer =
        Loaded({WaterLayerBlockWriter::Filled(0, 255), WaterLayerBlockWriter::Filled(2 * kAcross - 1, 255)});
    RecordingPhysicsSystem system;
    // False is returned here as well, although a body is created, so the result does not tell
    // whether there is one.
    EXPECT_FALSE(layer.PhysicsSetup(&system));
    ASSERT_EQ(system.compoundBodies.size(), 1u);
    EXPECT_TRUE(system.meshBodies.empty());
    RecordingPhysicsSystem::CompoundBody const& body = system.compoundBodies[0];
    EXPECT_EQ(body.name, Name::noName);
    EXPECT_EQ(body.description.motionType, PHYSICS_MOTION_STATIC);
    // The region's offset is in the body's origin, while the children keep coordinates within the
    // region; adding it to both would shift the water twice.
    EXPECT_EQ(body.description.coords.origin, Vec3(-13, 0, -1027));
    EXPECT_EQ(body.description.coords.X, Vec3(1, 0, 0));
    ASSERT_EQ(body.description.children.size(), 2u);
    struct Expected
    {
        Vec3 centre;
        Vec3 size;
    };
    // Sizes are half extents. Block 57 is column 28 of row 1: x 252 to 256 gives centre 254 and
    // half 2, and z 9 to 18 gives centre 13.5 and half 4.5. The collision box is thus cut at the
    // level's edge like the drawn block.
    Expected const expected[] = {{Vec3(4.5f, kHeight, 4.5f), Vec3(4.5f, 4.5f, 0)},
                                 {Vec3(254.0f, kHeight, 13.5f), Vec3(2.0f, 4.5f, 0)}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CompoundChildDescription const& child = body.description.children[i];
        EXPECT_EQ(child.shapeKind, PHYSICS_KIND_FLAT_BOX);
        EXPECT_EQ(child.coords.origin, expected[i].centre);
        EXPECT_EQ(child.size, expected[i].size);
        // The box's own x-y plane lies on the water: its corner (hx, hy)
        // reaches the block's corner in x and z, not upwards.
        Vec3 const corner = child.coords.TransformVector(Vec3(child.size.x, child.size.y, 0));
        EXPECT_NEAR(corner.x, expected[i].size.x, 1e-5f);
        EXPECT_NEAR(corner.y, 0.0f, 1e-5f);
        // The box may be turned either way round the x axis to lie flat, so the sign of z is left
        // open.
        EXPECT_NEAR(std::fabs(corner.z), expected[i].size.y, 1e-5f);
    }
    EXPECT_EQ(layer.PhysicsGetSurfaceType(0), PHYSICS_SURFACE_WATER);
    EXPECT_FALSE(layer.PhysicsResponse(&system, nullptr));
    EXPECT_TRUE(layer.PhysicsTest(&system, nullptr));

    // CreatePhysics is given no physics system, unlike PhysicsSetup above, so the engine gets one
    // first.
    m_engine.MakePhysicsEngine(false);
    layer.CreatePhysics();
    EXPECT_NE(layer.GetPhysicsObject(), nullptr);
    layer.DestroyPhysics();
    EXPECT_EQ(layer.GetPhysicsObject(), nullptr);
}

} // namespace
} // namespace GAME::Test
