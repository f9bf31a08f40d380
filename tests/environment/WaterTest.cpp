// The water of a level: its stored form, its tables, its queries, ripples and
// splashes, and what it hands the scene, on the headless device.

#include "environment/Water.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/WorldVec3.h"
#include "environment/WaterElement.h"
#include "environment/WaterLayer.h"
#include "environment/WaterPath.h"
#include "environment/WaterRenderInterface.h"
#include "environment/WaterRippleSet.h"
#include "environment/WaterType.h"
#include "environment/WaterWaveSet.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/DatabaseArchive.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsNoiseGen.h"
#include "scene/GraphicsReflectionPlane.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/ReflectionGroup.h"
#include "scene/RenderablePass.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/TexWriter.h"
#include "tests/support/WaterChunkWriter.h"
#include "world/Level.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// SetUp puts one record of this name, with class EffectEntity, into the fixture's database. The
// ripple test counts the objects that splashes create, so the record has to be there before water
// is asked for a splash.
constexpr char const* kSplashRecord = "records/level art/water/watersplash.dbr";

// 36 units a side: 4 by 4 blocks.
constexpr unsigned kSize = 36;

// Starts from the writer's standard type and changes just what the tests tell apart. The surface
// decides which queries skip the water, and a reflectivity of 0 keeps a layer out of the
// reflection planes.
WaterTypeBlock TypeWith(std::string const& name, uint32_t surface, float reflectivity = 1.0f)
{
    WaterTypeBlock type = WaterChunkWriter::Type(name);
    type.surface = surface;
    // Slot 7 of the value table is the reflectivity. The reflection test writes the same slot
    // directly to switch the lava off, so both places have to agree on the index.
    type.values[7] = reflectivity;
    return type;
}

// A chunk of one layer of "Lake" at height 1 over blocks 0 and 5, and one of
// "Lava" (surface 9) at height 3 over block 0.
WaterChunkData LakeAndLava()
{
    WaterChunkData data;
    data.types = {TypeWith("Lake", 7), TypeWith("Lava", 9)};
    // Blocks are numbered row by row, four to a row and 9 units a side. Block 5 is column 1 of row
    // 1 and covers x and z from 9 to 18, so it holds the point (13, 13) many tests ask about.
    // Block 0 covers 0 to 9 and is where lake and lava lie over each other.
    data.layers = {WaterChunkWriter::Layer("Lake", 1.0f, kSize, {0, 5}),
                   WaterChunkWriter::Layer("Lava", 3.0f, kSize, {0})};
    return data;
}

// A river of "river" across the level at z 18 and a shore beside it at z
// 30, as stored.
WaterPathBlock WaterRiverBlock(std::string const& typeName = "river")
{
    // The type name is a parameter so that a test can store a river whose type the chunk does not
    // hold. Height 1.5 lies above the lake's 1, which lets a downward ray tell river from lake by
    // its distance.
    WaterPathBlock river;
    river.typeName = typeName;
    river.height = 1.5f;
    // Three points make two segments, the number the space, batch and draw counts below rely on.
    river.points = {WaterChunkWriter::Point(4, 18, 4, 0, 2), WaterChunkWriter::Point(16, 18, 4, 0, 2),
                    WaterChunkWriter::Point(30, 20, 4, 1, 2.5f)};
    return river;
}

// Has no type name, unlike a river: a shore borrows its textures from typed water beside it. Its
// two points make a single segment.
WaterWaveSetBlock WaterShoreBlock()
{
    WaterWaveSetBlock shore;
    shore.height = 1.0f;
    // An unusual value, so that a test reading it back after a load knows it came from the stored
    // block and not from a default.
    shore.lineSpeed = 1.25f;
    shore.lineOffsetScale = 0.75f;
    shore.waveSpacing = 2.0f;
    shore.points = {WaterChunkWriter::Point(4, 30, 3, 0, 2), WaterChunkWriter::Point(20, 30, 3, 0, 2)};
    return shore;
}

// Both layers, the river (its type after theirs) and the shore.
WaterChunkData LakesRiverAndShore()
{
    // Type names are stored as the registry keeps them, in lower case.
    WaterChunkData data;
    // The order matters to the byte-for-byte tests: a save writes the types of the layers first,
    // in layer order, and then those of the rivers. Any other order here would load just as well
    // but come back different.
    data.types = {TypeWith("lake", 7), TypeWith("lava", 9), TypeWith("river", 7)};
    // Above every ground the level tests give it, so that the editor keeps
    // every block.
    data.layers = {WaterChunkWriter::Layer("lake", 25.0f, kSize, {0, 5}),
                   WaterChunkWriter::Layer("lava", 27.0f, kSize, {0})};
    WaterChunkWriter::AddPath(data, WaterRiverBlock());
    WaterChunkWriter::AddWaveSet(data, WaterShoreBlock());
    return data;
}

// The content of the first chunk `id` of a version-15 level file.
std::vector<uint8_t> WaterLevelChunk(std::vector<uint8_t> const& file, uint32_t id)
{
    size_t at = 28; // magic, version and the stored box
    // Each chunk is a 4-byte id, a 4-byte length and then its content. The condition keeps both
    // header words inside the file before they are read.
    while (at + 8 <= file.size()) {
        uint32_t chunk = 0;
        uint32_t length = 0;
        // Copied and not read through a cast pointer, because chunk lengths are arbitrary and a
        // header can start at an unaligned offset.
        std::memcpy(&chunk, file.data() + at, 4);
        std::memcpy(&length, file.data() + at + 4, 4);
        // A length running past the end stops the search, so the iterators built below cannot
        // leave the buffer. The caller then gets the empty result.
        if (at + 8 + length > file.size())
            break;
        if (chunk == id)
            return std::vector<uint8_t>(file.begin() + static_cast<long>(at + 8),
                                        file.begin() + static_cast<long>(at + 8 + length));
        // Steps over header and content to the next chunk. The length is widened first, so the sum
        // is not made in 32 bits, where a length near the top of the range would wrap.
        at += 8 + size_t(length);
    }
    // Empty also stands for a chunk that was not found; a caller comparing it with stored water
    // bytes sees a mismatch.
    return {};
}

using Test::Everything;

// A shore-wave piece: no water type, drawn only by the wave passes.
class TypelessWave : public WaterElement
{
public:
    // The two null arguments leave the element without a water type, which is what sends it to the
    // typeless batch. The box has to be set here as well, since the space and the frustum query
    // find elements by their bounds.
    explicit TypelessWave(Vec3 const& centre) : WaterElement(KIND_WAVE, nullptr, nullptr)
    {
        // The second argument is the half size, so the piece is two units a side around its
        // centre.
        SetBoundingBox(ABBox(centre, Vec3(1.0f, 1.0f, 1.0f)));
    }
    // Notes the pass number and draws nothing, so a test can tell which passes reached the element
    // and in what order without any wave buffers.
    void Render(RenderDevice*, unsigned pass) override { passes.push_back(pass); }

    std::vector<unsigned> passes;
};

// Gives each test an initialized water without a region, a scene, and a database and shader file
// for the water to read. Tests that need a region make m_region and m_regionWater themselves.
// Types are shared through the global WaterTypeManager, so references taken here must be given
// back before TearDown destroys it.
class WaterTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // Drops an object manager that an earlier test may have left, so that this test does not
        // start with foreign objects.
        ObjectManager::Destroy();
        ArzWriter records(true);
        records.AddRecord(kSplashRecord).String("Class", {"EffectEntity"});
        // Kept in a member declared before m_database. Members are destroyed in reverse order, so
        // the bytes outlive the database whether or not it reads them in place.
        m_recordBytes = records.Build();
        // A fatal failure here leaves SetUp early. GoogleTest then skips the test body but still
        // runs TearDown, which therefore has to cope with a water that was not made yet.
        ASSERT_TRUE(m_database.Load(m_recordBytes.data(), static_cast<uint32_t>(m_recordBytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
        SshSection section;
        // The section carries the name of the generation the headless device runs at, so the
        // shader file has styles for this very device.
        section.generation = RenderDevice::GetNameForGeneration(m_graphics.GetGenerationId());
        for (char const* style : {"waterBlockStyle", "waterBlockReflectStyle", "fogStyle"})
            section.styles.push_back({style, 4000, {SshPass{}}});
        // Written before any type is loaded, so that the shader is already there when a batch
        // first asks for it. Its styles carry the sort order 4000, the number the batch test
        // expects back.
        WriteData(WaterType::kDefaultShaderName, MakeSsh({section}));
        m_water = MakeWater(nullptr);
        // Water made without a region reports a null region to the scene, so the null region needs
        // a frame too.
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
    // The order follows who points at whom: scene entries point into the waters, the waters hold
    // type references and may point to a region, and types own resources on the device. Each is
    // let go before what it depends on, and the device goes last with MeshFixture.
    void TearDown() override
    {
        // First, because the scene keeps plain pointers to batches and ripple sets that the waters
        // below own.
        m_scene.Release();
        // Destroying the waters gives back the references of their layers and rivers while the
        // type manager still exists.
        m_water.reset();
        m_regionWater.reset();
        m_region.reset();
        // Gives back the references Register took, one for each call, even when the same type was
        // registered twice.
        for (WaterType* type : m_held)
            WaterTypeManager::Get()->ReleaseWaterType(type);
        m_held.clear();
        WaterTypeManager::Destroy();
        // The types' noise textures live on this fixture's device.
        GraphicsNoiseGen::Destroy();
        DestroyEveryObject();
        // The engine keeps a pointer to m_database, which dies with the fixture, so it is cleared
        // here.
        m_engine.SetDatabaseArchive(nullptr);
        MeshFixture::TearDown();
    }

    // Makes water that is ready to load or edit. A null region is fine for tests that stay in the
    // water's own frame.
    static std::unique_ptr<Water> MakeWater(Region* region)
    {
        auto water = std::make_unique<Water>(region);
        // Without this call a Water refuses loads and makes no layers; the tests that need such
        // water construct it directly instead.
        water->Initialize(kSize, kSize, nullptr, nullptr);
        return water;
    }

    // Lets the reader see just the first `length` bytes, so a test can cut a chunk at any point
    // without copying it. `length` must not exceed the size of the vector.
    static bool Load(Water& water, std::vector<uint8_t> const& bytes, size_t length)
    {
        BinaryReader reader(bytes.data(), length);
        return water.Load(reader);
    }
    static bool Load(Water& water, std::vector<uint8_t> const& bytes) { return Load(water, bytes, bytes.size()); }

    // Takes the water by plain reference because saving changes it: layers and curves without
    // water are removed from its tables on the way. A caller should fetch layer or path pointers
    // again afterwards.
    static std::vector<uint8_t> Saved(Water& water)
    {
        BinaryWriter writer(size_t{256});
        water.Save(writer);
        return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    }

    // Counts the references others hold to a type. The lookup itself adds one, which is subtracted
    // and given back: with two layers holding a type the manager reports 3 and the result is 2. An
    // unregistered type and a registered one that nobody holds both give 0.
    static int References(std::string const& name)
    {
        WaterTypeManager* types = WaterTypeManager::Get();
        WaterType* type = types->GetWaterType(name);
        if (type == nullptr)
            return 0;
        // Read before the release, since the type must not be touched once this reference is gone.
        int const count = types->GetReferenceCount(type) - 1;
        types->ReleaseWaterType(type);
        return count;
    }

    // Registers a type as a stored level would.
    void Register(WaterTypeBlock const& block)
    {
        // A temporary that only carries the stored values; the tests use the registered type the
        // manager returns.
        WaterType type;
        std::vector<uint8_t> const bytes = WaterTypeBlockWriter::Bytes(block);
        BinaryReader reader(bytes.data(), bytes.size());
        // A fatal assertion in a helper ends the helper but not the test that called it. The test
        // then goes on without the type, and its next AddWaterLayer fails.
        ASSERT_TRUE(type.Load(reader));
        WaterType* added = WaterTypeManager::Get()->AddWaterType(type);
        ASSERT_NE(added, nullptr);
        // The layers hold it from here on; this reference is the caller's.
        m_held.push_back(added);
    }

    // Empties the scene and gives the regions their frames back.
    void ResetScene()
    {
        // Release comes first, since the frames are set again only afterwards. Tests that add
        // water to the scene more than once call this in between, or the entries of the earlier
        // pass would still be counted.
        m_scene.Release();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
        if (m_region)
            m_scene.SetRegionToSceneCoords(m_region.get(), Coords());
    }

    // Picks the water batches out of the scene in the order they were added; other renderables
    // such as the ripple set are passed over. The pointers belong to the water's renderer, and
    // callers taking front() first assert that AddToScene succeeded.
    std::vector<WaterRenderBatch const*> Batches() const
    {
        std::vector<WaterRenderBatch const*> batches;
        for (auto const& entry : m_scene.GetRenderables()) {
            if (auto const* batch = dynamic_cast<WaterRenderBatch const*>(entry.renderable))
                batches.push_back(batch);
        }
        return batches;
    }

    std::vector<uint8_t> m_recordBytes;
    DatabaseArchive m_database;
    std::unique_ptr<Water> m_water;
    // Declared before m_regionWater, so that even without TearDown the water would be destroyed
    // before the region it points to.
    std::unique_ptr<Region> m_region;
    std::unique_ptr<Water> m_regionWater;
    GraphicsScene m_scene{nullptr};
    // One entry for each reference Register took; TearDown releases them after the waters are
    // gone.
    std::vector<WaterType*> m_held;
};

// ---- Stored form ----

TEST_F(WaterTest, ChunkTable)
{
    // Each row alters a fresh copy of LakeAndLava. A refused chunk leaves no layers, while a
    // version other than the current one just logs a warning. Counts are checked against the
    // tables (129 layers or paths, 257 wave sets) and against the bytes left in the chunk.
    struct Case
    {
        char const* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(WaterChunkData&);
        bool loads;
        // GetNumLayers counts slots up to the highest one in use, not the layers present. That is
        // why the row with an unknown type still expects 2: slot 0 stays empty and the lava sits
        // in slot 1.
        unsigned layers;
        // A part of the expected message, or null when the row does not check the log.
        char const* logged;
    } const cases[] = {
        {"current", [](WaterChunkData&) {}, true, 2, nullptr},
        {"version 1 has no wave-set count", [](WaterChunkData& d) { d.version = 1; }, true, 2,
         "Warning water data is version 1, current version is 2, please rebuild the map."},
        {"version 3 warns and loads", [](WaterChunkData& d) { d.version = 3; }, true, 2,
         "Warning water data is version 3, current version is 2"},
        {"bad magic", [](WaterChunkData& d) { d.magic = 0xFEEDCBAAu; }, false, 0,
         "Invalid water data, water will not be loaded."},
        {"129 layers", [](WaterChunkData& d) { d.layerCount = 129; }, false, 0, "more than the water takes"},
        {"129 paths", [](WaterChunkData& d) { d.pathCount = 129; }, false, 0, "more than the water takes"},
        {"257 wave sets", [](WaterChunkData& d) { d.waveSetCount = 257; }, false, 0, "more than the water takes"},
        {"a path count beyond the data", [](WaterChunkData& d) { d.pathCount = 1; }, false, 0, "cut short"},
        {"a wave set count beyond the data", [](WaterChunkData& d) { d.waveSetCount = 1; }, false, 0, "cut short"},
        {"a type count beyond the data", [](WaterChunkData& d) { d.typeCount = 0x10000000u; }, false, 0, "cut short"},
        {"a block count beyond the data", [](WaterChunkData& d) { d.layers[1].count = 3; }, false, 0, "cut short"},
        {"an unknown type loses its layer only", [](WaterChunkData& d) { d.layers[0].typeName = "Sea"; }, true, 2,
         "Failed to load water layer 0."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WaterChunkData data = LakeAndLava();
        c.change(data);
        // Without this a message logged by an earlier row could satisfy the check of a later one.
        m_engine.ClearMessages();
        std::unique_ptr<Water> water = MakeWater(nullptr);
        EXPECT_EQ(Load(*water, WaterChunkWriter::Chunk(data)), c.loads);
        EXPECT_EQ(water->GetNumLayers(), c.layers);
        if (c.logged != nullptr) {
            EXPECT_TRUE(m_engine.Logged(c.logged));
        }
        // Destroyed before the references are counted, so that anything left over can only come
        // from the load.
        water.reset();
        // Nothing outlives the water: every load reference was given back.
        EXPECT_EQ(References("Lake"), 0);
        // Forgets the registered types, so that a row cannot find "Lake" because an earlier row
        // had loaded it.
        WaterTypeManager::Destroy();
    }
}

TEST_F(WaterTest, EveryCutOfTheChunkIsRefusedWhole)
{
    std::vector<uint8_t> const bytes = WaterChunkWriter::Chunk(LakeAndLava());
    // Runs from no bytes at all to one byte short, so each cut is a chunk that ends too early. The
    // load has to undo whatever it built before reaching the cut, including elements already in
    // the space.
    for (size_t length = 0; length < bytes.size(); ++length) {
        std::unique_ptr<Water> water = MakeWater(nullptr);
        ASSERT_FALSE(Load(*water, bytes, length)) << length;
        EXPECT_EQ(water->GetNumLayers(), 0u) << length;
        EXPECT_EQ(water->GetSpace()->GetCount(), 0u) << length;
    }
    // The refused loads must not leave the type registered either, although most cuts come after
    // the type table has started.
    EXPECT_EQ(WaterTypeManager::Get()->GetWaterType("Lake"), nullptr);
}

TEST_F(WaterTest, RoundTripKeepsLayersAndWritesATypePerLayer)
{
    WaterChunkData data = LakeAndLava();
    // A second record of the same type, so the input has one type for each layer, as the save
    // writes it.
    data.types.push_back(TypeWith("Lake", 7));
    data.layers.push_back(WaterChunkWriter::Layer("Lake", 2.0f, kSize, {15}));
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    ASSERT_EQ(m_water->GetNumLayers(), 3u);
    // Two layers of one type: registered once, held by both layers.
    EXPECT_EQ(References("Lake"), 2);

    std::vector<uint8_t> const saved = Saved(*m_water);
    // Reads the four header words the test knows: magic, version, number of types and number of
    // layers. Three types are expected although only two differ, because the save repeats "Lake"
    // for its second layer.
    BinaryReader header(saved.data(), saved.size());
    EXPECT_EQ(header.ReadUInt32(), Water::kMagic);
    EXPECT_EQ(header.ReadUInt32(), 2u);
    EXPECT_EQ(header.ReadUInt32(), 3u);
    EXPECT_EQ(header.ReadUInt32(), 3u);

    std::unique_ptr<Water> copy = MakeWater(nullptr);
    ASSERT_TRUE(Load(*copy, saved));
    ASSERT_EQ(copy->GetNumLayers(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(copy->GetLayer(i)->GetHeight(), m_water->GetLayer(i)->GetHeight());
        EXPECT_EQ(copy->GetLayer(i)->GetNumBlocks(), m_water->GetLayer(i)->GetNumBlocks());
        EXPECT_STREQ(copy->GetLayer(i)->GetWaterTypeName(), m_water->GetLayer(i)->GetWaterTypeName());
    }
    // Compared with the first save and not with the original chunk, whose type names are in mixed
    // case while the registry keeps them in lower case.
    EXPECT_EQ(Saved(*copy), saved);
    // Both waters are alive here, and each has two layers of this type.
    EXPECT_EQ(References("Lake"), 4);
}

TEST_F(WaterTest, SaveDropsLayersWithoutWater)
{
    // In the editor a block without water goes and its layer with it; static
    // blocks cannot tell, so outside the editor only blockless layers go.
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        m_engine.SetEditorMode(editing);
        WaterChunkData data = LakeAndLava();
        // Makes a layer without water that still has a block: entry 7 is stored with no content.
        // It loads into slot 2, and its fate on saving is what differs between the two modes.
        data.layers.push_back(WaterChunkWriter::Layer("Lake", 0.5f, kSize, {}));
        data.layers.back().entries.push_back({7, {}});
        data.types.push_back(TypeWith("Lake", 7));
        std::unique_ptr<Water> water = MakeWater(nullptr);
        ASSERT_TRUE(Load(*water, WaterChunkWriter::Chunk(data)));
        // A layer made at run time has no blocks until it is edited, so it goes on saving in both
        // modes. It lands in slot 3, after the three loaded ones.
        WaterLayer* empty = water->AddWaterLayer("lake", 5.0f);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->GetIndex(), 3u);
        // The type name is matched without regard to case, while the height has to fit: 5.5 does
        // not find the layer at 5.
        EXPECT_EQ(water->FindLayer("LAKE", 5.0f), empty);
        EXPECT_EQ(water->FindLayer("Lake", 5.5f), nullptr);
        std::vector<uint8_t> const saved = Saved(*water);
        // Four layers go in. Outside the editor only the blockless one in slot 3 is dropped, which
        // leaves 3; in the editor slot 2 is dropped too, which leaves 2.
        unsigned const kept = editing ? 2u : 3u;
        // Slot 3 was the top one; slot 2 only empties.
        EXPECT_EQ(water->GetNumLayers(), 3u);
        // In the editor the slot is emptied but the count above stays at 3, since slot 2 was
        // removed while slot 3 was still above it. The saved copy has no such gap and reports 2.
        EXPECT_EQ(water->GetLayer(2) == nullptr, editing);
        std::unique_ptr<Water> copy = MakeWater(nullptr);
        ASSERT_TRUE(Load(*copy, saved));
        EXPECT_EQ(copy->GetNumLayers(), kept);
    }
    // Turns the mode off again, so that the checks after the loop and the teardown do not run as
    // the editor.
    m_engine.SetEditorMode(false);
}

TEST_F(WaterTest, RiversAndShoresLoadWholeAndSaveByteForByte)
{
    // Shared by both modes: loading and saving must give the same bytes whether the blocks are
    // static or editable.
    std::vector<uint8_t> const bytes = WaterChunkWriter::Chunk(LakesRiverAndShore());
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        m_engine.SetEditorMode(editing);
        std::unique_ptr<Water> water = MakeWater(nullptr);
        ASSERT_TRUE(Load(*water, bytes));
        // Checked apart from the result of Load, because a water with refused data would pass the
        // byte comparison below by writing its input back.
        EXPECT_FALSE(water->HasRefusedData());
        EXPECT_EQ(water->GetNumLayers(), 2u);
        ASSERT_EQ(water->GetNumPaths(), 1u);
        ASSERT_EQ(water->GetNumWaveSets(), 1u);
        WaterPath const* river = water->GetPath(0);
        EXPECT_STREQ(river->GetWaterTypeName(), "river");
        EXPECT_EQ(river->GetNumSegments(), 2u);
        WaterWaveSet const* shore = water->GetWaveSet(0);
        EXPECT_EQ(shore->GetWaveParams().lineSpeed, 1.25f);
        EXPECT_EQ(shore->GetNumSegments(), 1u);
        // Three layer blocks, two river segments and a shore segment.
        EXPECT_EQ(water->GetSpace()->GetCount(), 6u);
        // Equality covers the type order, the name case, the heights and each curve point at once,
        // which is why the input is built in exactly the form a save produces.
        EXPECT_EQ(Saved(*water), bytes);
    }
    m_engine.SetEditorMode(false);
    // The river holds its type: it outlives the load.
    EXPECT_EQ(References("River"), 0);
}

// A curve needs two points to have a segment. The test makes one river and one shore of a single
// point each, plus a full river, and expects only the full river to be written.
TEST_F(WaterTest, SaveDropsCurvesOfOnePointAndWritesARiverTypeAfterTheLayers)
{
    Register(TypeWith("Lake", 7));
    Register(TypeWith("River", 7));
    ASSERT_NE(m_water->AddWaterLayer("Lake", 1.0f), nullptr);
    WaterPath* lone = m_water->AddWaterPath("River", 1.0f, ControlPoint::Make(5, 5, 1, 0, 1));
    WaterPath* river = m_water->AddWaterPath("River", 2.0f, ControlPoint::Make(5, 20, 4, 0, 2));
    WaterWaveSet* shore = m_water->AddWaveSet(1.0f, ControlPoint::Make(5, 30, 1, 0, 2));
    ASSERT_NE(lone, nullptr);
    ASSERT_NE(river, nullptr);
    ASSERT_NE(shore, nullptr);
    // The second point gives this river its one segment; `lone` and `shore` stay at a single point
    // and are dropped.
    river->AddControlPoint(ControlPoint::Make(25, 20, 4, 0, 2));
    m_engine.SetEditorMode(true);
    // Paints water into the layer around (4, 4). An empty layer would be dropped by the save, and
    // the header would then show no layers.
    m_water->GetLayer(0)->EditorUpdateArea(Vec3(4, 0, 4), 3.0f, true);
    std::vector<uint8_t> const saved = Saved(*m_water);
    m_engine.SetEditorMode(false);
    // Slot 0 only empties; the lone shore was the top (and only) one.
    EXPECT_EQ(m_water->GetNumPaths(), 2u);
    EXPECT_EQ(m_water->GetPath(0), nullptr);
    EXPECT_EQ(m_water->GetNumWaveSets(), 0u);
    BinaryReader header(saved.data(), saved.size());
    // Passes over magic and version; the next four words are the numbers of types, layers, paths
    // and wave sets.
    header.Skip(8);
    EXPECT_EQ(header.ReadUInt32(), 2u) << "a type for the layer, one for the river";
    EXPECT_EQ(header.ReadUInt32(), 1u);
    EXPECT_EQ(header.ReadUInt32(), 1u);
    EXPECT_EQ(header.ReadUInt32(), 0u);
    std::unique_ptr<Water> copy = MakeWater(nullptr);
    ASSERT_TRUE(Load(*copy, saved));
    // The dropped river leaves no gap in the stored form, so the one at height 2 moves from slot 1
    // to slot 0.
    ASSERT_EQ(copy->GetNumPaths(), 1u);
    EXPECT_EQ(copy->GetPath(0)->GetHeight(), 2.0f);
    // The same pointer, not just an equal type: both waters share the one registered under that
    // name.
    EXPECT_EQ(copy->GetLayer(0)->GetWaterType(), m_water->GetLayer(0)->GetWaterType());
    EXPECT_EQ(Saved(*copy), saved);
}

TEST_F(WaterTest, EveryCutOfACurveBlockIsRefusedWhole)
{
    WaterChunkData data;
    data.types = {TypeWith("River", 7)};
    WaterChunkWriter::AddPath(data, WaterRiverBlock());
    WaterChunkWriter::AddWaveSet(data, WaterShoreBlock());
    std::vector<uint8_t> const bytes = WaterChunkWriter::Chunk(data);
    // The curve blocks end the chunk, so taking their sizes off the total gives the offset where
    // the first river starts. Cuts from there on leave the header and types whole and reach just
    // the code that reads curves.
    size_t const curves = bytes.size() - data.pathBlocks.size() - data.waveSetBlocks.size();
    for (size_t length = curves; length < bytes.size(); ++length) {
        std::unique_ptr<Water> water = MakeWater(nullptr);
        ASSERT_FALSE(Load(*water, bytes, length)) << length;
        EXPECT_EQ(water->GetNumPaths(), 0u) << length;
        EXPECT_EQ(water->GetNumWaveSets(), 0u) << length;
        EXPECT_EQ(water->GetSpace()->GetCount(), 0u) << length;
        // A refused load also marks the water, so that a later save writes the refused bytes back
        // instead of an empty water.
        EXPECT_TRUE(water->HasRefusedData());
    }
    // A count beyond the bytes left is cut short as well, whatever follows.
    WaterPathBlock over = WaterRiverBlock();
    // Claims 1000 points where three are stored. The shore after it supplies some more bytes, so
    // the reader cannot rely on the data ending right behind the river.
    over.count = 1000;
    WaterChunkData counted;
    counted.types = {TypeWith("River", 7)};
    WaterChunkWriter::AddPath(counted, over);
    WaterChunkWriter::AddWaveSet(counted, WaterShoreBlock());
    m_engine.ClearMessages();
    EXPECT_FALSE(Load(*m_water, WaterChunkWriter::Chunk(counted)));
    EXPECT_TRUE(m_engine.Logged("Water data is cut short, water will not be loaded."));
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 0u);
    EXPECT_EQ(WaterTypeManager::Get()->GetWaterType("River"), nullptr);
}

TEST_F(WaterTest, ARiverOfAnUnknownTypeLeavesNothingBehind)
{
    WaterChunkData data = LakeAndLava();
    data.types.push_back(TypeWith("River", 7));
    // Placed before the good river, so the test shows both that slot 0 stays empty and that
    // reading goes on at the right place for the next path.
    WaterChunkWriter::AddPath(data, WaterRiverBlock("Nowhere"));
    WaterChunkWriter::AddPath(data, WaterRiverBlock());
    m_engine.ClearMessages();
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    EXPECT_TRUE(m_engine.Logged("Failed to load water type 'Nowhere' for water path."));
    EXPECT_TRUE(m_engine.Logged("Failed to load water path 0."));
    EXPECT_EQ(m_water->GetNumPaths(), 2u);
    EXPECT_EQ(m_water->GetPath(0), nullptr);
    ASSERT_NE(m_water->GetPath(1), nullptr);
    // Three layer blocks and the typed river's two segments only.
    EXPECT_EQ(m_water->GetSpace()->GetCount(), 5u);
    // Everything the space hands out is alive.
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    // Counts the elements by reading the bounds of each. A segment of the dropped river still
    // listed in the space would raise the number above 5, or be read after its death.
    size_t elements = 0;
    for (WaterRenderBatch const* batch : Batches()) {
        for (WaterElement const* element : batch->GetElements())
            elements += element->GetBoundingBox().half.y == 1.0f ? 1 : 0;
    }
    EXPECT_EQ(elements, 5u);
    Intersection hit;
    // The ray starts at height 9 and meets the river at 1.5, which gives 7.5. The skipped surface
    // is one that neither the lake nor the river has, so nothing is passed over.
    EXPECT_TRUE(m_water->GetIntersection(Ray(Vec3(10, 9, 18), Vec3(0, -1, 0)), hit, PHYSICS_SURFACE_STONE, 100.0f));
    EXPECT_EQ(hit.distance, 7.5f);
    // A type whose name was stored without a usable length still reads the
    // rest of the river: the name is empty and the river is dropped.
    WaterChunkData unnamed;
    // Path bytes are made apart from the chunk so that their first word, the length of the type
    // name, can be overwritten. AddPath takes a block and would write a correct length.
    std::vector<uint8_t> block = WaterChunkWriter::PathBytes(WaterRiverBlock(""));
    uint32_t const huge = 0x200000;
    std::memcpy(block.data(), &huge, 4);
    unnamed.pathBlocks = block;
    unnamed.pathCount = 1;
    std::unique_ptr<Water> water = MakeWater(nullptr);
    m_engine.ClearMessages();
    ASSERT_TRUE(Load(*water, WaterChunkWriter::Chunk(unnamed)));
    EXPECT_TRUE(m_engine.Logged("Failed to load water type '' for water path."));
    EXPECT_EQ(water->GetSpace()->GetCount(), 0u);
}

// Water that cannot be read must survive a level being saved, so a refused load keeps its input
// and Save returns it until the water is edited. The rows fail for different reasons and at
// different depths, down to a chunk that ends inside its header.
TEST_F(WaterTest, RefusedDataIsWrittenBackUnchanged)
{
    std::vector<uint8_t> const whole = WaterChunkWriter::Chunk(LakesRiverAndShore());
    WaterChunkData tooMany = LakesRiverAndShore();
    tooMany.pathCount = 129;
    WaterChunkData badMagic = LakesRiverAndShore();
    badMagic.magic = 0x12345678u;
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        // False makes the row use a Water that was not initialized. Its bytes are whole, so the
        // refusal comes from the water's own state.
        bool device;
    } const cases[] = {
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 70), true},
        {"more paths than the table", WaterChunkWriter::Chunk(tooMany), true},
        {"not water", WaterChunkWriter::Chunk(badMagic), true},
        {"no device", whole, false},
        {"the header cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 10), true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // The uninitialized Water also has to save its input back, although it has none of its
        // tables' device resources.
        std::unique_ptr<Water> water = c.device ? MakeWater(nullptr) : std::make_unique<Water>(nullptr);
        ASSERT_FALSE(Load(*water, c.bytes));
        EXPECT_TRUE(water->HasRefusedData());
        m_engine.ClearMessages();
        EXPECT_EQ(Saved(*water), c.bytes);
        EXPECT_TRUE(m_engine.Logged("Water data that could not be read is written back unchanged"));
        // Twice: saving does not use them up.
        EXPECT_EQ(Saved(*water), c.bytes);
    }
    // Water edited after the refusal is what the editor saves.
    std::unique_ptr<Water> water = MakeWater(nullptr);
    ASSERT_FALSE(Load(*water, cases[0].bytes));
    // The refused load registered nothing, so the type for the new layer has to be supplied here.
    Register(TypeWith("Pond", 7));
    WaterLayer* pond = water->AddWaterLayer("Pond", 2.0f);
    ASSERT_NE(pond, nullptr);
    pond->EditorUpdateArea(Vec3(4, 0, 4), 3.0f, true);
    m_engine.SetEditorMode(true);
    pond->EditorUpdateArea(Vec3(4, 0, 4), 3.0f, true);
    m_engine.ClearMessages();
    std::vector<uint8_t> const saved = Saved(*water);
    m_engine.SetEditorMode(false);
    EXPECT_TRUE(m_engine.Logged("replaced by the water edited since"));
    // The save replaced the kept bytes with the new layer, so there is no refused input left to
    // write back.
    EXPECT_FALSE(water->HasRefusedData());
    std::unique_ptr<Water> copy = MakeWater(nullptr);
    ASSERT_TRUE(Load(*copy, saved));
    EXPECT_EQ(copy->GetNumLayers(), 1u);
    // A good load forgets an earlier refusal.
    ASSERT_FALSE(Load(*copy, cases[0].bytes));
    ASSERT_TRUE(Load(*copy, whole));
    EXPECT_FALSE(copy->HasRefusedData());
}

TEST_F(WaterTest, ALevelSavesItsRiversAndShoresAndKeepsWaterItCouldNotRead)
{

    // An editable ground chunk goes into the level because in editor mode the layers keep only
    // blocks with water above the ground. The heights 25 and 27 in LakesRiverAndShore clear this
    // slope.
    std::vector<uint8_t> const ground = TerrainChunkWriter::Chunk(
        TerrainChunkWriter::kEditableForm, TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(33, {})));
    std::vector<uint8_t> const whole = WaterChunkWriter::Chunk(LakesRiverAndShore());
    struct Case
    {
        char const* name;
        std::vector<uint8_t> water;
        bool loads;
    } const cases[] = {
        {"whole", whole, true},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), false},
    };
    m_region =
        std::make_unique<Region>(nullptr, 0, "water", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(), RegionId(), 0, 0);
    // Level loading and saving both run in editor mode here, the mode in which blocks below ground
    // would be dropped.
    m_engine.SetEditorMode(true);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Version 15 is the form WaterLevelChunk can walk. The box has centre 18 and half size 18,
        // so it spans 0 to 36 like the water.
        std::vector<uint8_t> const file = LevelFileWriter(15)
                                              .Box(ABBox(Vec3(18, 18, 18), Vec3(18, 18, 18)))
                                              .Chunk(TerrainChunkWriter::kGroundChunk, ground)
                                              .Chunk(WaterChunkWriter::kWaterChunk, c.water)
                                              .Build();
        Level level(m_region.get());
        ASSERT_TRUE(level.Load(file.data(), static_cast<int>(file.size()), false, false));
        ASSERT_NE(level.GetWater(), nullptr);
        // The cut chunk leaves the level with a water object that has no curves, while the level
        // itself still loads.
        EXPECT_EQ(level.GetWater()->GetNumPaths(), c.loads ? 1u : 0u);
        EXPECT_EQ(level.GetWater()->GetNumWaveSets(), c.loads ? 1u : 0u);
        mem::vector<uint8_t> saved;
        ASSERT_TRUE(level.SaveToMemory(saved, false));
        // Compares the water chunk alone. For the whole chunk this proves a true round trip; for
        // the cut one it proves that the refused bytes were carried through the level's save.
        EXPECT_EQ(WaterLevelChunk(std::vector<uint8_t>(saved.begin(), saved.end()), WaterChunkWriter::kWaterChunk),
                  c.water);
    }
    m_engine.SetEditorMode(false);
}

// ---- Tables ----

TEST_F(WaterTest, RemovingTheTopSlotLowersTheCountByOne)
{
    Register(TypeWith("Lake", 7));
    WaterLayer* layers[3];
    for (unsigned i = 0; i < 3; ++i) {
        layers[i] = m_water->AddWaterLayer("Lake", static_cast<float>(i));
        ASSERT_NE(layers[i], nullptr);
        EXPECT_EQ(layers[i]->GetIndex(), i);
    }
    // Takes the pointer by reference and nulls it. Removing a slot below the top leaves a gap,
    // because other layers keep their index.
    m_water->RemoveWaterLayer(layers[1]);
    EXPECT_EQ(layers[1], nullptr);
    EXPECT_EQ(m_water->GetNumLayers(), 3u);
    // The count falls from 3 to 2 and stops there, although slot 1 is empty too. Code walking the
    // table up to GetNumLayers must therefore expect null layers, even in the last place.
    m_water->RemoveWaterLayer(layers[2]);
    EXPECT_EQ(m_water->GetNumLayers(), 2u);
    EXPECT_EQ(m_water->GetLayer(1), nullptr);
    // The lowest empty slot is taken again.
    WaterLayer* again = m_water->AddWaterLayer("Lake", 9.0f);
    ASSERT_NE(again, nullptr);
    // Filling the gap in slot 1 does not raise the count, which already covered it.
    EXPECT_EQ(again->GetIndex(), 1u);
    EXPECT_EQ(m_water->GetNumLayers(), 2u);
}

TEST_F(WaterTest, AnUnknownTypeMakesNoLayer)
{
    m_engine.ClearMessages();
    EXPECT_EQ(m_water->AddWaterLayer("Nowhere", 1.0f), nullptr);
    EXPECT_EQ(m_water->GetNumLayers(), 0u);
    EXPECT_TRUE(m_engine.Logged("Failed to load water type 'Nowhere' for water layer."));
    // Without a device there is no water to add to.
    Water bare(nullptr);
    // Registered first, so that the failure that follows can only come from the absent device and
    // not from an unknown type.
    Register(TypeWith("Lake", 7));
    EXPECT_EQ(bare.AddWaterLayer("Lake", 1.0f), nullptr);
    BinaryReader reader(nullptr, 0);
    EXPECT_FALSE(bare.Load(reader));
}

TEST_F(WaterTest, WavesStylesAndSharedIndexBuffers)
{
    // The styles go by wave pass, 0 to 2, and any number past them gives noName.
    // BatchPassesAndStyles sees the same three names at batch passes 2 to 4.
    EXPECT_EQ(m_water->GetWavesStyle(0), Name::Create("blendStyle"));
    EXPECT_EQ(m_water->GetWavesStyle(1), Name::Create("bumpStyle"));
    EXPECT_EQ(m_water->GetWavesStyle(2), Name::Create("blendStyle"));
    EXPECT_EQ(m_water->GetWavesStyle(3), Name::noName);
    // 36 units divided into blocks of 9.
    EXPECT_EQ(m_water->GetNumBlocksAcross(), 4u);
    EXPECT_NE(m_water->GetBlockIndexBuffer(), nullptr);
    EXPECT_NE(m_water->GetWavesIndexBuffer(), nullptr);

    // A reset releases the shared buffers and the ripples' and makes them
    // again; the declarations stay.
    int const indexBuffers = Counters().liveIndexBuffers;
    int const declarations = Counters().liveDeclarations;
    // Three index buffers go: the one for blocks, the one for waves and the one of the ripple set.
    // The counters compare against the numbers taken just before, so buffers made by the fixture
    // do not matter.
    m_water->PreDeviceReset();
    EXPECT_EQ(m_water->GetBlockIndexBuffer(), nullptr);
    EXPECT_EQ(m_water->GetRippleSet()->GetVertexBuffer(), nullptr);
    EXPECT_EQ(Counters().liveIndexBuffers, indexBuffers - 3);
    m_water->PostDeviceReset();
    EXPECT_EQ(Counters().liveIndexBuffers, indexBuffers);
    EXPECT_EQ(Counters().liveDeclarations, declarations);
    EXPECT_NE(m_water->GetRippleSet()->GetVertexBuffer(), nullptr);
}

// ---- Queries ----

TEST_F(WaterTest, IntersectionSkipsMatchingSurfacesAndReportsWater)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    // Falls from height 10 through block 0, where it meets the lava at 3 after 7 units and the
    // lake at 1 after 9.
    Ray const down(Vec3(4.0f, 10.0f, 4.0f), Vec3(0.0f, -1.0f, 0.0f));
    struct Case
    {
        // Names the surface to pass over. Skipping 9 hides the lava and gives the lake at 9 units;
        // skipping 3, which matches neither, gives the nearer lava at 7. PHYSICS_SURFACE_NONE asks
        // for no hit at all.
        PhysicsSurface skip;
        bool hit;
        float distance;
    } const cases[] = {
        {PHYSICS_SURFACE_NONE, false, 0.0f},
        // Water skipped: the lava still counts, as water.
        {PHYSICS_SURFACE_WATER, true, 7.0f},
        {static_cast<PhysicsSurface>(9), true, 9.0f},
        {static_cast<PhysicsSurface>(3), true, 7.0f},
    };
    for (Case const& c : cases) {
        Intersection hit;
        // Filled with other values so that a miss has to clear the point; the check below expects
        // y to be 0 then.
        hit.point = Vec3(1, 1, 1);
        EXPECT_EQ(m_water->GetIntersection(down, hit, c.skip, 100.0f), c.hit) << c.skip;
        EXPECT_EQ(hit.point.y, c.hit ? 10.0f - c.distance : 0.0f) << c.skip;
        if (!c.hit) {
            // A miss leaves an infinite distance, so that any real hit compares as nearer.
            EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());
            continue;
        }
        EXPECT_FLOAT_EQ(hit.distance, c.distance) << c.skip;
        // Lava counts as water in the result too: the reported surface does not follow the type's
        // own.
        EXPECT_EQ(hit.surface, static_cast<uint32_t>(PHYSICS_SURFACE_WATER)) << c.skip;
    }
    Intersection near;
    // The nearest surface left is 7 units away, beyond the limit of 5.
    EXPECT_FALSE(m_water->GetIntersection(down, near, PHYSICS_SURFACE_WATER, 5.0f));
}

TEST_F(WaterTest, PointInfoFindsTheNearestSurfaceAbove)
{
    WaterChunkData data = LakeAndLava();
    data.types[0].values[4] = 2.0f;  // ScrollSpeed
    data.types[0].values[8] = 90.0f; // Direction
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    Vec3 surface;
    Vec3 velocity;
    WaterType const* type = nullptr;
    // At the lake's surface in block 5, where there is no lava: distance 0.
    ASSERT_TRUE(m_water->GetWaterPointInfo(Vec3(13.0f, 1.0f, 13.0f), surface, velocity, type));
    EXPECT_EQ(surface.y, 1.0f);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(EqualsIgnoringCase(type->TypeName(), "Lake"));
    // A scroll speed of 2 at 90 degrees gives (2 cos 90, 2 sin 90), that is 0 along x and 2 along
    // z. The tolerance allows for a cosine that is not exactly zero in float.
    EXPECT_NEAR(velocity.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(velocity.z, 2.0f);
    // Below both in block 0: the lake is nearer.
    ASSERT_TRUE(m_water->GetWaterPointInfo(Vec3(4.0f, 0.0f, 4.0f), surface, velocity, type));
    EXPECT_EQ(surface.y, 1.0f);
    // Above every layer, or beside the water: nothing.
    EXPECT_FALSE(m_water->GetWaterPointInfo(Vec3(4.0f, 3.5f, 4.0f), surface, velocity, type));
    // A failed query also clears the type, which still pointed to the lake from the call before.
    EXPECT_EQ(type, nullptr);
    // At x 22 and z 4 the point lies in block 2, which no layer fills.
    EXPECT_FALSE(m_water->GetWaterPointInfo(Vec3(22.0f, 0.0f, 4.0f), surface, velocity, type));
}

TEST_F(WaterTest, RipplesAndSplashesFollowDepthStrengthAndKind)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    struct Case
    {
        char const* name;
        // Depth under the lake's surface; negative is above it. Water reacts at 1.9 but no longer
        // at 2, and a refused call makes neither ripple nor splash.
        float belowLake;
        // Decides the ripple alone: 1 makes one and 0.5 does not, while the splash follows the
        // kind. A wake splashes only from below the surface, and an unknown kind is accepted
        // without any effect.
        float strength;
        SplashType splash;
        bool accepted;
        unsigned ripples;
        unsigned effects;
    } const cases[] = {
        {"1.9 below", 1.9f, 1.0f, SPLASH_TYPE_NONE, true, 1, 0},
        {"2 below", 2.0f, 1.0f, SPLASH_TYPE_OBJECT, false, 0, 0},
        {"weak: only the splash", 1.0f, 0.5f, SPLASH_TYPE_OBJECT, true, 0, 1},
        {"body", 1.0f, 0.5f, SPLASH_TYPE_BODY, true, 0, 1},
        {"wake below", 0.5f, 0.5f, SPLASH_TYPE_WAKE, true, 0, 1},
        {"wake above", -0.5f, 0.5f, SPLASH_TYPE_WAKE, true, 0, 0},
        {"unknown kind", 1.0f, 0.5f, static_cast<SplashType>(7), true, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Ripples and effect objects stay from one row to the next, so each row is measured by the
        // difference to the numbers before it.
        unsigned const ripples = m_water->GetRippleSet()->GetNumActive();
        unsigned const objects = ObjectManager::Get()->GetNumObjects();
        // Block 5 holds only the lake, at height 1.
        WorldVec3 const point(nullptr, Vec3(13.0f, 1.0f - c.belowLake, 13.0f));
        EXPECT_EQ(m_water->CreateRipple(point, 0.5f, c.strength, c.splash), c.accepted);
        EXPECT_EQ(m_water->GetRippleSet()->GetNumActive() - ripples, c.ripples);
        EXPECT_EQ(ObjectManager::Get()->GetNumObjects() - objects, c.effects);
    }
    // A ripple of strength 1 spans four times the radius asked for.
    WaterRippleSet::Ripple const& ripple = m_water->GetRippleSet()->GetRipple(0);
    // The radius asked for was 0.5, so four times that is 2; the range allows a tenth either way.
    // Ripple 0 comes from the first row, the one row that makes a ripple.
    EXPECT_GE(ripple.maxRadius, 1.8f);
    EXPECT_LE(ripple.maxRadius, 2.2f);
    // The ripple lies a hundredth above the lake's surface at 1.
    EXPECT_FLOAT_EQ(ripple.center.y, 1.01f);
}

TEST_F(WaterTest, UpdateGrowsRipplesOnlyForAMillisecondOrMore)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    ASSERT_TRUE(m_water->CreateRipple(WorldVec3(nullptr, Vec3(13.0f, 1.0f, 13.0f)), 1.0f, 1.0f, SPLASH_TYPE_NONE));
    // The starting radius is read back and not assumed, so the test depends on growth alone.
    float const radius = m_water->GetRippleSet()->GetRipple(0).radius;
    m_water->Update(0);
    EXPECT_EQ(m_water->GetRippleSet()->GetRipple(0).radius, radius);
    // 100 milliseconds add 0.1 to the radius of this ripple, which was asked for with radius and
    // strength 1.
    m_water->Update(100);
    EXPECT_FLOAT_EQ(m_water->GetRippleSet()->GetRipple(0).radius, radius + 0.1f);
}

// ---- Drawing ----

TEST_F(WaterTest, APlanelessFrustumAddsNothing)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    // A default Frustum has no planes. It must not count as one that contains everything, which is
    // what Everything() is for.
    EXPECT_FALSE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Frustum()));
    EXPECT_TRUE(m_scene.GetRenderables().empty());
}

TEST_F(WaterTest, InterleavedTypesGiveOneBatchEachInTypeOrder)
{
    // With neighbouring blocks of different types, a renderer that started a new batch at each
    // change of type would give twelve batches. Three are expected, with four blocks in each.
    WaterChunkData data;
    data.types = {TypeWith("A", 7), TypeWith("B", 7), TypeWith("C", 7)};
    // The three types' blocks alternate across the grid.
    data.layers = {WaterChunkWriter::Layer("A", 1.0f, kSize, {0, 3, 6, 9}),
                   WaterChunkWriter::Layer("B", 1.0f, kSize, {1, 4, 7, 10}),
                   WaterChunkWriter::Layer("C", 1.0f, kSize, {2, 5, 8, 11})};
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    std::vector<WaterRenderBatch const*> const batches = Batches();
    ASSERT_EQ(batches.size(), 3u);
    std::set<std::string> names;
    for (size_t i = 0; i < batches.size(); ++i) {
        WaterType const* type = batches[i]->GetWaterType();
        ASSERT_NE(type, nullptr);
        names.insert(type->TypeName());
        ASSERT_EQ(batches[i]->GetElements().size(), 4u);
        for (WaterElement const* element : batches[i]->GetElements())
            EXPECT_EQ(element->GetWaterType(), type);
        if (i > 0) {
            // The order is by the address of the type. The comparison goes through uintptr_t
            // because `<` on pointers to unrelated objects has no specified result.
            EXPECT_LT(reinterpret_cast<uintptr_t>(batches[i - 1]->GetWaterType()), reinterpret_cast<uintptr_t>(type));
        }
        // The bounds hold the four blocks, two units high.
        EXPECT_FLOAT_EQ(batches[i]->GetRenderPassBoundingBox().half.y, 1.0f);
    }
    // Together with the batch count this shows that no type was split over two batches.
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(WaterTest, BatchPassesAndStyles)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    RenderStyleNames const& styles = RenderStyleNames::Get();
    struct Case
    {
        // Reflections choose between two styles in the block pass and the path pass. The wave
        // passes are listed with reflections on and give the water's own wave styles.
        bool reflections;
        int pass;
        char const* style;
    } const cases[] = {
        {true, 0, "waterBlockReflectStyle"},
        {false, 0, "waterBlockStyle"},
        {true, 1, "waterPathReflectStyle"},
        {false, 1, "waterPathStyle"},
        {true, 2, "blendStyle"},
        {true, 3, "bumpStyle"},
        {true, 4, "blendStyle"},
    };
    for (Case const& c : cases) {
        m_graphics.EnableReflections(c.reflections);
        // The batches are gathered anew after the setting changes, so each row looks at a batch
        // made under its own setting.
        ResetScene();
        ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
        WaterRenderBatch const* batch = Batches().front();
        // One pass for blocks, one for paths and three for waves, whatever the batch holds. The
        // pass numbers in the table run over these five.
        EXPECT_EQ(batch->GetNumRenderPasses(styles.emissiveStyle, RGI_COUNT), 5);
        EXPECT_EQ(batch->GetRenderPassSortOrder(c.pass, styles.emissiveStyle, 0, RGI_COUNT), 4000);
        EXPECT_EQ(batch->GetShaderStyle(c.pass, styles.emissiveStyle, RGI_COUNT, nullptr), Name::Create(c.style))
            << c.pass << " " << c.reflections;
        // A style other than the emissive one comes back unchanged, whatever the pass.
        EXPECT_EQ(batch->GetShaderStyle(c.pass, styles.fogStyle, RGI_COUNT, nullptr), styles.fogStyle);
    }
    m_graphics.EnableReflections(false);
}

TEST_F(WaterTest, ABlockIsOneStripAndParametersGoUpOncePerTexture)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    m_graphics.EnableReflections(false);
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    WaterRenderBatch const* lake = nullptr;
    for (WaterRenderBatch const* batch : Batches()) {
        if (EqualsIgnoringCase(batch->GetWaterType()->TypeName(), "Lake"))
            lake = batch;
    }
    ASSERT_NE(lake, nullptr);
    ASSERT_EQ(lake->GetElements().size(), 2u);
    Name const style = RenderStyleNames::Get().emissiveStyle;
    GraphicsShader2 const* shader = lake->GetShader2(WaterRenderBatch::PASS_BLOCKS, style);
    ASSERT_NE(shader, nullptr);
    // Makes the shader ready now, because the style lookup below needs it loaded.
    shader->EnsureAvailable();
    // Leaves only the draws of the following pass in the log.
    m_control.ClearDrawLog(m_device);
    RenderablePass pass;
    pass.renderable = lake;
    pass.passIndex = WaterRenderBatch::PASS_BLOCKS;
    shader->Begin(shader->FindStyleByName(lake->GetShaderStyle(0, style, RGI_COUNT, nullptr)));
    lake->RenderPass(pass, style, m_graphics.GetCanvas(), m_scene);
    shader->End();
    // Drawing is what frees a batch for the next frame, so a batch that was added but not rendered
    // stays taken.
    EXPECT_TRUE(lake->IsFree());
    // Two blocks share one texture, so the parameters are sent once for both.
    EXPECT_EQ(lake->GetParameterUploads(), 1u);
    ASSERT_EQ(m_control.GetDrawCount(m_device), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        HeadlessDrawRecord const draw = m_control.GetDraw(m_device, i);
        EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
        EXPECT_EQ(draw.vertexCount, 100);
        // A strip of n indices makes n - 2 triangles, so 178 stands for 180 indices. The range
        // check below makes sure that none of them points past the block's 100 vertices.
        EXPECT_EQ(draw.primitiveCount, 178);
        EXPECT_EQ(draw.outsideVertexRange, 0);
    }

    // Other styles draw nothing and still free the batch.
    ResetScene();
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    m_control.ClearDrawLog(m_device);
    Batches().front()->RenderPass(pass, RenderStyleNames::Get().depthStyle, m_graphics.GetCanvas(), m_scene);
    EXPECT_EQ(m_control.GetDrawCount(m_device), 0u);
    EXPECT_TRUE(Batches().front()->IsFree());
}

TEST_F(WaterTest, TypelessElementsGetABatchOfTheirOwnThatReadsNoType)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    // Locals whose addresses go into the water's space. They have to leave the scene and the space
    // before the test ends, which the last lines see to.
    TypelessWave first(Vec3(20.0f, 1.0f, 20.0f));
    TypelessWave second(Vec3(4.0f, 1.0f, 30.0f));
    m_water->GetSpace()->Insert(&first);
    m_water->GetSpace()->Insert(&second);
    m_graphics.EnableReflections(true);
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    std::vector<WaterRenderBatch const*> const batches = Batches();
    ASSERT_EQ(batches.size(), 3u);
    // Typeless sorts first.
    WaterRenderBatch const* waves = batches.front();
    EXPECT_EQ(waves->GetWaterType(), nullptr);
    EXPECT_EQ(waves->GetElements().size(), 2u);
    Name const emissive = RenderStyleNames::Get().emissiveStyle;
    // Without a type there is no block shader to take, and the batch has to say so with null
    // instead of reading the type.
    EXPECT_EQ(waves->GetShader2(WaterRenderBatch::PASS_BLOCKS, emissive), nullptr);
    // The plain style is expected although reflections are on, since choosing the reflecting one
    // would mean asking a type.
    EXPECT_EQ(waves->GetShaderStyle(WaterRenderBatch::PASS_BLOCKS, emissive, RGI_COUNT, nullptr),
              Name::Create("waterBlockStyle"));
    RenderablePass pass;
    pass.renderable = waves;
    // Runs the surface passes too, to show that they get through a typeless batch without reading
    // a type and still free it.
    for (int p = 0; p < WaterRenderBatch::NUM_PASSES; ++p) {
        pass.passIndex = p;
        waves->RenderPass(pass, emissive, m_graphics.GetCanvas(), m_scene);
        EXPECT_TRUE(waves->IsFree());
    }
    // The surface passes skip wave pieces; the wave passes draw them with
    // the splash textures of the water's first typed layer.
    EXPECT_EQ(first.passes, (std::vector<unsigned>{0, 1, 2}));
    // A typeless batch takes its splash textures from here. The layers come first; the next test
    // covers a river as the source.
    EXPECT_EQ(m_water->GetRenderer()->GetWaveTextureType(), m_water->GetLayer(0)->GetWaterType());
    m_graphics.EnableReflections(false);
    // Released before the pieces are removed, since the batches in the scene still list both of
    // them.
    m_scene.Release();
    m_water->GetSpace()->Remove(&first);
    m_water->GetSpace()->Remove(&second);
}

TEST_F(WaterTest, ShoresBesideATypedRiverDrawWithItsSplashTextures)
{
    // A waves shader with just the matrix and one texture, so the texture each draw binds can be
    // read from stage 0. Its two styles serve all three wave passes.
    WriteData(Water::kWavesShaderName,
              MakeEffectSsh({{"objectToScreenMatrix", SSH_FLOAT4X4, 1, false, 0},
                             {"baseTexture", SSH_DEVICE_TEXTURE, 1, false, 0}},
                            {"blendStyle", "bumpStyle"}, 0));
    WaterTypeBlock const river = TypeWith("River", 7);
    // The splash textures need real files, or the comparison with the bound texture below would
    // have nothing to compare.
    for (std::string const& name : river.splashTextures)
        WriteData(name, MakeTex({MakeDds(DdsLayout())}, 1.0f));
    struct Case
    {
        char const* name;
        bool typed;
    } const cases[] = {{"beside a river", true}, {"alone", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WaterChunkData data;
        if (c.typed) {
            data.types = {river};
            WaterChunkWriter::AddPath(data, WaterRiverBlock());
        }
        // The shore is the same in both rows; what changes is whether typed water lies beside it.
        WaterChunkWriter::AddWaveSet(data, WaterShoreBlock());
        std::unique_ptr<Water> water = MakeWater(nullptr);
        ASSERT_TRUE(Load(*water, WaterChunkWriter::Chunk(data)));
        water->Update(16);
        WaterType const* type = water->GetRenderer()->GetWaveTextureType();
        EXPECT_EQ(type != nullptr, c.typed);
        EXPECT_EQ(type, c.typed ? water->GetPath(0)->GetWaterType() : nullptr);
        ResetScene();
        ASSERT_TRUE(water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
        // The typeless batch comes first in the scene, so front() is the shore in both rows.
        WaterRenderBatch const* waves = Batches().front();
        ASSERT_EQ(waves->GetWaterType(), nullptr);
        GraphicsShader2 const* shader = water->GetWavesShader();
        ASSERT_NE(shader, nullptr);
        shader->EnsureAvailable();
        Name const emissive = RenderStyleNames::Get().emissiveStyle;
        RenderablePass pass;
        pass.renderable = waves;
        for (int p = WaterRenderBatch::PASS_WAVES_FIRST; p < WaterRenderBatch::NUM_PASSES; ++p) {
            SCOPED_TRACE(p);
            // Turns the batch pass into the wave pass: 2, 3 and 4 become 0, 1 and 2, which also
            // index the splash textures.
            unsigned const wavePass = static_cast<unsigned>(p - WaterRenderBatch::PASS_WAVES_FIRST);
            pass.passIndex = p;
            m_control.ClearDrawLog(m_device);
            shader->Begin(shader->FindStyleByName(waves->GetShaderStyle(p, emissive, RGI_COUNT, nullptr)));
            waves->RenderPass(pass, emissive, m_graphics.GetCanvas(), m_scene);
            shader->End();
            // Bands (two lines of three strips), trails (two), waves (one).
            unsigned const draws[] = {6, 2, 1};
            // Without a type there is no splash texture, and the wave passes then draw nothing.
            ASSERT_EQ(m_control.GetDrawCount(m_device), c.typed ? draws[wavePass] : 0u);
            if (!c.typed)
                continue;
            GraphicsTexture const* splash = type->GetSplashTexture(wavePass);
            ASSERT_NE(splash, nullptr);
            ASSERT_NE(splash->GetTexture(), nullptr);
            for (unsigned i = 0; i < draws[wavePass]; ++i)
                EXPECT_EQ(m_control.GetDraw(m_device, i).state.textures[0],
                          static_cast<void const*>(splash->GetTexture()));
        }
        // Ends the scene's hold on the batches before this row's water is destroyed at the end of
        // the loop body.
        m_scene.Release();
    }
}

TEST_F(WaterTest, RiverSegmentsDrawInThePathPassOnly)
{
    WaterChunkData data;
    data.types = {TypeWith("river", 7)};
    WaterChunkWriter::AddPath(data, WaterRiverBlock());
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    m_graphics.EnableReflections(false);
    ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
    ASSERT_EQ(Batches().size(), 1u);
    WaterRenderBatch const* river = Batches().front();
    ASSERT_EQ(river->GetElements().size(), 2u);
    Name const style = RenderStyleNames::Get().emissiveStyle;
    GraphicsShader2 const* shader = river->GetShader2(WaterRenderBatch::PASS_PATHS, style);
    ASSERT_NE(shader, nullptr);
    shader->EnsureAvailable();
    RenderablePass pass;
    pass.renderable = river;
    // Both passes get the same batch. The block pass has to pass over river segments, or they
    // would be drawn twice.
    for (int p : {int(WaterRenderBatch::PASS_BLOCKS), int(WaterRenderBatch::PASS_PATHS)}) {
        SCOPED_TRACE(p);
        pass.passIndex = p;
        m_control.ClearDrawLog(m_device);
        river->RenderPass(pass, style, m_graphics.GetCanvas(), m_scene);
        if (p == WaterRenderBatch::PASS_BLOCKS) {
            EXPECT_EQ(m_control.GetDrawCount(m_device), 0u);
            continue;
        }
        ASSERT_EQ(m_control.GetDrawCount(m_device), 2u);
        for (unsigned i = 0; i < 2; ++i) {
            WaterPathSegment const* segment = m_water->GetPath(0)->GetSegment(i);
            HeadlessDrawRecord const draw = m_control.GetDraw(m_device, i);
            EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
            // Segments differ in length, so the expected counts are read from each segment, in
            // path order, and not written out as for blocks.
            EXPECT_EQ(draw.vertexCount, static_cast<int>(segment->GetNumVertices()));
            EXPECT_EQ(draw.primitiveCount, static_cast<int>(segment->GetNumPrimitives()));
            EXPECT_EQ(draw.outsideVertexRange, 0);
        }
    }
}

TEST_F(WaterTest, DrawnBatchesAreTakenAgain)
{
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(LakeAndLava())));
    RenderablePass pass;
    // Each frame takes two batches and frees them by rendering. If freed batches were not taken
    // again, the pool would hold six after the third frame.
    for (int frame = 0; frame < 3; ++frame) {
        ResetScene();
        ASSERT_TRUE(m_water->GetRenderer()->AddToScene(m_scene, nullptr, Everything()));
        for (WaterRenderBatch const* batch : Batches())
            batch->RenderPass(pass, RenderStyleNames::Get().depthStyle, m_graphics.GetCanvas(), m_scene);
    }
    EXPECT_EQ(m_water->GetRenderer()->GetNumPooledBatches(), 2u);
}

TEST_F(WaterTest, TheSceneGetsWaterOnlyWithItsFlagAndRipplesWithDetail)
{
    m_region =
        std::make_unique<Region>(nullptr, 0, "water", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(), RegionId(), 0, 0);
    // This water belongs to a region, since Water::AddToScene is tested here and not the renderer
    // alone.
    m_regionWater = MakeWater(m_region.get());
    ASSERT_TRUE(Load(*m_regionWater, WaterChunkWriter::Chunk(LakeAndLava())));
    struct Case
    {
        // The first row sets every flag except the water's, so nothing else can let the water in.
        uint32_t flags;
        bool detail;
        // Two batches, one for lake and one for lava; the ripple set is the third when detail
        // objects are on.
        size_t renderables;
        bool ripples;
    } const cases[] = {
        {~Water::kRenderFlag, true, 0, false},
        {Water::kRenderFlag, false, 2, false},
        {Water::kRenderFlag, true, 3, true},
    };
    for (Case const& c : cases) {
        ResetScene();
        m_scene.SetRenderFlags(c.flags);
        GetOptions().SetBool(Options::detailObjects, c.detail);
        m_regionWater->AddToScene(m_scene, Everything());
        EXPECT_EQ(m_scene.GetRenderables().size(), c.renderables) << c.flags;
        bool ripples = false;
        for (auto const& entry : m_scene.GetRenderables())
            ripples |= entry.renderable == m_regionWater->GetRippleSet();
        EXPECT_EQ(ripples, c.ripples);
    }
}

TEST_F(WaterTest, EachReflectingPlaneIsAddedOnceAndWidenedByEveryElement)
{
    WaterChunkData data = LakeAndLava();
    data.types[1].values[7] = 0.0f; // the lava does not reflect
    // Gives the lake a third block, column 2 of row 2, which covers x and z from 18 to 27. One
    // layer then has several elements that share a plane.
    data.layers[0].entries.push_back(WaterLayerBlockWriter::Filled(10, 255));
    ASSERT_TRUE(Load(*m_water, WaterChunkWriter::Chunk(data)));
    // Collects what the two callbacks report. It is handed through as the context pointer, because
    // the callbacks are plain functions without captures.
    struct Seen
    {
        std::vector<GraphicsReflectionPlane*> added;
        std::vector<GraphicsReflectionPlane const*> widened;
    } seen;
    // Only an address to compare with later. There is no Region behind it, so collecting the
    // planes may store the pointer but not follow it.
    Region* const region = reinterpret_cast<Region*>(&seen);
    // A stand-alone non-null value, so the check further down can tell that collecting the plane
    // clears the surface.
    m_water->GetLayer(0)->GetReflectionPlane().surface = reinterpret_cast<RenderSurface*>(&seen);
    // Calls the first function once for a plane and the second for each visible element on it. The
    // lake's three blocks give one addition and three widenings; the lava with reflectivity 0
    // gives neither.
    m_water->CollectReflectionPlanes(
        region, Everything(),
        [](void* context, GraphicsReflectionPlane& plane) { static_cast<Seen*>(context)->added.push_back(&plane); },
        [](void* context, GraphicsReflectionPlane const& plane, ABBox const&) {
            static_cast<Seen*>(context)->widened.push_back(&plane);
        },
        &seen);
    GraphicsReflectionPlane* lake = &m_water->GetLayer(0)->GetReflectionPlane();
    ASSERT_EQ(seen.added.size(), 1u);
    EXPECT_EQ(seen.added[0], lake);
    EXPECT_EQ(lake->region, region);
    EXPECT_EQ(lake->surface, nullptr);
    EXPECT_EQ(seen.widened.size(), 3u);
    EXPECT_TRUE(std::all_of(seen.widened.begin(), seen.widened.end(), [&](auto p) { return p == lake; }));

    // The scene renderer gets the one plane in one group, widened over the
    // three blocks (x and z 0 to 27).
    m_region =
        std::make_unique<Region>(nullptr, 0, "water", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(), RegionId(), 0, 0);
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(m_graphics.GetCanvas(), false, true);
    ASSERT_NE(renderer, nullptr);
    // Uses the real region made above, since the scene renderer, unlike the collecting callbacks,
    // may look into it.
    m_water->AddReflectionPlanes(*renderer, m_region.get(), Everything());
    ASSERT_EQ(renderer->GetReflectionGroups().size(), 1u);
    ReflectionGroup const* group = renderer->GetReflectionGroups().front();
    EXPECT_EQ(group->planes, (mem::vector<GraphicsReflectionPlane*>{lake}));
    // Block 10 ends at 3 times 9 in both directions, so a group widened by the first block alone
    // would stop at 9.
    EXPECT_FLOAT_EQ(group->bounds.GetMax().x, 27.0f);
    EXPECT_FLOAT_EQ(group->bounds.GetMax().z, 27.0f);
    // The group points to a plane inside the water's layer, so the renderer is reset while the
    // water still exists.
    renderer->Reset();
}

} // namespace
} // namespace GAME::Test
