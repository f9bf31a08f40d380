#pragma once

#include "core/ABBox.h"
#include "core/Color.h"
#include "core/Mat4.h"
#include "core/Containers.h"
#include "core/Plane.h"
#include "core/Sphere.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "graphics/RenderTypes.h"
#include "graphics/SceneRenderer.h"
#include "graphics/Viewport.h"
#include "core/Coords.h"
#include "core/Rect.h"
#include "scene/GraphicsLight.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace GAME {

class Camera;
class CriticalSection;
class Entity;
class Event;
class GraphicsCanvas;
class GraphicsMTJob;
class GraphicsMTJob_BuildReflection;
class GraphicsMTJob_BuildScene;
class GraphicsMTJob_BuildShadow;
class GraphicsMTJob_PrepareDepth;
class GraphicsMTJob_PrepareReflection;
class GraphicsMTJob_PrepareScene;
class GraphicsMTJob_PrepareShadow;
class GraphicsMTJob_PrepareTransparency;
class GraphicsMTWorkerThread;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class Name;
class Region;
class Camera;
class GraphicsLight;
class Name;
class Region;
class WorldFrustum;
class RenderSurface;
class RenderTexture;
class SceneSource;
class Thread;
class WorldFrustum;
struct ABBox;
struct Frustum;
struct LightEntry;
struct GraphicsReflectionPlane;
struct PassDepthKey;
struct ReflectionGroup;
struct RenderableEntry;
struct RenderablePass;

// How RenderBackground fills the view before the passes: 0 only clears,
// 1 draws a vertical gradient between the two background colours.
enum BackgroundMode : int32_t
{
    BACKGROUND_PLAIN = 0,
    BACKGROUND_GRADIENT = 1,
};
struct Frustum;
struct Sphere;
struct Viewport;

// The forward scene renderer. The canvas has the scene hooks make exactly one
// (or its deferred subclass), owns it and hands it to the host, which draws each
// camera view through it. The canvas writes its two render-target sizes, its
// render mode and its two threading switches; the scene passes are the
// renderer's own. A frame's prepare jobs (pass collection) run on four
// worker threads while multithreading is allowed and on (as many awake at
// once as the processors the workers are given can run beside the frame's
// thread), the scene job's stencil passes beside its lit passes and the
// transparency job's lit passes beside its other passes;
// everything else, the settings, Render and the targets, belongs to the
// thread that drives the frame. One lock (m_jobLock) guards the job queue,
// the running list and the side jobs' pool and nothing else; jobs run
// outside it.
class GraphicsMTRenderer : public SceneRenderer
{
public:
    static constexpr unsigned kMaxLargePointShadowTargets = 4;
    static constexpr unsigned kMaxSmallPointShadowTargets = 12;
    static constexpr unsigned kShadowCasterBoundMaxVertices = 200;
    static constexpr unsigned kWorkerThreadCount = 4;
    static constexpr char const* kWorkerThreadName = "GraphicsMTRenderer Worker Thread";
    static constexpr unsigned kDefaultClearFlags = 97;
    // How long an idle worker watches for a job before it sleeps, and how
    // long the waiting thread leaves a job to a watching worker that has not
    // taken it (one the machine has put off its processor).
    static constexpr unsigned kWorkerWatchMicroseconds = 500;
    static constexpr unsigned kWatchingWorkerGraceMicroseconds = 200;
    // A watching worker not seen to look at the queue for this long has been
    // put off its processor: its jobs are run as a sleeping worker's are.
    static constexpr unsigned kWatchingWorkerSeenMicroseconds = 50;
    // How often the frame's wait reads the process's processor quota again:
    // a quota changed while the game runs (a container's limit set anew) is
    // followed within this, and the few small files it takes are read no
    // more than that.
    static constexpr unsigned kProcessorQuotaRereadSeconds = 2;
    static constexpr Sphere kNullSphere{};

    // Sets a shader's per-scene parameters before its passes are drawn.
    class ShaderParamsSetter
    {
    public:
        virtual void operator()(GraphicsMTRenderer& renderer, GraphicsScene const& scene, GraphicsShader2 const& shader,
                                LightEntry const* light) const = 0;

    protected:
        ~ShaderParamsSetter() = default;
    };

    explicit GraphicsMTRenderer(GraphicsCanvas& canvas);
    // The same, its worker turns sized for `processors` processors and kept
    // so (0: sized from those the system gives the workers, as the default
    // renderer is), so that a host or test can have the turns of a machine
    // other than the one it runs on. How many workers are awake at once
    // still follows the processors the workers really have.
    GraphicsMTRenderer(GraphicsCanvas& canvas, unsigned processors);
    // The canvas's renderer, switched as GraphicsCanvas::GetSceneRenderer
    // switches it; the scene hooks make only renderers of this class.
    static GraphicsMTRenderer* Of(GraphicsCanvas& canvas, bool deferredMode, bool multithreaded);
    GraphicsMTRenderer(GraphicsMTRenderer const&) = delete;
    GraphicsMTRenderer& operator=(GraphicsMTRenderer const&) = delete;

    // The virtual operations, in their slot order; those the scene renderer
    // declares keep its slots.
    // Make and free the renderer's device targets; each does nothing when
    // the targets already are as asked.
    virtual void CreateRenderTargets();
    virtual void DestroyRenderTargets();
    virtual void ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun);
    virtual void BuildReflections(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildReflection*>& jobs,
                                  bool inlineExecution);
    virtual bool ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry, unsigned passIndex,
                                     Name const& style, int lowestSortOrder, int highestSortOrder, Sphere const* bounds,
                                     LightEntry const* light);
    virtual void RenderFinalScene(GraphicsScene& scene);
    ~GraphicsMTRenderer() override;
    // Through the first two slots, so that a subclass's targets follow the
    // device too.
    void PreDeviceReset() override;
    void PostDeviceReset() override;
    // The device's depth surface.
    virtual RenderSurface* GetDepthBuffer();

    // Stores the directional and point shadow-map sizes, then destroys and
    // creates the render targets.
    void RecreateRenderTargets(unsigned directionalSize, unsigned pointSize) override;
    unsigned GetDirectionalShadowMapSize() const { return m_directionalShadowMapSize; }
    unsigned GetPointShadowMapSize() const { return m_pointShadowMapSize; }
    bool AreRenderTargetsCreated() const { return m_renderTargetsCreated; }

    // 1 asks the deferred renderer for its deferred path; the forward
    // renderer does not read it.
    int32_t GetRenderMode() const { return m_renderMode; }
    void SetRenderMode(int32_t mode) override { m_renderMode = mode; }
    // Prepare jobs go to the worker threads only when both are on.
    void SetMultithreadingAllowed(bool allowed) override { m_multithreadingAllowed = allowed; }
    bool IsMultithreadingAllowed() const { return m_multithreadingAllowed; }
    void SetMultithreaded(bool multithreaded) override { m_multithreaded = multithreaded; }
    bool IsMultithreaded() const { return m_multithreaded; }

    GraphicsCanvas& GetCanvas() const { return m_canvas; }
    // What the scenes are built from: the source set here, or else (null,
    // the default) the engine's world; null when there is neither.
    void SetSceneSource(SceneSource* source) { m_sceneSource = source; }
    SceneSource* GetSceneSource() const;

    // Drawing a camera view: builds the scene of the regions the camera sees
    // (the region flag goes to the scene source's GetRegionsInFrustum), prepares and
    // draws its passes, then the post effects and debug views; returns the
    // device to the colour target, depth target and viewport it found and
    // puts the per-frame settings back to their defaults.
    void Render(Camera const& camera, Region* cameraRegion, Viewport const& viewport, Frustum const& frustum,
                unsigned renderFlags, bool regionFlag, WorldFrustum const* worldFrustum);
    // A pooled, empty camera-view scene with its viewer set, for a caller
    // that fills it itself and hands it to RenderCustomScene.
    GraphicsScene* GetCustomScene(Camera const& camera, Region* cameraRegion, Viewport const& viewport,
                                  Frustum const& frustum, unsigned renderFlags);
    // Draws such a scene as Render would, returns it to the pool and nulls
    // the caller's pointer.
    void RenderCustomScene(GraphicsScene*& scene);

    // The per-frame settings. Reset (at the end of every Render) puts all but
    // the ambient colours and the fog back to their defaults.
    void Reset();
    void SetShadowsEnabled(bool enabled) { m_shadowsEnabled = enabled; }
    bool GetShadowsEnabled() const { return m_shadowsEnabled; }
    void SetDepthPassEnabled(bool enabled) { m_depthPassEnabled = enabled; }
    bool GetDepthPassEnabled() const { return m_depthPassEnabled; }
    void SetPostEffectsEnabled(bool enabled) { m_postEffectsEnabled = enabled; }
    bool GetPostEffectsEnabled() const { return m_postEffectsEnabled; }
    void SetFogEnabled(bool enabled) { m_fogEnabled = enabled; }
    bool GetFogEnabled() const { return m_fogEnabled; }
    void SetTargetGlowEnabled(bool enabled) { m_targetGlowEnabled = enabled; }
    bool GetTargetGlowEnabled() const { return m_targetGlowEnabled; }
    void SetDepthOfFieldEnabled(bool enabled) { m_depthOfFieldEnabled = enabled; }
    bool GetDepthOfFieldEnabled() const { return m_depthOfFieldEnabled; }
    void SetAmbientOcclusionEnabled(bool enabled) { m_ambientOcclusionEnabled = enabled; }
    bool GetAmbientOcclusionEnabled() const { return m_ambientOcclusionEnabled; }
    void SetFXAAEnabled(bool enabled) { m_fxaaEnabled = enabled; }
    bool GetFXAAEnabled() const { return m_fxaaEnabled; }
    void SetWireframeEnabled(bool enabled) { m_wireframeEnabled = enabled; }
    bool GetWireframeEnabled() const { return m_wireframeEnabled; }
    void SetShowLights(bool show) { m_showLights = show; }
    bool GetShowLights() const { return m_showLights; }
    void SetShadowSoftness(float softness) { m_shadowSoftness = softness; }
    float GetShadowSoftness() const { return m_shadowSoftness; }
    // Both colours are kept opaque.
    void SetBackgroundMode(BackgroundMode mode, Color const& color1, Color const& color2);
    BackgroundMode GetBackgroundMode() const { return m_backgroundMode; }
    Color const& GetBackgroundColor1() const { return m_backgroundColor1; }
    Color const& GetBackgroundColor2() const { return m_backgroundColor2; }
    void SetBackgroundTexture(GraphicsTexture const* texture) { m_backgroundTexture = texture; }
    GraphicsTexture const* GetBackgroundTexture() const { return m_backgroundTexture; }
    void SetClearFlags(unsigned flags) { m_clearFlags = flags; }
    unsigned GetClearFlags() const { return m_clearFlags; }
    void SetSkyAmbientColor(Color const& color) { m_skyAmbientColor = color; }
    Color const& GetSkyAmbientColor() const { return m_skyAmbientColor; }
    void SetGroundAmbientColor(Color const& color) { m_groundAmbientColor = color; }
    Color const& GetGroundAmbientColor() const { return m_groundAmbientColor; }
    void SetFogColor(Color const& color) { m_fogColor = color; }
    Color const& GetFogColor() const { return m_fogColor; }
    // (start, end, density) is kept as (start, 1 / (end - start), density);
    // an end equal to the start keeps 0 there rather than dividing by zero.
    void SetDepthFogParams(Vec3 const& params);
    Vec3 const& GetDepthFogParams() const { return m_depthFogParams; }
    void SetHeightFogParams(Vec3 const& params);
    Vec3 const& GetHeightFogParams() const { return m_heightFogParams; }
    void SetCameraTarget(WorldVec3 const& target) { m_cameraTarget = target; }
    WorldVec3 const& GetCameraTarget() const { return m_cameraTarget; }

    // Copied at the start of each Render.
    RenderGenerationId GetRenderGeneration() const { return m_renderGeneration; }
    int GetGameTimeMilliseconds() const { return m_gameTime; }

    // The job system. QueueJob hands the job to the workers while
    // multithreading is allowed and on, else runs it here at once;
    // ExecuteJob always runs it here. Both enter it in the running list,
    // which ClearPendingJobs empties. The jobs queued between two
    // WaitForJobs are meant for the workers in turn (the first for worker 0,
    // the second for worker 1, and round again after GetWorkerTurnCount), so
    // that a frame that queues the same jobs in the same order runs each on
    // the thread, and so in the caches, that ran it the frame before. A job
    // waits for its worker while that worker watches for work; another
    // worker takes it only while its own is busy with an earlier one.
    // WaitForJobs runs here, newest first, the jobs whose worker is busy,
    // asleep or not seen watching for kWatchingWorkerSeenMicroseconds (and
    // one a watching worker has left for kWatchingWorkerGraceMicroseconds,
    // or at once where the processors are fewer than the workers and this
    // thread), then spins without sleeping until the pending queue is empty
    // and every running job is done. Every spinning thread, a watching
    // worker's included, yields each round. How long a worker has not been
    // seen and how long the waiting thread has waited are read from the
    // core's clock, which a TestClock stops; a worker's own watch runs on
    // the machine's.
    // No more workers are awake than GetAwakeWorkerLimit: a job whose worker
    // sleeps while the others awake fill that limit is not woken for. While
    // WaitForJobs is free to run it, this thread or a free worker runs it;
    // else (no thread waits, or the waiting thread is inside a job, the first
    // half of a split one say) the next awake worker to fall asleep wakes
    // its worker for it. A watching worker that finds it has been off its
    // processor for kWatchingWorkerSeenMicroseconds (the processors are
    // taken) sleeps at once, as do the workers above the limit.
    void QueueJob(GraphicsMTJob* job);
    void ExecuteJob(GraphicsMTJob* job);
    void ClearPendingJobs();
    void WaitForJobs();
    // The body of worker thread `worker` (0 to kWorkerThreadCount - 1).
    void ProcessJobs(unsigned worker);
    unsigned GetWorkerThreadCount() const { return static_cast<unsigned>(m_workers.size()); }
    // The processors the workers may run on, as counted or given at
    // construction: the process's, not a binding of the constructing thread,
    // and no more than the process's processor quota lets it use.
    unsigned GetProcessorCount() const { return m_processorCount; }
    // The processors the workers were last seen to have: each frame's
    // WaitForJobs reads one worker's binding (through
    // SetWorkerProcessorReader's reader), and the process's processor
    // quota, read at construction and again every
    // kProcessorQuotaRereadSeconds of the core's clock, bounds them.
    unsigned GetWorkerProcessorCount() const { return m_workerProcessors.load(std::memory_order_relaxed); }
    // The workers jobs go round: those that can run beside the thread that
    // waits for them on the processors (at least one, at most all); the
    // others stay asleep. Sized from the workers' processors each frame,
    // unless the count was given at construction.
    unsigned GetWorkerTurnCount() const { return m_workerTurns.load(std::memory_order_relaxed); }
    // How many workers may be awake at once: as many as can run beside the
    // waiting thread on the workers' processors.
    unsigned GetAwakeWorkerLimit() const { return m_awakeLimit.load(std::memory_order_relaxed); }
    // The workers not asleep (watching, running a job or being woken) as
    // the moment it is read finds them.
    unsigned GetAwakeWorkerCount() const;
    // The workers that sleep until they are woken. A worker counts as asleep
    // from the moment it stores its sleeping state, and then still looks at
    // the queue once (and takes a job meant for it); these are past that
    // look.
    unsigned GetBlockedWorkerCount() const;
    GraphicsMTWorkerThread const* GetWorkerThread(unsigned index) const;
    // For tests: holds a worker where it watches for work, as the machine
    // holds a worker it has put off its processor (watching, and not looking
    // at the queue), until released with false. A sleeping worker is woken
    // for it, past the awake limit.
    void HoldWatchingWorker(unsigned worker, bool hold);
    // The worker has come to the hold and stays there.
    bool IsWatchingWorkerHeld(unsigned worker) const;
    // Where the frame's wait reads the processor quota again (as
    // GetProcessorQuota gives it; null: GetProcessorQuota itself), for a
    // test or a host with a limit of its own. Read through at once, and
    // again every kProcessorQuotaRereadSeconds from then. The frame's thread.
    using ProcessorQuotaReader = unsigned (*)();
    void SetProcessorQuotaReader(ProcessorQuotaReader reader);
    // Where the frame's wait reads the processors a worker may run on (as
    // Thread::CountProcessors gives them, its binding; null: that itself),
    // so that a test can have the workers of a machine other than the one
    // it runs on. Every worker is read through it at once, then one a
    // frame as ever. The frame's thread.
    using WorkerProcessorReader = unsigned (*)(Thread const& worker);
    void SetWorkerProcessorReader(WorkerProcessorReader reader);

    // The pools. Each Create takes the last pooled object of its kind or
    // makes a new one; each Destroy clears it and pools it again.
    GraphicsScene* CreateScene();
    void DestroyScene(GraphicsScene* scene);
    GraphicsMTJob_BuildScene* CreateBuildSceneJob();
    GraphicsMTJob_PrepareScene* CreatePrepareSceneJob();
    GraphicsMTJob_PrepareDepth* CreatePrepareDepthJob();
    GraphicsMTJob_PrepareTransparency* CreatePrepareTransparencyJob();
    GraphicsMTJob_BuildReflection* CreateBuildReflectionJob();
    GraphicsMTJob_PrepareReflection* CreatePrepareReflectionJob();
    GraphicsMTJob_BuildShadow* CreateBuildShadowJob();
    GraphicsMTJob_PrepareShadow* CreatePrepareShadowJob();
    void DestroyJob(GraphicsMTJob* job);
    ReflectionGroup* CreateReflectionGroup();
    // Objects made since construction and objects waiting in the pools: a
    // steady frame makes none.
    unsigned GetScenesMade() const { return m_scenesMade; }
    unsigned GetJobsMade() const { return m_jobsMade; }
    unsigned GetReflectionGroupsMade() const { return m_reflectionGroupsMade; }
    size_t GetPooledSceneCount() const { return m_scenePool.size(); }
    size_t GetPooledJobCount() const;
    // The jobs made for the second halves of split collections, the
    // renderer's own: one for each split whose halves run side by side at
    // once, none where the workers have one processor.
    size_t GetSideJobsMade() const;
    mem::vector<ReflectionGroup*> const& GetReflectionGroups() const { return m_reflectionGroups; }

    // Pass collection and drawing.
    unsigned CollectPassesForStyle(Name const& style, int lowest, int highest,
                                   mem::vector<RenderableEntry> const& entries, mem::vector<RenderablePass>& passes,
                                   LightEntry const* light);
    void CollectPassesForSphere(Name const& style, int lowest, int highest, Sphere const& sphere,
                                LightEntry const* light, mem::vector<RenderableEntry> const& entries,
                                mem::vector<RenderablePass>& passes);
    bool GetLightStyle(LightEntry const& light, bool withAmbient, Name& style, Sphere& sphere) const;
    void CollectPassesForLight(LightEntry const& light, bool withAmbient, int lowest, int highest,
                               mem::vector<RenderableEntry> const& entries, mem::vector<RenderablePass>& passes);
    void CollectPassesForAllLights(bool withAmbient, int lowest, int highest,
                                   mem::vector<RenderableEntry> const& entries, mem::vector<RenderablePass>& passes);
    void ExecutePrepareDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes);
    void ExecutePrepareTransparency(GraphicsScene& scene, LightEntry const* sun, mem::vector<RenderablePass>& passes);
    // The same with room for sorting that the caller keeps.
    void ExecutePrepareTransparency(GraphicsScene& scene, LightEntry const* sun, mem::vector<RenderablePass>& passes,
                                    mem::vector<PassDepthKey>& sortKeys);
    // Far to near from `eye` by the squared distance of the pass bounds'
    // centres, in exactly the order std::sort gives over the passes
    // themselves, equal distances included; only the small keys move while
    // sorting, each pass once after.
    static void SortFarToNear(Vec3 const& eye, mem::vector<RenderablePass>& passes, mem::vector<PassDepthKey>& keys);
    // Draws passes from `first` (count -1: to the end) while their sort
    // order is at most `highest`; the index of the first pass not drawn.
    unsigned RenderScenePasses(GraphicsScene& scene, mem::vector<RenderablePass>& passes, unsigned first, int count,
                               int highest, bool sortFirst, bool useLightScissor, ShaderParamsSetter const& setter);
    void RenderTransparentFeatures(GraphicsScene& scene, mem::vector<RenderablePass>& passes);
    ShaderParamsSetter const& GetSceneParamsSetter() const;
    ShaderParamsSetter const& GetShadowParamsSetter() const;

    // Scene shader parameters.
    void SetShaderParamsForScene(GraphicsScene const& scene, GraphicsShader2 const& shader, LightEntry const* light);
    void SetShaderParamsForShadow(GraphicsScene const& scene, GraphicsShader2 const& shader, LightEntry const* light);
    // Stored by reflection drawing; zero until then.
    void SetClipPlane(Plane const& plane) { m_clipPlane = plane; }
    Plane const& GetClipPlane() const { return m_clipPlane; }

    // Targets, final scene, post effects and debug views.
    void RenderBackground(Viewport const& viewport);
    void RenderDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes);
    void RenderPostObjects(GraphicsScene& scene);
    void UpdateFrameBufferCopy();
    void RenderPostEffects(Camera const& camera, Region* cameraRegion, Viewport const& viewport);
    void RenderDebug();
    void DrawLightBounds(GraphicsScene& scene, mem::vector<LightEntry> const& lights);
    // The colour texture of the depth target RenderDepth last made; null
    // before the first one and after DestroyRenderTargets.
    RenderTexture* GetDepthTexture() const;
    RenderTextureFormat GetShadowColorFormat() const { return m_shadowColorFormat; }
    RenderSurface* GetDirectionalShadowMap() const { return m_directionalShadowMap; }
    RenderSurface* GetLargePointShadowMap(unsigned index) const;
    RenderSurface* GetSmallPointShadowMap(unsigned index) const;
    RenderSurface* GetWhiteSurface() const { return m_whiteSurface; }
    RenderSurface* GetFrameBufferCopy() const { return m_frameBufferCopy; }
    GraphicsTexture const* GetDepthMapLookupTexture() const { return m_depthMapLookupTexture; }
    // Chosen by CreateRenderTargets: directional maps larger than 1024.
    bool GetLargeDirectionalProjection() const { return m_largeDirectionalProjection; }
    // ---- Reflections (GraphicsMTRendererReflections.cpp) ----
    // Each group is drawn into a square view of this size.
    static constexpr int kReflectionViewSize = 512;
    // Normals whose dot is above this, at heights at most kReflectionHeight
    // apart, share a group.
    static constexpr float kReflectionGroupCosine = 0.95f;
    static constexpr float kReflectionHeight = 0.1f;
    // While a camera view is built: the plane joins the first active group
    // that faces its way at its height (heights compared in the group
    // region's frame), else starts a new one. A plane without a region is
    // ignored. The plane must outlive the frame.
    void AddReflectionPlane(GraphicsReflectionPlane& plane);
    // The box (in the plane region's frame) joins the boxes of the group
    // that holds the plane; nothing when no active group does.
    void UpdateReflectionPlaneBounds(GraphicsReflectionPlane const* plane, ABBox const& box);
    // A pooled group holding only the plane, appended to the active groups.
    ReflectionGroup* CreateReflectionGroup(GraphicsReflectionPlane& plane);
    // Empties the group and pools it; an active group leaves the active
    // list. A null or already pooled group is ignored.
    void DestroyReflectionGroup(ReflectionGroup* group);
    // The flags reflection scenes are built with at a "reflectionQuality"
    // value; 0 (low) for none.
    static unsigned GetReflectionRenderFlags(int32_t quality);
    // The camera mirrored in `plane` (its frame's), kept right-handed by
    // turning the mirrored up axis over; the aspect becomes the viewport's.
    static Camera MirrorCamera(Camera const& camera, Plane const& plane, Viewport const& sceneViewport);
    // The plane as a region-frame plane of `to`, from one of `from`.
    static Plane CarryPlane(Plane const& plane, Region const* from, Region const* to);
    // Collects a reflection scene's passes into the scene's pass list.
    void ExecutePrepareReflection(GraphicsScene& scene, LightEntry const* sun);
    // Draws the reflection scene into a temporary surface, clipped at the
    // group's plane, and hands the surface to every plane of the group.
    void RenderReflection(GraphicsScene& scene, LightEntry const* sun, ReflectionGroup& group);

    // ---- Scene building and lights (GraphicsMTRendererScene.cpp) ----
    // Fills a camera-view scene whose viewer is set: the camera region's
    // frame, the regions the scene source lists in the scene frustum
    // (`connectedOnly` is handed on; the list lands in `regions`), the sun
    // with the sun bit, each region's contents, the weather with its bit;
    // then the scene is ready.
    void BuildScene(bool connectedOnly, WorldFrustum const* worldFrustum, GraphicsScene& scene,
                    mem::vector<Region*>& regions);
    // The scene's region frame of `region`, relative to `relativeTo`: the
    // stored one, or identity at the integer offset difference, entered now.
    Coords AddRegionToScene(Region* region, Region* relativeTo, GraphicsScene& scene);
    // The region's contents with the frustum carried into its frame; in a
    // camera view with reflections and the sun bit, also its water's
    // reflection planes unless the camera region is underground.
    void AddRegionElementsToScene(SceneSource& source, Region* region, Region* cameraRegion, Frustum const& frustum,
                                  WorldFrustum const* worldFrustum, GraphicsScene& scene);
    // False for a null region or without a scene source; asking may load the
    // region's level on the calling thread.
    bool IsRegionUnderground(Region* region) const;
    // The sun at the front of the scene's lights, from the ambiance
    // manager's outdoor light; none for an underground region. Asking loads
    // the region's level on the calling thread when it has none.
    void AddSceneLight(GraphicsScene& scene, Region* region);
    // Fills the frame light list from the scene's lights (null and nothing
    // done with lighting off) and returns the sun's entry, or null.
    LightEntry const* SetupLights(GraphicsScene& scene);
    // Enters the light unless its screen rectangle is empty; the entry for a
    // directional light, null otherwise.
    LightEntry const* SetupLight(GraphicsLight const& light, unsigned group, GraphicsScene& scene);
    // The pixel rectangle a sphere (grown by 1) covers in the viewport: empty
    // behind the camera, the whole viewport when the eye is near or inside.
    static Rect GetSphereScissorRect(Sphere const& sphere, Camera const& camera, Viewport const& viewport);

    // ---- Shadow maps (GraphicsMTRendererShadows.cpp) ----
    // Carries the directional projection's clip space into map space: x to
    // 0.5 x + 0.5, y to -0.5 y + 0.5 (translation in column 3).
    static constexpr Mat4 kDirectionalShadowMatrix{
        {0.5f, 0.0f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    // Hands the frame's shadow-casting lights their maps (four large point
    // maps, then twelve small ones; every directional light the one
    // directional map) and makes a build-shadow job with a shadow scene for
    // each light that got one; the jobs are appended to `jobs`, run here
    // with `inlineExecution`, else queued. A light left on the white
    // surface gets no job. Zeroes the frame's map counters first and stops
    // there while shadows are off.
    void BuildShadows(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildShadow*>& jobs, bool inlineExecution);
    // Fill a shadow scene with the actors that can cast into the view and
    // set the entry's shadow matrix and the scene's matrix and viewport.
    // `entities` is room for the candidates, `casterBoxes` for the casters'
    // scene boxes.
    void BuildShadowDirectional(Vec3 const& sceneMin, Vec3 const& sceneMax, LightEntry& entry,
                                GraphicsScene& shadowScene, mem::vector<Entity*>& entities,
                                mem::vector<ABBox>& casterBoxes);
    void BuildShadowPoint(LightEntry& entry, GraphicsScene& shadowScene, mem::vector<Entity*>& entities);
    // Orthographic over 110 x 110 units about the volume's corners as the
    // light sees them, its x and y translation snapped to the texels of a
    // map of `mapSize`, so that a still world point keeps its texel while
    // the camera moves. A volume without corners gives a map about the
    // camera.
    static void UniformShadowMapMatrix(Camera const& camera, Vec3 const& lightDirection, Frustum const& volume,
                                       float mapSize, Mat4& out);
    // The light-space perspective warp along the view direction seen across
    // the light. False, with `out` untouched, when it cannot be formed: a
    // view along the light, a volume without depth across it, or a corner
    // behind the warp's centre; the caller then takes the uniform one.
    static bool LightSpacePerspectiveShadowMapMatrix(Camera const& camera, Vec3 const& lightDirection,
                                                     Frustum const& volume, Mat4& out);
    // The caster passes of a shadow scene into its pass vector.
    void ExecutePrepareShadow(LightEntry const* entry, GraphicsScene& shadowScene);
    // Draw a shadow scene into the entry's map (the primary surface without
    // one), cleared to white; a point map keeps a white one-texel border.
    void RenderShadowDirectional(LightEntry const& entry, GraphicsScene& shadowScene);
    void RenderShadowPoint(LightEntry const& entry, GraphicsScene& shadowScene);
    void RenderShadow(LightEntry const& entry, GraphicsScene& shadowScene);
    // The box grown to hold each of its corners that lies inside the sphere
    // once pushed out along the line from the centre to the surface.
    static void CalculateShadowBounds(ABBox const& box, Sphere const& sphere, ABBox& out);
    // The maps handed out since the last BuildShadows (or Reset).
    unsigned GetLargePointShadowMapsUsed() const { return m_largePointShadowMapsUsed; }
    unsigned GetSmallPointShadowMapsUsed() const { return m_smallPointShadowMapsUsed; }
    bool IsDirectionalShadowMapUsed() const { return m_directionalShadowMapUsed; }

    // The settings the scene building and light set-up read.
    void SetLightingEnabled(bool enabled) { m_lightingEnabled = enabled; }
    bool GetLightingEnabled() const { return m_lightingEnabled; }
    void SetLightRigsEnabled(bool enabled) { m_lightRigsEnabled = enabled; }
    bool GetLightRigsEnabled() const { return m_lightRigsEnabled; }
    void SetReflectionsEnabled(bool enabled) { m_reflectionsEnabled = enabled; }
    bool GetReflectionsEnabled() const { return m_reflectionsEnabled; }
    // The frame's light list; entries point into the scenes' light lists.
    mem::vector<LightEntry>& GetLights() { return m_lights; }
    mem::vector<LightEntry> const& GetLights() const { return m_lights; }
    // The shadow target of a light without a shadow map.
    RenderSurface* GetWhiteShadowSurface() const { return m_whiteShadowSurface; }

protected:
    GraphicsCanvas& m_canvas;
    SceneSource* m_sceneSource = nullptr;
    bool m_renderTargetsCreated = false;

    // One camera view: the build job, then RenderScene.
    void RenderCamera(Camera const& camera, Region* cameraRegion, Viewport const& viewport, Frustum const& frustum,
                      unsigned renderFlags, bool regionFlag, WorldFrustum const* worldFrustum);
    void RenderScene(GraphicsScene& scene);
    // The first steps of Render and RenderCustomScene, and their last one.
    void BeginRenderCall();
    void EndRenderCall();
    // When target glow is on: the scene's "outlineStyle" passes drawn into
    // a temporary surface that the canvas glows onto the saved colour target.
    void RenderTargetGlow(GraphicsScene& scene);
    // The colour and depth targets and viewport Render found.
    RenderSurface* m_savedColorTarget = nullptr;
    RenderSurface* m_savedDepthTarget = nullptr;
    Viewport m_savedViewport;
    // The depth target RenderDepth made this frame (a temporary surface).
    RenderSurface* m_depthTarget = nullptr;

private:
    int32_t m_renderMode = 0;
    bool m_multithreadingAllowed = false;
    bool m_multithreaded = true;
    unsigned m_directionalShadowMapSize = 64;
    unsigned m_pointShadowMapSize = 64;

    template <typename Job> Job* TakeJob();
    void StartWorkers();
    // What a worker is doing, as the job system's choices need it.
    enum WorkerState : int
    {
        WORKER_WATCHING,
        WORKER_RUNNING,
        WORKER_SLEEPING,
        // Asleep and signalled, not yet back on a processor.
        WORKER_WAKING,
    };
    // A worker's state and the event that wakes it (defined with the job
    // system).
    struct WorkerSlot;
    // A taker's list for the second halves of CollectInTwo (defined with the
    // job system).
    struct SideList;
    // The taker that is not a worker: the thread in WaitForJobs.
    static constexpr unsigned kWaitingThread = kWorkerThreadCount;
    // Moves a pending job `taker` may run to the running list, as the
    // system's rules above say; a worker that takes one is then running.
    // `patient`: the waiting thread has given a watching worker its grace.
    // Null when none.
    // `ownOnly`: a worker takes only the jobs meant for it.
    GraphicsMTJob* TakePendingJob(unsigned taker, bool patient, bool ownOnly = false);
    // Whether `taker` may run a job meant for `worker`; under m_jobLock.
    bool MayTake(unsigned taker, unsigned worker, bool patient) const;
    // Runs a job a worker took, then leaves the worker watching.
    void RunTakenJob(GraphicsMTJob* job, unsigned worker);
    // Moves this job from the pending queue to the running list; false when
    // a thread has taken it already.
    bool TakeBackPendingJob(GraphicsMTJob* job);
    // Collects `first` into `passes` on this thread while another thread
    // collects `second` into a list of its own and appends it once `first`
    // is in: `passes` ends as `first` then `second` would leave it, which is
    // how they run while the jobs run inline. A half no thread has started
    // is collected here, straight into `passes`. Where the workers have one
    // processor both halves are collected here, one after the other: a
    // second thread could only take turns with this one on it.
    template <class First, class Second>
    void CollectInTwo(mem::vector<RenderablePass>& passes, First const& first, Second const& second)
    {
        CollectInTwoParts(passes, &CallCollector<First>, &first, &CallCollector<Second>, &second);
    }
    // The second half of a CollectInTwo: a job of the renderer's own that
    // collects into a list of its own (defined with the job system).
    class SideJob;
    using PassCollector = void (*)(void const* context, mem::vector<RenderablePass>& passes);
    template <class Collect> static void CallCollector(void const* context, mem::vector<RenderablePass>& passes)
    {
        (*static_cast<Collect const*>(context))(passes);
    }
    void CollectInTwoParts(mem::vector<RenderablePass>& passes, PassCollector first, void const* firstContext,
                           PassCollector second, void const* secondContext);
    SideJob* TakeSideJob();
    unsigned SideJobWorker() const;
    // QueueJob for the given worker; any worker's turn past the turns.
    void QueueJobFor(GraphicsMTJob* job, unsigned worker);
    void ReturnSideJob(SideJob* job);
    // The next job for the worker: watched for, then slept for; null once
    // the renderer stops its workers.
    GraphicsMTJob* WaitForWork(unsigned worker);
    // Puts the worker to sleep until it is woken, unless a job it may take
    // (`ownOnly`: one meant for it) is pending. Before it sleeps it wakes the
    // sleeping workers of the jobs left pending while no thread waits for
    // them.
    void SleepUnlessJobFor(unsigned worker, bool ownOnly);
    // Wakes the sleeping worker a job was meant for, or, when that worker is
    // busy, one that sleeps; neither when the awake workers fill the limit.
    void WakeFor(unsigned worker);
    // Signals a sleeping worker; false when it is not asleep.
    bool WakeWorker(unsigned worker);
    // Under m_jobLock: nothing pending and every running job done; then the
    // next frame's turns start at worker 0.
    bool AreQueuedJobsDone();
    // Reads one worker's binding, in turn (none for kWorkerThreadCount), and
    // sizes the turns and the awake limit from the processors the workers
    // have. The frame's thread.
    void RefreshWorkerProcessors(unsigned worker);
    // Reads the processor quota again once kProcessorQuotaRereadSeconds have
    // passed since it was last read. The frame's thread.
    void RereadProcessorQuotaWhenDue();
    // Waits in a watching round while a test holds the worker.
    void StayWhileHeld(unsigned worker);
    // One round of a thread's spinning wait for a job or for jobs to finish.
    void WatchPause() const;
    void StopWorkers();
    void ReturnFrameJobs();
    void DestroyRenderTargetSurface(RenderSurface*& surface);
    // The white surface and the maps used this frame, through the debug
    // shader.
    void DrawShadowMapsForDebug(GraphicsShader2 const& shader, RenderGenerationId generation);
    RenderSurface* MakeClearedSurface(int size, RenderTextureFormat color, RenderTextureFormat depth);
    RenderSurface* MakeClearedSurface(int size, RenderSurface* sharedDepthOwner);

    // Per-frame settings (Reset restores all but the colours and fog).
    bool m_shadowsEnabled = true;
    bool m_depthPassEnabled = true;
    bool m_postEffectsEnabled = true;
    bool m_fogEnabled = true;
    bool m_targetGlowEnabled = false;
    bool m_depthOfFieldEnabled = false;
    bool m_ambientOcclusionEnabled = false;
    bool m_fxaaEnabled = false;
    bool m_wireframeEnabled = false;
    bool m_showLights = false;
    float m_shadowSoftness = 0.0f;
    BackgroundMode m_backgroundMode = BACKGROUND_PLAIN;
    Color m_backgroundColor1{0, 0, 0, 1};
    Color m_backgroundColor2{0, 0, 0, 1};
    GraphicsTexture const* m_backgroundTexture = nullptr;
    unsigned m_clearFlags = kDefaultClearFlags;
    Color m_skyAmbientColor;
    Color m_groundAmbientColor;
    Color m_fogColor;
    Vec3 m_depthFogParams;
    Vec3 m_heightFogParams;
    WorldVec3 m_cameraTarget;
    RenderGenerationId m_renderGeneration = RGI_UNKNOWN;
    int m_gameTime = 0;
    Plane m_clipPlane;
    float m_alphaMaskFactor = 0.0f;

    // The job system. Lock order: m_jobLock alone; nothing else is taken
    // while it is held (a worker's wake event is signalled after it is left).
    struct PendingJob
    {
        GraphicsMTJob* job;
        // The worker it is meant for.
        unsigned worker;
    };
    std::unique_ptr<CriticalSection> m_jobLock;
    std::atomic<bool> m_quit{false};
    mem::vector<GraphicsMTWorkerThread*> m_workers;
    std::unique_ptr<WorkerSlot[]> m_workerSlots;
    // One per worker, then the waiting thread's.
    std::unique_ptr<SideList[]> m_sideLists;
    // Under m_jobLock: the queue, oldest first, and the running list.
    mem::vector<PendingJob> m_pendingJobs;
    mem::vector<GraphicsMTJob*> m_runningJobs;
    // The turn of the next queued job, under m_jobLock; WaitForJobs starts
    // it again at worker 0.
    unsigned m_nextWorker = 0;
    // The queue's length, written under m_jobLock and watched without it.
    std::atomic<size_t> m_pendingCount{0};
    // Jobs queued for the workers that have not finished.
    std::atomic<unsigned> m_jobsInFlight{0};
    // The processors' worth of time the process's quota allows; 0: none.
    // Read again by the frame's thread, through m_quotaReader, once
    // kProcessorQuotaRereadSeconds have passed since m_quotaReadAt (core
    // clock ticks).
    unsigned m_processorQuota;
    ProcessorQuotaReader m_quotaReader;
    int64_t m_quotaReadAt;
    WorkerProcessorReader m_workerProcessorReader;
    unsigned const m_processorCount;
    // The turns were given at construction and stay as given.
    bool const m_turnsGiven;
    std::atomic<unsigned> m_workerProcessors;
    std::atomic<unsigned> m_workerTurns;
    std::atomic<unsigned> m_awakeLimit;
    // The workers' processors are fewer than the workers and the waiting
    // thread: the waiting thread does not leave a job to a watching worker.
    std::atomic<bool> m_oversubscribed;
    // WaitForJobs is running: jobs left for sleeping workers are run by the
    // waiting thread or a free worker.
    std::atomic<bool> m_waiting{false};
    // The waiting thread is running a job it took, and so takes no other
    // until that one is done.
    std::atomic<bool> m_waiterBusy{false};
    // The worker whose binding the next frame reads.
    unsigned m_nextBindingRead = 0;
    // The side jobs of CollectInTwo: all made, and those free, under
    // m_jobLock.
    mem::vector<std::unique_ptr<SideJob>> m_sideJobs;
    mem::vector<SideJob*> m_freeSideJobs;

    // Pools, one free list per job kind.
    static constexpr unsigned kJobKindCount = 8;
    mem::vector<GraphicsScene*> m_scenePool;
    mem::vector<GraphicsMTJob*> m_jobPools[kJobKindCount];
    mem::vector<ReflectionGroup*> m_reflectionGroupPool;
    mem::vector<ReflectionGroup*> m_reflectionGroups;
    unsigned m_scenesMade = 0;
    unsigned m_jobsMade = 0;
    unsigned m_reflectionGroupsMade = 0;
    // The frame's job lists.
    mem::vector<GraphicsMTJob_BuildReflection*> m_buildReflectionJobs;
    mem::vector<GraphicsMTJob_PrepareReflection*> m_prepareReflectionJobs;
    mem::vector<GraphicsMTJob_BuildShadow*> m_buildShadowJobs;
    mem::vector<GraphicsMTJob_PrepareShadow*> m_prepareShadowJobs;

    // Device resources.
    RenderTextureFormat m_shadowColorFormat = RTF_A8R8G8B8;
    bool m_largeDirectionalProjection = false;
    RenderSurface* m_directionalShadowMap = nullptr;
    RenderSurface* m_largePointShadowMaps[kMaxLargePointShadowTargets] = {};
    RenderSurface* m_smallPointShadowMaps[kMaxSmallPointShadowTargets] = {};
    RenderSurface* m_whiteSurface = nullptr;
    RenderSurface* m_frameBufferCopy = nullptr;
    GraphicsTexture const* m_depthMapLookupTexture = nullptr;
    // Which maps shadow drawing used this frame, for the debug view.
    bool m_directionalShadowMapUsed = false;
    unsigned m_largePointShadowMapsUsed = 0;
    unsigned m_smallPointShadowMapsUsed = 0;
    bool m_lightingEnabled = true;
    bool m_lightRigsEnabled = true;
    bool m_reflectionsEnabled = true;
    mem::vector<LightEntry> m_lights;
    RenderSurface* m_whiteShadowSurface = nullptr;
};

} // namespace GAME
