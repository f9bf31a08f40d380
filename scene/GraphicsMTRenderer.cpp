#include "scene/GraphicsMTRenderer.h"

#include "core/Clock.h"
#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/Thread.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadControl.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsScene.h"
#include "scene/ReflectionGroup.h"

#include <algorithm>
#include <chrono>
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

// The workers that can run beside the waiting thread, at least one.
unsigned CountWorkerTurns(unsigned processors)
{
    return std::clamp(processors - 1, 1u, GraphicsMTRenderer::kWorkerThreadCount);
}

// A worker's own watch: how long it has watched, and whether it was off its
// processor between two looks, is the machine's time.
using JobClock = std::chrono::steady_clock;

// What one thread judges of another (how long ago a worker was seen, how
// long the waiting thread has left a job to it) is the core's time, which a
// TestClock stops, so that a test decides what has been seen.
int64_t CoreTicks()
{
    return GetPerformanceCounter();
}

constexpr int64_t CoreTicksOf(unsigned microseconds)
{
    return static_cast<int64_t>(microseconds) * kMachineTicksPerSecond / 1000000;
}

// The taker whose job this thread is running (a worker's index, or
// kWorkerThreadCount for the waiting thread); kNoTaker outside a taken job.
constexpr unsigned kNoTaker = ~0u;
thread_local unsigned t_runningTaker = kNoTaker;

bool HasPassed(JobClock::time_point since, unsigned microseconds, JobClock::time_point now = JobClock::now())
{
    return now - since >= std::chrono::microseconds(microseconds);
}

unsigned CountBoundProcessors(Thread const& worker)
{
    return worker.CountProcessors();
}

} // namespace

// Written by its worker alone; read by the threads that queue and take jobs.
// A line each, so that one worker's change does not pull the line from the
// others' caches.
struct alignas(64) GraphicsMTRenderer::WorkerSlot
{
    std::atomic<int> state{WORKER_WATCHING};
    // When a watching worker last looked at the queue (core clock ticks).
    std::atomic<int64_t> watchedAt{0};
    // The processors its thread was last read to have; 0 before.
    std::atomic<unsigned> processors{0};
    // A test's hold on the worker's watch (HoldWatchingWorker).
    std::atomic<int> hold{HOLD_NONE};
    // Past its last look at the queue, sleeping until it is woken.
    std::atomic<bool> blocked{false};
    Event wake;

    enum Hold : int
    {
        HOLD_NONE,
        HOLD_ASKED,
        HOLD_HELD,
    };

    void MarkWatched() { watchedAt.store(CoreTicks(), std::memory_order_relaxed); }
    // Watching and seen to watch of late: a worker that the machine has put
    // off its processor (busy, or with fewer processors than it shows)
    // watches no more than a sleeping one.
    bool IsSeenWatching() const
    {
        if (state.load(std::memory_order_seq_cst) != WORKER_WATCHING)
            return false;
        return CoreTicks() - watchedAt.load(std::memory_order_relaxed) < CoreTicksOf(kWatchingWorkerSeenMicroseconds);
    }
};

// The list a taker collects the second halves it runs into, kept across
// frames so that its lines stay in that thread's cache. A line each, so that
// one list's header is never written beside another's.
struct alignas(64) GraphicsMTRenderer::SideList
{
    mem::vector<RenderablePass> passes;
};

// Collects the second half of a CollectInTwo into its taker's list, then,
// once the first half is in, appends it to the first half's list itself:
// the list it appends is in its own cache, where the first half's thread
// would have to pull every line over, and this thread to pull them back when
// it next writes them.
class GraphicsMTRenderer::SideJob final : public GraphicsMTJob
{
public:
    explicit SideJob(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, KIND_OTHER) {}
    void Execute() override
    {
        mem::vector<RenderablePass>& own = m_renderer.m_sideLists[std::min(t_runningTaker, kWaitingThread)].passes;
        own.clear();
        collect(context, own);
        while (!firstDone.load(std::memory_order_acquire))
            m_renderer.WatchPause();
        target->insert(target->end(), own.begin(), own.end());
        SetDone(true);
    }

    PassCollector collect = nullptr;
    void const* context = nullptr;
    // The first half's list, complete once firstDone is set.
    mem::vector<RenderablePass>* target = nullptr;
    std::atomic<bool> firstDone{false};
};

void GraphicsMTWorkerThread::Run()
{
    m_named.SetSignaled();
    m_renderer.ProcessJobs(m_index);
}

GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas) : GraphicsMTRenderer(canvas, 0) {}

// Counted from what the workers are given rather than from the constructing
// thread: the engine binds the main thread to one processor before the
// canvas makes its renderer, and the workers do not inherit that binding.
GraphicsMTRenderer::GraphicsMTRenderer(GraphicsCanvas& canvas, unsigned processors)
    : m_canvas(canvas), m_jobLock(std::make_unique<CriticalSection>()),
      m_workerSlots(std::make_unique<WorkerSlot[]>(kWorkerThreadCount)),
      m_sideLists(std::make_unique<SideList[]>(kWorkerThreadCount + 1)), m_processorQuota(GetProcessorQuota()),
      m_quotaReader(&GetProcessorQuota), m_quotaReadAt(CoreTicks()), m_workerProcessorReader(&CountBoundProcessors),
      m_processorCount(processors != 0 ? processors
                                       : WithinProcessorQuota(CountNewThreadProcessors(), m_processorQuota)),
      m_turnsGiven(processors != 0), m_workerProcessors(m_processorCount),
      m_workerTurns(CountWorkerTurns(m_processorCount)), m_awakeLimit(m_workerTurns.load()),
      m_oversubscribed(m_processorCount < m_workerTurns + 1)
{
    Reset();
    StartWorkers();
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        RefreshWorkerProcessors(i);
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
        GraphicsMTWorkerThread* worker = new GraphicsMTWorkerThread(*this, i);
        m_workers.push_back(worker);
        worker->Start(kWorkerThreadName);
    }
    // The workers name themselves as they start; a renderer whose threads
    // already carry their names is what tools and tests see from the start.
    for (GraphicsMTWorkerThread* worker : m_workers)
        worker->WaitUntilNamed();
}

void GraphicsMTRenderer::StopWorkers()
{
    m_quit.store(true, std::memory_order_seq_cst);
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        m_workerSlots[i].wake.SetSignaled();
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

void GraphicsMTRenderer::HoldWatchingWorker(unsigned worker, bool hold)
{
    if (worker >= kWorkerThreadCount)
        return;
    m_workerSlots[worker].hold.store(hold ? WorkerSlot::HOLD_ASKED : WorkerSlot::HOLD_NONE, std::memory_order_seq_cst);
    if (hold)
        WakeWorker(worker);
}

bool GraphicsMTRenderer::IsWatchingWorkerHeld(unsigned worker) const
{
    return worker < kWorkerThreadCount &&
           m_workerSlots[worker].hold.load(std::memory_order_seq_cst) == WorkerSlot::HOLD_HELD;
}

void GraphicsMTRenderer::StayWhileHeld(unsigned worker)
{
    WorkerSlot& slot = m_workerSlots[worker];
    int asked = WorkerSlot::HOLD_ASKED;
    slot.hold.compare_exchange_strong(asked, WorkerSlot::HOLD_HELD, std::memory_order_seq_cst);
    while (slot.hold.load(std::memory_order_seq_cst) != WorkerSlot::HOLD_NONE &&
           !m_quit.load(std::memory_order_acquire))
        SleepCurrentThread(1);
}

void GraphicsMTRenderer::SetProcessorQuotaReader(ProcessorQuotaReader reader)
{
    m_quotaReader = reader ? reader : &GetProcessorQuota;
    m_quotaReadAt = CoreTicks();
    m_processorQuota = m_quotaReader();
    RefreshWorkerProcessors(kWorkerThreadCount);
}

void GraphicsMTRenderer::SetWorkerProcessorReader(WorkerProcessorReader reader)
{
    m_workerProcessorReader = reader ? reader : &CountBoundProcessors;
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        RefreshWorkerProcessors(i);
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

void GraphicsMTRenderer::WatchPause() const
{
    for (int i = 0; i < 8; ++i)
        SpinPause();
    // Given up every round: the counts cannot see a processor quota or a busy
    // machine, where the awaited thread may be waiting for this very
    // processor, and a spin that did not give way would cost it a time slice.
    std::this_thread::yield();
}

void GraphicsMTRenderer::QueueJob(GraphicsMTJob* job)
{
    QueueJobFor(job, kNoTaker);
}

void GraphicsMTRenderer::QueueJobFor(GraphicsMTJob* job, unsigned worker)
{
    job->SetDone(false);
    if (!m_multithreadingAllowed || !m_multithreaded) {
        ExecuteJob(job);
        return;
    }
    m_jobsInFlight.fetch_add(1, std::memory_order_relaxed);
    {
        CriticalSectionLock lock(*m_jobLock);
        unsigned const turns = m_workerTurns.load(std::memory_order_relaxed);
        if (worker >= turns) {
            worker = m_nextWorker;
            m_nextWorker = (m_nextWorker + 1) % turns;
        }
        m_pendingJobs.push_back(PendingJob{job, worker});
        m_pendingCount.store(m_pendingJobs.size(), std::memory_order_seq_cst);
    }
    WakeFor(worker);
}

unsigned GraphicsMTRenderer::GetAwakeWorkerCount() const
{
    unsigned awake = 0;
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        awake += m_workerSlots[i].state.load(std::memory_order_seq_cst) != WORKER_SLEEPING ? 1 : 0;
    return awake;
}

unsigned GraphicsMTRenderer::GetBlockedWorkerCount() const
{
    unsigned blocked = 0;
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        blocked += m_workerSlots[i].blocked.load(std::memory_order_seq_cst) ? 1 : 0;
    return blocked;
}

bool GraphicsMTRenderer::WakeWorker(unsigned worker)
{
    int sleeping = WORKER_SLEEPING;
    if (!m_workerSlots[worker].state.compare_exchange_strong(sleeping, WORKER_WAKING, std::memory_order_seq_cst))
        return false;
    m_workerSlots[worker].wake.SetSignaled();
    return true;
}

void GraphicsMTRenderer::WakeFor(unsigned worker)
{
    // Read after the queue's length is stored: a worker that stored its
    // sleeping state before reads the queue after, so that either it sees
    // the job or it is seen asleep here. A worker woken past the limit would
    // only take a processor from those already awake; one of them hands the
    // job on (see SleepUnlessJobFor).
    int const state = m_workerSlots[worker].state.load(std::memory_order_seq_cst);
    if (state != WORKER_SLEEPING && state != WORKER_RUNNING)
        return;
    unsigned const awake = GetAwakeWorkerCount();
    if (awake >= m_awakeLimit.load(std::memory_order_relaxed))
        return;
    if (state == WORKER_SLEEPING) {
        WakeWorker(worker);
        return;
    }
    unsigned const turns = m_workerTurns.load(std::memory_order_relaxed);
    for (unsigned i = 0; i < turns; ++i) {
        if (WakeWorker(i))
            return;
    }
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

bool GraphicsMTRenderer::MayTake(unsigned taker, unsigned worker, bool patient) const
{
    if (taker == worker)
        return true;
    WorkerSlot const& slot = m_workerSlots[worker];
    if (taker == kWaitingThread)
        return patient || !slot.IsSeenWatching();
    int const state = slot.state.load(std::memory_order_seq_cst);
    // A worker being woken is coming for it; another worker taking it would
    // move its data to another cache for the sake of a wake-up.
    if (state == WORKER_RUNNING)
        return true;
    // While the frame's thread waits, a job whose worker is left asleep, or
    // is off its processor, is anyone's: the waiting thread would run it
    // anyway.
    return m_waiting.load(std::memory_order_seq_cst) &&
           (state == WORKER_SLEEPING || (state == WORKER_WATCHING && !slot.IsSeenWatching()));
}

GraphicsMTJob* GraphicsMTRenderer::TakePendingJob(unsigned taker, bool patient, bool ownOnly)
{
    if (m_pendingCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    CriticalSectionLock lock(*m_jobLock);
    auto found = m_pendingJobs.end();
    if (taker == kWaitingThread) {
        // Newest first: the one whose worker is least likely to be about to
        // take it.
        for (auto i = m_pendingJobs.rbegin(); i != m_pendingJobs.rend(); ++i) {
            if (MayTake(taker, i->worker, patient)) {
                found = std::prev(i.base());
                break;
            }
        }
    } else {
        found = std::find_if(m_pendingJobs.begin(), m_pendingJobs.end(),
                             [taker](PendingJob const& pending) { return pending.worker == taker; });
        if (found == m_pendingJobs.end() && !ownOnly) {
            found = std::find_if(m_pendingJobs.begin(), m_pendingJobs.end(), [this, taker](PendingJob const& pending) {
                return MayTake(taker, pending.worker, false);
            });
        }
    }
    if (found == m_pendingJobs.end())
        return nullptr;
    GraphicsMTJob* const job = found->job;
    m_pendingJobs.erase(found);
    m_pendingCount.store(m_pendingJobs.size(), std::memory_order_seq_cst);
    m_runningJobs.push_back(job);
    if (taker != kWaitingThread)
        m_workerSlots[taker].state.store(WORKER_RUNNING, std::memory_order_seq_cst);
    return job;
}

void GraphicsMTRenderer::RunTakenJob(GraphicsMTJob* job, unsigned worker)
{
    t_runningTaker = worker;
    job->Execute();
    t_runningTaker = kNoTaker;
    // Watching again before the job counts as finished: a frame that waited
    // for it finds its worker free for the next frame's job.
    if (worker != kWaitingThread) {
        m_workerSlots[worker].MarkWatched();
        m_workerSlots[worker].state.store(WORKER_WATCHING, std::memory_order_seq_cst);
    }
    m_jobsInFlight.fetch_sub(1, std::memory_order_release);
}

bool GraphicsMTRenderer::TakeBackPendingJob(GraphicsMTJob* job)
{
    CriticalSectionLock lock(*m_jobLock);
    auto const found = std::find_if(m_pendingJobs.begin(), m_pendingJobs.end(),
                                    [job](PendingJob const& pending) { return pending.job == job; });
    if (found == m_pendingJobs.end())
        return false;
    m_pendingJobs.erase(found);
    m_pendingCount.store(m_pendingJobs.size(), std::memory_order_seq_cst);
    m_runningJobs.push_back(job);
    return true;
}

void GraphicsMTRenderer::CollectInTwoParts(mem::vector<RenderablePass>& passes, PassCollector first,
                                           void const* firstContext, PassCollector second, void const* secondContext)
{
    // On one processor a second thread would only take turns with this one,
    // at the cost of waking it and of the hand-over.
    if (!m_multithreadingAllowed || !m_multithreaded || m_workerProcessors.load(std::memory_order_relaxed) < 2) {
        first(firstContext, passes);
        second(secondContext, passes);
        return;
    }
    SideJob* side = TakeSideJob();
    side->collect = second;
    side->context = secondContext;
    side->target = &passes;
    side->firstDone.store(false, std::memory_order_relaxed);
    QueueJobFor(side, SideJobWorker());
    first(firstContext, passes);
    if (TakeBackPendingJob(side)) {
        // No thread has started it: collected here, straight into the list.
        second(secondContext, passes);
        side->SetDone(true);
        m_jobsInFlight.fetch_sub(1, std::memory_order_release);
    } else {
        side->firstDone.store(true, std::memory_order_release);
        while (!side->IsDone())
            WatchPause();
    }
    ReturnSideJob(side);
}

// The worker whose turn comes last after the calling worker's: free soonest
// of those the frame's jobs went to in turn, and the same each frame, so the
// same thread collects the same half. Any turn from a thread not running a
// worker's job.
unsigned GraphicsMTRenderer::SideJobWorker() const
{
    unsigned const turns = m_workerTurns.load(std::memory_order_relaxed);
    if (t_runningTaker >= turns)
        return kNoTaker;
    return (t_runningTaker + turns - 1) % turns;
}

size_t GraphicsMTRenderer::GetSideJobsMade() const
{
    CriticalSectionLock lock(*m_jobLock);
    return m_sideJobs.size();
}

GraphicsMTRenderer::SideJob* GraphicsMTRenderer::TakeSideJob()
{
    CriticalSectionLock lock(*m_jobLock);
    if (m_freeSideJobs.empty()) {
        m_sideJobs.push_back(std::make_unique<SideJob>(*this));
        return m_sideJobs.back().get();
    }
    SideJob* job = m_freeSideJobs.back();
    m_freeSideJobs.pop_back();
    return job;
}

void GraphicsMTRenderer::ReturnSideJob(SideJob* job)
{
    CriticalSectionLock lock(*m_jobLock);
    m_freeSideJobs.push_back(job);
}

GraphicsMTJob* GraphicsMTRenderer::WaitForWork(unsigned worker)
{
    WorkerSlot& slot = m_workerSlots[worker];
    // A frame's jobs come in bursts: watching for the next one a while
    // before sleeping spares the wake-up, whose delay the frame waits out
    // and whose woken thread may push the queueing thread off its processor.
    JobClock::time_point watchStart = JobClock::now();
    JobClock::time_point lastLook = watchStart;
    size_t lastSeen = 0;
    for (unsigned round = 0;; ++round) {
        if (m_quit.load(std::memory_order_acquire))
            return nullptr;
        if (slot.hold.load(std::memory_order_relaxed) != WorkerSlot::HOLD_NONE) {
            // Last seen as it is held, as a worker is put off its processor.
            slot.MarkWatched();
            StayWhileHeld(worker);
            lastLook = JobClock::now();
        }
        JobClock::time_point const now = JobClock::now();
        // Put off its processor between two looks: the processors are taken,
        // and a watch would only take one from a thread with work.
        bool const starved = HasPassed(lastLook, kWatchingWorkerSeenMicroseconds, now);
        lastLook = now;
        slot.MarkWatched();
        bool const surplus = worker >= m_workerTurns.load(std::memory_order_relaxed) ||
                             GetAwakeWorkerCount() > m_awakeLimit.load(std::memory_order_relaxed);
        // Jobs left for other watching workers are looked over again only
        // when the queue changes or now and then, to keep off the lock
        // while their workers take them.
        size_t const pending = m_pendingCount.load(std::memory_order_acquire);
        if (pending != 0 && (pending != lastSeen || round % 8 == 0 || starved || surplus)) {
            if (GraphicsMTJob* job = TakePendingJob(worker, false, surplus))
                return job;
        }
        lastSeen = pending;
        if (starved || surplus) {
            SleepUnlessJobFor(worker, true);
        } else if (round % 16 == 15 && HasPassed(watchStart, kWorkerWatchMicroseconds, now)) {
            SleepUnlessJobFor(worker, false);
        } else {
            WatchPause();
            continue;
        }
        watchStart = JobClock::now();
        lastLook = watchStart;
    }
}

void GraphicsMTRenderer::SleepUnlessJobFor(unsigned worker, bool ownOnly)
{
    WorkerSlot& slot = m_workerSlots[worker];
    // Reset before the state is stored: a wake-up meant for an earlier sleep
    // cannot be lost to this one, only come early.
    slot.wake.Reset();
    slot.state.store(WORKER_SLEEPING, std::memory_order_seq_cst);
    bool jobFor = false;
    unsigned toWake[kWorkerThreadCount];
    unsigned wakeCount = 0;
    {
        CriticalSectionLock lock(*m_jobLock);
        // With no thread free to run them, the jobs left for sleeping workers
        // (this one's awake turn kept them waiting) go to their workers. The
        // waiting thread is not free while it runs a job: inside the first
        // half of a split job it would take the second only once its own is
        // through, and the worker the second was queued for would sleep on.
        bool const waiterFree =
            m_waiting.load(std::memory_order_seq_cst) && !m_waiterBusy.load(std::memory_order_seq_cst);
        for (PendingJob const& pending : m_pendingJobs) {
            if (pending.worker == worker || (!ownOnly && MayTake(worker, pending.worker, false)))
                jobFor = true;
            else if (!waiterFree &&
                     m_workerSlots[pending.worker].state.load(std::memory_order_seq_cst) == WORKER_SLEEPING &&
                     std::find(toWake, toWake + wakeCount, pending.worker) == toWake + wakeCount)
                toWake[wakeCount++] = pending.worker;
        }
    }
    for (unsigned i = 0; i < wakeCount; ++i)
        WakeWorker(toWake[i]);
    // Read after the sleeping state is stored, as a hold is stored before
    // its wake-up: either the hold is seen here or the wake-up finds the
    // worker asleep.
    bool const held = slot.hold.load(std::memory_order_seq_cst) != WorkerSlot::HOLD_NONE;
    if (!jobFor && !held && !m_quit.load(std::memory_order_seq_cst)) {
        slot.blocked.store(true, std::memory_order_seq_cst);
        slot.wake.Wait(Event::kInfinite);
        slot.blocked.store(false, std::memory_order_seq_cst);
    }
    slot.MarkWatched();
    slot.state.store(WORKER_WATCHING, std::memory_order_seq_cst);
}

void GraphicsMTRenderer::ProcessJobs(unsigned worker)
{
    while (GraphicsMTJob* job = WaitForWork(worker))
        RunTakenJob(job, worker);
}

void GraphicsMTRenderer::WaitForJobs()
{
    // A job whose worker is busy or asleep is run here: a worker that is
    // slow to wake (a busy machine, two cores) then costs the frame nothing
    // over running the jobs inline. Each job still moves from the pending
    // queue to the running list once.
    m_waiting.store(true, std::memory_order_seq_cst);
    int64_t waitStart = CoreTicks();
    size_t lastSeen = 0;
    for (unsigned round = 0;; ++round) {
        size_t const pending = m_pendingCount.load(std::memory_order_acquire);
        if (pending != 0 && (pending != lastSeen || round % 8 == 0)) {
            // Where the spinning threads outnumber the processors a watching
            // worker may well be waiting for one.
            bool const patient = m_oversubscribed.load(std::memory_order_relaxed) ||
                                 CoreTicks() - waitStart >= CoreTicksOf(kWatchingWorkerGraceMicroseconds);
            if (GraphicsMTJob* job = TakePendingJob(kWaitingThread, patient)) {
                // Busy before the job can queue a second half: a worker that
                // falls asleep then sees that this thread will not take it.
                m_waiterBusy.store(true, std::memory_order_seq_cst);
                RunTakenJob(job, kWaitingThread);
                m_waiterBusy.store(false, std::memory_order_seq_cst);
                waitStart = CoreTicks();
                lastSeen = 0;
                continue;
            }
        }
        lastSeen = pending;
        // Watching the count of queued jobs still running keeps the spin off
        // the lock; the lock then confirms.
        if (m_jobsInFlight.load(std::memory_order_acquire) == 0 && AreQueuedJobsDone())
            break;
        WatchPause();
    }
    m_waiting.store(false, std::memory_order_seq_cst);
    // One worker's binding a frame: a binding changed from outside the
    // process is seen within a few frames; a quota set anew, within
    // kProcessorQuotaRereadSeconds.
    RereadProcessorQuotaWhenDue();
    RefreshWorkerProcessors(m_nextBindingRead);
    m_nextBindingRead = (m_nextBindingRead + 1) % kWorkerThreadCount;
}

void GraphicsMTRenderer::RereadProcessorQuotaWhenDue()
{
    int64_t const now = CoreTicks();
    if (now - m_quotaReadAt < static_cast<int64_t>(kProcessorQuotaRereadSeconds) * kMachineTicksPerSecond)
        return;
    m_quotaReadAt = now;
    m_processorQuota = m_quotaReader();
}

bool GraphicsMTRenderer::AreQueuedJobsDone()
{
    CriticalSectionLock lock(*m_jobLock);
    bool done = m_pendingJobs.empty();
    for (size_t i = 0; done && i < m_runningJobs.size(); ++i)
        done = m_runningJobs[i]->IsDone();
    if (done)
        m_nextWorker = 0;
    return done;
}

void GraphicsMTRenderer::RefreshWorkerProcessors(unsigned worker)
{
    if (worker < m_workers.size())
        m_workerSlots[worker].processors.store(m_workerProcessorReader(*m_workers[worker]), std::memory_order_relaxed);
    unsigned processors = 0;
    for (unsigned i = 0; i < kWorkerThreadCount; ++i)
        processors = std::max(processors, m_workerSlots[i].processors.load(std::memory_order_relaxed));
    // A system that does not say leaves the count as it was.
    if (processors == 0)
        return;
    processors = WithinProcessorQuota(processors, m_processorQuota);
    unsigned const limit = CountWorkerTurns(processors);
    unsigned const turns = m_turnsGiven ? m_workerTurns.load(std::memory_order_relaxed) : limit;
    m_workerProcessors.store(processors, std::memory_order_relaxed);
    m_awakeLimit.store(limit, std::memory_order_relaxed);
    m_workerTurns.store(turns, std::memory_order_relaxed);
    m_oversubscribed.store(processors < turns + 1, std::memory_order_relaxed);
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
