/*
 * Runs a whole render call, from saving the canvas state to putting it back. Render builds a
 * camera scene and RenderCustomScene takes a ready one, but both go through RenderScene, the post
 * effects, the debug drawing and Reset between BeginRenderCall and EndRenderCall. Inside
 * RenderScene, queued jobs gather passes while the calling thread builds the reflection and shadow
 * scenes; drawing starts after the wait. Jobs and their scenes are handed back once the drawing is
 * over.
 */
#include "core/Clock.h"
#include "core/CriticalSection.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"

namespace GAME {

// The saved targets serve twice: RenderFinalScene draws into them and EndRenderCall restores them.
// Generation and game time are sampled once, so that pass collection and shader parameters agree
// throughout the call. With no device, the saved viewport keeps its earlier value.
void GraphicsMTRenderer::BeginRenderCall()
{
    m_savedColorTarget = m_canvas.GetColorTarget();
    m_savedDepthTarget = m_canvas.GetDepthTarget();
    if (RenderDevice* device = m_canvas.GetRenderDevice())
        m_savedViewport = device->GetViewport();
    GraphicsEngine const* graphics = m_canvas.GetGraphicsEngine();
    m_renderGeneration = graphics ? graphics->GetGenerationId() : RGI_UNKNOWN;
    m_gameTime = GetGameTime();
}

void GraphicsMTRenderer::EndRenderCall()
{
    m_canvas.SetRenderTarget(0, m_savedColorTarget);
    m_canvas.SetDepthTarget(m_savedDepthTarget);
    m_canvas.SetViewport(m_savedViewport);
}

void GraphicsMTRenderer::Render(Camera const& camera, Region* cameraRegion, Viewport const& viewport,
                                Frustum const& frustum, unsigned renderFlags, bool regionFlag,
                                WorldFrustum const* worldFrustum)
{
    BeginRenderCall();
    RenderCamera(camera, cameraRegion, viewport, frustum, renderFlags, regionFlag, worldFrustum);
    RenderPostEffects(camera, cameraRegion, viewport);
    RenderDebug();
    Reset();
    EndRenderCall();
}

void GraphicsMTRenderer::RenderCamera(Camera const& camera, Region* cameraRegion, Viewport const& viewport,
                                      Frustum const& frustum, unsigned renderFlags, bool regionFlag,
                                      WorldFrustum const* worldFrustum)
{
    GraphicsMTJob_BuildScene* job = CreateBuildSceneJob();
    GraphicsScene* scene = CreateScene();
    scene->SetType(GraphicsScene::SCENE_CAMERA);
    scene->SetRenderFlags(renderFlags);
    scene->SetViewer(camera, cameraRegion, viewport, frustum);
    job->SetScene(scene);
    job->regionFlag = regionFlag;
    job->worldFrustum = worldFrustum;
    // Scenes are built on the calling thread.
    ExecuteJob(job);
    ClearPendingJobs();
    RenderScene(*scene);
    DestroyScene(scene);
    DestroyJob(job);
}

// The caller holds the scene until RenderCustomScene draws and destroys it.
GraphicsScene* GraphicsMTRenderer::GetCustomScene(Camera const& camera, Region* cameraRegion, Viewport const& viewport,
                                                  Frustum const& frustum, unsigned renderFlags)
{
    GraphicsScene* scene = CreateScene();
    scene->SetType(GraphicsScene::SCENE_CAMERA);
    scene->SetRenderFlags(renderFlags);
    scene->SetViewer(camera, cameraRegion, viewport, frustum);
    return scene;
}

// Takes the scene over through the reference: it is destroyed and the caller's pointer becomes
// null, so a second call with that pointer does nothing.
void GraphicsMTRenderer::RenderCustomScene(GraphicsScene*& scene)
{
    if (!scene)
        return;
    BeginRenderCall();
    // Has to come before RenderScene, which sets up the lights as its first step.
    if (scene->IsRenderFlagSet(RENDER_FLAG_SUN))
        AddSceneLight(*scene, scene->GetCameraRegion());
    RenderScene(*scene);
    RenderPostEffects(scene->GetCamera(), scene->GetCameraRegion(), scene->GetViewport());
    RenderDebug();
    Reset();
    EndRenderCall();
    DestroyScene(scene);
    scene = nullptr;
}

void GraphicsMTRenderer::RenderScene(GraphicsScene& scene)
{
    // The jobs queued below read the lights, and the passes they make keep pointers to light
    // entries. The light list must therefore stay unchanged until the last pass is drawn.
    LightEntry const* sun = SetupLights(scene);

    GraphicsMTJob_PrepareScene* prepareScene = CreatePrepareSceneJob();
    prepareScene->SetScene(&scene);
    prepareScene->sun = sun;
    QueueJob(prepareScene);

    RenderDevice* device = m_canvas.GetRenderDevice();
    GraphicsMTJob_PrepareDepth* prepareDepth = nullptr;
    // A device with its own depth surface needs no separate depth pass. prepareDepth then stays
    // null, which also skips RenderDepth further down.
    if (device && !device->HasDepthSurface()) {
        prepareDepth = CreatePrepareDepthJob();
        prepareDepth->SetScene(&scene);
        QueueJob(prepareDepth);
    }

    GraphicsMTJob_PrepareTransparency* prepareTransparency = CreatePrepareTransparencyJob();
    prepareTransparency->SetScene(&scene);
    prepareTransparency->sun = sun;
    QueueJob(prepareTransparency);

    // Reflection scenes are built here while the queued jobs run.
    BuildReflections(scene, m_buildReflectionJobs, true);
    for (GraphicsMTJob_BuildReflection* build : m_buildReflectionJobs) {
        GraphicsMTJob_PrepareReflection* prepare = CreatePrepareReflectionJob();
        // Build and prepare job share one scene, so it has to outlive them both.
        prepare->SetScene(build->GetScene());
        prepare->sun = sun;
        prepare->group = build->group;
        QueueJob(prepare);
        m_prepareReflectionJobs.push_back(prepare);
    }
    // Shadow scenes are built here too.
    BuildShadows(scene, m_buildShadowJobs, true);
    for (GraphicsMTJob_BuildShadow* build : m_buildShadowJobs) {
        GraphicsMTJob_PrepareShadow* prepare = CreatePrepareShadowJob();
        prepare->SetScene(build->GetScene());
        prepare->light = build->light;
        QueueJob(prepare);
        m_prepareShadowJobs.push_back(prepare);
    }

    // The jobs fill the pass lists drawn below, so none of those lists may be read before this
    // returns.
    WaitForJobs();
    ClearPendingJobs();

    for (GraphicsMTJob_PrepareReflection* prepare : m_prepareReflectionJobs)
        RenderReflection(*prepare->GetScene(), sun, *prepare->group);
    // Shadow maps must be finished before the final scene, whose shaders sample them.
    for (GraphicsMTJob_PrepareShadow* prepare : m_prepareShadowJobs)
        RenderShadow(*prepare->light, *prepare->GetScene());

    if (prepareDepth)
        RenderDepth(scene, prepareDepth->passes);
    RenderFinalScene(scene);
    // Transparent passes go over the finished scene. They are already ordered far to near, so
    // sortFirst is false; sorting them by shader would spoil the blending.
    if (!prepareTransparency->passes.empty())
        RenderScenePasses(scene, prepareTransparency->passes, 0, -1, 11000, false, true, GetSceneParamsSetter());
    if (m_showLights)
        DrawLightBounds(scene, m_lights);

    DestroyJob(prepareScene);
    DestroyJob(prepareDepth);
    DestroyJob(prepareTransparency);
    ReturnFrameJobs();
}

// Scenes are destroyed through the build jobs alone. The prepare jobs point to the same scenes, so
// doing it there too would destroy them twice. Emptying the lists keeps the next scene from
// touching jobs already returned.
void GraphicsMTRenderer::ReturnFrameJobs()
{
    for (GraphicsMTJob_BuildReflection* job : m_buildReflectionJobs) {
        DestroyScene(job->GetScene());
        DestroyJob(job);
    }
    for (GraphicsMTJob_BuildShadow* job : m_buildShadowJobs) {
        DestroyScene(job->GetScene());
        DestroyJob(job);
    }
    for (GraphicsMTJob_PrepareReflection* job : m_prepareReflectionJobs)
        DestroyJob(job);
    for (GraphicsMTJob_PrepareShadow* job : m_prepareShadowJobs)
        DestroyJob(job);
    m_buildReflectionJobs.clear();
    m_buildShadowJobs.clear();
    m_prepareReflectionJobs.clear();
    m_prepareShadowJobs.clear();
}

} // namespace GAME
