#include "scene/GraphicsMTRenderer.h"

#include "core/CriticalSection.h"
#include "core/Event.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsScene.h"
#include "scene/ReflectionGroup.h"

#include <thread>

namespace GAME {

namespace {

class SceneParamsSetter final : public GraphicsMTRenderer::ShaderParamsSetter
{
public:
    void operator()(GraphicsMTRenderer& renderer, GraphicsScene const& scene, GraphicsShader2 const& shader,
                    LightEntry const* light) const override
    {
        renderer.SetShaderParamsForScene(scene, shader, light);
    }
};

class ShadowParamsSetter final : public GraphicsMTRenderer::ShaderParamsSetter
{
public:
    void operator()(GraphicsMTRenderer& renderer, GraphicsScene const& scene, GraphicsShader2 const& shader,
                    LightEntry const* light) const override
    {
        renderer.SetShaderParamsForShadow(scene, shader, light);
    }
};

SceneParamsSetter const kSceneParamsSetter;
ShadowParamsSetter const kShadowParamsSetter;

} // namespace

void GraphicsMTWorkerThread::Run()
{
    m_renderer.ProcessJobs();
}

GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas)
    : m_canvas(canvas), m_jobLock(std::make_unique<CriticalSection>()), m_jobAvailable(std::make_unique<Event>(false)),
      m_quit(std::make_unique<Event>(false))
{
    Reset();
    StartWorkers();
}

GraphicsMTRenderer* GraphicsMTRenderer::Of(GraphicsCanvas& canvas, bool deferredMode, bool multithreaded)
{
    return static_cast<GraphicsMTRenderer*>(canvas.GetSceneRenderer(deferredMode, multithreaded));
}

GraphicsMTRenderer::~GraphicsMTRenderer()
{
    // Through this class's own body: a subclass's targets are gone with it.
    GraphicsMTRenderer::DestroyRenderTargets();
    StopWorkers();
    for (GraphicsScene* scene : m_scenePool)
        delete scene;
    for (mem::vector<GraphicsMTJob*>& pool : m_jobPools) {
        for (GraphicsMTJob* job : pool)
            delete job;
    }
    for (ReflectionGroup* group : m_reflectionGroups)
        delete group;
    for (ReflectionGroup* group : m_reflectionGroupPool)
        delete group;
}

void GraphicsMTRenderer::StartWorkers()
{
    m_workers.reserve(kWorkerThreadCount);
    for (unsigned i = 0; i < kWorkerThreadCount; ++i) {
        GraphicsMTWorkerThread* worker = new GraphicsMTWorkerThread(*this);
        m_workers.push_back(worker);
        worker->Start(kWorkerThreadName);
    }
}

void GraphicsMTRenderer::StopWorkers()
{
    m_quit->SetSignaled();
    for (GraphicsMTWorkerThread* worker : m_workers) {
        worker->Join();
        delete worker;
    }
    m_workers.clear();
}

GraphicsMTWorkerThread const* GraphicsMTRenderer::GetWorkerThread(unsigned index) const
{
    return index < m_workers.size() ? m_workers[index] : nullptr;
}

void GraphicsMTRenderer::Reset()
{
    m_lightingEnabled = true;
    m_lightRigsEnabled = true;
    m_shadowsEnabled = true;
    m_depthPassEnabled = true;
    m_reflectionsEnabled = true;
    m_postEffectsEnabled = true;
    m_fogEnabled = true;
    m_targetGlowEnabled = false;
    m_depthOfFieldEnabled = false;
    m_ambientOcclusionEnabled = false;
    m_fxaaEnabled = false;
    m_wireframeEnabled = false;
    GraphicsEngine const* graphics = m_canvas.GetGraphicsEngine();
    m_showLights = graphics && graphics->IsShowLightsEnabled();
    m_shadowSoftness = 0.0f;
    m_backgroundMode = BACKGROUND_PLAIN;
    m_backgroundColor1 = Color(0, 0, 0, 1);
    m_backgroundColor2 = Color(0, 0, 0, 1);
    m_backgroundTexture = nullptr;
    m_clearFlags = kDefaultClearFlags;
    m_lights.clear();
    while (!m_reflectionGroups.empty())
        DestroyReflectionGroup(m_reflectionGroups.back());
    // The copy belongs to the canvas's temporary surfaces.
    m_frameBufferCopy = nullptr;
    m_directionalShadowMapUsed = false;
    m_largePointShadowMapsUsed = 0;
    m_smallPointShadowMapsUsed = 0;
}

void GraphicsMTRenderer::SetBackgroundMode(BackgroundMode mode, Color const& color1, Color const& color2)
{
    m_backgroundMode = mode;
    m_backgroundColor1 = Color(color1.r, color1.g, color1.b, 1.0f);
    m_backgroundColor2 = Color(color2.r, color2.g, color2.b, 1.0f);
}

namespace {

// (start, 1 / (end - start), density). Equal ends would divide by zero; the
// range then stores 0, which the fog shaders read as no fade.
Vec3 FogTriple(Vec3 const& params)
{
    float const range = params.y - params.x;
    return Vec3(params.x, range != 0.0f ? 1.0f / range : 0.0f, params.z);
}

} // namespace

void GraphicsMTRenderer::SetDepthFogParams(Vec3 const& params)
{
    m_depthFogParams = FogTriple(params);
}

void GraphicsMTRenderer::SetHeightFogParams(Vec3 const& params)
{
    m_heightFogParams = FogTriple(params);
}

// The job system.

void GraphicsMTRenderer::QueueJob(GraphicsMTJob* job)
{
    job->SetDone(false);
    if (m_multithreadingAllowed && m_multithreaded) {
        m_jobsInFlight.fetch_add(1, std::memory_order_relaxed);
        CriticalSectionLock lock(*m_jobLock);
        m_pendingJobs.push_back(job);
        m_jobAvailable->SetSignaled();
        return;
    }
    ExecuteJob(job);
}

void GraphicsMTRenderer::ExecuteJob(GraphicsMTJob* job)
{
    job->SetDone(false);
    {
        CriticalSectionLock lock(*m_jobLock);
        m_runningJobs.push_back(job);
    }
    job->Execute();
}

void GraphicsMTRenderer::ClearPendingJobs()
{
    CriticalSectionLock lock(*m_jobLock);
    m_runningJobs.clear();
}

GraphicsMTJob* GraphicsMTRenderer::TakePendingJob(bool newest)
{
    CriticalSectionLock lock(*m_jobLock);
    if (m_pendingJobs.empty())
        return nullptr;
    GraphicsMTJob* job;
    if (newest) {
        job = m_pendingJobs.back();
        m_pendingJobs.pop_back();
    } else {
        job = m_pendingJobs.front();
        m_pendingJobs.pop_front();
    }
    m_runningJobs.push_back(job);
    if (m_pendingJobs.empty())
        m_jobAvailable->Reset();
    return job;
}

void GraphicsMTRenderer::RunTakenJob(GraphicsMTJob* job)
{
    job->Execute();
    m_jobsInFlight.fetch_sub(1, std::memory_order_release);
}

void GraphicsMTRenderer::ProcessJobs()
{
    Event* const events[] = {m_jobAvailable.get(), m_quit.get()};
    for (;;) {
        // A frame's jobs come in bursts: watching for the next one a while
        // before sleeping spares the wake-up, whose delay the frame waits
        // out and whose woken thread may push the queueing thread off its
        // processor.
        for (unsigned spin = 0; spin < kWorkerSpinCount; ++spin) {
            if (m_jobAvailable->GetSignaled() || m_quit->GetSignaled())
                break;
            std::this_thread::yield();
        }
        if (!m_jobAvailable->GetSignaled() && !m_quit->GetSignaled())
            Event::WaitForAny(events, 2);
        if (m_quit->GetSignaled())
            return;
        if (!m_jobAvailable->GetSignaled())
            continue;
        if (GraphicsMTJob* job = TakePendingJob(false))
            RunTakenJob(job);
    }
}

void GraphicsMTRenderer::WaitForJobs()
{
    // A job no worker has started yet is run here, newest first: a worker
    // that is slow to wake (a busy machine, two cores) then costs the frame
    // nothing over running the jobs inline. Each job still moves from the
    // pending queue to the running list once.
    while (GraphicsMTJob* job = TakePendingJob(true))
        RunTakenJob(job);
    // Watching the count of queued jobs still running keeps the spin off the
    // lock; the lock then confirms.
    for (;;) {
        while (m_jobsInFlight.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
        {
            CriticalSectionLock lock(*m_jobLock);
            bool done = m_pendingJobs.empty();
            for (size_t i = 0; done && i < m_runningJobs.size(); ++i)
                done = m_runningJobs[i]->IsDone();
            if (done)
                return;
        }
        // Spinning rather than sleeping keeps the wake-up short; yielding
        // lets a worker on the same core finish on a two-core machine.
        std::this_thread::yield();
    }
}

// The pools.

template <typename Job> Job* GraphicsMTRenderer::TakeJob()
{
    mem::vector<GraphicsMTJob*>& pool = m_jobPools[Job::kKind];
    if (!pool.empty()) {
        GraphicsMTJob* job = pool.back();
        pool.pop_back();
        return static_cast<Job*>(job);
    }
    ++m_jobsMade;
    return new Job(*this);
}

GraphicsMTJob_BuildScene* GraphicsMTRenderer::CreateBuildSceneJob()
{
    return TakeJob<GraphicsMTJob_BuildScene>();
}
GraphicsMTJob_PrepareScene* GraphicsMTRenderer::CreatePrepareSceneJob()
{
    return TakeJob<GraphicsMTJob_PrepareScene>();
}
GraphicsMTJob_PrepareDepth* GraphicsMTRenderer::CreatePrepareDepthJob()
{
    return TakeJob<GraphicsMTJob_PrepareDepth>();
}
GraphicsMTJob_PrepareTransparency* GraphicsMTRenderer::CreatePrepareTransparencyJob()
{
    return TakeJob<GraphicsMTJob_PrepareTransparency>();
}
GraphicsMTJob_BuildReflection* GraphicsMTRenderer::CreateBuildReflectionJob()
{
    return TakeJob<GraphicsMTJob_BuildReflection>();
}
GraphicsMTJob_PrepareReflection* GraphicsMTRenderer::CreatePrepareReflectionJob()
{
    return TakeJob<GraphicsMTJob_PrepareReflection>();
}
GraphicsMTJob_BuildShadow* GraphicsMTRenderer::CreateBuildShadowJob()
{
    return TakeJob<GraphicsMTJob_BuildShadow>();
}
GraphicsMTJob_PrepareShadow* GraphicsMTRenderer::CreatePrepareShadowJob()
{
    return TakeJob<GraphicsMTJob_PrepareShadow>();
}

void GraphicsMTRenderer::DestroyJob(GraphicsMTJob* job)
{
    if (!job)
        return;
    job->Clear();
    if (job->GetKind() < kJobKindCount)
        m_jobPools[job->GetKind()].push_back(job);
}

size_t GraphicsMTRenderer::GetPooledJobCount() const
{
    size_t count = 0;
    for (mem::vector<GraphicsMTJob*> const& pool : m_jobPools)
        count += pool.size();
    return count;
}

GraphicsScene* GraphicsMTRenderer::CreateScene()
{
    if (!m_scenePool.empty()) {
        GraphicsScene* scene = m_scenePool.back();
        m_scenePool.pop_back();
        return scene;
    }
    ++m_scenesMade;
    return new GraphicsScene(this);
}

void GraphicsMTRenderer::DestroyScene(GraphicsScene* scene)
{
    if (!scene)
        return;
    scene->Release();
    m_scenePool.push_back(scene);
}

ReflectionGroup* GraphicsMTRenderer::CreateReflectionGroup()
{
    ReflectionGroup* group;
    if (!m_reflectionGroupPool.empty()) {
        group = m_reflectionGroupPool.back();
        m_reflectionGroupPool.pop_back();
    } else {
        ++m_reflectionGroupsMade;
        group = new ReflectionGroup();
    }
    m_reflectionGroups.push_back(group);
    return group;
}

GraphicsMTRenderer::ShaderParamsSetter const& GraphicsMTRenderer::GetSceneParamsSetter() const
{
    return kSceneParamsSetter;
}

GraphicsMTRenderer::ShaderParamsSetter const& GraphicsMTRenderer::GetShadowParamsSetter() const
{
    return kShadowParamsSetter;
}

void GraphicsMTRenderer::PreDeviceReset()
{
    DestroyRenderTargets();
}

void GraphicsMTRenderer::PostDeviceReset()
{
    CreateRenderTargets();
}

RenderSurface* GraphicsMTRenderer::GetDepthBuffer()
{
    RenderDevice* device = m_canvas.GetRenderDevice();
    return device ? device->GetDepthSurface() : nullptr;
}

void GraphicsMTRenderer::RecreateRenderTargets(unsigned directionalSize, unsigned pointSize)
{
    m_directionalShadowMapSize = directionalSize;
    m_pointShadowMapSize = pointSize;
    DestroyRenderTargets();
    CreateRenderTargets();
}

} // namespace GAME
