#include "scene/GraphicsNoiseGen.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "effects/NoiseTexture.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "resources/DatabaseArchive.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/NoiseTextureFixtures.h"
#include "tests/support/ObjectCleanup.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

TEST(GraphicsNoiseGen, CreatedOnFirstUseAndDestroyedWhole)
{
    ASSERT_FALSE(GraphicsNoiseGen::HasInstantiated());
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(GraphicsNoiseGen::Get(), generator);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 0u);
    // Without an engine there is no device: nothing is made.
    EXPECT_EQ(generator->GetVertexDeclaration(), nullptr);
    EXPECT_EQ(generator->GetLatticeTexture(0), nullptr);
    // Without a canvas there is nothing to draw on.
    generator->Update(nullptr);
    EXPECT_EQ(generator->GetUpdateCount(), 0u);
    generator->PreDeviceReset();
    generator->PostDeviceReset();
    EXPECT_EQ(generator->GetLatticeTexture(0), nullptr);
    GraphicsNoiseGen::Destroy();
    EXPECT_FALSE(GraphicsNoiseGen::HasInstantiated());
    GraphicsNoiseGen::Destroy(); // nothing left to destroy
}

TEST(GraphicsNoiseGen, LatticeTexelsFromTheIntegerHash)
{
    uint8_t texels[GraphicsNoiseGen::kLatticeTexelCount];
    struct Golden
    {
        int texture, row, column;
        uint8_t value;
    };
    // Row 0's neighbours above are row 3 (the row before 0 as an unsigned
    // value, modulo 31); taking row 30 there would give texel (0, 0) 88.
    Golden const golden[] = {{0, 0, 0, 79},   {0, 0, 1, 82},  {0, 1, 0, 78},   {0, 5, 17, 172},
                             {0, 31, 31, 90}, {1, 0, 0, 102}, {255, 0, 0, 106}};
    for (Golden const& g : golden) {
        GraphicsNoiseGen::BuildLatticeTexels(g.texture, texels);
        EXPECT_EQ(texels[g.row * GraphicsNoiseGen::kLatticeWidth + g.column], g.value)
            << g.texture << " (" << g.row << ", " << g.column << ")";
    }
    int lowest = 255, highest = 0;
    for (int k = 0; k < GraphicsNoiseGen::kLatticeTextureCount; ++k) {
        GraphicsNoiseGen::BuildLatticeTexels(k, texels);
        for (uint8_t texel : texels) {
            lowest = std::min<int>(lowest, texel);
            highest = std::max<int>(highest, texel);
        }
    }
    EXPECT_GE(lowest, 0);
    EXPECT_LE(highest, 254);
    // The texels spread over most of the range.
    EXPECT_LT(lowest, 40);
    EXPECT_GT(highest, 210);
}

// A generator on the canvas fixture's headless device, with the noise
// shader in the data folder and noise texture records in the database.
class GraphicsNoiseGenTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        UnpauseGameTime();
        ObjectManager::Destroy();
        ArzWriter writer(true);
        AddNoiseTextureRecord(writer, "records/water/waves.dbr", {32, false});
        AddNoiseTextureRecord(writer, "records/water/ripples.dbr", {16, true});
        AddNoiseTextureRecord(writer, "records/water/calm.dbr", {8, false});
        writer.AddRecord("records/water/plain.dbr").String("Class", {"Object"});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
        WriteShader(MakeNoiseTextureGenSsh());
        m_liveAtStart = Counters();
    }
    void TearDown() override
    {
        GraphicsNoiseGen::Destroy();
        DestroyEveryObject();
        m_engine.SetDatabaseArchive(nullptr);
        PauseGameTime();
        CanvasFixture::TearDown();
    }

    void WriteShader(std::vector<uint8_t> const& bytes)
    {
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/noisetexturegen.ssh"), bytes));
    }
    bool Logged(std::string const& text) const
    {
        for (RecordingEngine::Message const& message : m_engine.Messages()) {
            if (message.text == text)
                return true;
        }
        return false;
    }
    // Draws a frame of the generator, with a frame time the layers move by.
    void DrawFrame(GraphicsNoiseGen* generator, int milliseconds = 100)
    {
        UpdateTime();
        m_engine.ResetGameTimer();
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        m_engine.ResetGameTimer();
        m_control.ClearDrawLog(m_device);
        generator->Update(m_canvas);
    }

    TestClock m_clock;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    HeadlessCounters m_liveAtStart{};
};

TEST_F(GraphicsNoiseGenTest, MakesTheQuadAndTheLatticeOnTheDevice)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    HeadlessCounters const live = Counters();
    EXPECT_EQ(live.liveTextures, m_liveAtStart.liveTextures + GraphicsNoiseGen::kLatticeTextureCount);
    EXPECT_EQ(live.liveVertexBuffers, m_liveAtStart.liveVertexBuffers + 1);
    EXPECT_EQ(live.liveIndexBuffers, m_liveAtStart.liveIndexBuffers + 1);
    EXPECT_EQ(live.liveDeclarations, m_liveAtStart.liveDeclarations + 1);
    ASSERT_NE(generator->GetShader(), nullptr);
    EXPECT_TRUE(generator->GetShader()->IsAvailable());

    uint8_t expected[GraphicsNoiseGen::kLatticeTexelCount];
    for (int k : {0, 17, 255}) {
        RenderTexture* lattice = generator->GetLatticeTexture(k);
        ASSERT_NE(lattice, nullptr);
        EXPECT_EQ(lattice->GetWidth(), 32);
        EXPECT_EQ(lattice->GetHeight(), 32);
        EXPECT_EQ(lattice->GetFormat(), RTF_A8);
        GraphicsNoiseGen::BuildLatticeTexels(k, expected);
        int pitch = 0;
        uint8_t const* texels = lattice->Lock(&pitch, 0);
        ASSERT_NE(texels, nullptr);
        for (int row = 0; row < 32; ++row)
            EXPECT_EQ(std::memcmp(texels + row * pitch, expected + row * 32, 32), 0) << k << " row " << row;
        lattice->Unlock();
    }
    EXPECT_NE(generator->GetLatticeTexture(0), generator->GetLatticeTexture(1));

    GraphicsNoiseGen::Destroy();
    HeadlessCounters const after = Counters();
    EXPECT_EQ(after.liveTextures, m_liveAtStart.liveTextures);
    EXPECT_EQ(after.liveVertexBuffers, m_liveAtStart.liveVertexBuffers);
    EXPECT_EQ(after.liveIndexBuffers, m_liveAtStart.liveIndexBuffers);
    EXPECT_EQ(after.liveDeclarations, m_liveAtStart.liveDeclarations);
    EXPECT_EQ(after.invalidCalls, 0);
}

TEST_F(GraphicsNoiseGenTest, NamesDifferingInCaseShareOneTexture)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    NoiseTexture* first = generator->AcquireNoiseTexture("records/water/waves.dbr");
    NoiseTexture* second = generator->AcquireNoiseTexture("Records/Water/WAVES.dbr");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(generator->GetReferenceCount(first), 2);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 1u);

    generator->ReleaseNoiseTexture(first);
    EXPECT_EQ(generator->GetReferenceCount(first), 1);
    EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(first));
    generator->ReleaseNoiseTexture(first);
    EXPECT_EQ(generator->GetReferenceCount(first), 0);
    EXPECT_EQ(generator->FindEntry(first), -1);
    EXPECT_TRUE(ObjectManager::Get()->IsObjectOnDeletedList(first));
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 1u);
    // The third release finds no entry and queues nothing more.
    generator->ReleaseNoiseTexture(first);
    generator->ReleaseNoiseTexture(nullptr);
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 1u);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 1u);
}

TEST_F(GraphicsNoiseGenTest, AFreedEntryIsReusedBeforeTheRegistryGrows)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    NoiseTexture* waves = generator->AcquireNoiseTexture("records/water/waves.dbr");
    NoiseTexture* ripples = generator->AcquireNoiseTexture("records/water/ripples.dbr");
    ASSERT_NE(waves, nullptr);
    ASSERT_NE(ripples, nullptr);
    EXPECT_EQ(generator->FindEntry(waves), 0);
    EXPECT_EQ(generator->FindEntry(ripples), 1);
    generator->ReleaseNoiseTexture(waves);
    NoiseTexture* calm = generator->AcquireNoiseTexture("records/water/calm.dbr");
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(generator->FindEntry(calm), 0);
    EXPECT_EQ(generator->GetReferenceCount(calm), 1);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 2u);
    generator->ReleaseNoiseTexture(ripples);
    generator->ReleaseNoiseTexture(calm);
}

TEST_F(GraphicsNoiseGenTest, ARecordOfAnotherClassOrNoneGivesNoTexture)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    EXPECT_EQ(generator->AcquireNoiseTexture("records/water/plain.dbr"), nullptr);
    EXPECT_TRUE(Logged("Attempt to CreateObjectFromFile 'records/water/plain.dbr', requested class NoiseTexture, "
                       "object was class Object"));
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 1u);
    EXPECT_EQ(generator->AcquireNoiseTexture("records/water/missing.dbr"), nullptr);
    EXPECT_EQ(generator->AcquireNoiseTexture(nullptr), nullptr);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 0u);
}

TEST_F(GraphicsNoiseGenTest, DeviceResetRemakesLatticeBuffersAndSurfacesButKeepsTheDeclaration)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    NoiseTexture* waves = generator->AcquireNoiseTexture("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    ASSERT_NE(waves->GetRenderSurface(), nullptr);
    HeadlessCounters const before = Counters();
    auto* const declaration = generator->GetVertexDeclaration();
    ASSERT_NE(declaration, nullptr);

    generator->PreDeviceReset();
    HeadlessCounters const during = Counters();
    EXPECT_EQ(during.liveTextures, before.liveTextures - GraphicsNoiseGen::kLatticeTextureCount);
    EXPECT_EQ(during.liveSurfaces, before.liveSurfaces - 1);
    EXPECT_EQ(during.liveVertexBuffers, before.liveVertexBuffers - 1);
    EXPECT_EQ(during.liveIndexBuffers, before.liveIndexBuffers - 1);
    EXPECT_EQ(during.liveDeclarations, before.liveDeclarations);
    EXPECT_EQ(generator->GetLatticeTexture(0), nullptr);
    EXPECT_EQ(generator->GetVertexBuffer(), nullptr);
    EXPECT_EQ(generator->GetIndexBuffer(), nullptr);
    EXPECT_EQ(generator->GetVertexDeclaration(), declaration);
    EXPECT_EQ(waves->GetRenderSurface(), nullptr);
    // Nothing is drawn meanwhile, and the flag waits for the next frame.
    DrawFrame(generator);
    EXPECT_EQ(DrawCount(), 0u);

    generator->PostDeviceReset();
    HeadlessCounters const after = Counters();
    EXPECT_EQ(after.liveTextures, before.liveTextures);
    EXPECT_EQ(after.liveSurfaces, before.liveSurfaces);
    EXPECT_EQ(after.liveVertexBuffers, before.liveVertexBuffers);
    EXPECT_EQ(after.liveIndexBuffers, before.liveIndexBuffers);
    EXPECT_EQ(after.liveDeclarations, before.liveDeclarations);
    EXPECT_NE(generator->GetLatticeTexture(255), nullptr);
    EXPECT_NE(generator->GetVertexBuffer(), nullptr);
    EXPECT_NE(generator->GetIndexBuffer(), nullptr);
    EXPECT_EQ(generator->GetVertexDeclaration(), declaration);
    ASSERT_NE(waves->GetTexture(), nullptr);
    EXPECT_EQ(waves->GetTexture()->GetWidth(), 32);
    EXPECT_EQ(waves->GetTexture()->GetFormat(), RTF_A8R8G8B8);
    EXPECT_EQ(after.invalidCalls, 0);
    generator->ReleaseNoiseTexture(waves);
}

TEST_F(GraphicsNoiseGenTest, TheWorldPassesItsDeviceResetOn)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    World world;
    world.PreDeviceReset();
    EXPECT_EQ(generator->GetLatticeTexture(0), nullptr);
    EXPECT_EQ(generator->GetVertexBuffer(), nullptr);
    world.PostDeviceReset();
    EXPECT_NE(generator->GetLatticeTexture(0), nullptr);
    EXPECT_NE(generator->GetVertexBuffer(), nullptr);
    GraphicsNoiseGen::Destroy();
    // A reset before the first frame makes no generator.
    world.PreDeviceReset();
    world.PostDeviceReset();
    EXPECT_FALSE(GraphicsNoiseGen::HasInstantiated());
}

TEST_F(GraphicsNoiseGenTest, ShutdownReleasesDeviceObjectsButNotTheTextures)
{
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    NoiseTexture* waves = generator->AcquireNoiseTexture("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    generator->Shutdown();
    HeadlessCounters const live = Counters();
    EXPECT_EQ(live.liveTextures, m_liveAtStart.liveTextures);
    EXPECT_EQ(live.liveVertexBuffers, m_liveAtStart.liveVertexBuffers);
    EXPECT_EQ(live.liveIndexBuffers, m_liveAtStart.liveIndexBuffers);
    EXPECT_EQ(live.liveDeclarations, m_liveAtStart.liveDeclarations);
    EXPECT_EQ(generator->GetShader(), nullptr);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 0u);
    EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(waves));
    EXPECT_NE(waves->GetRenderSurface(), nullptr);
}

// The draws of one noise texture: the base and the add composite, then for
// a normal map the conversion from a temporary surface into its own.
TEST_F(GraphicsNoiseGenTest, UpdateDrawsFlaggedTexturesIntoTheirSurfaces)
{
    struct Case
    {
        char const* record;
        bool normalMap;
    };
    // Two passes of four images: the add composite samples layers 2 and 3.
    m_graphics.SetGeneration(RGI_R200);
    for (Case const& c : {Case{"records/water/waves.dbr", false}, Case{"records/water/ripples.dbr", true}}) {
        GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
        NoiseTexture* texture = generator->AcquireNoiseTexture(c.record);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->IsNormalMap(), c.normalMap);
        int const size = texture->GetSize();
        texture->SetLayer(0, {1.0f, 1.0f, 0.0f, 3, 5});
        RenderSurface* const color = m_canvas->GetColorTarget();
        RenderSurface* const depth = m_canvas->GetDepthTarget();
        Viewport const viewport = m_device->GetViewport();

        DrawFrame(generator, 250);
        EXPECT_FALSE(texture->GetNeedsUpdate());
        EXPECT_FLOAT_EQ(texture->GetLayer(0).offset, 0.25f);
        ASSERT_EQ(DrawCount(), c.normalMap ? 3u : 2u) << c.record;
        for (unsigned i = 0; i < DrawCount(); ++i) {
            HeadlessDrawRecord const draw = Draw(i);
            EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
            EXPECT_EQ(draw.vertexCount, 4);
            EXPECT_EQ(draw.primitiveCount, 2);
            EXPECT_EQ(draw.stride, 16u);
            ASSERT_EQ(draw.indexCount, 6u);
            uint32_t const indices[] = {0, 1, 2, 0, 2, 3};
            EXPECT_EQ(std::memcmp(draw.indices, indices, sizeof(indices)), 0);
            float corner[4];
            std::memcpy(corner, draw.vertices + 2 * 16, sizeof(corner));
            EXPECT_EQ(corner[0], 1.0f);
            EXPECT_EQ(corner[1], 1.0f);
            EXPECT_EQ(corner[3], 1.0f);
            EXPECT_EQ(draw.state.viewport[2], size);
            EXPECT_EQ(draw.state.viewport[3], size);
            if (i < 2) {
                EXPECT_EQ(draw.state.textures[0], generator->GetLatticeTexture(i == 0 ? 3 : 0)) << i;
            }
        }
        void const* const own = texture->GetRenderSurface();
        if (c.normalMap) {
            // The composite goes to a temporary surface, which the
            // conversion reads as "texture0".
            EXPECT_NE(Draw(0).state.renderTargets[0], own);
            EXPECT_EQ(Draw(1).state.renderTargets[0], Draw(0).state.renderTargets[0]);
            EXPECT_EQ(Draw(2).state.renderTargets[0], own);
            EXPECT_EQ(Draw(2).state.depthTarget, nullptr);
            auto* temporary = static_cast<RenderSurface*>(const_cast<void*>(Draw(0).state.renderTargets[0]));
            EXPECT_EQ(Draw(2).state.textures[0], temporary->GetTexture());
        } else {
            EXPECT_EQ(Draw(0).state.renderTargets[0], own);
            // The noise surfaces have no depth buffer.
            EXPECT_EQ(Draw(0).state.depthTarget, nullptr);
            EXPECT_EQ(Draw(1).state.renderTargets[0], own);
        }
        // The canvas's targets and the viewport are back.
        EXPECT_EQ(m_canvas->GetColorTarget(), color);
        EXPECT_EQ(m_canvas->GetDepthTarget(), depth);
        EXPECT_EQ(State().renderTargets[0], color);
        EXPECT_EQ(m_device->GetViewport(), viewport);
        EXPECT_EQ(State().depthTarget, depth);
        EXPECT_EQ(Counters().invalidDrawCalls, 0);
        EXPECT_EQ(Counters().invalidCalls, 0);

        // Until it is flagged again it is not drawn.
        DrawFrame(generator);
        EXPECT_EQ(DrawCount(), 0u);
        texture->SetNeedsUpdate(true);
        DrawFrame(generator);
        EXPECT_EQ(DrawCount(), c.normalMap ? 3u : 2u);
        generator->ReleaseNoiseTexture(texture);
        GraphicsNoiseGen::Destroy();
    }
}

TEST_F(GraphicsNoiseGenTest, WithoutItsShaderNothingIsDrawnButTheTargetsReturn)
{
    WriteShader({'n', 'o', 'p', 'e'});
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    EXPECT_TRUE(Logged("Failed to load shader 'Shaders/NoiseTextureGen.ssh' for noise texture generation."));
    NoiseTexture* waves = generator->AcquireNoiseTexture("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    RenderSurface* const color = m_canvas->GetColorTarget();
    Viewport const viewport = m_device->GetViewport();
    DrawFrame(generator);
    EXPECT_EQ(DrawCount(), 0u);
    EXPECT_FALSE(waves->GetNeedsUpdate());
    EXPECT_EQ(m_canvas->GetColorTarget(), color);
    EXPECT_EQ(m_device->GetViewport(), viewport);
    generator->ReleaseNoiseTexture(waves);
}

} // namespace
} // namespace GAME::Test
