/*
 * Draws a scene in two stages: geometry first fills a set of surfaces, the G-buffer, and lighting
 * is then added with rectangles that read those surfaces as textures. The prepare step puts
 * deferred, emissive and stencil passes into the scene's one pass list and keeps their counts,
 * which the final render uses as offsets, so it must run first on the same list. Each lighting,
 * fog or glow step begins a style of the deferred shader, sets its parameters and draws one
 * rectangle. When the render mode is another one or a surface is missing, preparing and drawing
 * fall back to the base renderer.
 */
#include "scene/GraphicsDeferredRenderer.h"

#include "core/Color.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Rect.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"

namespace GAME {

namespace {

// Made once, on first use; a function-local static is thread-safe.
struct DeferredNames
{
    // This first group holds style names, which select how a rectangle is drawn. The second group
    // holds the names of shader parameters.
    Name ambient = Name::Create("ambient");
    Name directional = Name::Create("directional");
    Name directionalAmbient = Name::Create("directionalAmbient");
    Name point = Name::Create("point");
    Name pointSpecular = Name::Create("pointSpecular");
    Name pointGrouped = Name::Create("pointGrouped");
    Name pointSpecularGrouped = Name::Create("pointSpecularGrouped");
    Name fog = Name::Create("fog");
    Name glow = Name::Create("glow");
    Name stencil = Name::Create("stencil");
    Name overwrite = Name::Create("overwrite");

    Name albedoTexture = Name::Create("albedoTexture");
    Name normalTexture = Name::Create("normalTexture");
    Name materialTexture = Name::Create("materialTexture");
    Name specularTexture = Name::Create("specularTexture");
    Name glowTexture = Name::Create("glowTexture");
    Name depthTexture = Name::Create("depthTexture");
    Name shadowTexture = Name::Create("shadowTexture");
    Name upVector = Name::Create("upVector");
    Name skyAmbientColor = Name::Create("skyAmbientColor");
    Name groundAmbientColor = Name::Create("groundAmbientColor");
    Name specularPower = Name::Create("specularPower");
    Name specularIntensity = Name::Create("specularIntensity");
    Name shadowBias = Name::Create("shadowBias");
    Name shadowBluriness = Name::Create("shadowBluriness");
    Name screenToCameraMatrix = Name::Create("screenToCameraMatrix");
    Name cameraToShadowMatrix = Name::Create("cameraToShadowMatrix");
    Name lightColor = Name::Create("lightColor");
    Name lightDirection = Name::Create("lightDirection");
    Name lightPosition = Name::Create("lightPosition");
    Name lightMaxDistance = Name::Create("lightMaxDistance");
    Name fogColor = Name::Create("fogColor");
    Name depthFogParams = Name::Create("depthFogParams");
    Name heightFogParams = Name::Create("heightFogParams");
    Name zNear = Name::Create("zNear");
    Name zFar = Name::Create("zFar");
};

DeferredNames const& DeferredStyleNames()
{
    static DeferredNames const names;
    return names;
}

// Used for directional lights alone; point lights take the current default bias.
constexpr float kDirectionalShadowBias = -0.001f;
// Lies above 9999, the highest sort order collected in ExecutePrepareScene, and is passed with
// each of the three ranges.
constexpr int kSortOrderLimit = 11000;

// Accepts null because a light may come without a shadow target; the shader is then given a null
// texture.
RenderTexture* SurfaceColor(RenderSurface* surface)
{
    return surface ? surface->GetTexture() : nullptr;
}

RenderTexture* SurfaceDepth(RenderSurface* surface)
{
    return surface ? surface->GetDepthTexture() : nullptr;
}

// A direction of the scene in the camera's frame.
Vec3 ToCameraVector(GraphicsScene const& scene, Vec3 const& v)
{
    // Transforms a direction, so the camera's position plays no part. A light's position needs
    // TransformPoint instead.
    return scene.GetCamera().GetCoords().GetInverse().TransformVector(v);
}

} // namespace

GraphicsDeferredRenderer::GraphicsDeferredRenderer(GraphicsCanvas& canvas) : GraphicsMTRenderer(canvas)
{
    // Mode 1 is what IsDeferred asks for. Without an engine or a shader manager the shader stays
    // null, and BeginStyle then turns the lighting, fog and glow steps into no-ops.
    SetRenderMode(1);
    GraphicsEngine* graphics = canvas.GetGraphicsEngine();
    if (graphics && graphics->GetShaderManager())
        m_deferredShader = graphics->LoadShader2(kShaderName);
}

GraphicsDeferredRenderer::~GraphicsDeferredRenderer()
{
    // Called directly, without the created flag that DestroyRenderTargets tests, and before the
    // base destructor runs, while m_canvas can still be used.
    DestroyGBuffer();
    if (m_deferredShader) {
        if (GraphicsEngine* graphics = m_canvas.GetGraphicsEngine())
            graphics->UnloadShader2(m_deferredShader);
        m_deferredShader = nullptr;
    }
}

RenderSurface* GraphicsDeferredRenderer::GetGBufferTarget(unsigned index) const
{
    return index < kGBufferTargetCount ? m_gBuffer[index] : nullptr;
}

bool GraphicsDeferredRenderer::IsDeferred() const
{
    // The single test that chooses between the two paths. One null surface is enough to send
    // everything to the base renderer, so the deferred code below uses the G-buffer surfaces
    // without null checks.
    if (GetRenderMode() != 1)
        return false;
    for (RenderSurface* surface : m_gBuffer) {
        if (!surface)
            return false;
    }
    return true;
}

void GraphicsDeferredRenderer::CreateRenderTargets()
{
    // The flag is tested before the base method is called, here and in DestroyRenderTargets, so
    // both see the state from before the call.
    if (!m_renderTargetsCreated) {
        RenderDevice* device = m_canvas.GetRenderDevice();
        int const width = device ? device->GetWidth() : 0;
        int const height = device ? device->GetHeight() : 0;
        // A surface the device refuses stays null (see IsDeferred).
        for (unsigned i = 0; i < kGBufferTargetCount && device; ++i) {
            // Existing surfaces are kept, so a repeated call fills just the gaps. Surface 0 alone
            // gets a depth format, since its depth serves the whole G-buffer.
            if (!m_gBuffer[i])
                m_gBuffer[i] = m_canvas.CreateTextureSurface(width, height, kGBufferColorFormat,
                                                             i == 0 ? kGBufferDepthFormat : RTF_NONE);
        }
    }
    GraphicsMTRenderer::CreateRenderTargets();
}

void GraphicsDeferredRenderer::DestroyGBuffer()
{
    // Iterating by reference clears the array slots themselves. This makes a second call harmless,
    // as when the destructor follows DestroyRenderTargets.
    for (RenderSurface*& surface : m_gBuffer) {
        if (surface)
            m_canvas.DestroySurface(surface);
        surface = nullptr;
    }
}

void GraphicsDeferredRenderer::DestroyRenderTargets()
{
    if (m_renderTargetsCreated)
        DestroyGBuffer();
    GraphicsMTRenderer::DestroyRenderTargets();
}

void GraphicsDeferredRenderer::ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun)
{
    if (!IsDeferred()) {
        GraphicsMTRenderer::ExecutePrepareScene(scene, sun);
        return;
    }
    RenderStyleNames const& names = RenderStyleNames::Get();
    mem::vector<RenderableEntry> const& entries = scene.GetRenderables();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    // The order of these three calls fixes the layout of the pass list, deferred then emissive
    // then stencil, and RenderFinalScene relies on it. The sun is passed to the emissive passes
    // alone.
    m_deferredPasses = CollectPassesForStyle(names.deferredStyle, 0, 5999, entries, passes, nullptr);
    m_emissivePasses = CollectPassesForStyle(names.emissiveStyle, 0, 8999, entries, passes, sun);
    m_stencilPasses = CollectPassesForStyle(names.stencilStyle, 0, 9999, entries, passes, nullptr);
}

bool GraphicsDeferredRenderer::ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry,
                                                   unsigned passIndex, Name const& style, int lowestSortOrder,
                                                   int highestSortOrder, Sphere const* bounds, LightEntry const* light)
{
    bool const constructed = GraphicsMTRenderer::ConstructRenderPass(pass, entry, passIndex, style, lowestSortOrder,
                                                                     highestSortOrder, bounds, light);
    // The light group becomes the stencil reference of the geometry pass. RenderDeferredPointLight
    // later sets the same kind of number on the device, which ties a grouped light to the
    // renderables of its group.
    if (constructed && IsDeferred())
        pass.stencilRef = entry.renderable->GetLightGroup();
    return constructed;
}

RenderSurface* GraphicsDeferredRenderer::GetDepthBuffer()
{
    // Surface 0 is the one created with depth, so it stands in for the base renderer's depth
    // buffer.
    if (IsDeferred())
        return m_gBuffer[0];
    return GraphicsMTRenderer::GetDepthBuffer();
}

void GraphicsDeferredRenderer::RenderFinalScene(GraphicsScene& scene)
{
    if (!IsDeferred()) {
        GraphicsMTRenderer::RenderFinalScene(scene);
        return;
    }
    if (m_deferredShader)
        m_deferredShader->EnsureAvailable();

    // A clipping rectangle left from earlier drawing would cut the geometry stage, which has to
    // cover the whole viewport.
    m_canvas.ClearClippingRect();
    for (unsigned i = 0; i < kGBufferTargetCount; ++i)
        m_canvas.SetRenderTarget(static_cast<int>(i), m_gBuffer[i]);
    m_canvas.SetDepthTarget(m_gBuffer[0]);
    m_canvas.SetViewport(scene.GetViewport());
    m_canvas.SetClearColor(Color(0, 0, 0, 1));
    m_canvas.EnableWireframe(GetWireframeEnabled());
    RenderBackground(scene.GetViewport());

    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    ShaderParamsSetter const& setter = GetSceneParamsSetter();
    // The deferred passes start at index 0 of the list, and their count ends the range before the
    // first emissive pass.
    RenderScenePasses(scene, passes, 0, static_cast<int>(m_deferredPasses), kSortOrderLimit, true, false, setter);

    // The lighting steps read the G-buffer as textures, and a surface cannot be drawn to and
    // sampled at once. Target 0 goes back to the saved colour target and the others are unbound.
    m_canvas.SetRenderTarget(0, m_savedColorTarget);
    for (unsigned i = 1; i < kGBufferTargetCount; ++i)
        m_canvas.SetRenderTarget(static_cast<int>(i), nullptr);
    // The resolve comes before the saved target is bound, because the later steps draw with that
    // target and need the depth the geometry left in surface 0. Without a saved target there is
    // nothing to resolve into, and null is bound.
    if (m_savedDepthTarget)
        m_gBuffer[0]->Resolve(m_savedDepthTarget);
    m_canvas.SetDepthTarget(m_savedDepthTarget);

    mem::vector<LightEntry> const& lights = GetLights();
    // Ambient light is to be added once. A directional light in front brings it along through its
    // own style; otherwise this separate step adds it. With the lights ordered point, directional,
    // this step runs and the directional light at index 1 is drawn without ambient.
    if (lights.empty() || !lights.front().light || lights.front().light->GetType() != GraphicsLight::LIGHT_DIRECTIONAL)
        RenderDeferredAmbientLight(scene);
    for (size_t i = 0; i < lights.size(); ++i) {
        LightEntry const& entry = lights[i];
        if (!entry.light)
            continue;
        if (entry.light->GetType() == GraphicsLight::LIGHT_DIRECTIONAL)
            RenderDeferredDirectionalLight(scene, entry, i == 0);
        else if (entry.light->GetType() == GraphicsLight::LIGHT_POINT)
            RenderDeferredPointLight(scene, entry);
    }

    Camera const& camera = scene.GetCamera();
    // Occlusion is applied after the lights and before the emissive passes, so it darkens lit
    // surfaces and leaves emissive drawing alone.
    if (GetAmbientOcclusionEnabled())
        m_canvas.ApplySSAO(SurfaceDepth(m_gBuffer[0]), camera.GetNearPlane(), camera.GetFarPlane());

    // With 40 deferred, 6 emissive and 3 stencil passes, the emissive range starts at 40 and the
    // stencil range at 40 + 6 = 46.
    unsigned const emissiveFirst = m_deferredPasses;
    unsigned const stencilFirst = m_deferredPasses + m_emissivePasses;
    RenderScenePasses(scene, passes, emissiveFirst, static_cast<int>(m_emissivePasses), kSortOrderLimit, true, false,
                      setter);
    RenderScenePasses(scene, passes, stencilFirst, static_cast<int>(m_stencilPasses), kSortOrderLimit, true, false,
                      setter);
    // Drawing to the list's end has emptied it for the target glow.

    if (GetFogEnabled() && (GetDepthFogParams().z > 0.0f || GetHeightFogParams().z > 0.0f))
        RenderFog(scene);
    // Glow is drawn after the fog, so fog does not cover it.
    RenderSceneGlow(scene);
    RenderPostObjects(scene);
    RenderTargetGlow(scene);

    // The steps above may bind other targets, so the saved pair is bound again for whatever draws
    // next.
    m_canvas.SetRenderTarget(0, m_savedColorTarget);
    m_canvas.SetDepthTarget(m_savedDepthTarget);
}

bool GraphicsDeferredRenderer::BeginStyle(Name const& style) const
{
    // True means the style is open, and the caller must close it through FinishRect. On false
    // nothing was begun, and the caller has to return without setting parameters.
    if (!m_deferredShader)
        return false;
    unsigned const index = m_deferredShader->FindStyleByName(style);
    return index != GraphicsShader2::kNoStyle && m_deferredShader->Begin(index);
}

void GraphicsDeferredRenderer::FinishRect(char const* label, Rect const& dest, Rect const& source) const
{
    // Parameters must be set before this point, and the rectangle has to be drawn between Render
    // and End. The shader is used unchecked, which holds because callers get here after BeginStyle
    // returned true.
    m_deferredShader->Render(label);
    m_canvas.DrawDynamicRect(dest, source, Color(1, 1, 1, 1), 0.0f);
    m_deferredShader->End();
}

Rect GraphicsDeferredRenderer::GetBackBufferRect() const
{
    RenderDevice* device = m_canvas.GetRenderDevice();
    // Without a device the default rectangle is returned; RenderDeferredPointLight handles one
    // without a size.
    if (!device)
        return Rect();
    return Rect(0.0f, 0.0f, static_cast<float>(device->GetWidth()), static_cast<float>(device->GetHeight()));
}

void GraphicsDeferredRenderer::SetAmbientParams(GraphicsScene const& scene) const
{
    DeferredNames const& names = DeferredStyleNames();
    GraphicsShader2 const& shader = *m_deferredShader;
    shader.SetFloat3(names.upVector, 0, ToCameraVector(scene, Vec3(0.0f, 1.0f, 0.0f)));
    Color const white(1, 1, 1, 1);
    // With lighting off, sky and ground are both white, so the ambient term no longer depends on
    // which way a surface faces.
    bool const lit = GetLightingEnabled();
    shader.SetFloat3(names.skyAmbientColor, 0, lit ? GetSkyAmbientColor() : white);
    shader.SetFloat3(names.groundAmbientColor, 0, lit ? GetGroundAmbientColor() : white);
}

void GraphicsDeferredRenderer::SetLightParams(GraphicsScene const& scene, LightEntry const& entry,
                                              float shadowBias) const
{
    DeferredNames const& names = DeferredStyleNames();
    GraphicsShader2 const& shader = *m_deferredShader;
    shader.SetFloat(names.specularPower, 0, m_specularPower);
    shader.SetFloat(names.specularIntensity, 0, m_specularIntensity);
    shader.SetFloat(names.shadowBias, 0, shadowBias);
    // A light without a usable shadow surface has nothing to blur.
    RenderTexture const* shadowColor = SurfaceColor(entry.shadowTarget);
    int const shadowWidth = shadowColor ? shadowColor->GetWidth() : 0;
    // Softness is counted in shadow texels and turned into a share of the texture width. A
    // softness of 2 on a 1024 wide texture gives 2 / 1024, about 0.002, so the blur covers as many
    // texels at another size.
    float const bluriness = shadowWidth > 0 ? GetShadowSoftness() * (1.0f / static_cast<float>(shadowWidth)) : 0.0f;
    shader.SetFloat(names.shadowBluriness, 0, bluriness);
    shader.SetFloat4x4(names.screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    // Camera to world comes first and world to shadow second. Together with the matrix above, the
    // shader can go from a screen position and its depth to the camera's frame and on to the
    // shadow map.
    shader.SetFloat4x4(names.cameraToShadowMatrix, 0, scene.GetCameraToWorldMatrix().FollowedBy(entry.shadowMatrix));

    shader.SetTexture(names.albedoTexture, 0, SurfaceColor(m_gBuffer[0]));
    shader.SetTexture(names.normalTexture, 0, SurfaceColor(m_gBuffer[1]));
    shader.SetTexture(names.materialTexture, 0, SurfaceColor(m_gBuffer[2]));
    shader.SetTexture(names.specularTexture, 0, SurfaceColor(m_gBuffer[3]));
    // Depth comes from surface 0 as well, next to its albedo colour. Surface 4 is left out here,
    // as RenderSceneGlow reads it.
    shader.SetTexture(names.depthTexture, 0, SurfaceDepth(m_gBuffer[0]));
    shader.SetTexture(names.shadowTexture, 0, SurfaceDepth(entry.shadowTarget));
    shader.SetFloat3(names.lightColor, 0, entry.light->GetColor());
}

void GraphicsDeferredRenderer::RenderDeferredAmbientLight(GraphicsScene& scene)
{
    DeferredNames const& names = DeferredStyleNames();
    // Needs neither depth nor a light, so it binds three surfaces and the ambient values and
    // covers the whole back buffer.
    if (!BeginStyle(names.ambient))
        return;
    GraphicsShader2 const& shader = *m_deferredShader;
    shader.SetTexture(names.albedoTexture, 0, SurfaceColor(m_gBuffer[0]));
    shader.SetTexture(names.normalTexture, 0, SurfaceColor(m_gBuffer[1]));
    shader.SetTexture(names.materialTexture, 0, SurfaceColor(m_gBuffer[2]));
    SetAmbientParams(scene);
    FinishRect("Deferred-Ambient", GetBackBufferRect(), Rect(0, 0, 1, 1));
}

void GraphicsDeferredRenderer::RenderDeferredDirectionalLight(GraphicsScene& scene, LightEntry const& entry, bool first)
{
    DeferredNames const& names = DeferredStyleNames();
    // The light at index 0 takes the style that includes ambient, which matches the test in
    // RenderFinalScene that skips the separate ambient step.
    if (!BeginStyle(first ? names.directionalAmbient : names.directional))
        return;
    SetLightParams(scene, entry, kDirectionalShadowBias);
    // The light's Z axis is its direction. It is given in the camera's frame, like the up vector
    // and a point light's position.
    m_deferredShader->SetFloat3(names.lightDirection, 0,
                                ToCameraVector(scene, entry.light->GetObjectToWorldCoords().GetZAxis()));
    SetAmbientParams(scene);
    FinishRect("Deferred-Directional", GetBackBufferRect(), Rect(0, 0, 1, 1));
}

unsigned GraphicsDeferredRenderer::RenderDeferredPointLight(GraphicsScene& scene, LightEntry const& entry)
{
    unsigned const group = entry.group;
    // A group above the limit is skipped before a style is begun, so nothing has to be closed.
    if (group > kMaxLitGroup)
        return group;
    DeferredNames const& names = DeferredStyleNames();
    bool const specular = entry.light->GetCastsSpecular();
    // Group 0 means no group and takes the plain styles. A light in group 3 that casts specular
    // takes pointSpecularGrouped, and one that does not takes pointGrouped.
    Name const& style = group == 0 ? (specular ? names.pointSpecular : names.point)
                                   : (specular ? names.pointSpecularGrouped : names.pointGrouped);
    if (!BeginStyle(style))
        return group;
    SetLightParams(scene, entry, CurrentDefaultShadowBias());

    WorldCoords const& placement = entry.light->GetObjectToWorldCoords();
    Coords regionToScene;
    scene.GetRegionToSceneCoords(placement.GetRegion(), regionToScene);
    // The position goes from region to scene to camera. With a region offset of (100, 0, 0), a
    // light at (5, 2, 0) lies at (105, 2, 0) in the scene, and an unrotated camera at (100, 0, 0)
    // sees it at (5, 2, 0).
    Vec3 const inScene = regionToScene.TransformPoint(placement.GetOrigin().GetRegionPosition());
    m_deferredShader->SetFloat3(names.lightPosition, 0,
                                scene.GetCamera().GetCoords().GetInverse().TransformPoint(inScene));
    m_deferredShader->SetFloat(names.lightMaxDistance, 0, entry.light->GetRadius());

    if (RenderDevice* device = m_canvas.GetRenderDevice())
        device->SetStencilRef(static_cast<int32_t>(group));

    // The source rectangle is the scissor rectangle as a share of the
    // screen; an engine without a size gives the device's.
    GraphicsEngine const* graphics = m_canvas.GetGraphicsEngine();
    Rect const back = GetBackBufferRect();
    float width = graphics ? static_cast<float>(graphics->GetWidth()) : back.width;
    float height = graphics ? static_cast<float>(graphics->GetHeight()) : back.height;
    // If one side is unusable, both are replaced, so the shares come from a single source. The
    // last resort of 1 keeps the divisions below from dividing by zero.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        width = back.width > 0.0f ? back.width : 1.0f;
        height = back.height > 0.0f ? back.height : 1.0f;
    }
    Rect const& r = entry.scissorRect;
    // On a 1920 x 1080 screen, a scissor rectangle at (480, 270) of 960 x 540 gives the source
    // (0.25, 0.25, 0.5, 0.5). The shader thus samples the G-buffer exactly where the rectangle is
    // drawn.
    FinishRect("Deferred-Point", r, Rect(r.x / width, r.y / height, r.width / width, r.height / height));
    return group;
}

void GraphicsDeferredRenderer::RenderFog(GraphicsScene& scene)
{
    DeferredNames const& names = DeferredStyleNames();
    // RenderFinalScene calls this when fog is enabled and the z value of the depth or height
    // parameters is above 0.
    if (!BeginStyle(names.fog))
        return;
    GraphicsShader2 const& shader = *m_deferredShader;
    Camera const& camera = scene.GetCamera();
    shader.SetFloat3(names.upVector, 0, ToCameraVector(scene, Vec3(0.0f, 1.0f, 0.0f)));
    shader.SetFloat4x4(names.screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    shader.SetTexture(names.depthTexture, 0, SurfaceDepth(m_gBuffer[0]));
    shader.SetTexture(names.materialTexture, 0, SurfaceColor(m_gBuffer[2]));
    shader.SetFloat3(names.fogColor, 0, GetFogColor());
    shader.SetFloat3(names.depthFogParams, 0, GetDepthFogParams());
    // Works on a copy, so the stored parameters stay as set. The height in x is made relative to
    // the camera: 50 with a region offset of 20 and a camera height of 10 becomes 50 - 20 - 10 =
    // 20. Without a camera region just the camera height is taken off.
    Vec3 heightFog = GetHeightFogParams();
    if (Region const* region = scene.GetCameraRegion())
        heightFog.x -= static_cast<float>(GetRegionOffset(region).y);
    heightFog.x -= camera.GetCoords().origin.y;
    shader.SetFloat3(names.heightFogParams, 0, heightFog);
    shader.SetFloat(names.zNear, 0, camera.GetNearPlane());
    shader.SetFloat(names.zFar, 0, camera.GetFarPlane());
    FinishRect("Deferred-Fog", GetBackBufferRect(), Rect(0, 0, 1, 1));
}

void GraphicsDeferredRenderer::RenderSceneGlow(GraphicsScene&)
{
    DeferredNames const& names = DeferredStyleNames();
    if (!BeginStyle(names.glow))
        return;
    // Surface 4 was filled with the others during the geometry stage and is added to the picture
    // here.
    m_deferredShader->SetTexture(names.glowTexture, 0, SurfaceColor(m_gBuffer[4]));
    FinishRect("Deferred-Glow", GetBackBufferRect(), Rect(0, 0, 1, 1));
}

void GraphicsDeferredRenderer::RenderDebugSurface(Viewport const& viewport, RenderSurface* surface)
{
    RenderTexture const* texture = SurfaceColor(surface);
    if (!texture)
        return;
    // The source covers the whole texture in texels, unlike the 0 to 1 shares given to FinishRect.
    // The canvas's basic shader draws it, so this also works when the deferred shader is missing.
    Rect const source(0.0f, 0.0f, static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight()));
    m_canvas.RenderShadedRect(viewport.GetRect(), source, texture, m_canvas.GetBasicTextureShader(),
                              DeferredStyleNames().overwrite, Color(1, 1, 1, 1), 0.0f);
}

void GraphicsDeferredRenderer::RenderStencilBuffer(Viewport const& viewport, int value, Color const& color)
{
    // The reference is device state, so it has to be set before the rectangle is drawn with the
    // stencil style. It stays set afterwards.
    if (RenderDevice* device = m_canvas.GetRenderDevice())
        device->SetStencilRef(value);
    m_canvas.RenderStyledRect(viewport.GetRect(), DeferredStyleNames().stencil, color);
}

} // namespace GAME
