/*
 * Drives a GraphicsMTRenderer on the fixture's recording device and checks the render targets it
 * makes, shares and releases, and what the passes around them draw. Each test puts the renderer,
 * graphics or ambiance in a known state, runs one render call, and then reads back counters, the
 * draw log or the engine's messages. The counters and messages build up across calls, so tests
 * compare them with a value taken beforehand, while the draw log is cleared before the call being
 * measured. The size and generation tests go through RecreateRenderTargets, so that targets from
 * an earlier setting cannot answer for the new one.
 */
#include "scene/GraphicsMTRenderer.h"

#include "engine/Engine.h"
#include "environment/AmbianceManager.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsLight.h"
#include "tests/scene/RendererFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/TexWriter.h"
#include "graphics/GraphicsTexture.h"

#include <algorithm>

#include <set>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

class GraphicsMTRendererTargets : public RendererFixture
{
protected:
    // Targets go before the fixture takes down what they were made with. The first test has
    // already destroyed them when it gets here, so DestroyRenderTargets has to bear being called
    // with none left.
    void TearDown() override
    {
        m_renderer->DestroyRenderTargets();
        RendererFixture::TearDown();
    }
    // Counts over the whole message log by exact text, so a caller interested in one step must
    // subtract the count taken before it. A change to the renderer's wording would make this
    // return 0.
    int Rgb16Messages() const
    {
        int count = 0;
        for (RecordingEngine::Message const& message : m_engine.Messages())
            count += message.text == "Render device does not support RGB16 format, using RGBA." ? 1 : 0;
        return count;
    }
    // Every point map, large then small.
    std::vector<RenderSurface*> PointMaps() const
    {
        // Entries are null where a map was not made; callers check before they dereference.
        std::vector<RenderSurface*> maps;
        for (unsigned i = 0; i < GraphicsMTRenderer::kMaxLargePointShadowTargets; ++i)
            maps.push_back(m_renderer->GetLargePointShadowMap(i));
        for (unsigned i = 0; i < GraphicsMTRenderer::kMaxSmallPointShadowTargets; ++i)
            maps.push_back(m_renderer->GetSmallPointShadowMap(i));
        return maps;
    }
};

TEST_F(GraphicsMTRendererTargets, MadeOnceWithTheSizesAskedAndTheTargetsKept)
{
    // Starts from no targets, so that liveBefore leaves out any the renderer already had and the
    // difference is what one creation makes.
    m_renderer->DestroyRenderTargets();
    // Remembered to show that making the targets neither replaces the canvas's colour target nor
    // leaves another surface bound in its place.
    RenderSurface* const color = m_canvas->GetColorTarget();
    int const liveBefore = Counters().liveSurfaces;
    // The first size is for the directional map, the second for the large point maps. 513 is odd
    // on purpose of the check below: the small maps get 513 / 2 = 256, rounded down.
    m_renderer->RecreateRenderTargets(2048, 513);
    int const made = Counters().liveSurfaces - liveBefore;
    // The directional map, two white surfaces and sixteen point maps.
    EXPECT_EQ(made, 19);
    m_renderer->CreateRenderTargets();
    EXPECT_EQ(Counters().liveSurfaces - liveBefore, made) << "asked twice, made once";
    EXPECT_EQ(m_canvas->GetColorTarget(), color);
    EXPECT_EQ(State().renderTargets[0], color);

    EXPECT_EQ(m_renderer->GetDirectionalShadowMap()->GetTexture()->GetWidth(), 2048);
    EXPECT_TRUE(m_renderer->GetLargeDirectionalProjection());
    EXPECT_EQ(m_renderer->GetLargePointShadowMap(3)->GetTexture()->GetWidth(), 513);
    EXPECT_EQ(m_renderer->GetSmallPointShadowMap(11)->GetTexture()->GetWidth(), 256) << "half of 513";
    EXPECT_EQ(m_renderer->GetWhiteSurface()->GetTexture()->GetWidth(), 16);

    m_renderer->DestroyRenderTargets();
    // Back to the starting count, so every one of the 19 surfaces was released and not just
    // forgotten by the getters.
    EXPECT_EQ(Counters().liveSurfaces, liveBefore);
    EXPECT_EQ(m_renderer->GetDirectionalShadowMap(), nullptr);
    EXPECT_EQ(m_renderer->GetDepthTexture(), nullptr);
}

TEST_F(GraphicsMTRendererTargets, GenerationR200GivesEveryMapItsOwnDepthAndLogsTheFallbackOnce)
{
    struct Case
    {
        RenderGenerationId generation;
        bool ownDepth;
        RenderTextureFormat format;
        int messages;
    };
    // With own depth, sixteen maps give sixteen distinct depth textures; shared, the large group
    // has one and the small group another, which gives 2. The R200 row expects a single message
    // although many maps use the fallback format.
    for (Case const c : {Case{RGI_R200, true, RTF_A8R8G8B8, 1}, Case{RGI_DIRECTX11, false, RTF_A32B32G32R32F, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.generation));
        m_graphics.SetGeneration(c.generation);
        int const messagesBefore = Rgb16Messages();
        m_renderer->RecreateRenderTargets(64, 64);
        EXPECT_EQ(Rgb16Messages() - messagesBefore, c.messages);
        EXPECT_EQ(m_renderer->GetShadowColorFormat(), c.format);
        // A set of pointers folds maps that share a depth texture into one entry, so its size is
        // the number of different textures.
        std::set<RenderTexture const*> depths;
        for (RenderSurface* map : PointMaps()) {
            ASSERT_NE(map, nullptr);
            depths.insert(map->GetDepthTexture());
        }
        // Shared: one depth per group.
        EXPECT_EQ(depths.size(), c.ownDepth ? 16u : 2u);
    }
}

TEST_F(GraphicsMTRendererTargets, PostEffectsRunOnlyForValuesThatChangeTheImage)
{
    AmbianceManager& ambiance = *m_engine.GetAmbianceManager();
    struct Case
    {
        char const* what;
        bool environmentEffects;
        Vec3 bloom;
        AmbianceManager::AdjustmentParams adjustment;
        // 0 means the call must neither draw nor take a temporary surface. -1 means some work is
        // expected but its amount is not fixed.
        int draws;
    };
    AmbianceManager::AdjustmentParams const neutral;
    AmbianceManager::AdjustmentParams brighter;
    brighter.values[0] = 0.2f;
    // Each row isolates one condition. The first has strong bloom and an adjustment, so only the
    // switch can stop it. The second sits exactly on the 0.25 limit, which is not enough. The
    // third has zero bloom, leaving the adjustment as the only reason to run.
    Case const cases[] = {
        {"environment effects off", false, Vec3(1, 1, 1), brighter, 0},
        {"bloom needs b1 above 0.25, neutral adjustment", true, Vec3(0.5f, 0.25f, 1.0f), neutral, 0},
        {"an adjustment enhances", true, Vec3(), brighter, -1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ambiance.EnableEnvironmentEffects(c.environmentEffects);
        ambiance.SetBloomParameters(AmbianceManager::Outdoor, c.bloom);
        ambiance.SetAdjustmentParameters(AmbianceManager::Outdoor, c.adjustment);
        // Cleared for every row, so that DrawCount covers this row's RenderPostEffects alone.
        m_control.ClearDrawLog(m_device);
        size_t const surfaces = m_canvas->GetNumTemporarySurfaces();
        m_renderer->RenderPostEffects(m_camera, nullptr, Viewport{0, 0, 320, 200});
        if (c.draws == 0) {
            EXPECT_EQ(DrawCount(), 0u);
            EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces);
        } else {
            // Without the enhancement shader the effect ends early; it still
            // takes its grab of the frame.
            EXPECT_GT(m_canvas->GetNumTemporarySurfaces() + DrawCount(), surfaces);
        }
    }
    // The ambiance manager belongs to the engine, not to this test, so its outdoor settings are
    // put back to neutral.
    ambiance.EnableEnvironmentEffects(true);
    ambiance.SetBloomParameters(AmbianceManager::Outdoor, Vec3());
    ambiance.SetAdjustmentParameters(AmbianceManager::Outdoor, neutral);
}

TEST_F(GraphicsMTRendererTargets, GlowWithoutOutlinePassesTakesNoSurface)
{
    TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
    renderable.AddPass(Styles().ambientLightStyle, 10, m_shader, StyleName("a"));
    GraphicsScene* scene = MakeScene({&renderable});
    m_renderer->SetTargetGlowEnabled(true);
    // The baseline for both halves of the test: the first render must leave it as it is, the
    // second must raise it by exactly one.
    size_t const surfaces = m_canvas->GetNumTemporarySurfaces();
    m_renderer->RenderCustomScene(scene);
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces);
    EXPECT_EQ(renderable.GetDrawn().size(), 1u);

    // With an outline pass the glow layer is drawn into its own surface.
    renderable.AddPass(Styles().outlineStyle, 20, m_shader, StyleName("b"));
    // Without this the draw from the first render would still be counted and the size below would
    // be 3, not 2.
    renderable.ClearRecords();
    scene = MakeScene({&renderable});
    m_renderer->SetTargetGlowEnabled(true);
    m_renderer->RenderCustomScene(scene);
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), surfaces + 1);
    // Stops the test here on a wrong count, since the next line indexes the second record.
    ASSERT_EQ(renderable.GetDrawn().size(), 2u);
    EXPECT_EQ(renderable.GetDrawn()[1].style, Styles().outlineStyle);
}

TEST_F(GraphicsMTRendererTargets, AmbientOcclusionSplitsThePassesAtTheOpaqueBand)
{
    TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
    // Added in reverse of the expected order, so that insertion order cannot produce 4999, 6000.
    // Each value appearing once also shows that the split neither drops a pass nor draws it twice.
    renderable.AddPass(Styles().ambientLightStyle, 6000, m_shader, StyleName("b"));
    renderable.AddPass(Styles().ambientLightStyle, 4999, m_shader, StyleName("a"));
    GraphicsScene* scene = MakeScene({&renderable});
    m_renderer->SetAmbientOcclusionEnabled(true);
    m_renderer->RenderCustomScene(scene);
    std::vector<int> orders;
    for (TestRenderable::Drawn const& d : renderable.GetDrawn())
        orders.push_back(d.sortOrder);
    EXPECT_EQ(orders, (std::vector<int>{4999, 6000}));
}

} // namespace
} // namespace GAME::Test

namespace GAME::Test {
namespace {

TEST_F(GraphicsMTRendererTargets, ShadowDebuggingForcesR200AndCountsTheMaps)
{
    // Any generation other than R200 will do: the first RenderDebug must leave it alone and the
    // second must change it.
    m_graphics.SetGeneration(RGI_GEFORCE6);
    m_renderer->RenderDebug();
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_GEFORCE6) << "nothing without shadow debugging";

    // The debug shader draws the white surface (no map was used this frame).
    std::filesystem::create_directories(m_dir.File("data/shaders/debug"));
    // The shader has to be on disk before the RenderDebug call that draws with it.
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/debug/shadowmap.ssh"),
                                  MakeEffectSsh({{"shadowTexture", SSH_DEVICE_TEXTURE, 1, false, 0}},
                                                {"normal", "DebugShadowMaps-Directional"}, 0)));
    m_renderer->RecreateRenderTargets(64, 64);
    m_control.ClearDrawLog(m_device);
    m_graphics.SetShadowDebugging(true);
    m_renderer->RenderDebug();
    // Switched off before the first assertion that can leave the test, so the setting does not
    // stay on after a failure.
    m_graphics.SetShadowDebugging(false);
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).state.textures[0], m_renderer->GetWhiteShadowSurface()->GetTexture());
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_R200);
    bool forced = false;
    for (RecordingEngine::Message const& message : m_engine.Messages())
        forced = forced || (message.priority == LOG_WARNING &&
                            message.text == "Forcing render generation to R200 to allow visualization of shadow "
                                            "targets!");
    EXPECT_TRUE(forced);
    // The fixture's resource hooks keep the statistics lines.
    std::vector<std::string> const lines = ResourceHooksScope::StatisticLines();
    // Guards the index below, which would wrap around with fewer than two lines. The small maps'
    // line comes before the large maps' line, and both are 0 because no map was used.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "0 Small Shadow Maps");
    EXPECT_EQ(lines.back(), "0 Large Shadow Maps");
}

TEST_F(GraphicsMTRendererTargets, BackgroundClearsWithItsFlagsAndDrawsTheGradient)
{
    struct Case
    {
        BackgroundMode mode;
        unsigned draws;
    };
    for (Case const c : {Case{BACKGROUND_PLAIN, 0}, Case{BACKGROUND_GRADIENT, 1}}) {
        m_control.ClearDrawLog(m_device);
        int const clears = Counters().clears;
        // The two colours differ in red, 1 against 0, so the clear colour's first component tells
        // which of them was used.
        m_renderer->SetBackgroundMode(c.mode, Color(1, 0, 0), Color(0, 0, 1));
        m_renderer->RenderBackground(Viewport{0, 0, 100, 50});
        // One clear in either mode: the gradient is a draw on top of the clear, not a replacement
        // for it.
        EXPECT_EQ(Counters().clears, clears + 1);
        EXPECT_EQ(Counters().lastClearFlags, 97u);
        EXPECT_EQ(State().clearColor[0], 1.0f) << "cleared to the first colour";
        EXPECT_EQ(DrawCount(), c.draws);
    }
    m_renderer->Reset();
}

TEST_F(GraphicsMTRendererTargets, ADeviceResetTakesTheTargetsDownAndBack)
{
    m_renderer->RecreateRenderTargets(64, 64);
    ASSERT_TRUE(m_renderer->AreRenderTargetsCreated());
    // Only the canvas is told of the reset, yet the renderer's targets must go with it.
    m_canvas->PreDeviceReset();
    EXPECT_FALSE(m_renderer->AreRenderTargetsCreated());
    EXPECT_EQ(m_renderer->GetWhiteSurface(), nullptr);
    // The way back runs in order: the canvas gets its primary surface, then its own
    // PostDeviceReset, and the renderer follows last.
    m_canvas->SetPrimarySurface(m_graphics.GetPrimarySurface());
    m_canvas->PostDeviceReset();
    m_renderer->PostDeviceReset();
    EXPECT_TRUE(m_renderer->AreRenderTargetsCreated());
    EXPECT_NE(m_renderer->GetWhiteSurface(), nullptr);
}

TEST_F(GraphicsMTRendererTargets, ShowLightsDrawsEachPointLightsBounds)
{
    GraphicsLight point;
    point.SetColor(Color(1, 0.5f, 0));
    LightEntry entry;
    entry.light = &point;
    entry.bounds = Sphere(Vec3(0, 0, 20), 5.0f);
    m_scene = MakeScene({});
    std::vector<LightEntry> lights = {entry};
    m_renderer->DrawLightBounds(*m_scene, lights);
    unsigned const untargeted = DrawCount();
    EXPECT_GT(untargeted, 0u);
    // A targeted light's bounds go without the axis lines.
    TestRenderable target(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)));
    // The entry in lights holds a pointer to this light, so the targets set here are seen by the
    // next DrawLightBounds without rebuilding the list.
    point.SetTargets({&target}, Sphere(Vec3(0, 0, 20), 5.0f));
    m_control.ClearDrawLog(m_device);
    m_renderer->DrawLightBounds(*m_scene, lights);
    EXPECT_GT(DrawCount(), 0u);
    EXPECT_LE(Counters().faces, static_cast<int>(untargeted) * 1000);
}

} // namespace
} // namespace GAME::Test

namespace GAME::Test {
namespace {

TEST_F(GraphicsMTRendererTargets, ABackgroundTextureCoversTheViewportWhole)
{
    DdsLayout layout;
    layout.width = 8;
    layout.height = 4;
    std::filesystem::create_directories(m_dir.File("data/textures"));
    // Written under data/, while LoadTexture is given the path from there on.
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/textures/sky.tex"), MakeTex({MakeDds(layout)}, 10.0f)));
    GraphicsTexture const* sky = m_graphics.LoadTexture("textures/sky.tex");
    ASSERT_NE(sky, nullptr);
    // Makes the texture's data present, so that GetTexture can be compared with what the draw
    // bound.
    sky->EnsureAvailable();
    ASSERT_NE(sky->GetTexture(), nullptr);
    m_renderer->SetBackgroundTexture(sky);
    m_control.ClearDrawLog(m_device);
    m_renderer->RenderBackground(Viewport{0, 0, 100, 50});
    // Reset drops the background texture, so the renderer no longer refers to sky when it is
    // unloaded at the end, and it runs before any assertion can leave the test.
    m_renderer->Reset();
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).state.textures[0], sky->GetTexture());
    float maxU = 0.0f;
    float maxV = 0.0f;
    // The largest coordinates show how much of the texture is used. Exactly 1 means one full copy;
    // coordinates taken from the viewport's pixels would reach 100 / 8 = 12.5 across and 50 / 4 =
    // 12.5 down.
    for (CanvasVertex const& vertex : ReadVertices(Draw(0))) {
        maxU = std::max(maxU, vertex.uv.x);
        maxV = std::max(maxV, vertex.uv.y);
    }
    EXPECT_FLOAT_EQ(maxU, 1.0f) << "the source is the whole texture";
    EXPECT_FLOAT_EQ(maxV, 1.0f);
    m_graphics.UnloadTexture(sky);
}

} // namespace
} // namespace GAME::Test
