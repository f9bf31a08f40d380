#include "scene/GraphicsMTRenderer.h"

#include "platform/ThreadControl.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTJob.h"
#include "tests/scene/RendererFixture.h"
#include "tests/scene/WorkerBinding.h"
#include "tests/support/TimeOut.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

// Counts its calls and forwards to the scene parameters.
class CountingSetter final : public GraphicsMTRenderer::ShaderParamsSetter
{
public:
    void operator()(GraphicsMTRenderer& renderer, GraphicsScene const& scene, GraphicsShader2 const& shader,
                    LightEntry const* light) const override
    {
        ++calls;
        renderer.SetShaderParamsForScene(scene, shader, light);
    }
    mutable int calls = 0;
};

// A sun, then a point light (casting specular, so its full diffuse style)
// of the given sphere: the renderer's lights as Entries lists them.
struct SunAndPoint
{
    explicit SunAndPoint(Sphere const& pointBounds) : bounds(pointBounds)
    {
        sun.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
        point.SetCastsSpecular(true);
    }
    SunAndPoint(SunAndPoint const&) = delete;
    SunAndPoint& operator=(SunAndPoint const&) = delete;
    mem::vector<LightEntry> Entries() const
    {
        LightEntry sunEntry;
        sunEntry.light = &sun;
        LightEntry pointEntry;
        pointEntry.index = 1;
        pointEntry.light = &point;
        pointEntry.bounds = bounds;
        return {sunEntry, pointEntry};
    }

    GraphicsLight sun;
    GraphicsLight point;
    Sphere bounds;
};

// Has no passes. Once armed, its pass-count query for one style waits
// (within a bound) until another style's has been made on any thread: the
// last entry of a scene, it holds one half of a split collection at its end
// until the other half is through. Armed or not, it notes the thread that
// last asked for each style.
class GateRenderable final : public GraphicsRenderable
{
public:
    explicit GateRenderable(ABBox const& bounds) : m_bounds(bounds) {}
    void Arm(Name const& waiting, Name const& opening)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
        m_open = false;
        m_timedOut = false;
        m_waiting = waiting;
        m_opening = opening;
    }
    void Disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
        m_askedBy.clear();
    }
    bool TimedOut() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timedOut;
    }
    // The kernel id of the thread that last asked for the style's passes
    // since the gate was disarmed; 0 for none.
    int AskedBy(Name const& style) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto asked = m_askedBy.rbegin(); asked != m_askedBy.rend(); ++asked) {
            if (asked->first == style)
                return asked->second;
        }
        return 0;
    }

    int GetNumRenderPasses(Name const& style, RenderGenerationId) const override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_askedBy.emplace_back(style, GetCurrentThreadKernelId());
        if (m_armed && style == m_opening) {
            m_open = true;
            m_opened.notify_all();
        }
        if (m_armed && style == m_waiting &&
            !m_opened.wait_for(lock, GAME::Test::kWaitLimit, [this] { return m_open; }))
            m_timedOut = true;
        return 0;
    }
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int, Name const&, unsigned, RenderGenerationId) const override { return 0; }
    GraphicsShader2 const* GetShader2(int, Name const&) const override { return nullptr; }
    Name const& GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const override
    {
        return style;
    }
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    void RenderPass(RenderablePass const&, Name const&, GraphicsCanvas&, GraphicsScene const&) const override {}
    void LogInfo() const override {}

private:
    ABBox m_bounds;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_armed = false;
    mutable bool m_open = false;
    mutable bool m_timedOut = false;
    mutable std::vector<std::pair<Name, int>> m_askedBy;
    Name m_waiting;
    Name m_opening;
};

// What a list holds that the drawing reads, pass by pass and in order.
using ListedPass = std::tuple<GraphicsRenderable const*, uint32_t, int, int, LightEntry const*>;
std::vector<ListedPass> ListPasses(mem::vector<RenderablePass> const& passes)
{
    std::vector<ListedPass> out;
    for (RenderablePass const& pass : passes)
        out.emplace_back(pass.renderable, pass.style.GetDigest(), pass.passIndex, pass.sortOrder, pass.light);
    return out;
}

std::vector<int> SortOrders(std::vector<TestRenderable::Drawn> const& drawn)
{
    std::vector<int> orders;
    for (TestRenderable::Drawn const& d : drawn)
        orders.push_back(d.sortOrder);
    return orders;
}

class GraphicsMTRendererPasses : public RendererFixture
{
protected:
    // A scene of 24 renderables with lit, emissive and stencil passes and,
    // last, the gate: the scene job's two halves, its lit passes and its
    // stencil passes, each end at the gate.
    void MakeSplitScene()
    {
        RenderStyleNames const& s = Styles();
        std::vector<TestRenderable*> list;
        for (int i = 0; i < 24; ++i) {
            m_renderables.push_back(std::make_unique<TestRenderable>(
                ABBox(Vec3(float(i % 4) * 3.0f - 5.0f, 0.0f, float(i / 4) * 3.0f + 5.0f), Vec3(1, 1, 1))));
            TestRenderable& r = *m_renderables.back();
            r.AddPass(s.dLightDiffuseAmbientStyle, 100 + i % 3, m_shader, StyleName(i % 2 == 0 ? "a" : "b"));
            r.AddPass(s.pLightDiffuseStyle, 200, m_shader, StyleName("a"));
            r.AddPass(s.stencilStyle, 9999, m_shader, StyleName("d"));
            if (i % 3 == 0)
                r.AddPass(s.emissiveStyle, 300, m_shader, StyleName("c"));
            list.push_back(&r);
        }
        m_scene = MakeScene(list);
        m_scene->AddRenderable(&m_gate, nullptr);
        m_renderer->GetLights() = m_lights.Entries();
    }

    // One frame of the scene job on the renderer (its lights set), inline or
    // on the workers; waited for by WaitForJobs, or (`workersAlone`) by the
    // test until the job is done, so that no thread but the workers may take
    // a job. The scene's list as the drawing reads it.
    std::vector<ListedPass> Frame(GraphicsMTRenderer& renderer, bool workers, bool workersAlone = false)
    {
        renderer.SetMultithreadingAllowed(workers);
        renderer.SetMultithreaded(true);
        GraphicsMTJob_PrepareScene* job = renderer.CreatePrepareSceneJob();
        job->SetScene(m_scene);
        job->sun = &renderer.GetLights()[0];
        renderer.QueueJob(job);
        if (workersAlone) {
            EXPECT_TRUE(WaitUntil([job] { return job->IsDone(); }));
        }
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
        std::vector<ListedPass> out = ListPasses(m_scene->GetRenderablePasses());
        m_scene->GetRenderablePasses().clear();
        renderer.DestroyJob(job);
        renderer.SetMultithreadingAllowed(false);
        return out;
    }

    std::vector<std::unique_ptr<TestRenderable>> m_renderables;
    GateRenderable m_gate{ABBox(Vec3(0, 0, 30), Vec3(1, 1, 1))};
    SunAndPoint const m_lights{Sphere(Vec3(0, 0, 12), 6.0f)};
};

TEST_F(GraphicsMTRendererPasses, APassAboveTheHighestOrderWaitsForTheNextCall)
{
    TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
    Name const style = Styles().ambientLightStyle;
    for (int order : {5000, 4999, 0, 8000})
        renderable.AddPass(style, order, m_shader, StyleName("a"));
    m_scene = MakeScene({&renderable});
    mem::vector<RenderablePass>& passes = m_scene->GetRenderablePasses();
    EXPECT_EQ(m_renderer->CollectPassesForStyle(style, 0, 8999, m_scene->GetRenderables(), passes, nullptr), 4u);

    GraphicsMTRenderer::ShaderParamsSetter const& setter = m_renderer->GetSceneParamsSetter();
    unsigned const next = m_renderer->RenderScenePasses(*m_scene, passes, 0, -1, 4999, true, false, setter);
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(SortOrders(renderable.GetDrawn()), (std::vector<int>{0, 4999}));
    EXPECT_EQ(passes.size(), 4u) << "a partly drawn vector keeps its passes";

    // A count limits the call as the order does.
    EXPECT_EQ(m_renderer->RenderScenePasses(*m_scene, passes, next, 1, 8999, false, false, setter), 3u);
    EXPECT_EQ(SortOrders(renderable.GetDrawn()), (std::vector<int>{0, 4999, 5000}));
    EXPECT_EQ(m_renderer->RenderScenePasses(*m_scene, passes, 3, -1, 8999, false, false, setter), 4u);
    EXPECT_EQ(SortOrders(renderable.GetDrawn()), (std::vector<int>{0, 4999, 5000, 8000}));
    EXPECT_TRUE(passes.empty()) << "drawn to the end";
    EXPECT_EQ(m_renderer->RenderScenePasses(*m_scene, passes, 0, -1, 8999, true, false, setter), 0u);
}

TEST_F(GraphicsMTRendererPasses, EqualOrderAndShaderDrawGroupedByStyleIndexBeginningEachOnce)
{
    // Collected d, b, d, a, b: drawn a, b, b, d, d, with one Begin per run.
    TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
    Name const style = Styles().emissiveStyle;
    for (char const* shaderStyle : {"d", "b", "d", "a", "b"})
        renderable.AddPass(style, 300, m_shader, StyleName(shaderStyle));
    m_scene = MakeScene({&renderable});
    mem::vector<RenderablePass>& passes = m_scene->GetRenderablePasses();
    m_renderer->CollectPassesForStyle(style, 0, 8999, m_scene->GetRenderables(), passes, nullptr);
    CountingSetter setter;
    m_renderer->RenderScenePasses(*m_scene, passes, 0, -1, 11000, true, false, setter);

    std::vector<int> passIndices;
    for (TestRenderable::Drawn const& d : renderable.GetDrawn())
        passIndices.push_back(d.passIndex);
    EXPECT_EQ(passIndices, (std::vector<int>{3, 1, 4, 0, 2})) << "stable within a style";
    std::vector<std::string> styles;
    for (unsigned i = 0; i < DrawCount(); ++i)
        styles.push_back(Draw(i).styleName);
    EXPECT_EQ(styles, (std::vector<std::string>{"a", "b", "b", "d", "d"}));
    // The parameters are set once per run of one shader style.
    EXPECT_EQ(setter.calls, 3);
}

TEST_F(GraphicsMTRendererPasses, PrepareSceneCollectsEachBandForItsStyles)
{
    struct Case
    {
        char const* what;
        Name style;
        int sortOrder;
        bool fog;
        size_t collected;
    };
    RenderStyleNames const& s = Styles();
    Case const cases[] = {
        {"stencil at 9999", s.stencilStyle, 9999, false, 1},
        {"lit at 9999 is out of the lit band", s.ambientLightStyle, 9999, false, 0},
        {"lit at 8999", s.ambientLightStyle, 8999, false, 1},
        {"fog without density", s.fogStyle, 9200, false, 0},
        {"fog with density", s.fogStyle, 9200, true, 1},
        {"fog above its band", s.fogStyle, 9600, true, 0},
        {"emissive", s.emissiveStyle, 0, false, 1},
        {"transparent emissive", s.emissiveStyle, 10000, false, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
        renderable.AddPass(c.style, c.sortOrder, m_shader, StyleName("a"));
        m_renderer->SetDepthFogParams(Vec3(0, 10, c.fog ? 0.5f : 0.0f));
        GraphicsScene* scene = MakeScene({&renderable});
        m_renderer->ExecutePrepareScene(*scene, nullptr);
        EXPECT_EQ(scene->GetRenderablePasses().size(), c.collected);
        scene->GetRenderablePasses().clear();
        m_renderer->DestroyScene(scene);
    }
    m_renderer->SetDepthFogParams(Vec3(0, 10, 0));
}

TEST_F(GraphicsMTRendererPasses, LightsTakeTheirStylesAndTargetedLightsReachOnlyTheirTargets)
{
    RenderStyleNames const& s = Styles();
    TestRenderable near(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)), "near");
    TestRenderable far(ABBox(Vec3(0, 0, 200), Vec3(1, 1, 1)), "far");
    for (TestRenderable* r : {&near, &far}) {
        for (Name const& style : {s.ambientLightStyle, s.dLightDiffuseAmbientStyle, s.pLightDiffuseStyle,
                                  s.pLightDiffuseAmbientStyle, s.pLightSimpleStyle, s.pLightSimpleAmbientStyle})
            r->AddPass(style, 100, m_shader, StyleName("a"));
    }
    m_scene = MakeScene({&near, &far});
    mem::vector<RenderablePass> passes;
    auto collected = [&passes]() {
        std::vector<std::pair<Name, GraphicsRenderable const*>> list;
        for (RenderablePass const& pass : passes)
            list.emplace_back(pass.style, pass.renderable);
        passes.clear();
        return list;
    };

    // No lights: the ambient style once for everything.
    m_renderer->CollectPassesForAllLights(true, 0, 8999, m_scene->GetRenderables(), passes);
    EXPECT_EQ(collected(), (std::vector<std::pair<Name, GraphicsRenderable const*>>{{s.ambientLightStyle, &near},
                                                                                    {s.ambientLightStyle, &far}}));

    // A sun first takes the ambient variant; a point light after it only
    // what its sphere reaches, its sphere re-based into the entry's region.
    SunAndPoint const lights(Sphere(Vec3(0, 0, 5), 6.0f));
    m_renderer->GetLights() = lights.Entries();
    m_renderer->CollectPassesForAllLights(true, 0, 8999, m_scene->GetRenderables(), passes);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[2].lightSphere.radius, 6.0f);
    EXPECT_EQ(passes[2].light, &m_renderer->GetLights()[1]);
    EXPECT_EQ(collected(),
              (std::vector<std::pair<Name, GraphicsRenderable const*>>{{s.dLightDiffuseAmbientStyle, &near},
                                                                       {s.dLightDiffuseAmbientStyle, &far},
                                                                       {s.pLightDiffuseStyle, &near}}));

    // A targeted light (first, so ambient is collected for all as well)
    // reaches only its target, however far.
    GraphicsLight rig;
    rig.SetCastsSpecular(false);
    rig.SetTargets({&far}, Sphere(Vec3(0, 0, 200), 1.0f));
    LightEntry rigEntry;
    rigEntry.light = &rig;
    rigEntry.bounds = Sphere(Vec3(0, 0, 0), 1.0f);
    m_renderer->GetLights() = {rigEntry};
    m_renderer->CollectPassesForAllLights(true, 0, 8999, m_scene->GetRenderables(), passes);
    EXPECT_EQ(collected(),
              (std::vector<std::pair<Name, GraphicsRenderable const*>>{
                  {s.ambientLightStyle, &near}, {s.ambientLightStyle, &far}, {s.pLightSimpleAmbientStyle, &far}}));
    m_renderer->CollectPassesForAllLights(false, 0, 8999, m_scene->GetRenderables(), passes);
    EXPECT_EQ(collected(), (std::vector<std::pair<Name, GraphicsRenderable const*>>{{s.pLightSimpleStyle, &far}}));
}

// While the workers run jobs, the prepare jobs collect half their passes on
// whichever thread is free and append them: every frame must leave the
// lists an inline run leaves, pass for pass and in order.
TEST_F(GraphicsMTRendererPasses, PrepareJobsOnTheWorkersLeaveTheInlineLists)
{
    RenderStyleNames const& s = Styles();
    std::vector<std::unique_ptr<TestRenderable>> renderables;
    std::vector<TestRenderable*> list;
    for (int i = 0; i < 60; ++i) {
        renderables.push_back(std::make_unique<TestRenderable>(
            ABBox(Vec3(float(i % 6) * 3.0f - 8.0f, 0.0f, float(i / 6) * 3.0f + 5.0f), Vec3(1, 1, 1))));
        TestRenderable& r = *renderables.back();
        char const* const shaderStyle = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
        r.AddPass(s.dLightDiffuseAmbientStyle, 100 + i % 5, m_shader, StyleName(shaderStyle));
        r.AddPass(s.pLightDiffuseStyle, 200, m_shader, StyleName("a"));
        r.AddPass(s.stencilStyle, 9999, m_shader, StyleName("d"));
        r.AddPass(s.depthMapStyle, i % 7, m_shader, StyleName("a"));
        r.AddPass(s.depthMapFStyle, i % 7, m_shader, StyleName("a"));
        r.AddPass(s.depthStyle, 10000 + i % 4, m_shader, StyleName("b"));
        if (i % 2 == 0)
            r.AddPass(s.emissiveStyle, i % 4 == 0 ? 300 : 10500, m_shader, StyleName("c"));
        if (i % 5 == 0)
            r.AddPass(s.fogStyle, 9200, m_shader, StyleName("a"));
        if (i % 4 == 1)
            r.AddPass(s.dLightDiffuseAmbientStyle, 10200, m_shader, StyleName("d"));
        list.push_back(&r);
    }
    m_scene = MakeScene(list);
    SunAndPoint const lights(Sphere(Vec3(0, 0, 15), 8.0f));
    m_renderer->GetLights() = lights.Entries();
    m_renderer->SetDepthFogParams(Vec3(0, 10, 0.5f));

    // The scene's, the depth job's and the transparency job's lists.
    auto frame = [&](bool workers) {
        m_renderer->SetMultithreadingAllowed(workers);
        m_renderer->SetMultithreaded(true);
        GraphicsMTJob_PrepareScene* scene = m_renderer->CreatePrepareSceneJob();
        scene->SetScene(m_scene);
        scene->sun = &m_renderer->GetLights()[0];
        m_renderer->QueueJob(scene);
        GraphicsMTJob_PrepareDepth* depth = m_renderer->CreatePrepareDepthJob();
        depth->SetScene(m_scene);
        m_renderer->QueueJob(depth);
        GraphicsMTJob_PrepareTransparency* transparency = m_renderer->CreatePrepareTransparencyJob();
        transparency->SetScene(m_scene);
        transparency->sun = scene->sun;
        m_renderer->QueueJob(transparency);
        m_renderer->WaitForJobs();
        m_renderer->ClearPendingJobs();
        std::vector<std::vector<ListedPass>> lists = {ListPasses(m_scene->GetRenderablePasses()),
                                                      ListPasses(depth->passes), ListPasses(transparency->passes)};
        m_scene->GetRenderablePasses().clear();
        m_renderer->DestroyJob(scene);
        m_renderer->DestroyJob(depth);
        m_renderer->DestroyJob(transparency);
        return lists;
    };
    std::vector<std::vector<ListedPass>> const inlined = frame(false);
    ASSERT_EQ(inlined.size(), 3u);
    EXPECT_GT(inlined[0].size(), 120u);
    EXPECT_EQ(inlined[1].size(), 60u);
    EXPECT_GT(inlined[2].size(), 60u);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(frame(true), inlined) << "frame " << i;
    m_renderer->SetDepthFogParams(Vec3(0, 10, 0));
}

// Where the workers have two processors or more, the scene job collects its
// lit passes and its stencil passes side by side: whichever half is through
// first, the scene's list ends as an inline run leaves it. The gate holds the
// lit half at its last query until the stencil half has made its own, or the
// reverse. Where they have one, a second thread could only take turns with
// the job's on it: the job's thread collects both halves, one after the
// other, into the same list, and no second half is handed out. Both rows run
// on any machine: the workers are bound to one processor for the first
// (while the renderer has made no job for a second half), and given five
// for the second.
TEST_F(GraphicsMTRendererPasses, TheScenesLitAndStencilHalvesLeaveTheInlineListWhicheverEndsFirst)
{
    MakeSplitScene();
    RenderStyleNames const& s = Styles();
    std::vector<ListedPass> const inlined = Frame(*m_renderer, false);
    // The sun's, the emissive and the stencil passes, and some of the point light's.
    ASSERT_GT(inlined.size(), 24u + 8u + 24u);

    struct Case
    {
        char const* what;
        Name waiting;
        Name opening;
    };
    Case const cases[] = {
        {"the stencil half ends first", s.emissiveStyle, s.stencilStyle},
        {"the lit half ends first", s.stencilStyle, s.emissiveStyle},
    };
    ProcessorSet const all = WorkerProcessors(*m_renderer);
    for (bool const bound : {true, false}) {
        SCOPED_TRACE(bound ? "the workers bound to one processor" : "the workers given five processors");
        if (bound) {
            BindWorkers(*m_renderer, LowestProcessors(all, 1));
            ASSERT_EQ(m_renderer->GetWorkerProcessorCount(), 1u);
            EXPECT_EQ(Frame(*m_renderer, true), inlined);
            EXPECT_NE(m_gate.AskedBy(s.stencilStyle), 0);
            EXPECT_EQ(m_gate.AskedBy(s.stencilStyle), m_gate.AskedBy(s.emissiveStyle)) << "collected on one thread";
            EXPECT_EQ(m_renderer->GetSideJobsMade(), 0u) << "a second half handed out";
            m_gate.Disarm();
            BindWorkers(*m_renderer, all);
        } else {
            GiveWorkerProcessors(*m_renderer, &GivenProcessors<5>);
            ASSERT_EQ(m_renderer->GetWorkerProcessorCount(), 5u);
            for (Case const& c : cases) {
                SCOPED_TRACE(c.what);
                m_gate.Arm(c.waiting, c.opening);
                EXPECT_EQ(Frame(*m_renderer, true), inlined);
                EXPECT_FALSE(m_gate.TimedOut()) << "one thread collected both halves, one after the other";
                m_gate.Disarm();
            }
        }
    }
}

// The second half goes to the same worker each frame, so that the same
// thread, and its caches, collect the same passes: the worker whose turn
// comes last after that of the worker running the first half. The workers
// run the frames alone (the test waits for the job, not through
// WaitForJobs), so that no thread may take that half from its worker but
// the first half's. Where that worker can be awake beside the first half's
// (an awake limit of two or more) the gate holds the lit half until the
// stencil half has been collected; with fewer, the first half's worker
// collects it once its own is through, unless the other is awake. The
// renderer is given the workers' processors, so that both rows are checked
// on any machine.
TEST_F(GraphicsMTRendererPasses, TheSecondHalfGoesToTheWorkerOfTheLastTurnEachFrame)
{
    MakeSplitScene();
    RenderStyleNames const& s = Styles();
    struct Case
    {
        char const* what;
        GraphicsMTRenderer::WorkerProcessorReader processors;
        bool beside;
    };
    Case const cases[] = {
        {"five processors: four awake beside the frame's thread", &GivenProcessors<5>, true},
        {"two processors: one awake", &GivenProcessors<2>, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        GraphicsMTRenderer renderer(*m_canvas, GraphicsMTRenderer::kWorkerThreadCount + 1);
        GiveWorkerProcessors(renderer, c.processors);
        ASSERT_EQ(renderer.GetWorkerTurnCount(), GraphicsMTRenderer::kWorkerThreadCount);
        ASSERT_EQ(renderer.GetAwakeWorkerLimit() >= 2, c.beside);
        renderer.GetLights() = m_lights.Entries();
        int const first = renderer.GetWorkerThread(0)->GetKernelId();
        int const last = renderer.GetWorkerThread(GraphicsMTRenderer::kWorkerThreadCount - 1)->GetKernelId();
        std::vector<ListedPass> const inlined = Frame(renderer, false);
        for (int frame = 0; frame < 20; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            if (c.beside)
                m_gate.Arm(s.emissiveStyle, s.stencilStyle);
            ASSERT_EQ(Frame(renderer, true, true), inlined);
            EXPECT_EQ(m_gate.AskedBy(s.emissiveStyle), first) << "the job's worker, the first of the frame's turns";
            if (c.beside) {
                EXPECT_FALSE(m_gate.TimedOut());
                ASSERT_EQ(m_gate.AskedBy(s.stencilStyle), last);
            } else {
                int const collector = m_gate.AskedBy(s.stencilStyle);
                ASSERT_TRUE(collector == first || collector == last) << collector;
            }
            m_gate.Disarm();
        }
    }
}

TEST_F(GraphicsMTRendererPasses, TransparentPassesAreSortedFarToNear)
{
    RenderStyleNames const& s = Styles();
    std::vector<std::unique_ptr<TestRenderable>> renderables;
    std::vector<TestRenderable*> list;
    for (float z : {30.0f, 90.0f, 10.0f, 50.0f}) {
        renderables.push_back(std::make_unique<TestRenderable>(ABBox(Vec3(0, 0, z), Vec3(1, 1, 1))));
        renderables.back()->AddPass(s.depthStyle, 10000, m_shader, StyleName("a"));
        list.push_back(renderables.back().get());
    }
    m_scene = MakeScene(list);
    mem::vector<RenderablePass> passes;
    m_renderer->ExecutePrepareTransparency(*m_scene, nullptr, passes);
    std::vector<float> depths;
    for (RenderablePass const& pass : passes)
        depths.push_back(pass.bounds.center.z);
    EXPECT_EQ(depths, (std::vector<float>{90, 50, 30, 10}));
}

TEST_F(GraphicsMTRendererPasses, FarToNearSortingGivesThePlainSortsOrderTiesIncluded)
{
    // The passes' centres: on a grid symmetric about the eye's x, so that
    // many distances tie, as rows of a scene do.
    struct Case
    {
        char const* what;
        int count;
        int columns;
        Vec3 eye;
    };
    Case const cases[] = {
        {"none", 0, 1, Vec3()},
        {"one", 1, 1, Vec3()},
        {"a short run, sorted by insertion alone", 15, 5, Vec3(8, 0, 0)},
        {"all at one distance", 600, 1, Vec3(0, 0, -5)},
        {"a large symmetric field", 5000, 71, Vec3(0, 3, 0)},
        {"a field off centre", 3001, 40, Vec3(-37, 0, 12)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        mem::vector<RenderablePass> passes(static_cast<size_t>(c.count));
        for (int i = 0; i < c.count; ++i) {
            RenderablePass& pass = passes[static_cast<size_t>(i)];
            pass.passIndex = i;
            pass.sortOrder = 10000 + i % 7;
            pass.bounds = ABBox(Vec3(float(i % c.columns) * 4.0f - float(c.columns / 2) * 4.0f, 0.0f,
                                     float(i / c.columns) * 4.0f + 5.0f),
                                Vec3(1, 1, 1));
        }
        mem::vector<RenderablePass> expected = passes;
        Vec3 const eye = c.eye;
        std::sort(expected.begin(), expected.end(), [&eye](RenderablePass const& a, RenderablePass const& b) {
            Vec3 const da = a.bounds.center - eye;
            Vec3 const db = b.bounds.center - eye;
            return Dot(da, da) > Dot(db, db);
        });
        mem::vector<PassDepthKey> keys;
        GraphicsMTRenderer::SortFarToNear(eye, passes, keys);
        ASSERT_EQ(passes.size(), expected.size());
        for (size_t i = 0; i < passes.size(); ++i) {
            ASSERT_EQ(passes[i].passIndex, expected[i].passIndex) << "at " << i;
            ASSERT_EQ(passes[i].sortOrder, expected[i].sortOrder);
            ASSERT_EQ(passes[i].bounds.center, expected[i].bounds.center);
        }
    }
}

TEST_F(GraphicsMTRendererPasses, APassWithoutShaderOrStyleIsNotCollected)
{
    RenderStyleNames const& s = Styles();
    TestRenderable renderable(ABBox(Vec3(0, 0, 10), Vec3(1, 1, 1)));
    renderable.AddPass(s.emissiveStyle, 1, nullptr, StyleName("a"));
    renderable.AddPass(s.emissiveStyle, 2, m_shader, StyleName("missing"));
    renderable.AddPass(s.emissiveStyle, 3, m_shader, StyleName("c"));
    m_scene = MakeScene({&renderable});
    mem::vector<RenderablePass> passes;
    EXPECT_EQ(m_renderer->CollectPassesForStyle(s.emissiveStyle, 0, 8999, m_scene->GetRenderables(), passes, nullptr),
              1u);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].sortOrder, 3);
    EXPECT_EQ(passes[0].styleIndex, 2);
    EXPECT_EQ(passes[0].light, nullptr);
}

} // namespace
} // namespace GAME::Test
