/*
 * Drives one editable Terrain through creation, layer painting, pathing, edits beyond its edges,
 * dirty rectangles and its stored form. The fixture installs terrain type records in a recording
 * engine, which lets layers be created by name and refusals be read from the log. A test first
 * gives the terrain a size with New or Load. Height and paint edits can be read back at once,
 * while the block bounds and the neighbouring cells' classes are checked after a dirty rectangle
 * and Update. The storage tests build bytes with TerrainChunkWriter, load them and compare what
 * Save writes, or require an empty terrain after a refused load.
 */
#include "environment/Terrain.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "navigation/ImpassableData.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/TerrainRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ObjectManager::Destroy();
        m_records.Install(m_engine);
        m_terrain = std::make_unique<Terrain>(nullptr);
    }
    void TearDown() override
    {
        // The terrain goes first so that whatever it queues for destruction is still handled by
        // the manager, which is destroyed last.
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    // Layer `layer` everywhere, as a table of classes per cell.
    int ClassAt(unsigned layer, unsigned x, unsigned z) const { return m_terrain->GetLayerClass(layer, x, z); }
    // A layer without a type answers an empty string, so a wrong index shows up as a failed
    // comparison and not as a crash.
    std::string TypeName(unsigned layer) const
    {
        TerrainType const* type = m_terrain->GetLayerTerrainType(layer);
        return type != nullptr ? type->GetObjectName() : "";
    }

    // Loads into the terrain as it stands, so a second call in the same test also checks that the
    // earlier ground is replaced.
    bool LoadBytes(std::vector<uint8_t> const& bytes)
    {
        BinaryReader reader(bytes.data(), bytes.size());
        return m_terrain->Load(reader, 15);
    }
    // The bytes are copied out because the buffer belongs to the local writer.
    std::vector<uint8_t> SavedBytes() const
    {
        BinaryWriter writer(1024);
        m_terrain->Save(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }
    // The state expected after a refused load: no samples, no layers and no space, with nothing
    // kept from the ground that was there before.
    bool IsEmpty() const
    {
        return m_terrain->GetNumXSamples() == 0 && m_terrain->GetNumTextureLayers() == 0 &&
               m_terrain->GetSpace() == nullptr;
    }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::TerrainRecords m_records;
    std::unique_ptr<Terrain> m_terrain;
};

using GAME::Test::EditableTerrainData;
using GAME::Test::TerrainChunkWriter;

TEST_F(TerrainTest, NewMakesFlatPassableGroundWithoutLayers)
{
    m_terrain->New(64, 64);
    EXPECT_EQ(m_terrain->GetTerainType(), TerrainBase::TERRAIN_EDITABLE);
    // Samples sit on the cell corners, so 64 cells need 65 of them.
    EXPECT_EQ(m_terrain->GetNumXSamples(), 65u);
    EXPECT_EQ(m_terrain->GetNumYSamples(), 65u);
    EXPECT_EQ(m_terrain->GetNumTextureLayers(), 0u);
    // Steps of 8 run from 0 to 64 and so include the samples on both edges.
    for (unsigned z = 0; z < 65; z += 8) {
        for (unsigned x = 0; x < 65; x += 8) {
            EXPECT_EQ(m_terrain->GetHeight(x, z), 0.0f);
            EXPECT_FALSE(m_terrain->IsInvisible(static_cast<int>(x), static_cast<int>(z)));
        }
    }
    for (int z = 0; z < 64; ++z) {
        for (int x = 0; x < 64; ++x)
            ASSERT_FALSE(m_terrain->IsImpassable(x, z));
    }
    // Outside: impassable cells, visible samples.
    EXPECT_TRUE(m_terrain->IsImpassable(64, 0));
    EXPECT_TRUE(m_terrain->IsImpassable(-1, 3));
    // For samples the first index outside is 65, one further than for cells, where 64 is already
    // outside.
    EXPECT_FALSE(m_terrain->IsInvisible(65, 0));
    EXPECT_FALSE(m_terrain->IsInvisible(0, -1));
    EXPECT_EQ(m_terrain->GetRegion(), nullptr);
}

TEST_F(TerrainTest, LayerClassesFollowThePaint)
{
    m_terrain->New(32, 32);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    // The first layer starts fully opaque because nothing lies beneath it; a later one starts at 0
    // and leaves the ground unchanged until it is painted.
    EXPECT_EQ(m_terrain->GetLayerOpacity(0, 7, 7), 255);
    EXPECT_EQ(ClassAt(0, 7, 7), Terrain::COVERAGE_OPAQUE);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 7, 7), 0);
    EXPECT_EQ(ClassAt(1, 7, 7), Terrain::COVERAGE_CLEAR);
    EXPECT_EQ(ClassAt(0, 7, 7), Terrain::COVERAGE_OPAQUE);

    for (unsigned z = 10; z < 20; ++z) {
        for (unsigned x = 10; x < 20; ++x)
            m_terrain->SetLayerOpacity(1, x, z, 255);
    }
    // The bottom layer ignores paint.
    m_terrain->SetLayerOpacity(0, 3, 3, 7);
    EXPECT_EQ(m_terrain->GetLayerOpacity(0, 3, 3), 255);
    // The rectangle covers 9 to 20, one cell more than the paint on each side, because a cell's
    // class also depends on its neighbours.
    m_terrain->AddOpacityDirtyRect(DirtyRect(9, 9, 12, 12));
    m_terrain->Update(nullptr, 0, 16);
    struct Case
    {
        unsigned x, z;
        int top, bottom;
    };
    // Cell 10 is painted but borders the unpainted 9, so it is partial; 9 has no paint but borders
    // 10 and is partial too; 8 touches none and stays clear. The bottom layer is hidden only where
    // the top one is opaque, which starts at 11.
    Case const cases[] = {
        {15, 15, Terrain::COVERAGE_OPAQUE, Terrain::COVERAGE_HIDDEN},
        {11, 11, Terrain::COVERAGE_OPAQUE, Terrain::COVERAGE_HIDDEN},
        {10, 15, Terrain::COVERAGE_PARTIAL, Terrain::COVERAGE_OPAQUE},
        {19, 19, Terrain::COVERAGE_PARTIAL, Terrain::COVERAGE_OPAQUE},
        {9, 15, Terrain::COVERAGE_PARTIAL, Terrain::COVERAGE_OPAQUE},
        {8, 15, Terrain::COVERAGE_CLEAR, Terrain::COVERAGE_OPAQUE},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        EXPECT_EQ(ClassAt(1, c.x, c.z), c.top);
        EXPECT_EQ(ClassAt(0, c.x, c.z), c.bottom);
    }
    // The blocks re-list their layers: block (1, 1) covers cells 9 to 17.
    EXPECT_EQ(m_terrain->GetBlock(1, 1)->GetLayers(), (mem::vector<unsigned>{0, 1}));
    // Block (3, 0) starts at x = 27, beyond the paint, so it doesn't list the second layer.
    EXPECT_EQ(m_terrain->GetBlock(3, 0)->GetLayers(), (mem::vector<unsigned>{0}));
}

TEST_F(TerrainTest, LayersAreRefusedForAnotherClassOrTheSameName)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    // The first three names are one record under different case and separators. The others are a
    // record of another class, a record that doesn't exist and an empty name.
    for (char const* name : {"records/terrain/grass.dbr", "Records/Terrain/GRASS.dbr", "records\\terrain\\grass.dbr",
                             "records/terrain/plain.dbr", "records/terrain/missing.dbr", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_terrain->AddLayer(name));
        EXPECT_EQ(m_terrain->GetNumTextureLayers(), 1u);
    }
    // The record itself is found whatever the case and separators, so the
    // refusals above are the duplicate check's.
    EXPECT_TRUE(m_terrain->AddLayer("Records\\Terrain\\DIRT.dbr"));
    EXPECT_FALSE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    // The message shows that the plain record was found and turned down for its class, not for
    // being absent.
    EXPECT_TRUE(m_engine.Logged("Attempt to CreateObjectFromFile 'records/terrain/plain.dbr', requested class "
                                "TerrainType, object was class Object"));
}

TEST_F(TerrainTest, DeletingTheBottomLayerMakesTheNextOneOpaque)
{
    m_terrain->New(16, 16);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/stone.dbr"));
    m_terrain->SetLayerOpacity(1, 4, 4, 90);
    // The layers above move down one index. Dirt becomes the bottom layer and its map is filled
    // with 255, so the 90 painted at (4, 4) is lost.
    m_terrain->DeleteLayer(0);
    ASSERT_EQ(m_terrain->GetNumTextureLayers(), 2u);
    EXPECT_EQ(TypeName(0), "records/terrain/dirt.dbr");
    EXPECT_EQ(TypeName(1), "records/terrain/stone.dbr");
    Terrain::TerrainLayer const* bottom = m_terrain->GetTerrainLayer(0);
    ASSERT_NE(bottom, nullptr);
    EXPECT_TRUE(std::all_of(bottom->opacity.begin(), bottom->opacity.end(), [](uint8_t v) { return v == 255; }));
    // The class is right without a call to Update, so deleting brings it up to date by itself.
    EXPECT_EQ(ClassAt(0, 4, 4), Terrain::COVERAGE_OPAQUE);
    // Out of range changes nothing.
    m_terrain->DeleteLayer(5);
    EXPECT_EQ(m_terrain->GetNumTextureLayers(), 2u);
}

TEST_F(TerrainTest, MovingLayersSwapsWholeRecords)
{
    m_terrain->New(16, 16);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    m_terrain->SetLayerOpacity(1, 2, 2, 40);
    // Moving up lowers the index: layer 1 changes places with layer 0. Unlike a deletion, this
    // doesn't fill the new bottom layer's map.
    m_terrain->MoveUpLayer(1);
    EXPECT_EQ(TypeName(0), "records/terrain/dirt.dbr");
    // The moved layer keeps its own map, even at the bottom.
    EXPECT_EQ(m_terrain->GetLayerOpacity(0, 2, 2), 40);
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 2, 2), 255);
    // The last layer can't go further down nor the first further up; both calls leave the order
    // alone.
    m_terrain->MoveDownLayer(1);
    m_terrain->MoveUpLayer(0);
    EXPECT_EQ(TypeName(0), "records/terrain/dirt.dbr");
    m_terrain->MoveDownLayer(0);
    EXPECT_EQ(TypeName(0), "records/terrain/grass.dbr");
}

TEST_F(TerrainTest, SettingALayersTypeReplacesItOrKeepsTheOldOne)
{
    m_terrain->New(16, 16);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    // The record is of another class, so the layer keeps the type it had.
    m_terrain->SetLayerTerrainType(0, "records/terrain/plain.dbr");
    EXPECT_EQ(TypeName(0), "records/terrain/grass.dbr");
    m_terrain->SetLayerTerrainType(0, "records/terrain/sand.dbr");
    EXPECT_EQ(TypeName(0), "records/terrain/sand.dbr");
    // The surface is read through the layer, which shows that the new type itself is in use and
    // not just its name.
    EXPECT_EQ(m_terrain->GetLayerTerrainType(0)->GetSurface(), PHYSICS_SURFACE_SAND);
    // An index past the last layer neither changes a type nor adds a layer.
    m_terrain->SetLayerTerrainType(3, "records/terrain/dirt.dbr");
    EXPECT_EQ(m_terrain->GetNumTextureLayers(), 1u);
}

TEST_F(TerrainTest, PathingFirstPassMarksSteepCells)
{
    struct Case
    {
        float raised;
        bool invisible;
        bool impassable;
    };
    // Corners 0, 0, 0 and `raised`: the mean is raised / 4 and the raised
    // corner differs from it by three quarters of that.
    Case const cases[] = {
        {1.0f, false, true}, {0.7f, false, false}, {0.81f, false, true}, {0.79f, false, false}, {5.0f, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raised << (c.invisible ? " invisible" : ""));
        // A new ground for each case clears the heights, flags and marks of the one before.
        m_terrain->New(4, 4);
        // Sample (2, 2) is the far corner of cell (1, 1). Cells (0, 0) and (3, 3) don't touch it,
        // so they must stay passable.
        m_terrain->SetBaseHeight(2, 2, c.raised);
        m_terrain->SetInvisible(1, 1, c.invisible);
        m_terrain->PathingFirstPass();
        EXPECT_EQ(m_terrain->IsImpassable(1, 1), c.impassable);
        EXPECT_FALSE(m_terrain->IsImpassable(0, 0));
        EXPECT_FALSE(m_terrain->IsImpassable(3, 3));
    }
}

TEST_F(TerrainTest, SetPassableModes)
{
    m_terrain->New(4, 4);
    struct Case
    {
        int x, z;
        unsigned char mode;
        bool impassable;
    };
    // The cases share one ground and build on each other. Mode 1 is the one that makes the cell
    // passable again, and 255 then blocks it once more. Cell (4, 1) is outside and reads as
    // impassable even after mode 1.
    Case const cases[] = {{1, 1, 2, true}, {1, 1, 0, true}, {1, 1, 1, false}, {1, 1, 255, true}, {4, 1, 1, true}};
    for (Case const& c : cases) {
        m_terrain->SetPassable(c.x, c.z, c.mode);
        EXPECT_EQ(m_terrain->IsImpassable(c.x, c.z), c.impassable) << int(c.mode);
    }
}

// Editors and brushes reach past the edge: such calls change nothing and
// touch no memory outside the maps.
TEST_F(TerrainTest, CallsOutsideTheGridAreIgnored)
{
    m_terrain->New(8, 8);
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/grass.dbr"));
    ASSERT_TRUE(m_terrain->AddLayer("records/terrain/dirt.dbr"));
    int const cells[][2] = {{8, 0}, {0, 8}, {-1, 0}, {0, -1}, {100000, 3}};
    for (auto const& e : cells) {
        // A negative coordinate wraps to a huge unsigned value, -1 to 4294967295, so the upper
        // bound has to catch it.
        auto const x = static_cast<unsigned>(e[0]);
        auto const z = static_cast<unsigned>(e[1]);
        m_terrain->SetLayerOpacity(1, x, z, 200);
        EXPECT_EQ(m_terrain->GetLayerOpacity(1, x, z), 0);
    }
    // There are 9 samples a side, so 8 is still valid here and the first outside is 9.
    int const samples[][2] = {{9, 0}, {0, 9}, {-1, 0}, {0, -1}, {100000, 3}};
    for (auto const& e : samples) {
        m_terrain->SetInvisible(e[0], e[1], true);
        auto const x = static_cast<unsigned>(e[0]);
        auto const z = static_cast<unsigned>(e[1]);
        m_terrain->SetBaseHeight(x, z, 3.0f);
        EXPECT_EQ(m_terrain->GetBaseHeight(x, z), 0.0f);
    }
    // The last cell and sample are inside.
    m_terrain->SetLayerOpacity(1, 7, 7, 200);
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 7, 7), 200);
    m_terrain->SetBaseHeight(8, 8, 3.0f);
    EXPECT_EQ(m_terrain->GetHeight(8, 8), 3.0f);
    // Finds writes that slipped into another row: with 8 cells a row, an unchecked (8, 0) would be
    // index 8, which is cell (0, 1). Cell (7, 7) is skipped as the one painted on purpose.
    for (unsigned z = 0; z < 8; ++z) {
        for (unsigned x = 0; x < 8; ++x) {
            if (x != 7 || z != 7) {
                ASSERT_EQ(m_terrain->GetLayerOpacity(1, x, z), 0);
            }
        }
    }
    // The same search among the samples, where an unchecked (9, 0) would land on (0, 1).
    for (int z = 0; z <= 8; ++z) {
        for (int x = 0; x <= 8; ++x)
            ASSERT_FALSE(m_terrain->IsInvisible(x, z));
    }
}

TEST_F(TerrainTest, HeightEditsReachTheBlocksOnUpdate)
{
    m_terrain->New(32, 32);
    TerrainBlock* block = m_terrain->GetBlock(1, 1);
    ASSERT_NE(block, nullptr);
    m_terrain->SetBaseHeight(12, 12, 5.0f);
    EXPECT_EQ(m_terrain->GetHeight(12, 12), 5.0f);
    // The sample changes at once, but the block's box stays flat until a dirty rectangle has been
    // added and Update has run.
    EXPECT_EQ(block->GetBoundingBox().half.y, 0.0f);
    m_terrain->AddDirtyRect(m_terrain->GetRectForBox(ABBox(Vec3(12, 0, 12), Vec3(0.5f, 1, 0.5f))));
    m_terrain->Update(nullptr, 0, 16);
    // Heights in the block now run from 0 to 5, which gives a centre and a half size of 2.5.
    EXPECT_FLOAT_EQ(block->GetBoundingBox().half.y, 2.5f);
    EXPECT_FLOAT_EQ(block->GetBoundingBox().center.y, 2.5f);
    // Samples are stored row by row, 33 to a row, so this is index 408. The weight of 0 below
    // shows that a base height edit leaves the modifier alone.
    EXPECT_EQ(m_terrain->GetOffset()[12 + 12 * 33].baseHeight, 5.0f);
    EXPECT_EQ(m_terrain->GetOffset()[12 + 12 * 33].modifierWeight, 0.0f);
}

TEST_F(TerrainTest, DirtyRectanglesForBoxesAndBlocks)
{
    m_terrain->New(32, 32);
    struct Case
    {
        ABBox box;
        DirtyRect rect;
    };
    // The results reach past the box but are cut at the grid's edges. In the last case z spans 14
    // to 18 and grows to 12 to 20, while x starts at 28 and stops at 32.
    Case const cases[] = {
        {ABBox(Vec3(12, 0, 12), Vec3(0.5f, 1, 0.5f)), DirtyRect(10, 10, 5, 5)},
        {ABBox(Vec3(0, 0, 0), Vec3(1, 1, 1)), DirtyRect(0, 0, 5, 5)},
        {ABBox(Vec3(32, 0, 16), Vec3(2, 1, 2)), DirtyRect(28, 12, 4, 8)},
    };
    for (Case const& c : cases) {
        DirtyRect const rect = m_terrain->GetRectForBox(c.box);
        EXPECT_EQ(rect.x, c.rect.x);
        EXPECT_EQ(rect.y, c.rect.y);
        EXPECT_EQ(rect.width, c.rect.width);
        EXPECT_EQ(rect.height, c.rect.height);
    }
    // The centre is the corner plus half the size: 2 + 3 and 4 + 4. The half height is 5 even
    // though this ground is flat.
    ABBox const box = m_terrain->GetBoxForRect(DirtyRect(2, 4, 6, 8));
    EXPECT_EQ(box.center, Vec3(5, 0, 8));
    EXPECT_EQ(box.half, Vec3(3, 5, 4));

    DirtyRectSet set;
    set.AddRect(DirtyRect(8, 0, 3, 3));
    set.AddRect(DirtyRect(30, 30, 2, 2));
    mem::vector<int> blocks;
    m_terrain->GetBlocksInDirtySet(set, blocks);
    // Blocks are numbered along x, four to a row. The first rectangle lies in columns 0 and 1 of
    // row 0, and the result reaches one column and one row further: 0 to 2 and 4 to 6. The second
    // lies in the last block, 15, with nothing beyond it.
    EXPECT_EQ(blocks, (mem::vector<int>{0, 1, 2, 4, 5, 6, 15}));
}

TEST_F(TerrainTest, ImpassableDataIsTakenOnlyWhenLoaded)
{
    m_terrain->New(4, 4);
    m_terrain->SetPassable(2, 2, 2);
    ImpassableData empty;
    // Data that was never loaded must not replace the current marks, or the cell blocked above
    // would become passable.
    m_terrain->SetImpassableData(empty);
    EXPECT_TRUE(m_terrain->IsImpassable(2, 2));
    EXPECT_FALSE(m_terrain->IsImpassable(1, 2));
}

// ---- The editable form ----

TEST_F(TerrainTest, EditableFormRoundTripsByteForByte)
{
    EditableTerrainData data =
        TerrainChunkWriter::SlopedEditable(17, {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"});
    // Sample maps have 17 entries a row and cell maps 16, hence the different factors. Opacity
    // index 40 is therefore cell (8, 2), which is read back below.
    data.invisible[5 + 3 * 17] = 1;
    data.offsets[7] = {1.5f, 4.0f, 0.25f};
    data.impassable[2 + 9 * 16] = 1;
    data.layers[1].opacity[40] = 77;
    std::vector<uint8_t> const stored = TerrainChunkWriter::Editable(data);
    ASSERT_TRUE(LoadBytes(stored));
    EXPECT_EQ(m_terrain->GetNumXSamples(), 17u);
    // Blocks take 9 cells, so 16 cells make one of 9 and one of 7.
    EXPECT_EQ(m_terrain->NumXBlocks(), 2u);
    EXPECT_FLOAT_EQ(m_terrain->GetHeight(4, 3), 2.75f);
    EXPECT_TRUE(m_terrain->IsInvisible(5, 3));
    EXPECT_TRUE(m_terrain->IsImpassable(2, 9));
    EXPECT_FALSE(m_terrain->IsImpassable(3, 9));
    EXPECT_EQ(m_terrain->GetOffset()[7].modifierHeight, 4.0f);
    EXPECT_EQ(TypeName(1), "records/terrain/dirt.dbr");
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 8, 2), 77);
    // The classes follow the loaded opacity: dirt opaque over x 0..1.
    EXPECT_EQ(ClassAt(1, 0, 5), Terrain::COVERAGE_OPAQUE);
    EXPECT_EQ(ClassAt(1, 10, 5), Terrain::COVERAGE_CLEAR);
    EXPECT_EQ(SavedBytes(), stored);

    // A ground without layers is the smallest that must still fit.
    std::vector<uint8_t> const bare = TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(33, {}));
    ASSERT_TRUE(LoadBytes(bare));
    EXPECT_EQ(SavedBytes(), bare);

    // Flags stored as any non-zero value read as set and save as 1.
    data.invisible[5 + 3 * 17] = 9;
    // The result is compared with the bytes from before, in which the flag was 1.
    ASSERT_TRUE(LoadBytes(TerrainChunkWriter::Editable(data)));
    EXPECT_EQ(SavedBytes(), stored);
}

TEST_F(TerrainTest, EditableLayerNamesDropTheirBackslashAndUnknownTypes)
{
    EditableTerrainData data = TerrainChunkWriter::SlopedEditable(
        9, {"records/terrain/grass.dbr", "records/terrain/missing.dbr", "\\records\\terrain\\dirt.dbr"});
    ASSERT_TRUE(LoadBytes(TerrainChunkWriter::Editable(data)));
    // The missing type's layer is dropped, its opacity bytes consumed.
    ASSERT_EQ(m_terrain->GetNumTextureLayers(), 2u);
    // Only the leading backslash is removed; those inside the name stay as they were stored.
    EXPECT_EQ(TypeName(1), "records\\terrain\\dirt.dbr");
    // These values would be wrong if the reader had left the dropped layer's opacity bytes unread,
    // since dirt's map follows them.
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 3, 0), 255);
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 4, 0), 0);
    EXPECT_FLOAT_EQ(m_terrain->GetHeight(8, 8), 6.0f);
}

TEST_F(TerrainTest, EditableReaderRefusesBadOrHostileData)
{
    std::vector<uint8_t> const valid = TerrainChunkWriter::Editable(
        TerrainChunkWriter::SlopedEditable(3, {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"}));
    // Cuts the data at each length short of the whole, so that it ends once inside or just before
    // each stored field. New gives the terrain a ground first, otherwise the check for emptiness
    // would pass without the load clearing anything.
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        m_terrain->New(2, 2);
        ASSERT_FALSE(LoadBytes(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)))) << cut;
        ASSERT_TRUE(IsEmpty()) << cut;
    }
    struct Case
    {
        char const* what;
        uint32_t samplesX, samplesZ;
        // Left unset where the sizes alone are under test.
        std::optional<uint32_t> layerCount;
    };
    // Besides unequal and zero sizes, these are counts that overflow 32 bits. (2^30 + 1) squared
    // leaves 2^31 + 1, and four bytes for each of those would come to just 4, so a wrapped size
    // could look as if it fitted the data.
    Case const cases[] = {
        {"65 x 64", 65, 64, std::nullopt},
        {"0 x 0", 0, 0, std::nullopt},
        {"2^30 + 1", (1u << 30) + 1, (1u << 30) + 1, std::nullopt},
        {"2^31 + 1 by 3", (1u << 31) + 1, 3, std::nullopt},
        {"2^31 layers", 3, 3, 1u << 31},
        {"all layers", 3, 3, 0xFFFFFFFFu},
    };
    for (Case const& c : cases) {
        EditableTerrainData data = TerrainChunkWriter::SlopedEditable(3, {"records/terrain/grass.dbr"});
        // Only the stated sizes change; the arrays still describe 3 by 3 samples.
        data.samplesX = c.samplesX;
        data.samplesZ = c.samplesZ;
        data.layerCount = c.layerCount;
        m_terrain->New(2, 2);
        EXPECT_FALSE(LoadBytes(TerrainChunkWriter::Editable(data))) << c.what;
        EXPECT_TRUE(IsEmpty()) << c.what;
    }
    // A single sample is a valid, if cell-less, ground.
    EditableTerrainData single = TerrainChunkWriter::SlopedEditable(1, {});
    EXPECT_TRUE(LoadBytes(TerrainChunkWriter::Editable(single)));
    EXPECT_EQ(m_terrain->GetNumXSamples(), 1u);
}

} // namespace
} // namespace GAME
