/*
 * Checks a texture blended from four noise layers: loading from records, ownership of its render
 * surface, the advance of its layers and the values it hands to a shader. A layer fades from its
 * current image to its next one; its offset grows with the engine's frame time, and passing 1
 * makes the next image current. The fixture adds an in-memory database, a generated shader file
 * and small images to the canvas fixture's headless device. Tests that advance layers set the
 * frame time first, and the shader tests read back the device's recorded state.
 */
#include "effects/NoiseTexture.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "resources/DatabaseArchive.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/NoiseTextureFixtures.h"
#include "tests/support/ObjectCleanup.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace GAME::Test {
namespace {

class NoiseTextureTest : public CanvasFixture
{
protected:
    static constexpr int kImages = 16;

    void SetUp() override
    {
        // The base comes first, since the engine, device and directory used below belong to it.
        CanvasFixture::SetUp();
        UnpauseGameTime();
        ObjectManager::Destroy();
        ArzWriter writer(true);
        // Three levels are given for four layers, so the last one has to load as 0. The second
        // record leaves out both lists.
        AddNoiseTextureRecord(writer, "records/water/waves.dbr", {32, true, {0.75f, 0.5f, 0.25f}, {0.5f, 1, 2, 4}});
        AddNoiseTextureRecord(writer, "records/water/still.dbr", {16, false, {}, {}});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_engine.SetDatabaseArchive(&m_database);
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/noise.ssh"), MakeNoiseTextureGenSsh({"blend"})));
        // The images can hold the same texel because tests tell them apart by pointer.
        for (RenderTexture*& image : m_images) {
            uint8_t const texel = 0;
            image = m_device->CreateTexture(1, 1, RTF_A8, &texel, 0);
        }
    }
    void TearDown() override
    {
        // Objects go while the device and archive are still there. The engine belongs to the base
        // and outlives m_database, so its pointer is cleared before the base is torn down.
        DestroyEveryObject();
        for (RenderTexture*& image : m_images)
            m_device->DestroyTexture(image);
        m_engine.SetDatabaseArchive(nullptr);
        PauseGameTime();
        CanvasFixture::TearDown();
    }

    NoiseTexture* Create(char const* record)
    {
        return ObjectManager::Get()->CreateObjectFromFile<NoiseTexture>(record);
    }
    static void Destroy(NoiseTexture* texture)
    {
        ObjectManager::Get()->DestroyObjectEx(texture, __FILE__, __LINE__);
        // The flush makes the destruction take effect at once, so that surface counts can be
        // compared right after the call.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    // The game frame time the layers advance by.
    void SetFrameTime(int milliseconds)
    {
        // The first update and reset discard the time that passed before the call; the second pair
        // then measures just the advance. The value stays until the next reset, so several
        // UpdateLayers calls after one SetFrameTime each move by the same time.
        UpdateTime();
        m_engine.ResetGameTimer();
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        m_engine.ResetGameTimer();
        ASSERT_EQ(m_engine.GetUpdateTime(), milliseconds);
    }
    // The four floats the latest upload put into a pixel register.
    std::array<float, 4> PixelRegister(int32_t index) const
    {
        // The fill of -1 makes a register without an upload stand out from one set to 0. Uploads
        // are walked in order and later ones overwrite earlier ones, and at most four words are
        // copied so that a longer upload cannot run past the array. An upload that starts at a
        // lower register is not matched.
        std::array<float, 4> values{-1, -1, -1, -1};
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage == 1 && upload.registerIndex == index)
                std::memcpy(values.data(), upload.words, sizeof(float) * std::min<uint32_t>(upload.wordCount, 4));
        }
        return values;
    }

    TestClock m_clock;
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    std::array<RenderTexture*, kImages> m_images{};
};

TEST_F(NoiseTextureTest, LoadsItsKeysAndMakesASquareColourSurface)
{
    // Counted before anything is made, so the checks below measure only this test's surfaces.
    int const liveSurfaces = Counters().liveSurfaces;
    NoiseTexture* waves = Create("records/water/waves.dbr");
    NoiseTexture* still = Create("records/water/still.dbr");
    ASSERT_NE(waves, nullptr);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(waves->GetSize(), 32);
    EXPECT_TRUE(waves->IsNormalMap());
    EXPECT_TRUE(waves->GetNeedsUpdate());
    float const levels[] = {0.75f, 0.5f, 0.25f, 0.0f};
    float const rates[] = {0.5f, 1.0f, 2.0f, 4.0f};
    for (int i = 0; i < NoiseTexture::numLayers; ++i) {
        EXPECT_EQ(waves->GetLayer(i).level, levels[i]) << i;
        EXPECT_EQ(waves->GetLayer(i).rate, rates[i]) << i;
        EXPECT_EQ(waves->GetLayer(i).offset, 0.0f);
        EXPECT_EQ(waves->GetLayer(i).current, 0);
        EXPECT_EQ(waves->GetLayer(i).next, 0);
        // Without "levels" and "rates" every layer weighs and moves nothing.
        EXPECT_EQ(still->GetLayer(i).level, 0.0f) << i;
        EXPECT_EQ(still->GetLayer(i).rate, 0.0f) << i;
    }
    EXPECT_FALSE(still->IsNormalMap());

    ASSERT_NE(waves->GetTexture(), nullptr);
    EXPECT_EQ(waves->GetTexture(), waves->GetRenderSurface()->GetTexture());
    EXPECT_EQ(waves->GetTexture()->GetWidth(), 32);
    EXPECT_EQ(waves->GetTexture()->GetHeight(), 32);
    EXPECT_EQ(waves->GetTexture()->GetFormat(), RTF_A8R8G8B8);
    EXPECT_EQ(waves->GetRenderSurface()->GetDepthTexture(), nullptr);
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces + 2);

    // A reset makes the surface anew; releasing leaves none.
    waves->InitalizeSurface();
    EXPECT_NE(waves->GetRenderSurface(), nullptr);
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces + 2);
    waves->ReleaseRenderSurface();
    EXPECT_EQ(waves->GetRenderSurface(), nullptr);
    EXPECT_EQ(waves->GetTexture(), nullptr);
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces + 1);
    // With the surface of the first texture already released, this one held the last; the count is
    // back at the start before TearDown.
    Destroy(still);
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces);
}

TEST_F(NoiseTextureTest, ACopyOwnsASurfaceOfItsOwn)
{
    int const liveSurfaces = Counters().liveSurfaces;
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    // The values are level, rate, offset, current and next, in that order. They differ from the
    // record's, so finding next 7 in the copy proves that the layer's present state is copied and
    // not loaded again.
    waves->SetLayer(2, {0.25f, 2.0f, 0.5f, 3, 7});
    auto* copy = RegistryCast<NoiseTexture>(ObjectManager::Get()->CreateObject("NoiseTexture"));
    ASSERT_NE(copy, nullptr);
    *copy = *waves;
    EXPECT_EQ(copy->GetSize(), 32);
    EXPECT_TRUE(copy->IsNormalMap());
    EXPECT_EQ(copy->GetLayer(2).next, 7);
    ASSERT_NE(copy->GetRenderSurface(), nullptr);
    EXPECT_NE(copy->GetRenderSurface(), waves->GetRenderSurface());
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces + 2);
    // Each owner releases its own surface. A shared one would show up here as a wrong count or as
    // an invalid call on the device.
    Destroy(waves);
    Destroy(copy);
    EXPECT_EQ(Counters().liveSurfaces, liveSurfaces);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(NoiseTextureTest, HalfARateAtATenthOfASecondSwitchesAfterTwentyFrames)
{
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    // One update adds 0.5 * 0.1 = 0.05, so 19 updates reach 0.95 and the twentieth reaches 1. The
    // next image 9 then becomes current, the offset falls back to about 0 and a new next is drawn
    // below the count.
    waves->SetLayer(0, {1.0f, 0.5f, 0.0f, 4, 9});
    SetFrameTime(100);
    for (int frame = 1; frame < 20; ++frame) {
        waves->UpdateLayers(256);
        ASSERT_EQ(waves->GetLayer(0).current, 4) << frame;
    }
    EXPECT_NEAR(waves->GetLayer(0).offset, 0.95f, 1e-5f);
    waves->UpdateLayers(256);
    EXPECT_EQ(waves->GetLayer(0).current, 9);
    EXPECT_LT(waves->GetLayer(0).offset, 1e-5f);
    EXPECT_GE(waves->GetLayer(0).next, 0);
    EXPECT_LT(waves->GetLayer(0).next, 256);
}

TEST_F(NoiseTextureTest, ALayerMovesAtMostOneImageAnUpdate)
{
    struct Case
    {
        int milliseconds;
        float rate, offset;
        int count;
        float offsetAfter;
        int currentAfter;
        // -1: any index below the count.
        int nextAfter;
    };
    // On a switch the old next, 9, becomes current. In the first row 0.2 + 2.5 = 2.7 passes 1
    // twice over, yet the layer moves on by one image and keeps 0.7; in the second, 0.2 + 0.1 =
    // 0.3 switches nothing.
    Case const cases[] = {
        // 0.2 + 2.5 switches once and keeps the fraction.
        {2500, 1.0f, 0.2f, 256, 0.7f, 9, -1},
        {100, 1.0f, 0.2f, 256, 0.3f, 4, 9},
        // One image: the next is always it.
        {1000, 1.0f, 0.5f, 1, 0.5f, 9, 0},
        // Above 32766 images the random step is 0: the next is the current.
        {1000, 1.0f, 0.5f, 40000, 0.5f, 9, 9},
        // No images: the offset wraps, the images stay.
        {1000, 1.0f, 0.5f, 0, 0.5f, 4, 9},
        {1000, 1.0f, 0.5f, -3, 0.5f, 4, 9},
    };
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    for (Case const& c : cases) {
        // The layers are set again for each row, because the row before has moved them. Layer 0
        // alone gets a rate; the others show that a rate of 0 holds a layer still.
        for (int i = 0; i < NoiseTexture::numLayers; ++i)
            waves->SetLayer(i, {1.0f, i == 0 ? c.rate : 0.0f, c.offset, 4, 9});
        SetFrameTime(c.milliseconds);
        waves->UpdateLayers(c.count);
        NoiseTexture::Layer const& layer = waves->GetLayer(0);
        EXPECT_NEAR(layer.offset, c.offsetAfter, 1e-5f) << c.milliseconds << " " << c.count;
        EXPECT_EQ(layer.current, c.currentAfter) << c.milliseconds << " " << c.count;
        if (c.nextAfter >= 0) {
            EXPECT_EQ(layer.next, c.nextAfter) << c.count;
        } else {
            EXPECT_GE(layer.next, 0);
            EXPECT_LT(layer.next, c.count);
        }
        // A layer without a rate stays where it is.
        EXPECT_EQ(waves->GetLayer(1).offset, c.offset);
        EXPECT_EQ(waves->GetLayer(1).current, 4);
    }
}

TEST_F(NoiseTextureTest, ShaderParametersFollowThePixelShaderVersion)
{
    struct Case
    {
        RenderGenerationId generation;
        int pass;
        std::array<float, 4> scale;
        // Layers whose current and next images go to the slots in order.
        std::vector<int> layers;
        std::array<int, 4> blendLayers;
    };
    // Layer i has scale 2^i. The first two generations take two layers a pass: pass 0 has layers 0
    // and 1, later passes 2 and 3. The first layer's values fill three components and the second's
    // the fourth, so pass 1 blends by {0.3, 0.3, 0.3, 0.4}. The last two generations take all four
    // layers at once, one per component, whatever the pass.
    Case const cases[] = {
        {RGI_R200, 0, {1, 2, 0, 0}, {0, 1}, {0, 0, 0, 1}},
        {RGI_R200, 1, {4, 8, 0, 0}, {2, 3}, {2, 2, 2, 3}},
        {RGI_R200, 5, {4, 8, 0, 0}, {2, 3}, {2, 2, 2, 3}},
        {RGI_GEFORCE4, 0, {1, 2, 0, 0}, {0, 1}, {0, 0, 0, 1}},
        {RGI_GEFORCE5, 0, {1, 2, 4, 8}, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {RGI_GEFORCE6, 1, {1, 2, 4, 8}, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    // Image numbers 1 to 8 are all different, so a swapped slot or layer cannot go unnoticed.
    NoiseTexture::Layer const layers[] = {
        {0.9f, 1, 0.1f, 1, 2}, {0.8f, 1, 0.2f, 3, 4}, {0.7f, 1, 0.3f, 5, 6}, {0.6f, 1, 0.4f, 7, 8}};
    for (int i = 0; i < NoiseTexture::numLayers; ++i)
        waves->SetLayer(i, layers[i]);
    for (Case const& c : cases) {
        m_graphics.SetGeneration(c.generation);
        GraphicsShader2 const* shader = m_graphics.LoadShader2("shaders/noise.ssh");
        ASSERT_NE(shader, nullptr);
        m_control.ClearDrawLog(m_device);
        ASSERT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("blend"))));
        // The parameters are set between Begin and Render, so that the draw uses them.
        waves->SetShaderParams(*shader, m_images, c.pass);
        shader->Render("NoiseTextureTest");
        // End unbinds the pass's textures.
        HeadlessState const state = State();
        shader->End();
        std::string const label = std::to_string(c.generation) + " pass " + std::to_string(c.pass);
        EXPECT_EQ(PixelRegister(kNoiseTextureScaleRegister), c.scale) << label;
        std::array<float, 4> blend{}, level{};
        for (int i = 0; i < 4; ++i) {
            blend[i] = layers[c.blendLayers[i]].offset;
            level[i] = layers[c.blendLayers[i]].level;
        }
        EXPECT_EQ(PixelRegister(kNoiseBlendFactorRegister), blend) << label;
        EXPECT_EQ(PixelRegister(kNoiseLevelRegister), level) << label;
        // The offset is one texel of the 32 wide surface.
        EXPECT_EQ(PixelRegister(kNoiseTextureOffsetRegister)[0], 1.0f / 32.0f) << label;
        for (size_t i = 0; i < c.layers.size(); ++i) {
            NoiseTexture::Layer const& layer = layers[c.layers[i]];
            // Each layer takes two slots, current then next: pass 1 with two layers binds images
            // 5, 6, 7 and 8 to slots 0 to 3.
            EXPECT_EQ(state.textures[2 * i], m_images[static_cast<size_t>(layer.current)]) << label << " " << i;
            EXPECT_EQ(state.textures[2 * i + 1], m_images[static_cast<size_t>(layer.next)]) << label << " " << i;
        }
        m_graphics.UnloadShader2(shader);
    }
}

TEST_F(NoiseTextureTest, AnImageOutsideTheArrayBindsNothing)
{
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    // The current image is 15, the last valid index, and the next is 56, past the end. The valid
    // one still has to be bound, while the other leaves its slot null.
    waves->SetLayer(0, {1, 1, 0, kImages - 1, kImages + 40});
    m_graphics.SetGeneration(RGI_R200);
    GraphicsShader2 const* shader = m_graphics.LoadShader2("shaders/noise.ssh");
    ASSERT_TRUE(shader->Begin(shader->FindStyleByName(Name::Create("blend"))));
    waves->SetShaderParams(*shader, m_images, 0);
    shader->Render("NoiseTextureTest");
    EXPECT_EQ(State().textures[0], m_images[kImages - 1]);
    EXPECT_EQ(State().textures[1], nullptr);
    shader->End();
    m_graphics.UnloadShader2(shader);
}

TEST_F(NoiseTextureTest, WithoutAGraphicsEngineNothingIsMadeOrSet)
{
    // Creating the object has to succeed without an engine, just with no surface. The engine is
    // lent again at the end, before TearDown destroys the texture.
    m_engine.LendGraphicsEngine(nullptr);
    NoiseTexture* waves = Create("records/water/waves.dbr");
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(waves->GetRenderSurface(), nullptr);
    EXPECT_EQ(waves->GetTexture(), nullptr);
    m_engine.LendGraphicsEngine(&m_graphics);
}

} // namespace
} // namespace GAME::Test
