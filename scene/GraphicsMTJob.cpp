/*
 * Hands each job's stored inputs to the matching renderer method, which does the building or the
 * pass collection. The scene must be set before Execute, which dereferences it. The done flag goes
 * up last, with a release store, so a thread that sees it through IsDone also sees the results.
 * Clear then drops the borrowed pointers and empties the input and pass lists.
 */
#include "scene/GraphicsMTJob.h"

#include "scene/GraphicsLight.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/ReflectionGroup.h"

namespace GAME {

void GraphicsMTJob::Clear()
{
    // Only the pointer is dropped; the scene itself is not released here.
    m_scene = nullptr;
    SetDone(false);
}

void GraphicsMTJob_BuildScene::Execute()
{
    m_renderer.BuildScene(regionFlag, worldFrustum, *m_scene, regions);
    SetDone(true);
}

void GraphicsMTJob_BuildScene::Clear()
{
    GraphicsMTJob::Clear();
    regionFlag = false;
    worldFrustum = nullptr;
    regions.clear();
}

void GraphicsMTJob_PrepareScene::Execute()
{
    m_renderer.ExecutePrepareScene(*m_scene, sun);
    SetDone(true);
}

void GraphicsMTJob_PrepareScene::Clear()
{
    GraphicsMTJob::Clear();
    sun = nullptr;
}

// Defined here because the header only forward-declares RenderablePass, and the vector member
// needs the full type to destroy its elements.
GraphicsMTJob_PrepareDepth::GraphicsMTJob_PrepareDepth(GraphicsMTRenderer& renderer) : GraphicsMTJob(renderer, kKind) {}

GraphicsMTJob_PrepareDepth::~GraphicsMTJob_PrepareDepth() = default;

void GraphicsMTJob_PrepareDepth::Execute()
{
    m_renderer.ExecutePrepareDepth(*m_scene, passes);
    SetDone(true);
}

void GraphicsMTJob_PrepareDepth::Clear()
{
    GraphicsMTJob::Clear();
    passes.clear();
}

GraphicsMTJob_PrepareTransparency::GraphicsMTJob_PrepareTransparency(GraphicsMTRenderer& renderer)
    : GraphicsMTJob(renderer, kKind)
{}

GraphicsMTJob_PrepareTransparency::~GraphicsMTJob_PrepareTransparency() = default;

void GraphicsMTJob_PrepareTransparency::Execute()
{
    m_renderer.ExecutePrepareTransparency(*m_scene, sun, passes, m_sortKeys);
    SetDone(true);
}

void GraphicsMTJob_PrepareTransparency::Clear()
{
    GraphicsMTJob::Clear();
    // m_sortKeys is scratch space and is not reset, so it may still hold the last run's keys at
    // the next Execute.
    passes.clear();
    sun = nullptr;
}

void GraphicsMTJob_BuildReflection::Execute()
{
    // Reflection views are built relative to their own camera region.
    if (Region* cameraRegion = m_scene->GetCameraRegion())
        m_scene->SetRegionToSceneCoords(cameraRegion, Coords());
    // The region mapping has to be in place by now; a scene without a camera region keeps the
    // mapping it had.
    m_renderer.BuildScene(false, nullptr, *m_scene, regions);
    SetDone(true);
}

void GraphicsMTJob_BuildReflection::Clear()
{
    GraphicsMTJob::Clear();
    group = nullptr;
    regions.clear();
}

void GraphicsMTJob_PrepareReflection::Execute()
{
    m_renderer.ExecutePrepareReflection(*m_scene, sun);
    SetDone(true);
}

void GraphicsMTJob_PrepareReflection::Clear()
{
    GraphicsMTJob::Clear();
    sun = nullptr;
    group = nullptr;
}

void GraphicsMTJob_BuildShadow::Execute()
{
    // Any type but point takes the directional path, the only one that uses the scene bounds and
    // caster boxes.
    if (light->light->GetType() == GraphicsLight::LIGHT_POINT)
        m_renderer.BuildShadowPoint(*light, *m_scene, entities);
    else
        m_renderer.BuildShadowDirectional(sceneMin, sceneMax, *light, *m_scene, entities, casterBoxes);
    SetDone(true);
}

void GraphicsMTJob_BuildShadow::Clear()
{
    GraphicsMTJob::Clear();
    sceneMin = Vec3();
    sceneMax = Vec3();
    light = nullptr;
    entities.clear();
    casterBoxes.clear();
}

void GraphicsMTJob_PrepareShadow::Execute()
{
    m_renderer.ExecutePrepareShadow(light, *m_scene);
    SetDone(true);
}

void GraphicsMTJob_PrepareShadow::Clear()
{
    GraphicsMTJob::Clear();
    light = nullptr;
}

} // namespace GAME
