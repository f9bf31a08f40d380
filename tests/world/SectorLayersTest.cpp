/*
 * Exercises a grid of per-kind cell values, where a small table for each kind maps a one-byte
 * value to a record id. Tests edit in two steps: PrimeForEdit picks the kind and the id's value,
 * then Edit or Fill writes that value into cells. GetTargetId goes the other way, from cell to
 * value to id. The saved-block tests pass bytes through Saved and LoadBytes, and patch them at
 * computed offsets to provoke refusals. The overlay fixture fills a grid with two records, renders
 * it and checks the vertices found in the draw log.
 */
#include "world/SectorLayers.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/RecordingEngine.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

// Returns a copy, because the buffer belongs to the local writer and goes away with it. The 1024
// bytes are only a starting size: one test saves a block of 2872.
std::vector<uint8_t> Saved(SectorLayers const& layers)
{
    BinaryWriter writer(size_t{1024});
    layers.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// The reader works over the caller's bytes, and the result is Load's own verdict, so a caller can
// check both the refusal and the state left behind.
bool LoadBytes(SectorLayers& layers, std::vector<uint8_t> const& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return layers.Load(reader);
}

// Both ids differ from UniqueId(), which GetTargetId gives for a cell without a record.
UniqueId const kFog{1, 0, 0, 0};
UniqueId const kMist{2, 0, 0, 0};

TEST(SectorLayers, PositionsClampIntoTheGrid)
{
    SectorLayers layers;
    EXPECT_EQ(layers.GetTargetId(0, 3, 3), UniqueId()) << "no cells";
    layers.Initialize(4, 3);
    ASSERT_TRUE(layers.IsInitialized());
    // Edit takes no kind or id. It writes whatever was primed last, so each change of id needs its
    // own PrimeForEdit before it.
    layers.PrimeForEdit(0, kFog);
    layers.Edit(0, 0, true);
    layers.PrimeForEdit(0, kMist);
    layers.Edit(3, 2, true);
    struct Case
    {
        int x, z;
        UniqueId id;
    };
    Case const cases[] = {
        {0, 0, kFog},   {-5, -9, kFog},  {-1, 0, kFog},      {3, 2, kMist},        {40, 2, kMist},
        {3, 99, kMist}, {99, 99, kMist}, {1, 1, UniqueId()}, {-3, 99, UniqueId()},
    };
    // Each coordinate is clamped separately to 0..3 in x and 0..2 in z. For example (40, 2) reads
    // cell (3, 2) and finds kMist, while (-3, 99) reads (0, 2), which was not edited.
    for (Case const& c : cases)
        EXPECT_EQ(layers.GetTargetId(0, c.x, c.z), c.id) << c.x << "," << c.z;
    EXPECT_EQ(layers.GetTargetId(1, 0, 0), UniqueId()) << "another kind";
    // Kinds run from 0 to 13, so 14 is the first one out of range and gives the empty id.
    EXPECT_EQ(layers.GetTargetId(14, 0, 0), UniqueId());
    layers.Edit(4, 0, true); // outside: nothing
    // Passing false writes 0, the value of an empty cell, whatever id is primed.
    layers.Edit(3, 2, false);
    EXPECT_EQ(layers.GetCellValue(0, 3, 2), 0);
}

TEST(SectorLayers, PrimeForEditHandsOutValues)
{
    SectorLayers layers;
    EXPECT_EQ(layers.PrimeForEdit(2, kFog), 1);
    EXPECT_EQ(layers.PrimeForEdit(2, kMist), 2);
    EXPECT_EQ(layers.PrimeForEdit(2, kFog), 1);
    EXPECT_EQ(layers.GetNumMappings(2), 2u) << "a known id appends nothing";
    // Values 1 and 2 are taken, so these 253 new ids receive 3 to 255. The second field of 1 keeps
    // them distinct from kFog and kMist.
    for (uint32_t i = 3; i <= 255; ++i)
        EXPECT_EQ(layers.PrimeForEdit(2, UniqueId{i, 1, 0, 0}), i);
    EXPECT_EQ(layers.PrimeForEdit(2, UniqueId{7, 7, 7, 7}), 0) << "a full table";
    // The 256th id is still appended, but with value 0, which is why looking up value 0 on the
    // next line finds it.
    EXPECT_EQ(layers.GetNumMappings(2), 256u);
    EXPECT_EQ(layers.GetUniqueIdForValue(2, 0), (UniqueId{7, 7, 7, 7}));
    EXPECT_EQ(layers.PrimeForEdit(-1, kFog), 0);
    EXPECT_EQ(layers.PrimeForEdit(14, kFog), 0);

    layers.Initialize(3, 3);
    // kMist is already in the table, so this appends nothing and only selects kind 2 and value 2
    // for Fill.
    layers.PrimeForEdit(2, kMist);
    layers.Fill();
    EXPECT_EQ(layers.GetTargetId(2, 1, 1), kMist);
    // Initialize keeps the tables, not the cells.
    layers.Initialize(5, 2);
    EXPECT_EQ(layers.GetNumMappings(2), 256u);
    EXPECT_EQ(layers.GetCellValue(2, 1, 1), 0);
    EXPECT_EQ(layers.GetWidth(), 5u);
    EXPECT_EQ(layers.GetHeight(), 2u);
    // Destroy releases the grid and its size, while the tables stay as they do across Initialize.
    layers.Destroy();
    EXPECT_FALSE(layers.IsInitialized());
    EXPECT_EQ(layers.GetWidth(), 0u);
    EXPECT_EQ(layers.GetNumMappings(2), 256u);
}

TEST(SectorLayers, ValidateMappingDropsEntriesWithoutRecords)
{
    GAME::Test::RecordingEngine engine;
    SectorDataManager& sectorData = *engine.GetSectorDataManager();
    sectorData.NewSectorData(SECTOR_DATA_NAME);
    UniqueId const kept = sectorData.GetSectorData(SECTOR_DATA_NAME, 0u)->id;

    SectorLayers layers;
    layers.Initialize(2, 2);
    layers.PrimeForEdit(1, kFog); // no such record
    layers.Edit(0, 0, true);
    layers.PrimeForEdit(1, kept);
    layers.Edit(1, 1, true);
    // kFog holds value 1 and the kept record value 2. Dropping kFog clears the cells that hold 1.
    // The survivor keeps value 2 although it is now entry 0, so its cells stay valid without being
    // rewritten.
    layers.ValidateMapping();
    EXPECT_EQ(layers.GetTargetId(1, 0, 0), UniqueId());
    EXPECT_EQ(layers.GetCellValue(1, 0, 0), 0);
    EXPECT_EQ(layers.GetTargetId(1, 1, 1), kept);
    ASSERT_EQ(layers.GetNumMappings(1), 1u);
    EXPECT_EQ(layers.GetMapping(1, 0).value, 2) << "the later entry moved up with its value";
    sectorData.Unload();
}

TEST(SectorLayers, TheBlockRoundTripsCellByCell)
{
    SectorLayers empty;
    empty.Initialize(10, 20);
    // 8 bytes of version and kind count, 14 empty tables of 4 bytes each, 8 bytes of width and
    // height, then 10 * 20 * 14 cell bytes: 8 + 56 + 8 + 2800 = 2872.
    EXPECT_EQ(Saved(empty).size(), 2872u);

    SectorLayers layers;
    layers.Initialize(3, 2);
    // The edited cells are (0, 0) for kind 0, (2, 1) for kind 5 and (1, 1) for kind 13, so swapped
    // axes or kinds would show.
    for (int kind : {0, 5, 13}) {
        layers.PrimeForEdit(kind, UniqueId{uint32_t(kind), 9, 8, 7});
        layers.Edit(kind % 3, kind % 2, true);
    }
    std::vector<uint8_t> const bytes = Saved(layers);
    SectorLayers loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    EXPECT_EQ(loaded.GetWidth(), 3u);
    EXPECT_EQ(loaded.GetHeight(), 2u);
    for (int kind : {0, 5, 13})
        EXPECT_EQ(loaded.GetTargetId(kind, kind % 3, kind % 2), (UniqueId{uint32_t(kind), 9, 8, 7})) << kind;
    EXPECT_EQ(Saved(loaded), bytes);
    // Cells run x-major, z inside x, 14 kinds inside a cell: kind 13's cell
    // (1, 1) is the fourth cell.
    size_t const cells = bytes.size() - 3 * 2 * 14;
    // A cell's index is x * height + z, here 1 * 2 + 1 = 3. The byte is 1 because each table's
    // first id gets value 1.
    EXPECT_EQ(bytes[cells + 3 * 14 + 13], 1);
    EXPECT_EQ(bytes[cells + 5 * 14 + 5], 1) << "kind 5's cell (2, 1)";
}

TEST(SectorLayers, BadBlocksAreRefusedAndChangeNothing)
{
    SectorLayers source;
    source.Initialize(2, 2);
    source.PrimeForEdit(0, kFog);
    source.Fill();
    std::vector<uint8_t> const good = Saved(source);

    // Overwrites four bytes of a fresh copy in little-endian order, so each case differs from the
    // good block in one field.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(value >> (8 * i));
        return bytes;
    };
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
    };
    // Offset of the width: version and kind count (8), kind 0's entry count (4), its single entry
    // of a 16-byte id and a value byte (17), then the counts of the 13 empty tables. A width of 3
    // there asks for 3 * 2 * 14 = 84 cell bytes where only 56 follow.
    size_t const sizeAt = 8 + 4 + 17 + 13 * 4;
    Case const cases[] = {
        {"version 2", patched(0, 2)},
        {"15 kinds", patched(4, 15)},
        {"a table larger than the block", patched(8, 0x10000000)},
        {"more cells than bytes", patched(sizeAt, 3)},
        {"a huge size", patched(sizeAt, 0xFFFFFFFF)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    GAME::Test::RecordingEngine engine;
    for (Case const& c : cases) {
        SectorLayers layers;
        // This entry must survive each refusal. The shortened block carries a readable table for
        // kind 0, so finding no mappings there afterwards shows that no part of a refused block is
        // kept.
        layers.PrimeForEdit(3, kMist);
        EXPECT_FALSE(LoadBytes(layers, c.bytes)) << c.what;
        EXPECT_FALSE(layers.IsInitialized()) << c.what;
        EXPECT_EQ(layers.GetNumMappings(0), 0u) << c.what;
        EXPECT_EQ(layers.GetNumMappings(3), 1u) << c.what;
    }
    EXPECT_TRUE(engine.Logged("SectorLayers: a block of 15 kinds cannot be read (at most 14)"));

    // Layers allocated at another size keep what they have.
    SectorLayers other;
    other.Initialize(3, 3);
    EXPECT_FALSE(LoadBytes(other, good));
    EXPECT_EQ(other.GetNumMappings(0), 0u);
    // At the same size the block is read into them.
    SectorLayers same;
    same.Initialize(2, 2);
    EXPECT_TRUE(LoadBytes(same, good));
    EXPECT_EQ(same.GetTargetId(0, 1, 1), kFog);

    // Fewer kinds than 14 fill only those grids.
    std::vector<uint8_t> oneKind = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4, 5};
    // The bytes above are version 1, one kind, an empty table, width 2, height 1 and the two cells
    // 4 and 5. Cell values load even though no table entry names them.
    SectorLayers partial;
    ASSERT_TRUE(LoadBytes(partial, oneKind));
    EXPECT_EQ(partial.GetCellValue(0, 0, 0), 4);
    EXPECT_EQ(partial.GetCellValue(0, 1, 0), 5);
    EXPECT_EQ(partial.GetCellValue(1, 1, 0), 0);
}

// The editor overlay of the current layer, read back from the headless
// device's draw log: record A holds the west half of a 20 x 10 grid, record
// B the east half.
class SectorLayersOverlay : public GAME::Test::CanvasFixture
{
protected:
    static constexpr unsigned kKind = 3;

    void SetUp() override
    {
        CanvasFixture::SetUp();
        SectorDataManager& sectorData = *m_engine.GetSectorDataManager();
        sectorData.NewSectorData(kKind);
        sectorData.NewSectorData(kKind);
        sectorData.SetCurrentLayer(static_cast<int>(kKind));
        m_a = sectorData.GetSectorData(kKind, 0u)->id;
        m_b = sectorData.GetSectorData(kKind, 1u)->id;
        m_layers.Initialize(20, 10);
        // Priming once per half is enough, since the value stays selected for all 100 edits. A's
        // cells hold 1 and B's hold 2.
        for (int half = 0; half < 2; ++half) {
            m_layers.PrimeForEdit(static_cast<int>(kKind), half == 0 ? m_a : m_b);
            for (int z = 0; z < 10; ++z)
                for (int x = 10 * half; x < 10 * half + 10; ++x)
                    m_layers.Edit(x, z, true);
        }
    }
    // The records are unloaded before the base fixture is torn down, the reverse of the order in
    // SetUp.
    void TearDown() override
    {
        m_engine.GetSectorDataManager()->Unload();
        CanvasFixture::TearDown();
    }

    std::vector<std::vector<GAME::Test::CanvasVertex>> Render()
    {
        {
            // The inner scope ends the drawer's life before the log is read, so anything it draws
            // on destruction is included.
            GraphicsPrimitiveDrawer drawer(*m_canvas);
            m_layers.Render(drawer);
        }
        std::vector<std::vector<GAME::Test::CanvasVertex>> draws;
        for (unsigned i = 0; i < DrawCount(); ++i)
            draws.push_back(GAME::Test::ReadVertices(Draw(i)));
        return draws;
    }

    SectorLayers m_layers;
    UniqueId m_a;
    UniqueId m_b;
};

TEST_F(SectorLayersOverlay, CellsAreCheckeredAndRecordsMeetAtWhiteLines)
{
    std::vector<std::vector<GAME::Test::CanvasVertex>> const draws = Render();
    // Each record's 100 cells are 600 vertices, one batch per record (neither
    // passes the 900 that force an early flush), then the lines.
    ASSERT_EQ(draws.size(), 3u);
    ASSERT_EQ(draws[0].size(), 600u);
    ASSERT_EQ(draws[1].size(), 600u);

    // Within a record, 5 x 5-cell squares alternate between its two colours;
    // cell (x, z) of a record starts at vertex 6 * (10 * z + x - its first
    // column).
    for (int half = 0; half < 2; ++half) {
        // Here x counts from the record's own first column. Cell (5, 0) starts at vertex 30 and
        // cell (0, 5) at vertex 300.
        auto colorOf = [&](int x, int z) { return draws[half][static_cast<size_t>(6 * (10 * z + x))].color; };
        EXPECT_EQ(colorOf(0, 0), colorOf(4, 4));
        EXPECT_NE(colorOf(0, 0), colorOf(5, 0));
        EXPECT_NE(colorOf(0, 0), colorOf(0, 5));
        EXPECT_EQ(colorOf(0, 0), colorOf(5, 5));
        EXPECT_EQ(draws[half][0].position, Vec3(static_cast<float>(10 * half), 0.75f, 0.0f));
    }

    // The records meet along x = 10: a white segment for each of rows 1 to 9
    // (each edge is tested against the cell before it in both directions).
    ASSERT_EQ(draws[2].size(), 18u);
    // Vertices come in pairs, the start of a segment and its end one cell further in z, so 18
    // vertices are nine segments.
    for (size_t i = 0; i < draws[2].size(); i += 2) {
        EXPECT_EQ(draws[2][i].position.x, 10.0f);
        EXPECT_EQ(draws[2][i + 1].position.x, 10.0f);
        EXPECT_EQ(draws[2][i + 1].position.z - draws[2][i].position.z, 1.0f);
        // The lines lie 0.005 above the cells, which are drawn at 0.75.
        EXPECT_FLOAT_EQ(draws[2][i].position.y, 0.755f);
        EXPECT_EQ(draws[2][i].color, 0xFFFFFFFFu);
    }
}

TEST_F(SectorLayersOverlay, LongBatchesFlushOncePastNineHundredVertices)
{
    // Record A over all 200 cells: 1200 vertices, flushed after cell 151.
    m_layers.PrimeForEdit(static_cast<int>(kKind), m_a);
    // Fill overwrites B's half too, so B has no cells left and contributes neither a batch nor a
    // border.
    m_layers.Fill();
    std::vector<std::vector<GAME::Test::CanvasVertex>> const draws = Render();
    ASSERT_EQ(draws.size(), 2u) << "no lines inside one record";
    // 150 cells make exactly 900 vertices, which does not yet flush. Cell 151 brings 906, and the
    // other 49 cells make the remaining 294.
    EXPECT_EQ(draws[0].size(), 906u);
    EXPECT_EQ(draws[1].size(), 294u);
}

TEST_F(SectorLayersOverlay, ALayerOutOfRangeDrawsNothing)
{
    // The grid still holds the cells of kind 3, so the empty result comes from the layer number
    // alone.
    m_engine.GetSectorDataManager()->SetCurrentLayer(14);
    EXPECT_TRUE(Render().empty());
}

} // namespace
} // namespace GAME
