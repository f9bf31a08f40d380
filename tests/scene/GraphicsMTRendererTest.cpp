#include "scene/GraphicsMTRenderer.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "core/Thread.h"
#include "engine/Options.h"
#include "graphics/RenderSurface.h"
#include "platform/SystemInfo.h"
#include "platform/ThreadControl.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTJob.h"
#include "scene/ReflectionGroup.h"
#include "tests/scene/RendererFixture.h"
#include "tests/scene/WorkerBinding.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/support/Threads.h"
#include "tests/support/TimeOut.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {
namespace {

using GraphicsMTRendererTest = RendererFixture;

// A job that counts its runs and notes the thread and the order it ran in.
class CountingJob final : public GraphicsMTJob
{
public:
    CountingJob(GraphicsMTRenderer& renderer, std::atomic<int>& sequence)
        : GraphicsMTJob(renderer, KIND_OTHER), m_sequence(sequence)
    {}
    void Execute() override
    {
        runs.fetch_add(1);
        order = m_sequence.fetch_add(1);
        thread = std::this_thread::get_id();
        kernelId = GetCurrentThreadKernelId();
        SetDone(true);
    }

    std::atomic<int> runs{0};
    int order = -1;
    std::thread::id thread;
    int kernelId = 0;

private:
    std::atomic<int>& m_sequence;
};

// Queues the jobs and ends the frame once they are done, waiting for them
// without WaitForJobs until then: only the workers can run them.
void RunOnTheWorkersAlone(GraphicsMTRenderer& renderer, std::vector<std::unique_ptr<CountingJob>> const& jobs)
{
    for (auto const& job : jobs)
        renderer.QueueJob(job.get());
    RunWithTimeOut("the workers' jobs", [&jobs] {
        for (auto const& job : jobs) {
            while (!job->IsDone())
                std::this_thread::yield();
        }
    });
    renderer.WaitForJobs();
    renderer.ClearPendingJobs();
}

TEST_F(GraphicsMTRendererTest, ResetRestoresTheFrameSettingsButKeepsAmbientAndFog)
{
    GraphicsMTRenderer& r = *m_renderer;
    r.SetLightingEnabled(false);
    r.SetLightRigsEnabled(false);
    r.SetShadowsEnabled(false);
    r.SetDepthPassEnabled(false);
    r.SetReflectionsEnabled(false);
    r.SetPostEffectsEnabled(false);
    r.SetFogEnabled(false);
    r.SetTargetGlowEnabled(true);
    r.SetDepthOfFieldEnabled(true);
    r.SetAmbientOcclusionEnabled(true);
    r.SetFXAAEnabled(true);
    r.SetWireframeEnabled(true);
    r.SetShowLights(true);
    r.SetShadowSoftness(2.0f);
    r.SetBackgroundMode(BACKGROUND_GRADIENT, Color(0.1f, 0.2f, 0.3f, 0.0f), Color(0.4f, 0.5f, 0.6f, 0.5f));
    EXPECT_EQ(r.GetBackgroundColor1(), Color(0.1f, 0.2f, 0.3f, 1.0f)) << "alpha is kept at 1";
    EXPECT_EQ(r.GetBackgroundColor2(), Color(0.4f, 0.5f, 0.6f, 1.0f));
    r.SetClearFlags(1);
    r.SetSkyAmbientColor(Color(0.5f, 0.5f, 0.5f));
    r.SetGroundAmbientColor(Color(0.25f, 0.25f, 0.25f));
    r.SetFogColor(Color(0.75f, 0.5f, 0.25f));
    r.SetDepthFogParams(Vec3(10, 50, 0.5f));
    r.SetHeightFogParams(Vec3(5, 5, 1));

    r.Reset();
    EXPECT_TRUE(r.GetLightingEnabled());
    EXPECT_TRUE(r.GetLightRigsEnabled());
    EXPECT_TRUE(r.GetShadowsEnabled());
    EXPECT_TRUE(r.GetDepthPassEnabled());
    EXPECT_TRUE(r.GetReflectionsEnabled());
    EXPECT_TRUE(r.GetPostEffectsEnabled());
    EXPECT_TRUE(r.GetFogEnabled());
    EXPECT_FALSE(r.GetTargetGlowEnabled());
    EXPECT_FALSE(r.GetDepthOfFieldEnabled());
    EXPECT_FALSE(r.GetAmbientOcclusionEnabled());
    EXPECT_FALSE(r.GetFXAAEnabled());
    EXPECT_FALSE(r.GetWireframeEnabled());
    EXPECT_EQ(r.GetShowLights(), m_graphics.IsShowLightsEnabled());
    EXPECT_EQ(r.GetShadowSoftness(), 0.0f);
    EXPECT_EQ(r.GetBackgroundMode(), BACKGROUND_PLAIN);
    EXPECT_EQ(r.GetBackgroundColor1(), Color(0, 0, 0, 1));
    EXPECT_EQ(r.GetBackgroundColor2(), Color(0, 0, 0, 1));
    EXPECT_EQ(r.GetBackgroundTexture(), nullptr);
    EXPECT_EQ(r.GetClearFlags(), 97u);
    // Not reset.
    EXPECT_EQ(r.GetSkyAmbientColor(), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(r.GetGroundAmbientColor(), Color(0.25f, 0.25f, 0.25f));
    EXPECT_EQ(r.GetFogColor(), Color(0.75f, 0.5f, 0.25f));
    EXPECT_EQ(r.GetDepthFogParams().x, 10.0f);
    EXPECT_FLOAT_EQ(r.GetDepthFogParams().y, 0.025f);
    EXPECT_EQ(r.GetDepthFogParams().z, 0.5f);
    // An empty range keeps 0 rather than dividing by zero.
    EXPECT_EQ(r.GetHeightFogParams().x, 5.0f);
    EXPECT_EQ(r.GetHeightFogParams().y, 0.0f);
    EXPECT_EQ(r.GetHeightFogParams().z, 1.0f);
}

TEST_F(GraphicsMTRendererTest, HostSwitchesSetTheMultithreadingAllowedFlag)
{
    EXPECT_FALSE(m_renderer->IsMultithreadingAllowed()) << "off after construction";
    EXPECT_TRUE(m_renderer->IsMultithreaded());
    m_engine.SetMultithreadedRendering(true);
    EXPECT_TRUE(m_renderer->IsMultithreadingAllowed());
    m_canvas->SetMultithreaded(false);
    EXPECT_FALSE(m_renderer->IsMultithreadingAllowed());
    m_canvas->GetSceneRenderer(false, false);
    EXPECT_FALSE(m_renderer->IsMultithreaded());
    EXPECT_FALSE(m_renderer->IsMultithreadingAllowed());
}

TEST_F(GraphicsMTRendererTest, FourNamedWorkersEndWhenTheRendererGoesWhileTheySleep)
{
    int const before = GetUnjoinedThreadCount();
    {
        GraphicsMTRenderer renderer(*m_canvas);
        ASSERT_EQ(renderer.GetWorkerThreadCount(), 4u);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(renderer.GetWorkerThread(i)->GetName(), "GraphicsMTRenderer Worker Thread");
        EXPECT_EQ(GetUnjoinedThreadCount(), before + 4);
        // Named by the time the constructor returns: the fixture's renderer's
        // workers and these four at least (a worker of an earlier test may
        // still be listed for a moment after its join).
        EXPECT_GE(CountThreadsNamed("GraphicsMTRende"), static_cast<int>(m_renderer->GetWorkerThreadCount()) + 4)
            << "the kernel keeps 15 characters";
    }
    EXPECT_EQ(GetUnjoinedThreadCount(), before);
}

TEST_F(GraphicsMTRendererTest, JobsRunInlineInQueueOrderUnlessAllowedAndMultithreaded)
{
    struct Case
    {
        bool allowed;
        bool multithreaded;
        bool inlined;
    };
    for (Case const c : {Case{false, true, true}, Case{true, false, true}, Case{false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.allowed << c.multithreaded);
        m_renderer->SetMultithreadingAllowed(c.allowed);
        m_renderer->SetMultithreaded(c.multithreaded);
        std::atomic<int> sequence{0};
        std::vector<std::unique_ptr<CountingJob>> jobs;
        for (int i = 0; i < 5; ++i) {
            jobs.push_back(std::make_unique<CountingJob>(*m_renderer, sequence));
            m_renderer->QueueJob(jobs.back().get());
            // Run at the moment it is queued.
            EXPECT_EQ(jobs.back()->runs.load(), 1);
            EXPECT_EQ(jobs.back()->order, i);
            EXPECT_EQ(jobs.back()->thread, std::this_thread::get_id());
        }
        m_renderer->WaitForJobs();
        m_renderer->ClearPendingJobs();
    }
}

// Frames of twelve queued jobs; each must have run once by the end of its
// frame's WaitForJobs.
void RunFramesOfQueuedJobs(GraphicsMTRenderer& renderer)
{
    renderer.SetMultithreadingAllowed(true);
    renderer.SetMultithreaded(true);
    std::atomic<int> sequence{0};
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < 12; ++i)
        jobs.push_back(std::make_unique<CountingJob>(renderer, sequence));
    for (int frame = 1; frame <= 1000; ++frame) {
        for (auto& job : jobs)
            renderer.QueueJob(job.get());
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
        for (auto& job : jobs) {
            ASSERT_TRUE(job->IsDone());
            ASSERT_EQ(job->runs.load(), frame);
        }
    }
}

TEST_F(GraphicsMTRendererTest, QueuedJobsRunOnceEachFrameMostlyOnTheWorkers)
{
    RunFramesOfQueuedJobs(*m_renderer);
}

// Taken to have as many processors as the workers and the waiting thread
// need, whatever the machine has: on one with fewer (or under a processor
// quota) every worker has a turn all the same.
TEST_F(GraphicsMTRendererTest, QueuedJobsRunOnceEachFrameWhereTheWorkersMayOutnumberTheProcessors)
{
    GraphicsMTRenderer renderer(*m_canvas, GraphicsMTRenderer::kWorkerThreadCount + 1);
    ASSERT_EQ(renderer.GetWorkerTurnCount(), GraphicsMTRenderer::kWorkerThreadCount);
    RunFramesOfQueuedJobs(renderer);
}

TEST_F(GraphicsMTRendererTest, WorkersTakeQueuedJobsWithoutTheWaitingThread)
{
    m_renderer->SetMultithreadingAllowed(true);
    std::atomic<int> sequence{0};
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (int i = 0; i < 8; ++i)
        jobs.push_back(std::make_unique<CountingJob>(*m_renderer, sequence));
    RunOnTheWorkersAlone(*m_renderer, jobs);
    for (auto& job : jobs) {
        EXPECT_EQ(job->runs.load(), 1);
        EXPECT_NE(job->thread, std::this_thread::get_id());
    }
}

// A frame that queues the same jobs in the same order has each run on the
// worker that ran it the frame before, where its data still is in the
// caches: the first job on one worker, the second on another, and so on.
// The renderer is taken to have a processor for each worker and the waiting
// thread, so that every worker has a turn on any machine.
TEST_F(GraphicsMTRendererTest, EachFramesJobsRunOnTheWorkersThatRanThemTheFrameBefore)
{
    GraphicsMTRenderer renderer(*m_canvas, GraphicsMTRenderer::kWorkerThreadCount + 1);
    ASSERT_EQ(renderer.GetProcessorCount(), GraphicsMTRenderer::kWorkerThreadCount + 1);
    ASSERT_EQ(renderer.GetWorkerTurnCount(), GraphicsMTRenderer::kWorkerThreadCount);
    renderer.SetMultithreadingAllowed(true);
    renderer.SetMultithreaded(true);
    std::atomic<int> sequence{0};
    std::vector<std::unique_ptr<CountingJob>> jobs;
    for (unsigned i = 0; i < renderer.GetWorkerTurnCount(); ++i)
        jobs.push_back(std::make_unique<CountingJob>(renderer, sequence));
    std::vector<std::thread::id> firstFrame;
    for (int frame = 0; frame < 100; ++frame) {
        RunOnTheWorkersAlone(renderer, jobs);
        std::vector<std::thread::id> ran;
        for (auto& job : jobs)
            ran.push_back(job->thread);
        if (frame == 0) {
            firstFrame = ran;
            std::vector<std::thread::id> distinct = ran;
            std::sort(distinct.begin(), distinct.end());
            EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "a worker each";
            EXPECT_EQ(std::count(ran.begin(), ran.end(), std::this_thread::get_id()), 0);
        } else {
            ASSERT_EQ(ran, firstFrame) << "frame " << frame;
        }
    }
}

// Workers confined to one processor after the renderer was made (a binding
// or quota the counts at construction could not see): the turns follow,
// unless they were given, and one worker at most is awake at once; the jobs
// still all run. Given the processors back, the renderer is as it was.
TEST_F(GraphicsMTRendererTest, WorkersBoundFromOutsideSizeTheAwakeLimitAndTheTurnsUnlessGiven)
{
    if (WorkerProcessors(*m_renderer).count() < 2)
        GTEST_SKIP() << "the workers have one processor: bound to it, they are as they were";
    struct Case
    {
        unsigned given;
        unsigned turnsOnOne;
    };
    for (Case const c : {Case{0, 1}, Case{GraphicsMTRenderer::kWorkerThreadCount + 1, 4}}) {
        SCOPED_TRACE(c.given);
        GraphicsMTRenderer renderer(*m_canvas, c.given);
        unsigned const processors = renderer.GetWorkerProcessorCount();
        unsigned const turns = renderer.GetWorkerTurnCount();
        unsigned const limit = renderer.GetAwakeWorkerLimit();
        ProcessorSet const all = WorkerProcessors(renderer);
        ASSERT_TRUE(all.any());
        BindWorkers(renderer, LowestProcessors(all, 1));
        EXPECT_EQ(renderer.GetWorkerProcessorCount(), 1u);
        EXPECT_EQ(renderer.GetAwakeWorkerLimit(), 1u);
        EXPECT_EQ(renderer.GetWorkerTurnCount(), c.turnsOnOne);
        RunFramesOfQueuedJobs(renderer);
        BindWorkers(renderer, all);
        EXPECT_EQ(renderer.GetWorkerProcessorCount(), processors);
        EXPECT_EQ(renderer.GetWorkerTurnCount(), turns);
        EXPECT_EQ(renderer.GetAwakeWorkerLimit(), limit);
    }
}

// A job that holds its worker until the test lets it go.
class HeldJob final : public GraphicsMTJob
{
public:
    explicit HeldJob(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, KIND_OTHER) {}
    void Execute() override
    {
        started = true;
        WaitUntil([this] { return released.load(); });
        SetDone(true);
    }

    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
};

// Where the workers have one processor, a job whose worker sleeps is not
// woken for while another worker is awake: that worker would only take the
// processor from the one with work. With no thread waiting for the jobs, the
// awake worker hands them to their own workers once it is free.
TEST_F(GraphicsMTRendererTest, AJobWhoseWorkerSleepsWaitsWhileTheAwakeWorkersFillTheLimit)
{
    GraphicsMTRenderer renderer(*m_canvas, GraphicsMTRenderer::kWorkerThreadCount + 1);
    renderer.SetMultithreadingAllowed(true);
    BindWorkers(renderer, LowestProcessors(WorkerProcessors(renderer), 1));
    ASSERT_EQ(renderer.GetAwakeWorkerLimit(), 1u);
    ASSERT_TRUE(WaitUntil([&renderer] {
        return renderer.GetBlockedWorkerCount() == GraphicsMTRenderer::kWorkerThreadCount;
    })) << "all asleep, past their last look at the queue";
    HeldJob held(renderer);
    std::atomic<int> sequence{0};
    std::vector<std::unique_ptr<CountingJob>> jobs;
    renderer.QueueJob(&held);
    for (unsigned i = 1; i < GraphicsMTRenderer::kWorkerThreadCount; ++i) {
        jobs.push_back(std::make_unique<CountingJob>(renderer, sequence));
        renderer.QueueJob(jobs.back().get());
    }
    EXPECT_TRUE(WaitUntil([&held] { return held.started.load(); }));
    EXPECT_EQ(renderer.GetAwakeWorkerCount(), 1u);
    for (auto const& job : jobs)
        EXPECT_EQ(job->runs.load(), 0);
    held.released = true;
    RunWithTimeOut("the jobs handed on", [&jobs] {
        for (auto const& job : jobs) {
            while (!job->IsDone())
                std::this_thread::yield();
        }
    });
    for (unsigned i = 1; i < GraphicsMTRenderer::kWorkerThreadCount; ++i)
        EXPECT_EQ(jobs[i - 1]->kernelId, renderer.GetWorkerThread(i)->GetKernelId()) << "job " << i;
    renderer.WaitForJobs();
    renderer.ClearPendingJobs();
}

// A frame's wait on a thread of its own, so that the test can act while the
// waiting thread waits; joined once the jobs are done.
class FrameWait
{
public:
    explicit FrameWait(GraphicsMTRenderer& renderer)
        : m_thread([this, &renderer] {
              kernelId = GetCurrentThreadKernelId();
              renderer.WaitForJobs();
              renderer.ClearPendingJobs();
          })
    {}
    ~FrameWait() { Join(); }
    FrameWait(FrameWait const&) = delete;
    FrameWait& operator=(FrameWait const&) = delete;
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The waiting thread's.
    std::atomic<int> kernelId{0};

private:
    std::thread m_thread;
};

// Queues a job from inside its own run, as the first half of a split job
// queues the second, and waits (within a bound) for it to be done.
class QueueingJob final : public GraphicsMTJob
{
public:
    QueueingJob(GraphicsMTRenderer& renderer, GraphicsMTJob& second)
        : GraphicsMTJob(renderer, KIND_OTHER), m_second(second)
    {}
    void Execute() override
    {
        m_renderer.QueueJob(&m_second);
        queued = true;
        secondDone = WaitUntil([this] { return m_second.IsDone(); });
        SetDone(true);
    }

    std::atomic<bool> queued{false};
    std::atomic<bool> secondDone{false};

private:
    GraphicsMTJob& m_second;
};

// While the waiting thread runs a job, it takes no other: a job that job
// queues for a worker left asleep at the awake limit is handed to that
// worker by the next awake worker to fall asleep, as when no thread waits.
// Here the workers have one processor and one turn; worker 2, above the
// turns, is held awake while the jobs are queued, so that the limit is full,
// then let go, so that it falls asleep.
TEST_F(GraphicsMTRendererTest, AJobQueuedByAJobOfTheWaitingThreadIsHandedToItsSleepingWorker)
{
    GraphicsMTRenderer renderer(*m_canvas, 2);
    renderer.SetMultithreadingAllowed(true);
    BindWorkers(renderer, LowestProcessors(WorkerProcessors(renderer), 1));
    ASSERT_EQ(renderer.GetAwakeWorkerLimit(), 1u);
    ASSERT_EQ(renderer.GetWorkerTurnCount(), 1u);
    ASSERT_TRUE(WaitUntil([&renderer] {
        return renderer.GetBlockedWorkerCount() == GraphicsMTRenderer::kWorkerThreadCount;
    })) << "all asleep, past their last look at the queue";
    renderer.HoldWatchingWorker(2, true);
    ASSERT_TRUE(WaitUntil([&renderer] { return renderer.IsWatchingWorkerHeld(2); }));

    std::atomic<int> sequence{0};
    CountingJob second(renderer, sequence);
    QueueingJob first(renderer, second);
    renderer.QueueJob(&first);
    FrameWait frame(renderer);
    EXPECT_TRUE(WaitUntil([&first] { return first.queued.load(); }));
    renderer.HoldWatchingWorker(2, false);
    frame.Join();
    EXPECT_TRUE(first.secondDone.load()) << "the second job waited for the first to give up";
    EXPECT_EQ(second.runs.load(), 1);
    EXPECT_EQ(second.kernelId, renderer.GetWorkerThread(0)->GetKernelId());
    EXPECT_NE(second.kernelId, frame.kernelId.load());
}

struct WorkersTakingJobs
{
    size_t workers = 0;
    // The renderer's count of its processors.
    unsigned processors = 0;
};

// How many of a renderer's workers ran a round of jobs, one job for each
// worker, with the renderer made and driven on a thread of the test's own,
// bound first (when `bound`) as the engine binds its main thread before the
// canvas makes the renderer.
WorkersTakingJobs CountWorkersTakingJobs(GraphicsCanvas& canvas, bool bound)
{
    std::vector<std::thread::id> ran;
    unsigned processors = 0;
    RunWithTimeOut("a renderer made on a thread of the test's own", [&canvas, bound, &ran, &processors] {
        if (bound) {
            ASSERT_TRUE(BindToOneProcessorAsTheEngineDoes());
        }
        GraphicsMTRenderer renderer(canvas);
        processors = renderer.GetProcessorCount();
        renderer.SetMultithreadingAllowed(true);
        std::atomic<int> sequence{0};
        std::vector<std::unique_ptr<CountingJob>> jobs;
        for (unsigned i = 0; i < GraphicsMTRenderer::kWorkerThreadCount; ++i)
            jobs.push_back(std::make_unique<CountingJob>(renderer, sequence));
        RunOnTheWorkersAlone(renderer, jobs);
        for (auto const& job : jobs)
            ran.push_back(job->thread);
    });
    std::sort(ran.begin(), ran.end());
    return {static_cast<size_t>(std::unique(ran.begin(), ran.end()) - ran.begin()), processors};
}

// The workers do not take over the binding of the thread that makes the
// renderer, so neither does the count of workers that take jobs, nor the
// count of processors the renderer gives (the turns and the awake limit are
// read again from the workers' own bindings before the constructor returns;
// the count is what the renderer says it was given).
TEST_F(GraphicsMTRendererTest, AsManyWorkersTakeJobsWhenTheMakingThreadIsBoundAsTheEngineBindsIt)
{
    if (WorkerProcessors(*m_renderer).count() < 2)
        GTEST_SKIP() << "the process has one processor: a thread bound to it is as the others are";
    WorkersTakingJobs const free = CountWorkersTakingJobs(*m_canvas, false);
    EXPECT_GE(free.workers, 1u);
    WorkersTakingJobs const bound = CountWorkersTakingJobs(*m_canvas, true);
    EXPECT_EQ(bound.workers, free.workers);
    EXPECT_EQ(bound.processors, free.processors);
}

// The waiting thread leaves a job to its worker while that worker watches
// for work, and runs it itself at once when the worker has not been seen
// looking at the queue for kWatchingWorkerSeenMicroseconds: the machine has
// put the worker off its processor, and the frame would wait for it. The
// worker is held where it watches, as the machine would hold it, and the
// test clock stands still but where the test moves it, so that the grace
// the waiting thread gives a watching worker never runs out here. Where the
// workers have one processor the waiting thread does not wait for a
// watching worker at all. The renderer is given the workers' processors,
// so that both rules are checked on any machine.
TEST_F(GraphicsMTRendererTest, TheWaitingThreadRunsTheJobOfAWatchingWorkerNotSeenOfLate)
{
    constexpr int64_t kSeen = GraphicsMTRenderer::kWatchingWorkerSeenMicroseconds;
    struct Case
    {
        char const* what;
        GraphicsMTRenderer::WorkerProcessorReader processors;
        // How long ago the held worker was seen, by the test clock.
        int64_t unseenMicroseconds;
        bool runHere;
    };
    Case const cases[] = {
        {"two processors, seen as it is held", &GivenProcessors<2>, 0, false},
        {"two processors, seen just within the while", &GivenProcessors<2>, kSeen - 1, false},
        {"two processors, not seen for the while", &GivenProcessors<2>, kSeen, true},
        {"two processors, not seen for a second", &GivenProcessors<2>, 1000000, true},
        {"one processor, seen as it is held", &GivenProcessors<1>, 0, true},
        {"one processor, not seen for the while", &GivenProcessors<1>, kSeen, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TestClock clock;
        // One turn: every job is worker 0's, and the others sleep.
        GraphicsMTRenderer renderer(*m_canvas, 2);
        GiveWorkerProcessors(renderer, c.processors);
        ASSERT_EQ(renderer.GetWorkerTurnCount(), 1u);
        renderer.SetMultithreadingAllowed(true);
        int const worker = renderer.GetWorkerThread(0)->GetKernelId();
        renderer.HoldWatchingWorker(0, true);
        ASSERT_TRUE(WaitUntil([&renderer] { return renderer.IsWatchingWorkerHeld(0); }));
        clock.AdvanceTicks(c.unseenMicroseconds * kMachineTicksPerSecond / 1000000);

        std::atomic<int> sequence{0};
        CountingJob job(renderer, sequence);
        renderer.QueueJob(&job);
        FrameWait frame(renderer);
        if (c.runHere) {
            EXPECT_TRUE(WaitUntil([&job] { return job.IsDone(); })) << "the frame waits for the held worker";
            renderer.HoldWatchingWorker(0, false);
        } else {
            renderer.HoldWatchingWorker(0, false);
            EXPECT_TRUE(WaitUntil([&job] { return job.IsDone(); }));
        }
        frame.Join();
        EXPECT_EQ(job.runs.load(), 1);
        EXPECT_EQ(job.kernelId, c.runHere ? frame.kernelId.load() : worker);
    }
}

// The quota's mount, for ReadTestQuota.
std::string s_quotaMount;

unsigned ReadTestQuota()
{
    return ReadProcessorQuota("0::/\n", s_quotaMount);
}

// A processor quota set anew while the renderer runs (a container's limit
// changed) bounds the workers within kProcessorQuotaRereadSeconds of the
// core clock, and lifted, frees them as soon; between two reads the frames
// do not read it again. The quota is read from a control group's files the
// test writes, as the kernel would; the workers, read to have the
// processors they are bound to, are then given four, so that a quota of one
// bounds them on any machine.
TEST_F(GraphicsMTRendererTest, AProcessorQuotaSetAnewBoundsTheWorkersWithinTheRereadTime)
{
    TempDir mount;
    s_quotaMount = mount.Path().string();
    std::string const cpuMax = mount.File("cpu.max");
    ASSERT_TRUE(WriteFileContents(cpuMax, std::string("max 100000\n")));
    constexpr int64_t kReread = GraphicsMTRenderer::kProcessorQuotaRereadSeconds;
    TestClock clock;
    GraphicsMTRenderer renderer(*m_canvas);
    renderer.SetProcessorQuotaReader(&ReadTestQuota);
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), static_cast<unsigned>(WorkerProcessors(renderer).count()))
        << "the workers' binding, under no quota";
    renderer.SetWorkerProcessorReader(&GivenProcessors<4>);
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 4u);
    EXPECT_EQ(renderer.GetWorkerTurnCount(), 3u);
    EXPECT_EQ(renderer.GetAwakeWorkerLimit(), 3u);

    ASSERT_TRUE(WriteFileContents(cpuMax, std::string("100000 100000\n")));
    clock.AdvanceMilliseconds(kReread * 1000 - 1);
    for (unsigned i = 0; i < GraphicsMTRenderer::kWorkerThreadCount; ++i)
        renderer.WaitForJobs();
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 4u) << "read again before its time";
    clock.AdvanceMilliseconds(1);
    renderer.WaitForJobs();
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 1u);
    EXPECT_EQ(renderer.GetWorkerTurnCount(), 1u);
    EXPECT_EQ(renderer.GetAwakeWorkerLimit(), 1u);
    RunFramesOfQueuedJobs(renderer);

    ASSERT_TRUE(WriteFileContents(cpuMax, std::string("max 100000\n")));
    clock.AdvanceSeconds(kReread);
    renderer.WaitForJobs();
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 4u);
    EXPECT_EQ(renderer.GetWorkerTurnCount(), 3u);
    EXPECT_EQ(renderer.GetAwakeWorkerLimit(), 3u);
}

// The quota ReadGivenQuota finds: 0, none.
std::atomic<unsigned> s_givenQuota{0};

unsigned ReadGivenQuota()
{
    return s_givenQuota.load();
}

// A quota reader set while the renderer runs (a host with a limit of its
// own) is read through at once: workers given four processors and then a
// quota of one are held to one before any frame. Its next read comes
// kProcessorQuotaRereadSeconds after it was set, however long ago the reader
// before it was read.
TEST_F(GraphicsMTRendererTest, AProcessorQuotaReaderIsReadThroughAtOnce)
{
    constexpr int64_t kReread = GraphicsMTRenderer::kProcessorQuotaRereadSeconds;
    TestClock clock;
    GraphicsMTRenderer renderer(*m_canvas);
    GiveWorkerProcessors(renderer, &GivenProcessors<4>);
    ASSERT_EQ(renderer.GetWorkerProcessorCount(), 4u);
    ASSERT_EQ(renderer.GetWorkerTurnCount(), 3u);
    // The reader before is due to be read again in a millisecond.
    clock.AdvanceMilliseconds(kReread * 1000 - 1);

    s_givenQuota = 1;
    renderer.SetProcessorQuotaReader(&ReadGivenQuota);
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 1u) << "the quota read at once";
    EXPECT_EQ(renderer.GetWorkerTurnCount(), 1u);
    EXPECT_EQ(renderer.GetAwakeWorkerLimit(), 1u);

    s_givenQuota = 0;
    clock.AdvanceMilliseconds(kReread * 1000 - 1);
    for (unsigned i = 0; i < GraphicsMTRenderer::kWorkerThreadCount; ++i)
        renderer.WaitForJobs();
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 1u) << "read again before its time";
    clock.AdvanceMilliseconds(1);
    renderer.WaitForJobs();
    EXPECT_EQ(renderer.GetWorkerProcessorCount(), 4u) << "the quota lifted, read again in its time";
    EXPECT_EQ(renderer.GetWorkerTurnCount(), 3u);
}

TEST_F(GraphicsMTRendererTest, PoolsHandOutWhatWasReturned)
{
    unsigned const jobsMade = m_renderer->GetJobsMade();
    GraphicsMTJob_PrepareDepth* depth = m_renderer->CreatePrepareDepthJob();
    depth->passes.resize(3);
    m_renderer->DestroyJob(depth);
    EXPECT_TRUE(depth->passes.empty()) << "cleared when pooled";
    EXPECT_EQ(m_renderer->CreatePrepareDepthJob(), depth);
    // Another kind has its own list.
    GraphicsMTJob_PrepareScene* scene = m_renderer->CreatePrepareSceneJob();
    EXPECT_NE(static_cast<void*>(scene), static_cast<void*>(depth));
    EXPECT_EQ(m_renderer->GetJobsMade(), jobsMade + 2);
    m_renderer->DestroyJob(depth);
    m_renderer->DestroyJob(scene);

    ReflectionGroup* group = m_renderer->CreateReflectionGroup();
    EXPECT_EQ(m_renderer->GetReflectionGroups().size(), 1u);
    m_renderer->Reset();
    EXPECT_TRUE(m_renderer->GetReflectionGroups().empty());
    EXPECT_EQ(m_renderer->CreateReflectionGroup(), group);
    m_renderer->Reset();
}

} // namespace
} // namespace GAME::Test
