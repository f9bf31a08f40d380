#include "graphics/GraphicsEngine.h"

#include "engine/Display.h"
#include "engine/DisplayWidget.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsDeferredRenderer.h"
#include "scene/GraphicsMTRenderer.h"
#include "tests/graphics/CanvasFixture.h"

#include <algorithm>

namespace GAME::Test {
namespace {

// A host widget that draws one rectangle and remembers the canvas it got.
// GAME::GraphicsCanvas: in a unit with the canvas tests the bare name is
// their fixture.
class RectWidget : public DisplayWidget
{
public:
    void Render(GAME::GraphicsCanvas& canvas) override
    {
        ++renders;
        seen = &canvas;
        canvas.RenderRect(Rect(1, 2, 3, 4), Color(1, 1, 1, 1));
    }
    int renders = 0;
    GAME::GraphicsCanvas* seen = nullptr;
};

class GraphicsEngineCanvas : public CanvasFixture
{
protected:
    bool HasLine(std::string const& prefix) const
    {
        // Statistics go out through the core's statistic sink, which the
        // fixture's resource hooks collect.
        std::vector<std::string> const lines = ResourceHooksScope::StatisticLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string const& line) { return line.rfind(prefix, 0) == 0; });
    }
};

TEST_F(GraphicsEngineCanvas, InitializeMakesTheCanvasAndQueuesThePostEffectShaders)
{
    EXPECT_TRUE(m_graphics.HasCanvas());
    EXPECT_EQ(m_canvas->GetRenderDevice(), m_device);
    EXPECT_EQ(m_canvas->GetGraphicsEngine(), &m_graphics);
    // Filter, downsample, depth of field, SSAO, enhancement and glow.
    EXPECT_EQ(m_queuedAtInitialize, 6u);
    EXPECT_EQ(m_graphics.GetDisplay(), nullptr) << "start-up hands the display over later";
}

TEST_F(GraphicsEngineCanvas, UpdateBeginsTheFrameAndDrawsTheDisplay)
{
    Display display;
    RectWidget widget;
    display.AddWidget(&widget);
    int const framesBefore = Counters().frames;

    // Without a display only the frame is begun and ended.
    m_graphics.Update(true);
    EXPECT_EQ(Counters().frames, framesBefore + 1);
    EXPECT_EQ(widget.renders, 0);

    m_graphics.SetDisplay(&display);
    m_graphics.EnableFPS(true);
    m_graphics.EnableStats(true);
    m_graphics.Update(true);
    EXPECT_EQ(widget.renders, 1);
    EXPECT_EQ(widget.seen, m_canvas);
    EXPECT_EQ(Counters().executedDrawCalls, 1);
    ASSERT_TRUE(GraphicsNoiseGen::HasInstantiated());
    EXPECT_EQ(GraphicsNoiseGen::Get()->GetUpdateCount(), 1u);
    EXPECT_TRUE(HasLine("1 Draw Calls"));
    EXPECT_TRUE(HasLine("Generation: "));
    EXPECT_TRUE(HasLine(" -Display render "));
    EXPECT_EQ(Counters().frames, framesBefore + 2);

    // Not drawing, or a lost device, leaves the widgets alone.
    m_graphics.Update(false);
    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 1; });
    m_graphics.Update(true);
    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 0; });
    EXPECT_EQ(widget.renders, 1);
    EXPECT_EQ(GraphicsNoiseGen::Get()->GetUpdateCount(), 1u);
    display.RemoveWidget(&widget);
}

TEST_F(GraphicsEngineCanvas, DeferredRenderingFollowsTheOptionOnTheNewestClasses)
{
    SetKnobs([](HeadlessKnobs& knobs) { knobs.gpuClass = 5; });
    GetOptions().SetBool(Options::deferredrendering, true);
    m_graphics.Update(true);
    EXPECT_FALSE(m_canvas->GetDeferredRendering()) << "class 5 keeps the forward renderer";

    SetKnobs([](HeadlessKnobs& knobs) { knobs.gpuClass = 8; });
    int const resets = Counters().resets;
    m_graphics.Update(true);
    EXPECT_TRUE(m_canvas->GetDeferredRendering());
    EXPECT_NE(dynamic_cast<GraphicsDeferredRenderer*>(m_canvas->GetSceneRenderer(true, true)), nullptr);
    EXPECT_EQ(Counters().resets, resets) << "anti-aliasing 1 needs no device reset";

    // Anti-aliasing above 1 resets the device when the renderer changes.
    GetOptions().SetInt(Options::antiAliasing, 4);
    GetOptions().SetBool(Options::deferredrendering, false);
    m_graphics.Update(true);
    EXPECT_FALSE(m_canvas->GetDeferredRendering());
    EXPECT_EQ(Counters().resets, resets + 1);
}

TEST_F(GraphicsEngineCanvas, ResetHalvesGoThroughTheCanvas)
{
    // A reset waits for the loader to go idle, which only its thread
    // notices.
    m_loader.StartThreads();
    m_graphics.PreDeviceReset();
    EXPECT_EQ(m_canvas->GetPrimarySurface(), nullptr);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 0);
    m_graphics.PostDeviceReset();
    ASSERT_NE(m_graphics.GetPrimarySurface(), nullptr);
    EXPECT_EQ(m_canvas->GetPrimarySurface(), m_graphics.GetPrimarySurface());
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
    EXPECT_TRUE(renderer->AreRenderTargetsCreated());
    EXPECT_EQ(renderer->GetDirectionalShadowMapSize(), m_graphics.GetShadowMapSize());
    EXPECT_EQ(renderer->GetPointShadowMapSize(), m_graphics.GetSmallShadowMapSize());
    EXPECT_NE(m_canvas->GetRotationTexture(), nullptr);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

// Initialize chose the device's generation (class 7): the scene renderer has
// that generation's targets at the option's shadow-map sizes, and a change of
// detail level that changes the generation makes them again.
TEST_F(GraphicsEngineCanvas, SceneTargetsFollowTheGenerationFromStartUp)
{
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(m_graphics.GetGenerationId(), RGI_DIRECTX11);
    ASSERT_TRUE(renderer->AreRenderTargetsCreated());
    ASSERT_NE(renderer->GetDirectionalShadowMap(), nullptr);
    EXPECT_EQ(renderer->GetDirectionalShadowMapSize(), m_graphics.GetShadowMapSize());
    EXPECT_EQ(renderer->GetPointShadowMapSize(), m_graphics.GetSmallShadowMapSize());
    EXPECT_EQ(renderer->GetDirectionalShadowMap()->GetTexture()->GetWidth(), int(m_graphics.GetShadowMapSize()));
    EXPECT_EQ(renderer->GetShadowColorFormat(), RTF_A32B32G32R32F);
    EXPECT_EQ(m_graphics.AreShadowsEnabled(), GetOptions().GetBool(Options::shadows));

    // Class 5: detail 2 asks for generation 5, detail 0 for the R200, whose
    // shadow maps are plain colour.
    SetKnobs([](HeadlessKnobs& knobs) { knobs.gpuClass = 5; });
    struct Case
    {
        int detail;
        RenderGenerationId generation;
        RenderTextureFormat shadowFormat;
    };
    for (Case const& c : {Case{2, RGI_RADEON9000, RTF_A32B32G32R32F}, Case{0, RGI_R200, RTF_A8R8G8B8},
                          Case{3, RGI_RADEON9000, RTF_A32B32G32R32F}}) {
        GetOptions().SetQuality(Options::detailLevel, Options::Quality(c.detail));
        m_graphics.UpdateFromOptions();
        EXPECT_EQ(m_graphics.GetGenerationId(), c.generation) << c.detail;
        renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
        ASSERT_NE(renderer, nullptr);
        EXPECT_TRUE(renderer->AreRenderTargetsCreated()) << c.detail;
        EXPECT_EQ(renderer->GetShadowColorFormat(), c.shadowFormat) << c.detail;
        ASSERT_NE(renderer->GetDirectionalShadowMap(), nullptr) << c.detail;
        EXPECT_EQ(renderer->GetDirectionalShadowMap()->GetTexture()->GetFormat(), int(c.shadowFormat)) << c.detail;
    }
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsEngineCanvas, NewShadowMapSizesRebuildTheSceneTargets)
{
    GetOptions().SetQuality(Options::shadowQuality, Options::QUALITY_VERY_HIGH);
    m_graphics.UpdateFromOptions();
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
    EXPECT_EQ(renderer->GetDirectionalShadowMapSize(), 2048u);
    EXPECT_EQ(renderer->GetPointShadowMapSize(), 1024u);
    EXPECT_TRUE(renderer->AreRenderTargetsCreated());
}

} // namespace
} // namespace GAME::Test
