/*
 * Draws whole frames and compares what a recording renderable was asked for and what was drawn
 * with the expected order of jobs and passes. Scenes come about in three ways: filled by hand,
 * collected from a scene source, or built from the regions of a world. Draw counters run on from
 * frame to frame, so tests that draw twice compare differences, while the renderable's records are
 * cleared before a new frame. Several tests also check what a frame leaves behind: targets,
 * viewport, settings and pools.
 */
#include "scene/GraphicsMTRenderer.h"

#include "engine/EngineAccess.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsLight.h"
#include "tests/scene/RendererFixture.h"
#include "tests/support/RegionFixture.h"
#include "environment/AmbianceManager.h"
#include "scene/RenderFlag.h"
#include "scene/SceneSource.h"
#include "world/Region.h"
#include "world/World.h"

#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {
namespace {

// A scene of one renderable with an opaque pass (sort order 100), a stencil
// pass and a transparent pass, drawn through RenderCustomScene.
class GraphicsMTRendererFrame : public RendererFixture
{
protected:
    void SetUp() override
    {
        // Runs first because the passes below use the styles, shader and engine inherited from the
        // base fixture.
        RendererFixture::SetUp();
        RenderStyleNames const& s = Styles();
        m_renderable.AddPass(s.ambientLightStyle, 100, m_shader, StyleName("a"));
        // Added after the pass at 100 although it sorts before it, so drawing in insertion order
        // would be noticed.
        m_renderable.AddPass(s.ambientLightStyle, 50, m_shader, StyleName("b"));
        m_renderable.AddPass(s.stencilStyle, 9999, m_shader, StyleName("c"));
        // Shares its style with the two opaque passes, so the sort order is what sets it apart as
        // transparent.
        m_renderable.AddPass(s.ambientLightStyle, 10500, m_shader, StyleName("d"));
        // The depth pass under whichever name the engine's precision asks for.
        m_depthStyle = m_engine.GetUseHighPrecisionDepthBuffer() ? s.depthMapFStyle : s.depthMapStyle;
        m_renderable.AddPass(m_depthStyle, 10, m_shader, StyleName("a"));
    }
    // Draws one frame of the scene; the styles the frame asked for.
    std::vector<Name> RenderFrame()
    {
        // Without this the queries and draws of earlier frames would be counted again.
        m_renderable.ClearRecords();
        GraphicsScene* scene = MakeScene({&m_renderable});
        m_renderer->RenderCustomScene(scene);
        // The renderer takes the scene back and clears the caller's pointer through a reference.
        // EXPECT is used because GoogleTest's fatal ASSERT macros work only in functions that
        // return void.
        EXPECT_EQ(scene, nullptr);
        std::vector<Name> styles;
        for (TestRenderable::Query const& query : m_renderable.GetQueries())
            styles.push_back(query.style);
        return styles;
    }
    // Gives the device a primary surface without depth.
    void DropDeviceDepth()
    {
        // Works on a copy of the current settings, so the new surface differs from them in its
        // depth format alone.
        RenderDeviceSettings settings = m_graphics.GetDeviceSettings();
        settings.depthFormat = RTF_NONE;
        RenderSurface* primary = m_device->CreatePrimarySurface(&m_window, settings);
        ASSERT_NE(primary, nullptr);
        m_canvas->SetPrimarySurface(primary);
        // Drops any separate target, whose own depth buffer could otherwise count in the check
        // below.
        m_canvas->SetTargetSurface(nullptr);
        ASSERT_FALSE(m_device->HasDepthSurface());
    }

    TestRenderable m_renderable{ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1))};
    // Chosen in SetUp from the engine's depth precision; tests compare against this instead of
    // naming one of the two styles.
    Name m_depthStyle;
};

TEST_F(GraphicsMTRendererFrame, OneRenderableWithoutLightRunsTheJobsInStepOrderAndDrawsInSortOrder)
{
    // Has to come before the target is set, because it resets the canvas target to null.
    DropDeviceDepth();
    GetOptions().SetBool(Options::depthOfField, true);
    // Brings a depth buffer of its own, which is why the same surface is expected as both colour
    // and depth target after the frame.
    RenderSurface* const target = m_canvas->CreateTemporaryTextureSurface(320, 200, RTF_A8R8G8B8, RTF_D24S8, false);
    m_canvas->SetTargetSurface(target);
    // Smaller than the surface and off its corner, so a viewport reset to the full 320 by 200
    // would not pass for a restored one.
    m_canvas->SetViewport(Viewport{3, 4, 100, 50});

    std::vector<Name> const styles = RenderFrame();
    RenderStyleNames const& s = Styles();
    // Prepare-scene (ambient, emissive, stencil; no fog without density),
    // prepare-depth, prepare-transparency, then the post objects of the final
    // scene.
    std::vector<Name> const expected = {
        s.ambientLightStyle, s.emissiveStyle, s.stencilStyle,          m_depthStyle,     s.depthStyle,
        s.ambientLightStyle, s.emissiveStyle, s.postObjectRenderStyle, s.postRenderStyle};
    // Nine queries lead to five draws. A style is asked for whether or not the renderable has a
    // pass for it, so the emissive one appears twice and adds nothing.
    EXPECT_EQ(styles, expected);
    for (TestRenderable::Query const& query : m_renderable.GetQueries())
        EXPECT_EQ(query.thread, std::this_thread::get_id()) << "multithreading is off";

    // Depth pre-pass, then opaque in sort order, stencil, transparent.
    std::vector<std::pair<Name, int>> drawn;
    for (TestRenderable::Drawn const& d : m_renderable.GetDrawn())
        drawn.emplace_back(d.style, d.sortOrder);
    std::vector<std::pair<Name, int>> const order = {{m_depthStyle, 10},
                                                     {s.ambientLightStyle, 50},
                                                     {s.ambientLightStyle, 100},
                                                     {s.stencilStyle, 9999},
                                                     {s.ambientLightStyle, 10500}};
    EXPECT_EQ(drawn, order);
    EXPECT_EQ(Counters().drawCalls, 5);

    // The frame may switch targets while it runs, but it must put back the caller's. Both the
    // canvas and the device state are checked, since either could be left behind.
    EXPECT_EQ(m_canvas->GetColorTarget(), target);
    EXPECT_EQ(m_canvas->GetDepthTarget(), target);
    EXPECT_EQ(State().renderTargets[0], target);
    EXPECT_EQ(State().depthTarget, target);
    EXPECT_EQ(m_device->GetViewport(), (Viewport{3, 4, 100, 50}));
    EXPECT_NE(m_renderer->GetDepthTexture(), nullptr) << "the depth pre-pass made its target";
}

TEST_F(GraphicsMTRendererFrame, ADeviceDepthSurfaceMakesNoDepthJob)
{
    std::vector<Name> const styles = RenderFrame();
    for (Name const& style : styles)
        EXPECT_NE(style, m_depthStyle);
    // The five passes less the depth one.
    EXPECT_EQ(m_renderable.GetDrawn().size(), 4u);
}

TEST_F(GraphicsMTRendererFrame, WorkerFramesPrepareEachStyleOnceAndStopGrowingThePools)
{
    DropDeviceDepth();
    m_renderer->SetMultithreadingAllowed(true);
    // A warm-up frame fills the pools, so the numbers read next describe the steady state.
    RenderFrame();
    unsigned const scenes = m_renderer->GetScenesMade();
    unsigned const jobs = m_renderer->GetJobsMade();
    size_t const pooledScenes = m_renderer->GetPooledSceneCount();
    size_t const pooledJobs = m_renderer->GetPooledJobCount();
    RenderStyleNames const& s = Styles();
    // If each frame lost one scene or job, the totals compared after the loop would be off by
    // 1000. Inside the loop only counts are checked, as they do not depend on the order in which
    // workers finish.
    for (int frame = 0; frame < 1000; ++frame) {
        RenderFrame();
        // Prepare-scene and prepare-transparency each ask once.
        ASSERT_EQ(m_renderable.CountQueries(s.stencilStyle), 1);
        ASSERT_EQ(m_renderable.CountQueries(m_depthStyle), 1);
        ASSERT_EQ(m_renderable.CountQueries(s.depthStyle), 1);
        ASSERT_EQ(m_renderable.CountQueries(s.ambientLightStyle), 2);
        ASSERT_EQ(m_renderable.GetDrawn().size(), 5u);
    }
    // Unchanged totals mean that nothing new was made, and unchanged pool sizes mean that what was
    // borrowed came back.
    EXPECT_EQ(m_renderer->GetScenesMade(), scenes);
    EXPECT_EQ(m_renderer->GetJobsMade(), jobs);
    EXPECT_EQ(m_renderer->GetPooledSceneCount(), pooledScenes);
    EXPECT_EQ(m_renderer->GetPooledJobCount(), pooledJobs);
}

TEST_F(GraphicsMTRendererFrame, RenderWithoutAWorldDrawsTheBackgroundAndRestoresTheDevice)
{
    // Differs from the 64 by 32 view passed to Render, so the check after the frame can tell a
    // restored viewport from a leftover one.
    m_canvas->SetViewport(Viewport{1, 2, 30, 40});
    RenderSurface* const color = m_canvas->GetColorTarget();
    // Holds for the next frame alone: the device sees 1, and afterwards the renderer is back at
    // 97.
    m_renderer->SetClearFlags(1);
    m_renderer->SetBackgroundMode(BACKGROUND_PLAIN, Color(0.5f, 0, 0), Color());
    m_renderer->Render(m_camera, nullptr, Viewport{0, 0, 64, 32}, Frustum(), 0, false, nullptr);
    EXPECT_EQ(Counters().lastClearFlags, 1u);
    EXPECT_EQ(m_renderer->GetClearFlags(), 97u) << "reset after the frame";
    EXPECT_EQ(m_device->GetViewport(), (Viewport{1, 2, 30, 40}));
    EXPECT_EQ(m_canvas->GetColorTarget(), color);
    EXPECT_EQ(m_renderer->GetPooledSceneCount(), 1u) << "the scene is back in its pool";
}

// A scene source with no world behind it: the view reaches the camera's
// region alone (null, as in the fixture's scenes), which holds one renderable.
class OneRenderableSource final : public SceneSource
{
public:
    explicit OneRenderableSource(GraphicsRenderable const& renderable) : m_renderable(renderable) {}
    void GetRegionsInFrustum(mem::vector<Region*>& out, Region const* start, Frustum const&, bool) const override
    {
        ++regionQueries;
        // Passes the start region on even when it is null, so the frame still gets one region to
        // fill. The cast is needed because the list holds non-const pointers.
        out.push_back(const_cast<Region*>(start));
    }
    void AddRegionContents(Region* region, GraphicsScene& scene, Coords const&, Frustum const&,
                           WorldFrustum const*) override
    {
        // Hands over the address of the referenced renderable, which must therefore outlive the
        // frame.
        scene.AddRenderable(&m_renderable, region);
    }
    bool IsRegionUnderground(Region*) override { return false; }
    void AddReflectionPlanes(Region*, GraphicsMTRenderer&, Frustum const&) override {}
    void AddDirectionalShadowCasters(GraphicsScene&, Frustum const&, mem::vector<Entity*>&,
                                     mem::vector<ABBox>&) override
    {}
    void AddPointShadowCasters(GraphicsScene&, Sphere const&, unsigned, mem::vector<Entity*>&) override {}
    void GeometryBusStop(Region*, ABBox const&, mem::vector<GeometryBusAdvanced::Vertex>&,
                         mem::vector<GeometryBusAdvanced::Face>&, bool, float) override
    {}

    // Mutable because the query that counts here is a const method.
    mutable int regionQueries = 0;

private:
    GraphicsRenderable const& m_renderable;
};

// The renderer draws what a source of its own holds, with no world in the
// engine, exactly as it draws the same renderable handed over in a scene.
TEST_F(GraphicsMTRendererFrame, AFrameDrawsWhatASceneSourceHoldsWithoutAWorld)
{
    ASSERT_EQ(CurrentSceneSource(), nullptr) << "the fixture's engine has no world";
    int const atStart = Counters().drawCalls;
    std::vector<Name> const handedOver = RenderFrame();
    int const handedOverDraws = Counters().drawCalls - atStart;
    // Kept as a copy, since the records are cleared before the second frame.
    std::vector<TestRenderable::Drawn> const expected = m_renderable.GetDrawn();
    // Two empty frames would match and prove nothing.
    ASSERT_FALSE(expected.empty());

    OneRenderableSource source(m_renderable);
    m_renderer->SetSceneSource(&source);
    EXPECT_EQ(m_renderer->GetSceneSource(), &source);
    m_renderable.ClearRecords();
    int const drawsBefore = Counters().drawCalls;
    m_renderer->Render(m_camera, nullptr, Viewport{0, 0, 320, 200}, Frustum(), 0, false, nullptr);
    // The source is a local object, so the renderer must let go of it before the test ends.
    m_renderer->SetSceneSource(nullptr);

    EXPECT_EQ(source.regionQueries, 1);
    std::vector<Name> styles;
    for (TestRenderable::Query const& query : m_renderable.GetQueries())
        styles.push_back(query.style);
    // The sequence can be compared exactly because multithreading is left off here.
    EXPECT_EQ(styles, handedOver);
    ASSERT_EQ(m_renderable.GetDrawn().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_renderable.GetDrawn()[i].style, expected[i].style);
        EXPECT_EQ(m_renderable.GetDrawn()[i].sortOrder, expected[i].sortOrder);
    }
    EXPECT_EQ(Counters().drawCalls - drawsBefore, handedOverDraws);
    EXPECT_EQ(m_renderer->GetSceneSource(), nullptr) << "back to the engine's (absent) world";
}

TEST_F(GraphicsMTRendererFrame, ASettingHoldsForOneFrame)
{
    m_renderer->SetWireframeEnabled(true);
    RenderFrame();
    // Wireframe falls back to off after one frame, whereas the sky ambient colour set below is
    // still there after its frame.
    EXPECT_FALSE(m_renderer->GetWireframeEnabled());
    m_renderer->SetSkyAmbientColor(Color(0.2f, 0.3f, 0.4f));
    RenderFrame();
    EXPECT_EQ(m_renderer->GetSkyAmbientColor(), Color(0.2f, 0.3f, 0.4f));
}

} // namespace
} // namespace GAME::Test

namespace GAME::Test {
namespace {

TEST_F(GraphicsMTRendererFrame, BuildSceneEntersTheRegionsTheWorldFindsInTheFrustum)
{
    World& world = *m_engine.MakeWorld();
    // Returns the id of the first of three regions; the next one follows at first + 1.
    int const first = AddRegionRow(world, 3);
    Region* west = world.GetRegion(first);
    Region* middle = world.GetRegion(first + 1);
    GraphicsScene* scene = m_renderer->CreateScene();
    // Reaches from the west region into the middle one, not the east one.
    Frustum const frustum = GetBoxFrustum(ABBox(Vec3(600, 0, 0), Vec3(200, 50, 50)));
    // Set before building, because the viewer supplies the region to start from and the frustum to
    // search.
    scene->SetViewer(m_camera, west, Viewport{0, 0, 320, 200}, frustum);
    scene->SetRenderFlags(0);
    mem::vector<Region*> regions;
    m_renderer->BuildScene(false, nullptr, *scene, regions);
    EXPECT_EQ(regions, (mem::vector<Region*>{west, middle}));
    EXPECT_EQ(scene->GetNumRegionFrames(), 2u);
    // Scene coordinates are relative to the viewer's region: west sits at the origin and middle
    // one region spacing further along x.
    EXPECT_EQ(scene->GetRegionToSceneCoords(middle).origin, Vec3(float(kRegionSpacing), 0, 0));
    EXPECT_EQ(scene->GetRegionToSceneCoords(west).origin, Vec3());
    EXPECT_EQ(scene->GetState(), GraphicsScene::STATE_READY);
    // This scene is never rendered, so it has to be handed back explicitly.
    m_renderer->DestroyScene(scene);
}

} // namespace
} // namespace GAME::Test

namespace GAME::Test {
namespace {

TEST_F(GraphicsMTRendererFrame, TheSunOfACustomSceneLightsItsPassesWithinItsScissor)
{
    AmbianceManager& ambiance = *m_engine.GetAmbianceManager();
    ambiance.EnableEnvironmentEffects(false);
    ambiance.SetLightColor(AmbianceManager::Outdoor, Color(1, 1, 1, 1));
    TestRenderable lit(ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), "lit");
    RenderStyleNames const& s = Styles();
    // Both passes have sort order 100 and differ in style, so the single draw expected below shows
    // which style was chosen.
    lit.AddPass(s.dLightDiffuseAmbientStyle, 100, m_shader, StyleName("a"));
    lit.AddPass(s.ambientLightStyle, 100, m_shader, StyleName("b"));

    GraphicsScene* scene =
        m_renderer->GetCustomScene(m_camera, nullptr, Viewport{0, 0, 160, 100}, Frustum(), RENDER_FLAG_SUN);
    scene->AddRegion(nullptr, false);
    scene->AddRenderable(&lit, nullptr);
    m_renderer->RenderCustomScene(scene);
    // Undone before the checks, because a failing ASSERT leaves the test at once and would skip
    // it.
    ambiance.EnableEnvironmentEffects(true);
    ambiance.SetLightColor(AmbianceManager::Outdoor, Color(0, 0, 0, 0));

    // The sun leads the light list: its ambient style replaces the plain
    // ambient one.
    ASSERT_EQ(lit.GetDrawn().size(), 1u);
    EXPECT_EQ(lit.GetDrawn()[0].style, s.dLightDiffuseAmbientStyle);
    EXPECT_NE(lit.GetDrawn()[0].light, nullptr);
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessState const& drawn = Draw(0).state;
    // Elements 2 and 3 match the width and height of the 160 by 100 view given to the scene.
    EXPECT_EQ(drawn.scissorRect[2], 160.0f) << "a directional light covers the whole view";
    EXPECT_EQ(drawn.scissorRect[3], 100.0f);
    EXPECT_TRUE(m_renderer->GetLights().empty()) << "emptied by the frame's reset";
}

} // namespace
} // namespace GAME::Test
