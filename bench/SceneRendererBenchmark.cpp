// One frame's pass preparation for a scene of 5000 renderables under two
// lights: the prepare-scene, prepare-depth and prepare-transparency jobs
// queued to a renderer's workers beside the same jobs run inline on the
// calling thread. The renderer is made as in a game: after the main thread
// is bound to one processor as Engine::Initialize binds it, the first of the
// program's (so that, run on others, what processor 0 does elsewhere leaves
// the pair alone). The goal follows
// the workers that can run at once, the fewer of the renderer's workers and
// the processors the program may use within its processor quota: the
// speed-up must reach 0.45 of that count (0.9 on two processors, 1.8 on four
// or more; the three jobs of a frame cannot use more than four).
//
// The second group holds the workers to two processors, the main thread on
// one of them: workers that outnumber the processors given. A renderer told
// it has a processor for each of its four workers (four worker turns, as
// counts that miss a quota or a binding would give) must be no slower there
// than the one worker turn a renderer gives itself on those two processors:
// the median ratio must reach 0.95, the two being the same work on the same
// threads within the noise of a shared machine (measured 0.99 to 1.04).
// Both are also set against the same work on one thread.

#include "bench/BenchmarkMain.h"
#include "core/ABBox.h"
#include "core/Frustum.h"
#include "core/Name.h"
#include "core/Thread.h"
#include "engine/Engine.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadControl.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "tests/support/SshWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kRenderables = 5000;

class BenchEngine : public GAME::Engine
{
public:
    using Engine::SetGraphicsEngine;
};

// A renderable with one lit pass, one stencil pass, one transparent pass and
// one depth pass, answering without locks as a mesh instance does.
class BenchRenderable final : public GAME::GraphicsRenderable
{
public:
    BenchRenderable(GAME::ABBox const& box, GAME::GraphicsShader2 const* shader, int transparentOrder)
        : m_box(box), m_shader(shader), m_transparentOrder(transparentOrder)
    {}
    int GetNumRenderPasses(GAME::Name const& style, GAME::RenderGenerationId) const override
    {
        GAME::RenderStyleNames const& names = GAME::RenderStyleNames::Get();
        return style == names.emissiveStyle || style == names.fogStyle ? 0 : 1;
    }
    GAME::ABBox const& GetRenderPassBoundingBox() const override { return m_box; }
    int GetRenderPassSortOrder(int, GAME::Name const& style, unsigned, GAME::RenderGenerationId) const override
    {
        GAME::RenderStyleNames const& names = GAME::RenderStyleNames::Get();
        if (style == names.stencilStyle)
            return 9999;
        if (style == names.depthStyle)
            return m_transparentOrder;
        return 100 + (m_transparentOrder & 7);
    }
    GAME::GraphicsShader2 const* GetShader2(int, GAME::Name const&) const override { return m_shader; }
    GAME::Name const& GetShaderStyle(int, GAME::Name const&, GAME::RenderGenerationId,
                                     GAME::GraphicsLight const*) const override
    {
        static GAME::Name const style = GAME::Name::Create("normal");
        return style;
    }
    GAME::GraphicsTexture const* GetTexture(int, GAME::Name const&) const override { return nullptr; }
    void RenderPass(GAME::RenderablePass const&, GAME::Name const&, GAME::GraphicsCanvas&,
                    GAME::GraphicsScene const&) const override
    {}
    void LogInfo() const override {}

private:
    GAME::ABBox m_box;
    GAME::GraphicsShader2 const* m_shader;
    int m_transparentOrder;
};

// A renderer with a scene of its own, which its jobs read.
struct SceneSetup
{
    std::unique_ptr<GAME::GraphicsMTRenderer> renderer;
    GAME::GraphicsScene* scene = nullptr;
};

enum Setup
{
    // Made after the main thread's binding, as in a game.
    SETUP_ENGINE,
    // Workers on two processors: four turns, then the one the renderer
    // chooses there itself.
    SETUP_TWO_PROCESSORS_FOUR_TURNS,
    SETUP_TWO_PROCESSORS_ONE_TURN,
    SETUP_COUNT,
};

struct Fixture
{
    Fixture()
    {
        engine = std::make_unique<BenchEngine>();
        GAME::gEngine = engine.get();
        graphics = std::make_unique<GAME::GraphicsEngine>();
        if (!graphics->CreateDevice("headless", false))
            std::abort();
        engine->SetGraphicsEngine(graphics.get());
        GAME::RenderDevice* device = graphics->GetRenderDevice();
        GAME::RenderDeviceSettings settings;
        settings.width = 640;
        settings.height = 480;
        primary = device->CreatePrimarySurface(nullptr, settings);
        canvas = std::make_unique<GAME::GraphicsCanvas>(device, primary);
        std::vector<uint8_t> const bytes = GAME::Test::MakeDrawingSsh({"normal"});
        shader = std::make_unique<GAME::GraphicsShader2>(nullptr, "shaders/bench.ssh");
        if (shader->Initialize("shaders/bench.ssh", bytes.data(), int(bytes.size())) != GAME::Resource::INIT_SUCCESS)
            std::abort();
        for (int i = 0; i < kRenderables; ++i) {
            GAME::Vec3 const center(float(i % 71) * 4.0f - 140.0f, 0.0f, float(i / 71) * 4.0f + 5.0f);
            renderables.push_back(std::make_unique<BenchRenderable>(GAME::ABBox(center, GAME::Vec3(1, 1, 1)),
                                                                    shader.get(), 10000 + i % 1000));
        }
        MakePinnedRenderers();
        // As Engine::Initialize binds the main thread before the canvas makes
        // its renderer. Threads started after a binding are given the
        // process's processors, so the pinned workers are started first.
        GAME::BindCurrentThreadToFirstProcessor();
        MakeRenderer(setups[SETUP_ENGINE], 0);

        sun.SetType(GAME::GraphicsLight::LIGHT_DIRECTIONAL);
        point.SetRadius(60.0f);
        GAME::LightEntry sunEntry;
        sunEntry.light = &sun;
        GAME::LightEntry pointEntry;
        pointEntry.index = 1;
        pointEntry.light = &point;
        pointEntry.bounds = GAME::Sphere(GAME::Vec3(0, 0, 100), 60.0f);
        lights = {sunEntry, pointEntry};
    }
    ~Fixture()
    {
        for (SceneSetup& setup : setups) {
            setup.renderer->DestroyScene(setup.scene);
            setup.renderer.reset();
        }
        shader->Destroy();
        shader.reset();
        canvas.reset();
        graphics->GetRenderDevice()->DestroySurface(primary);
        engine->SetGraphicsEngine(nullptr);
        graphics.reset();
        GAME::gEngine = nullptr;
        engine.reset();
    }

    void MakeRenderer(SceneSetup& setup, unsigned processors)
    {
        setup.renderer = std::make_unique<GAME::GraphicsMTRenderer>(*canvas, processors);
        setup.renderer->SetMultithreadingAllowed(true);
        GAME::Camera camera;
        camera.SetFarPlane(1000.0f);
        setup.scene = setup.renderer->CreateScene();
        setup.scene->SetViewer(camera, nullptr, GAME::Viewport{0, 0, 640, 480}, GAME::Frustum());
        setup.scene->AddRegion(nullptr, false);
        for (auto const& renderable : renderables)
            setup.scene->AddRenderable(renderable.get(), nullptr);
    }

    // Made on a thread bound to two processors, whose workers take that
    // binding over.
    void MakePinnedRenderers()
    {
        std::thread maker([this] {
            if (!GAME::SetCurrentThreadProcessors(GAME::LowestProcessors(GAME::GetCurrentThreadProcessors(), 2)))
                std::abort();
            MakeRenderer(setups[SETUP_TWO_PROCESSORS_FOUR_TURNS], GAME::GraphicsMTRenderer::kWorkerThreadCount + 1);
            MakeRenderer(setups[SETUP_TWO_PROCESSORS_ONE_TURN], 0);
        });
        maker.join();
    }

    std::unique_ptr<BenchEngine> engine;
    std::unique_ptr<GAME::GraphicsEngine> graphics;
    GAME::RenderSurface* primary = nullptr;
    std::unique_ptr<GAME::GraphicsCanvas> canvas;
    std::unique_ptr<GAME::GraphicsShader2> shader;
    std::vector<std::unique_ptr<BenchRenderable>> renderables;
    SceneSetup setups[SETUP_COUNT];
    GAME::GraphicsLight sun;
    GAME::GraphicsLight point;
    std::vector<GAME::LightEntry> lights;
};

std::unique_ptr<Fixture> s_fixture;

Fixture& GetFixture()
{
    if (!s_fixture)
        s_fixture = std::make_unique<Fixture>();
    return *s_fixture;
}

// The prepare steps of a frame, with the device's depth surface taken as
// missing so that the depth job runs too.
void PrepareFrame(benchmark::State& state, Setup which, bool multithreaded)
{
    Fixture& fixture = GetFixture();
    GAME::GraphicsMTRenderer& renderer = *fixture.setups[which].renderer;
    GAME::GraphicsScene* const scene = fixture.setups[which].scene;
    renderer.SetMultithreaded(multithreaded);
    renderer.GetLights() = fixture.lights;
    int64_t passes = 0;
    for (auto _ : state) {
        GAME::GraphicsMTJob_PrepareScene* prepareScene = renderer.CreatePrepareSceneJob();
        prepareScene->SetScene(scene);
        prepareScene->sun = &renderer.GetLights()[0];
        renderer.QueueJob(prepareScene);
        GAME::GraphicsMTJob_PrepareDepth* prepareDepth = renderer.CreatePrepareDepthJob();
        prepareDepth->SetScene(scene);
        renderer.QueueJob(prepareDepth);
        GAME::GraphicsMTJob_PrepareTransparency* prepareTransparency = renderer.CreatePrepareTransparencyJob();
        prepareTransparency->SetScene(scene);
        prepareTransparency->sun = prepareScene->sun;
        renderer.QueueJob(prepareTransparency);
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
        passes += int64_t(scene->GetRenderablePasses().size() + prepareDepth->passes.size() +
                          prepareTransparency->passes.size());
        scene->GetRenderablePasses().clear();
        renderer.DestroyJob(prepareScene);
        renderer.DestroyJob(prepareDepth);
        renderer.DestroyJob(prepareTransparency);
    }
    benchmark::DoNotOptimize(passes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRenderables);
}

void PrepareOnWorkers(benchmark::State& state)
{
    PrepareFrame(state, SETUP_ENGINE, true);
}

void PrepareInline(benchmark::State& state)
{
    PrepareFrame(state, SETUP_ENGINE, false);
}

void PrepareOnFourTurnsOnTwoProcessors(benchmark::State& state)
{
    PrepareFrame(state, SETUP_TWO_PROCESSORS_FOUR_TURNS, true);
}

void PrepareOnOneTurnOnTwoProcessors(benchmark::State& state)
{
    PrepareFrame(state, SETUP_TWO_PROCESSORS_ONE_TURN, true);
}

void PrepareInlineBesideTwoProcessors(benchmark::State& state)
{
    PrepareFrame(state, SETUP_TWO_PROCESSORS_ONE_TURN, false);
}

constexpr char kOnWorkers[] = "ScenePrepare/engine four worker threads";
constexpr char kInline[] = "ScenePrepare/limit inline on the calling thread";
constexpr char kFourTurnsOnTwo[] = "ScenePrepareOnTwoProcessors/engine four worker turns";
constexpr char kOneTurnOnTwo[] = "ScenePrepareOnTwoProcessors/engine one worker turn";
constexpr char kInlineOnTwo[] = "ScenePrepareOnTwoProcessors/limit inline on one thread";

BENCHMARK(PrepareOnWorkers)->Name(kOnWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepareInline)->Name(kInline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepareOnFourTurnsOnTwoProcessors)->Name(kFourTurnsOnTwo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepareOnOneTurnOnTwoProcessors)->Name(kOneTurnOnTwo)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PrepareInlineBesideTwoProcessors)->Name(kInlineOnTwo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // The processors the workers get: the process's, whatever binding the
    // main thread is given later, within its processor quota.
    unsigned const processors = GAME::WithinProcessorQuota(GAME::CountNewThreadProcessors(), GAME::GetProcessorQuota());
    unsigned const running = std::min(GAME::GraphicsMTRenderer::kWorkerThreadCount, processors);
    double const goal = 0.45 * static_cast<double>(running);
    std::printf("%u processors, %u workers at once: the workers must reach %.2f times the inline rate\n", processors,
                running, goal);
    std::vector<Goal> const goals = {
        {kOnWorkers, kInline, Goal::AT_LEAST, goal},
        {kFourTurnsOnTwo, kInlineOnTwo, Goal::AT_LEAST, 1.0},
        {kFourTurnsOnTwo, kOneTurnOnTwo, Goal::AT_LEAST, 0.95},
    };
    int const result = GAME::Bench::RunBenchmarks(argc, argv, goals, [] { GetFixture(); });
    s_fixture.reset();
    return result;
}
