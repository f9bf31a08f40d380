/*
 * Draws a scene whose passes are already collected into the targets saved at the start of the
 * render call, then lays the post objects, the target glow and the full-screen effects over it.
 * RenderFinalScene drains the scene's own pass list first, because the post objects and the glow
 * collect into that same list and rely on finding it empty. RenderDepth has to run earlier: on a
 * device with no depth surface of its own, occlusion and glow depend on the m_depthTarget it sets.
 * Light outlines go through the primitive drawer and use no passes.
 */
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "environment/AmbianceManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"

namespace GAME {

namespace {

constexpr unsigned kDepthTargetClearFlags = RCF_COLOR | RCF_DEPTH;

// With no options object the answer is false, so the feature counts as off.
bool OptionOn(Options::BoolName name)
{
    Options const* options = CurrentOptions();
    return options && options->GetBool(name);
}

// A position of `target` in the frame of `region`.
Vec3 InRegion(WorldVec3 const& target, Region const* region)
{
    // The position is relative to the target's own region, so the difference of the region offsets
    // carries it across: (3, 0, 2) with a difference of (100, 0, 0) gives (103, 0, 2).
    return target.GetRegionPosition() + GetOffsetDifference(target.GetRegion(), region);
}

} // namespace

void GraphicsMTRenderer::RenderFinalScene(GraphicsScene& scene)
{
    RenderDevice* device = m_canvas.GetRenderDevice();
    // Depth, shadow and reflection drawing may have left other targets bound, so the ones kept by
    // BeginRenderCall are put back first.
    m_canvas.SetRenderTarget(0, m_savedColorTarget);
    m_canvas.SetDepthTarget(m_savedDepthTarget);
    m_canvas.SetViewport(scene.GetViewport());
    m_canvas.SetClearColor(Color(0, 0, 0, 1));
    m_canvas.EnableWireframe(m_wireframeEnabled);
    RenderBackground(scene.GetViewport());

    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    ShaderParamsSetter const& setter = GetSceneParamsSetter();
    if (m_ambientOcclusionEnabled) {
        // Sorts the whole list but draws it only up to order 4999, and returns where it stopped.
        // Orders 100, 4999 and 5000 give two passes drawn and a next of 2.
        unsigned const next = RenderScenePasses(scene, passes, 0, -1, 4999, true, true, setter);
        RenderSurface* deviceDepth = device ? device->GetDepthSurface() : nullptr;
        RenderTexture* depth = deviceDepth ? deviceDepth->GetDepthTexture() : GetDepthTexture();
        if (deviceDepth || m_depthTarget)
            m_canvas.ApplySSAO(depth, scene.GetCamera().GetNearPlane(), scene.GetCamera().GetFarPlane());
        // The list is already sorted, so next still names the right pass. If the first call drew
        // everything, it emptied the list and this call returns at once.
        RenderScenePasses(scene, passes, next, -1, 11000, false, true, setter);
    } else {
        RenderScenePasses(scene, passes, 0, -1, 11000, true, true, setter);
    }

    RenderPostObjects(scene);
    RenderTargetGlow(scene);
}

void GraphicsMTRenderer::RenderTargetGlow(GraphicsScene& scene)
{
    if (!m_targetGlowEnabled)
        return;
    RenderDevice* device = m_canvas.GetRenderDevice();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    CollectPassesForStyle(RenderStyleNames::Get().outlineStyle, 0, 11000, scene.GetRenderables(), passes, nullptr);
    if (passes.empty())
        return;
    Viewport const& viewport = scene.GetViewport();
    RenderSurface* glow =
        m_canvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, RTF_A8R8G8B8, RTF_NONE, false);
    // Left in the shared list, the outline passes would be drawn by its next user.
    if (!glow) {
        passes.clear();
        return;
    }
    m_canvas.SetRenderTarget(0, glow);
    m_canvas.SetDepthTarget(device && device->HasDepthSurface() ? device->GetDepthSurface() : m_depthTarget);
    // The depth is not cleared, because the outlines are to be tested against the scene's depth.
    m_canvas.Clear(RCF_COLOR, 1.0f);
    RenderScenePasses(scene, passes, 0, -1, 11000, true, false, GetSceneParamsSetter());
    // The glow surface is about to be read, so it must no longer be bound as the target.
    m_canvas.SetRenderTarget(0, m_savedColorTarget);
    m_canvas.SetDepthTarget(m_savedDepthTarget);
    m_canvas.ApplyGlow(glow, 1.25f, 1.0f);
}

void GraphicsMTRenderer::RenderDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes)
{
    RenderDevice* device = m_canvas.GetRenderDevice();
    bool const highPrecision = UsesHighPrecisionDepthBuffer();
    // Soft particles ask for this pass only with high-precision depth; depth of field and the
    // target outline ask for it either way.
    bool const wanted = OptionOn(Options::depthOfField) || (OptionOn(Options::softParticles) && highPrecision) ||
                        OptionOn(Options::targetOutline);
    if (m_depthPassEnabled && device && !device->HasDepthSurface() && wanted) {
        Viewport const& viewport = scene.GetViewport();
        RenderSurface* target = nullptr;
        // Falls back in steps, from float colour to eight-bit colour to the primary surface, so a
        // failed allocation does not end the depth pass.
        if (highPrecision)
            target = m_canvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, RTF_A16B16G16R16F,
                                                            RTF_R32F, false);
        if (!target)
            target =
                m_canvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, RTF_A8R8G8B8, RTF_R32F, false);
        if (!target)
            target = m_canvas.GetPrimarySurface();
        m_depthTarget = target;
        m_canvas.SetRenderTarget(0, target);
        m_canvas.SetDepthTarget(target);
        m_canvas.SetClearColor(Color(0, 0, 0, 1));
        m_canvas.SetViewport(viewport);
        m_canvas.Clear(kDepthTargetClearFlags, 1.0f);
        RenderScenePasses(scene, passes, 0, -1, 11000, false, false, GetSceneParamsSetter());
    }
    // The passes are dropped even when nothing was drawn, so the caller gets the list back empty.
    passes.clear();
}

void GraphicsMTRenderer::RenderPostObjects(GraphicsScene& scene)
{
    RenderStyleNames const& names = RenderStyleNames::Get();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    for (Name const* style : {&names.postObjectRenderStyle, &names.postRenderStyle}) {
        if (CollectPassesForStyle(*style, 0, 11000, scene.GetRenderables(), passes, nullptr) == 0)
            continue;
        // Renewed for each style, so that the second one can read a screen that already holds the
        // first. A style that added no passes skips the copy as well.
        UpdateFrameBufferCopy();
        RenderScenePasses(scene, passes, 0, -1, 11000, true, false, GetSceneParamsSetter());
    }
}

void GraphicsMTRenderer::RenderPostEffects(Camera const& camera, Region* cameraRegion, Viewport const& viewport)
{
    if (m_postEffectsEnabled) {
        AmbianceManager::Environment const environment =
            IsRegionUnderground(cameraRegion) ? AmbianceManager::Indoor : AmbianceManager::Outdoor;
        AmbianceManager const* ambiance = CurrentAmbianceManager();
        AmbianceManager::AdjustmentParams adjustment;
        if (ambiance && ambiance->GetEnvironmentEffects()) {
            Vec3 const bloom = ambiance->GetBloomParameters(environment);
            // Both limits are strict: an x of 1 with a y of exactly 0.25 gives no bloom.
            if (bloom.x > 0.0f && bloom.y > 0.25f) {
                m_canvas.SetViewport(viewport);
                m_canvas.HotBlurFrameBuffer(512, 512, bloom.x, bloom.y, bloom.z);
            }
            adjustment = ambiance->GetAdjustmentParameters(environment);
        }
        float const* a = adjustment.values;
        // Values 0, 0, 0, 1, 1, 1 skip the full-screen pass, while 0.1 in a[0] alone starts it.
        // The arguments are not in array order: a[1] goes before a[0], and a[2] is negated.
        if (a[1] != 0.0f || a[0] != 0.0f || a[2] != 0.0f || a[3] < 1.0f || a[4] < 1.0f || a[5] < 1.0f)
            m_canvas.ApplyEnhancement(a[1], a[0], -a[2], a[3], a[4], a[5]);
    }
    if (m_depthOfFieldEnabled && m_cameraTarget.GetRegion()) {
        Vec3 const offset = camera.GetCoords().origin - InRegion(m_cameraTarget, cameraRegion);
        float const distance = Length(offset);
        RenderSurface* depthBuffer = GetDepthBuffer();
        RenderTexture* depth = depthBuffer ? depthBuffer->GetDepthTexture() : GetDepthTexture();
        float nearRange = 0.0f;
        float farRange = 0.0f;
        // The focus follows the camera target: a distance of 20 and a nearRange of 5 give 25,
        // while farRange is passed on unchanged.
        if (depth && CurrentDepthOfFieldRange(nearRange, farRange)) {
            m_canvas.ApplyDepthOfField(depth, camera.GetNearPlane(), camera.GetFarPlane(), distance + nearRange,
                                       farRange);
        }
    }
    if (m_fxaaEnabled)
        m_canvas.ApplyFXAA();
}

void GraphicsMTRenderer::DrawLightBounds(GraphicsScene& scene, mem::vector<LightEntry> const& lights)
{
    GraphicsPrimitiveDrawer& drawer = m_canvas.GetPrimitiveDrawer();
    drawer.SetCamera(scene.GetCameraRegion(), scene.GetCamera(), scene.GetViewport());
    for (LightEntry const& entry : lights) {
        GraphicsLight const* light = entry.light;
        if (!light)
            continue;
        // Centre lines are left out for a targeted light, since its list of renderables decides
        // what it lights, not this sphere.
        if (light->GetType() == GraphicsLight::LIGHT_POINT && entry.bounds.radius > 0.0f) {
            drawer.SetColor(light->GetColor());
            DrawAxisSphere(drawer, entry.bounds.center, entry.bounds.radius, 32);
            if (!light->IsTargeted())
                DrawAxisLines(drawer, entry.bounds.center, entry.bounds.radius);
        } else if (light->GetType() == GraphicsLight::LIGHT_DIRECTIONAL && m_cameraTarget.GetRegion()) {
            // A directional light has no place of its own to mark, so its arrow is anchored at the
            // camera target and reaches five times the light's Z axis away from it.
            Vec3 const target = InRegion(m_cameraTarget, scene.GetCameraRegion());
            Color const yellow(1, 1, 0, 1);
            DrawArrow(drawer, target + light->GetObjectToWorldCoords().GetZAxis() * 5.0f, target, yellow, yellow,
                      Vec3(0, 1, 0));
        }
    }
    drawer.Flush();
}

} // namespace GAME
