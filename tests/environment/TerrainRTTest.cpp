// The run-time terrain: its stored form, masks, layers, per-frame work and
// device resources.

#include "environment/TerrainRT.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Frustum.h"
#include "core/ObjectManager.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderTexture.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TerrainChunkWriter.h"
#include "tests/support/TerrainRecords.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// Runs a load over the bytes and returns its result. The reader only points into the vector, so
// the bytes have to live until Load returns, which a temporary passed by the caller does.
bool LoadInto(TerrainRT& terrain, std::vector<uint8_t> const& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return terrain.Load(reader, 15);
}

// A layer whose type was not found gives an empty string, so a comparison fails with a readable
// message instead of crashing on the null pointer.
std::string TypeName(TerrainRT const& terrain, unsigned layer)
{
    TerrainType const* type = terrain.GetLayerTerrainType(layer);
    return type != nullptr ? type->GetObjectName() : "";
}

class TerrainRTTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever object manager an earlier test left behind, before the records are
        // installed and the terrain is made.
        ObjectManager::Destroy();
        // Eight types cover the largest terrain that Compiled is asked for, with layers 0 to 7.
        for (int i = 0; i < 8; ++i)
            m_records.AddType(LayerName(i), {});
        m_records.Install(m_engine);
        m_terrain = std::make_unique<TerrainRT>(nullptr);
    }
    void TearDown() override
    {
        // The terrain goes while the object manager still exists. Only then are the pending
        // objects destroyed, and the manager itself comes last.
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    static std::string LayerName(int i) { return "records/terrain/layer" + std::to_string(i) + ".dbr"; }
    // The state a failed load has to leave behind: no samples, no layers, no mask bytes and no
    // space, with nothing kept from an earlier successful load.
    bool IsEmpty() const
    {
        return m_terrain->GetNumXSamples() == 0 && m_terrain->GetNumTextureLayers() == 0 &&
               m_terrain->GetMaskLength() == 0 && m_terrain->GetSpace() == nullptr;
    }
    // An editable terrain of 16 by 16 cells with `layers` layers, layer k
    // painted half opaque over the cells x 2k..2k+1, z 4..5, compiled.
    std::vector<uint8_t> Compiled(int layers, bool opaqueTop = false)
    {
        // The cells painted for layer k end at x 2k + 1, so eight layers just fill the 16 columns:
        // layer 7 covers x 14 and 15. With opaqueTop the last layer is also painted fully opaque
        // over x 8 to 15 on every row, after the half opaque paint.
        Terrain editable(nullptr);
        editable.New(16, 16);
        for (int k = 0; k < layers; ++k) {
            // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and
            // cannot be used in a function that returns one.
            EXPECT_TRUE(editable.AddLayer(LayerName(k)));
            for (unsigned z = 4; z <= 5; ++z) {
                for (unsigned x = 2u * k; x <= 2u * k + 1; ++x)
                    editable.SetLayerOpacity(static_cast<unsigned>(k), x, z, 128);
            }
        }
        if (opaqueTop) {
            for (unsigned z = 0; z < 16; ++z)
                for (unsigned x = 8; x < 16; ++x)
                    editable.SetLayerOpacity(static_cast<unsigned>(layers - 1), x, z, 255);
        }
        // One dirty rectangle over all 16 by 16 cells is queued and processed before saving, so
        // the run-time form is written after every painted cell has been worked through.
        editable.AddOpacityDirtyRect(DirtyRect(0, 0, 16, 16));
        editable.ProcessDirtyOpacityRects();
        // Hides a single cell in the last row, which the mask test looks up again through the
        // visible bit.
        editable.SetInvisible(1, 15, true);
        BinaryWriter writer(1024);
        editable.SaveRunTimeFormat(writer);
        return WrittenBytes(writer);
    }

    RecordingEngine m_engine;
    TerrainRecords m_records;
    std::unique_ptr<TerrainRT> m_terrain;
};

TEST_F(TerrainRTTest, LoadsTheStoredFormWhateverItsVersionWord)
{
    // The same terrain is reused for both versions, so the second pass also loads over an already
    // filled terrain.
    for (uint32_t const version : {1u, 5u}) {
        SCOPED_TRACE(version);
        // 17 samples a side make 16 cells, and these split into 2 blocks of 8 cells.
        RunTimeTerrainData data = TerrainChunkWriter::SlopedRunTime(17, {LayerName(0), LayerName(1), LayerName(2)});
        data.version = version;
        // Masks are stored per sample in rows of 17, so cell (3, 4) starts at byte (3 + 4 * 17) *
        // 1 = 71. Clearing bit 0, the visible bit, hides that cell and leaves its layer bits
        // alone.
        data.masks[(3 + 4 * 17) * data.MaskLength()] &= 0xFE;
        ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data)));
        EXPECT_EQ(m_terrain->GetTerainType(), TerrainBase::TERRAIN_RUN_TIME);
        EXPECT_EQ(m_terrain->GetNumXSamples(), 17u);
        EXPECT_EQ(m_terrain->NumXBlocks(), 2u);
        EXPECT_EQ(m_terrain->GetMaskLength(), 1u);
        EXPECT_FLOAT_EQ(m_terrain->GetHeight(4, 3), 2.75f);
        // Half a sample further along x than the height above, which adds 0.25 to 2.75.
        EXPECT_FLOAT_EQ(m_terrain->GetHeightInterpolated(4.5f, 3.0f), 3.0f);
        EXPECT_TRUE(m_terrain->IsInvisible(3, 4));
        EXPECT_FALSE(m_terrain->IsInvisible(4, 4));
        EXPECT_EQ(TypeName(*m_terrain, 2), LayerName(2));
        // The bottom layer has no map and is opaque everywhere.
        ASSERT_EQ(m_terrain->GetTerrainLayer(0)->opacity.size(), 0u);
        for (unsigned z = 0; z < 16; ++z)
            for (unsigned x = 0; x < 16; ++x)
                ASSERT_EQ(m_terrain->GetLayerOpacity(0, x, z), 255) << x << ", " << z;
        // The stored map of layer 2 is opaque up to x 3 and clear from x 4. The 16 cells end at x
        // 15, so the lookup at x 16 lies outside them and gives 0.
        EXPECT_EQ(m_terrain->GetLayerOpacity(2, 3, 9), 255);
        EXPECT_EQ(m_terrain->GetLayerOpacity(2, 4, 9), 0);
        EXPECT_EQ(m_terrain->GetLayerOpacity(2, 16, 0), 0);
        // Without a render device there is no render data.
        EXPECT_FALSE(m_terrain->LoadRenderData());
        EXPECT_FALSE(m_terrain->HasRenderData());
    }
}

// A mask holds the visible bit in bit 0 and layer k in bit k + 1, rounded up to whole bytes. Seven
// layers need 8 bits and still fit one byte; eight need 9 bits and take two.
TEST_F(TerrainRTTest, MaskBytesAndBitsFollowTheLayers)
{
    struct Case
    {
        int layers;
        unsigned maskLength;
    };
    // The 8 layer case comes last on purpose of the checks after the loop: they read the second
    // mask byte, which exists only while that terrain is loaded.
    for (Case const c : {Case{3, 1}, Case{7, 1}, Case{8, 2}}) {
        SCOPED_TRACE(c.layers);
        ASSERT_TRUE(LoadInto(*m_terrain, Compiled(c.layers)));
        ASSERT_EQ(m_terrain->GetMaskLength(), c.maskLength);
        // Starts at 1 because the bottom layer is not limited to its painted cells. The paint lies
        // on rows 4 and 5, so row 4 must have the bit and row 10, far from any paint, must not.
        for (int k = 1; k < c.layers; ++k) {
            // Partial paint shows at its cells and their neighbours only.
            EXPECT_TRUE(m_terrain->HasLayerBit(static_cast<unsigned>(k), 2u * k, 4)) << k;
            EXPECT_FALSE(m_terrain->HasLayerBit(static_cast<unsigned>(k), 2u * k, 10)) << k;
        }
        EXPECT_TRUE(m_terrain->IsInvisible(1, 15));
        EXPECT_FALSE(m_terrain->IsInvisible(2, 15));
    }
    // Layer 7 is bit 0 of the second byte.
    EXPECT_EQ(m_terrain->GetMask(14, 4)[1] & 1, 1);
    EXPECT_EQ(m_terrain->GetMask(14, 10)[1] & 1, 0);
    // The last column and row of samples use the last cells.
    EXPECT_EQ(m_terrain->GetMask(16, 16)[0], m_terrain->GetMask(15, 15)[0]);

    // An opaque top layer leaves only its own bit and the visible bit.
    ASSERT_TRUE(LoadInto(*m_terrain, Compiled(3, true)));
    // 0x01 is the visible bit and 0x08 is bit 3, which belongs to layer 2, the top one of three.
    // Layers 0 and 1 lose their bits here because the opaque cells cover them.
    EXPECT_EQ(m_terrain->GetMask(12, 8)[0], 0x01 | 0x08);
    EXPECT_EQ(m_terrain->GetMask(12, 4)[0], 0x01 | 0x08);
}

TEST_F(TerrainRTTest, NamesAreLookedUpAsStoredAndMissingTypesKeepTheirLayer)
{
    // Three layers: one whose type is registered, one with an unknown name, and one whose
    // registered name has a backslash put in front.
    RunTimeTerrainData data =
        TerrainChunkWriter::SlopedRunTime(9, {LayerName(0), "records/terrain/missing.dbr", "\\" + LayerName(2)});
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data)));
    // A missing type must not shorten the layer list, since mask bits and opacity maps are found
    // by layer index.
    ASSERT_EQ(m_terrain->GetNumTextureLayers(), 3u);
    EXPECT_EQ(m_terrain->GetLayerTerrainType(1), nullptr);
    EXPECT_EQ(m_terrain->GetIndexBufferForLayer(1), nullptr);
    EXPECT_TRUE(m_engine.Logged("Failed to load terrain type records/terrain/missing.dbr."));
    // Its opacity bytes were read all the same.
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 1, 0), 255);
    EXPECT_EQ(m_terrain->GetLayerOpacity(1, 2, 0), 0);
    // Layer 2 is stored after the missing layer, so a right value here shows that the reader
    // stayed in step.
    EXPECT_EQ(m_terrain->GetLayerOpacity(2, 3, 0), 255);
    // Looked up with its backslash, which no record name starts with.
    EXPECT_EQ(m_terrain->GetLayerTerrainType(2), nullptr);
    EXPECT_TRUE(m_engine.Logged("Failed to load terrain type \\" + LayerName(2) + "."));
}

TEST_F(TerrainRTTest, LayersInABoxComeFromTheMaskBits)
{
    RunTimeTerrainData data = TerrainChunkWriter::SlopedRunTime(17, {LayerName(0), LayerName(1), LayerName(2)});
    // Every mask starts with the visible bit alone, so the layers reported below can come only
    // from the bits set next.
    std::fill(data.masks.begin(), data.masks.end(), 1);
    // Layer 2 at (10, 10), layer 0 at (11, 10), layer 1 outside the box.
    data.SetBit(2, 10, 10);
    data.SetBit(0, 11, 10);
    data.SetBit(1, 15, 14);
    // Column 16 holds samples but no cell, so this bit must never be reported.
    data.SetBit(2, 16, 15);
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data)));
    // Starts with a stale entry to show that the call replaces the list's contents instead of
    // adding to them.
    mem::vector<unsigned> layers{7};
    // A box is given by its centre and half extents, so this one spans x 10 to 12 and z 10 to 11.
    // It takes in both set cells, and the layers come back in ascending order although layer 2 is
    // met first along the row.
    m_terrain->GetLayersInBox(layers, ABBox(Vec3(11, 0, 10.5f), Vec3(1, 5, 0.5f)));
    EXPECT_EQ(layers, (mem::vector<unsigned>{0, 2}));
    m_terrain->GetLayersInBox(layers, ABBox(Vec3(3, 0, 3), Vec3(1, 5, 1)));
    EXPECT_TRUE(layers.empty());
    // The sample range stops at the last cell.
    m_terrain->GetLayersInBox(layers, ABBox(Vec3(40, 0, 40), Vec3(26, 5, 26)));
    EXPECT_EQ(layers, (mem::vector<unsigned>{1}));
}

TEST_F(TerrainRTTest, UpdateReleasesBlocksUndrawnForMoreThanTenFrames)
{
    // The block is put on the loaded list by hand, because Update looks for blocks to release
    // there.
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(17, {}))));
    TerrainBlock* block = m_terrain->GetBlock(1, 1);
    ASSERT_NE(block, nullptr);
    uint32_t const start = m_engine.GetFrameCount();
    // Ages count from start + 100. At frame start + 110 the block is exactly 10 frames old and
    // stays; one frame later it is 11 and goes.
    block->SetLastDrawnFrame(start + 100);
    block->PreLoad(true);
    m_terrain->AddLoadedObject(block);
    // Only the engine's frame counter advances here. The terrain's own Update is held back until
    // the boundary frame, so the two calls below decide the outcome.
    while (m_engine.GetFrameCount() < start + 110)
        m_engine.Update(nullptr, nullptr, false, nullptr);
    m_terrain->Update(nullptr, 0, 16);
    EXPECT_EQ(m_terrain->GetNumLoadedObjects(), 1u);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    m_terrain->Update(nullptr, 0, 16);
    EXPECT_EQ(m_terrain->GetNumLoadedObjects(), 0u);
}

TEST_F(TerrainRTTest, OnlyTheFirstFrustumPreLoadsFully)
{
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(17, {}))));
    TerrainBlock* block = m_terrain->GetBlock(0, 1);
    // A view without planes holds nothing; one plane far below holds all.
    Frustum everything;
    // The plane accepts points with y + 1000 at or above zero, which covers the whole terrain.
    everything.AddPlane(Plane(Vec3(0, 1, 0), 1000.0f));
    Frustum const secondOnly[2] = {Frustum(), everything};
    m_terrain->PreLoadFrustums(secondOnly, 2);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_PARTIAL);
    // Being seen again by the second frustum must not promote a partly loaded block.
    m_terrain->PreLoadFrustums(secondOnly, 2);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_PARTIAL);
    Frustum const firstToo[2] = {everything, everything};
    // The block is already partly loaded, so this checks that the first frustum raises it to a
    // full load.
    m_terrain->PreLoadFrustums(firstToo, 2);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_FULL);
    // PreLoad leaves loaded blocks as they are.
    m_terrain->PreLoad(false);
    EXPECT_EQ(block->GetLoadState(), TerrainObject::LOAD_FULL);
}

TEST_F(TerrainRTTest, RefusesShortOrHostileDataWithoutHugeAllocations)
{
    std::vector<uint8_t> const valid =
        TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(3, {LayerName(0), LayerName(1)}));
    // Every cut fails and empties the terrain, except inside a layer name:
    // a name that runs past the end is read as an empty one (only its
    // length word consumed), and what follows may then fit.
    size_t const firstName = 32 + 9 * 4 + 9;
    for (size_t cut = 0; cut < valid.size(); ++cut) {
        // Loading the whole data first gives each failing load something to clear. Without it the
        // emptiness check would pass on a terrain that was never filled.
        ASSERT_TRUE(LoadInto(*m_terrain, valid));
        if (LoadInto(*m_terrain, std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(cut)))) {
            // The first name's length word starts at 32 + 36 + 9 = 77, after four bytes and one
            // mask byte for each of the 9 samples. A cut that still loads must therefore lie
            // beyond byte 81, inside or after the name's text.
            ASSERT_GT(cut, firstName + 4) << cut;
            // The cut name is read as empty and finds no type, so at least one of the two layers
            // has to be without one.
            ASSERT_TRUE(m_terrain->GetLayerTerrainType(0) == nullptr || m_terrain->GetLayerTerrainType(1) == nullptr)
                << cut;
        } else {
            ASSERT_TRUE(IsEmpty()) << cut;
        }
    }
    struct Case
    {
        char const* what;
        uint32_t samplesX, samplesZ;
        uint32_t layerCount;
    };
    // Some counts are chosen to wrap in 32 bits. (2^31 + 1) squared is 2^62 + 2^32 + 1, which
    // leaves 1, and 0xFFFFFFFF layers plus the visible bit leave 0. A size computed that way would
    // look tiny and pass a length check.
    Case const cases[] = {
        {"65 x 64", 65, 64, 2},
        {"0 x 1", 0, 1, 2},
        {"2^30 + 1", (1u << 30) + 1, (1u << 30) + 1, 2},
        {"2^31 + 1 by 2^31 + 1", (1u << 31) + 1, (1u << 31) + 1, 2},
        {"2^31 layers", 3, 3, 1u << 31},
        {"all layers", 3, 3, 0xFFFFFFFFu},
    };
    for (Case const& c : cases) {
        RunTimeTerrainData data = TerrainChunkWriter::SlopedRunTime(3, {LayerName(0), LayerName(1)});
        // Only the counts change; the heights, masks and layers remain those of the 3 by 3
        // terrain.
        data.samplesX = c.samplesX;
        data.samplesZ = c.samplesZ;
        data.layerCount = c.layerCount;
        EXPECT_FALSE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data))) << c.what;
        EXPECT_TRUE(IsEmpty()) << c.what;
    }
}

// ---- Device resources, on the headless device ----

class TerrainRTDevice : public MeshFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first, since the engine that the records are installed into
        // belongs to it.
        MeshFixture::SetUp();
        ObjectManager::Destroy();
        m_records.Install(m_engine);
        m_terrain = std::make_unique<TerrainRT>(nullptr);
    }
    void TearDown() override
    {
        // The terrain's textures and buffers must be released while the device still exists, so
        // the base fixture is torn down last.
        m_terrain.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        MeshFixture::TearDown();
    }

    TerrainRecords m_records;
    std::unique_ptr<TerrainRT> m_terrain;
};

TEST_F(TerrainRTDevice, RenderDataIsMadeOnRequestAndRemadeAfterAReset)
{
    RunTimeTerrainData const data =
        TerrainChunkWriter::SlopedRunTime(9, {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"});
    // 9 samples a side give 8 cells, hence opacity textures of 8 by 8, while the map geometry has
    // a vertex for each of the 81 samples.
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data)));
    // Loading makes no textures or map geometry.
    EXPECT_EQ(m_terrain->GetLayerOpacityTexture(0), nullptr);
    EXPECT_EQ(m_terrain->GetMapVertexBuffer(), nullptr);
    // Nor does a reset before the render data.
    m_terrain->PreDeviceReset();
    m_terrain->PostDeviceReset();
    EXPECT_EQ(m_terrain->GetMapVertexBuffer(), nullptr);

    ASSERT_TRUE(m_terrain->LoadRenderData());
    EXPECT_TRUE(m_terrain->HasRenderData());
    // The bottom layer stores no opacity map but still gets a texture of the full size.
    RenderTexture const* bottom = m_terrain->GetLayerOpacityTexture(0);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->GetWidth(), 8);
    EXPECT_EQ(bottom->GetHeight(), 8);
    ASSERT_NE(m_terrain->GetLayerOpacityTexture(1), nullptr);
    EXPECT_EQ(m_terrain->GetLayerOpacityTexture(1)->GetWidth(), 8);
    ASSERT_NE(m_terrain->GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(m_terrain->GetMapVertexBuffer()->GetSize(), 81u * 24u);
    // Counted with the render data in place, so dropping it must lower the number by two, one
    // texture for each layer.
    int const textures = Counters().liveTextures;
    m_terrain->PreDeviceReset();
    EXPECT_EQ(m_terrain->GetLayerOpacityTexture(0), nullptr);
    EXPECT_EQ(m_terrain->GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(Counters().liveTextures, textures - 2);
    m_terrain->PostDeviceReset();
    EXPECT_NE(m_terrain->GetLayerOpacityTexture(0), nullptr);
    EXPECT_NE(m_terrain->GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(Counters().liveTextures, textures);
    // Unloading gives back the same two textures as the reset did, and also clears the mark that
    // render data exists.
    m_terrain->Unload();
    EXPECT_EQ(Counters().liveTextures, textures - 2);
    EXPECT_FALSE(m_terrain->HasRenderData());
}

// The level-loading thread builds the render data of a level in use aside:
// nothing of it shows until the main thread adopts it, and what is not
// adopted goes back to the device.
TEST_F(TerrainRTDevice, RenderDataBuiltAsideShowsOnceAdoptedAndGoesBackWhenDropped)
{
    RunTimeTerrainData const data =
        TerrainChunkWriter::SlopedRunTime(9, {"records/terrain/grass.dbr", "records/terrain/dirt.dbr"});
    ASSERT_TRUE(LoadInto(*m_terrain, TerrainChunkWriter::RunTime(data)));
    // Taken before any build, so the counts below measure exactly what one set of render data
    // holds: two textures and one vertex buffer.
    int const textures = Counters().liveTextures;
    int const buffers = Counters().liveVertexBuffers;
    {
        // The inner scope ends the life of this set without adoption, and its destructor has to
        // return everything to the device.
        std::unique_ptr<TerrainRenderData> const dropped = m_terrain->PrepareRenderData();
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(Counters().liveTextures, textures + 2);
        EXPECT_EQ(Counters().liveVertexBuffers, buffers + 1);
        EXPECT_FALSE(m_terrain->HasRenderData());
        EXPECT_EQ(m_terrain->GetLayerOpacityTexture(0), nullptr);
        EXPECT_EQ(m_terrain->GetLayerOpacityTexture(1), nullptr);
        EXPECT_EQ(m_terrain->GetMapVertexBuffer(), nullptr);
    }
    EXPECT_EQ(Counters().liveTextures, textures);
    EXPECT_EQ(Counters().liveVertexBuffers, buffers);

    // Adoption takes over ownership of the set, so its resources now live as long as the terrain
    // keeps them.
    m_terrain->AdoptRenderData(m_terrain->PrepareRenderData());
    EXPECT_TRUE(m_terrain->HasRenderData());
    ASSERT_NE(m_terrain->GetLayerOpacityTexture(0), nullptr);
    ASSERT_NE(m_terrain->GetLayerOpacityTexture(1), nullptr);
    ASSERT_NE(m_terrain->GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(m_terrain->GetMapVertexBuffer()->GetSize(), 81u * 24u);
    // A second build meets render data in place and goes back whole.
    RenderTexture const* bottom = m_terrain->GetLayerOpacityTexture(0);
    // The layer texture must still be the very same object, since pointers handed out earlier stay
    // in use. The counts return to a single set once the temporary is gone.
    m_terrain->AdoptRenderData(m_terrain->PrepareRenderData());
    EXPECT_EQ(m_terrain->GetLayerOpacityTexture(0), bottom);
    EXPECT_EQ(Counters().liveTextures, textures + 2);
    EXPECT_EQ(Counters().liveVertexBuffers, buffers + 1);
}

} // namespace
} // namespace GAME::Test
