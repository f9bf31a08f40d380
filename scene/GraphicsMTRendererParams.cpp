/*
 * Gives a shader the values it needs before a pass is drawn, taken from the renderer's frame
 * state, the scene's camera and the pass's light. Two functions with the same parameter list do
 * this: one for scene passes, and one for shadow passes, which needs little more than the time.
 * Both rely on the game time and generation sampled by BeginRenderCall. Light positions and
 * directions are carried from their own region into the scene's frame first, so that the shader
 * can work in one space.
 */
#include "core/Name.h"
#include "core/RegionSpace.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"

namespace GAME {

namespace {

// Made once, on first use; a function-local static is thread-safe.
struct SceneParamNames
{
    // The strings are the parameter names that the shaders are addressed by, so a change here has
    // to be made in the shaders too.
    Name clipPlane = Name::Create("clipPlane");
    Name screenToCameraMatrix = Name::Create("screenToCameraMatrix");
    Name cameraOrigin = Name::Create("cameraOrigin");
    Name time = Name::Create("time");
    Name cameraDirection = Name::Create("cameraDirection");
    Name fogColor = Name::Create("fogColor");
    Name depthFogParams = Name::Create("depthFogParams");
    Name heightFogParams = Name::Create("heightFogParams");
    Name skyAmbientColor = Name::Create("skyAmbientColor");
    Name groundAmbientColor = Name::Create("groundAmbientColor");
    Name lightColor = Name::Create("lightColor");
    Name lightPosition = Name::Create("lightPosition");
    Name lightMaxDistance = Name::Create("lightMaxDistance");
    Name lightShadowIntensity = Name::Create("lightShadowIntensity");
    Name lightDirection = Name::Create("lightDirection");
    Name worldToShadowMatrix = Name::Create("worldToShadowMatrix");
    Name shadowBluriness = Name::Create("shadowBluriness");
    Name shadowTexture = Name::Create("shadowTexture");
    Name alphaMaskTexture = Name::Create("alphaMaskTexture");
    Name alphaMaskFactor = Name::Create("alphaMaskFactor");
    Name screenTexture = Name::Create("screenTexture");
    Name screenTextureScale = Name::Create("screenTextureScale");
    Name zNear = Name::Create("zNear");
    Name zFar = Name::Create("zFar");
    Name invViewportSize = Name::Create("invViewportSize");
    Name depthLookupTexture = Name::Create("depthLookupTexture");
};

SceneParamNames const& ParamNames()
{
    static SceneParamNames const names;
    return names;
}

// The region's frame in the scene, the identity when it has none.
Coords RegionFrame(GraphicsScene const& scene, Region const* region)
{
    Coords frame;
    scene.GetRegionToSceneCoords(region, frame);
    return frame;
}

} // namespace

// The pass loop calls this when the shader, the style or the light changes, so whatever depends on
// one of these has to be set here. The entry is null for a pass without a light.
void GraphicsMTRenderer::SetShaderParamsForScene(GraphicsScene const& scene, GraphicsShader2 const& shader,
                                                 LightEntry const* entry)
{
    SceneParamNames const& names = ParamNames();
    Camera const& camera = scene.GetCamera();
    Coords const& cameraFrame = camera.GetCoords();
    // Game time counts thousandths of a second: 2500 becomes 2.5.
    float const seconds = static_cast<float>(m_gameTime) * 0.001f;

    shader.SetFloat4(names.clipPlane, 0, m_clipPlane.normal.x, m_clipPlane.normal.y, m_clipPlane.normal.z,
                     m_clipPlane.d);
    shader.SetFloat4x4(names.screenToCameraMatrix, 0, scene.GetScreenToCameraMatrix());
    shader.SetFloat3(names.cameraOrigin, 0, cameraFrame.origin);
    shader.SetFloat(names.time, 0, seconds);
    shader.SetFloat3(names.cameraDirection, 0, cameraFrame.Z);
    shader.SetFloat3(names.fogColor, 0, m_fogColor);
    shader.SetFloat3(names.depthFogParams, 0, m_depthFogParams);
    Vec3 heightFog = m_heightFogParams;
    // Subtracting the region's y offset brings the fog height into the camera region's frame: an x
    // of 50 with an offset of 30 gives 20. The change is made on a copy, or it would add up from
    // one call to the next.
    if (Region const* cameraRegion = scene.GetCameraRegion())
        heightFog.x -= static_cast<float>(GetRegionOffset(cameraRegion).y);
    shader.SetFloat3(names.heightFogParams, 0, heightFog);
    Color const white(1, 1, 1, 1);
    // With lighting off, white replaces both ambient colours so that they no longer tint or darken
    // a surface.
    shader.SetFloat3(names.skyAmbientColor, 0, m_lightingEnabled ? m_skyAmbientColor : white);
    shader.SetFloat3(names.groundAmbientColor, 0, m_lightingEnabled ? m_groundAmbientColor : white);

    if (entry && entry->light) {
        GraphicsLight const& light = *entry->light;
        shader.SetFloat3(names.lightColor, 0, light.GetColor());
        WorldCoords const& placement = light.GetObjectToWorldCoords();
        if (light.GetType() == GraphicsLight::LIGHT_POINT) {
            Coords const frame = RegionFrame(scene, placement.GetRegion());
            // The origin is relative to the light's region, so that region's frame moves it into
            // the scene.
            shader.SetFloat3(names.lightPosition, 0, frame.TransformPoint(placement.GetOrigin().GetRegionPosition()));
            shader.SetFloat(names.lightMaxDistance, 0, light.GetRadius());
            shader.SetFloat(names.lightShadowIntensity, 0, light.GetShadowIntensity());
            // A point light has no direction; the zero replaces one that a directional light may
            // have left in the same shader.
            shader.SetFloat3(names.lightDirection, 0, 0.0f, 0.0f, 0.0f);
        } else if (light.GetType() == GraphicsLight::LIGHT_DIRECTIONAL) {
            Coords const frame = RegionFrame(scene, placement.GetRegion());
            // A direction must be turned by the frame but not shifted by its origin, hence
            // TransformVector here and TransformPoint for the position above.
            shader.SetFloat3(names.lightDirection, 0, frame.TransformVector(placement.GetZAxis()));
        }
        shader.SetFloat4x4(names.worldToShadowMatrix, 0, entry->shadowMatrix);
        RenderTexture const* shadowTexture = nullptr;
        // On RGI_R200 the shadow map is read from the target's colour texture, on other
        // generations from its depth texture. A light without a shadow target leaves the pointer
        // null.
        if (entry->shadowTarget) {
            shadowTexture = m_renderGeneration == RGI_R200 ? entry->shadowTarget->GetTexture()
                                                           : entry->shadowTarget->GetDepthTexture();
        }
        // Turns a softness in texels into texture coordinates: 2 over a width of 1024 gives about
        // 0.002, so the blur spans the same number of texels on a map of another size. The width
        // test guards the division.
        float const bluriness = shadowTexture && shadowTexture->GetWidth() > 0
                                    ? m_shadowSoftness / static_cast<float>(shadowTexture->GetWidth())
                                    : 1.0f;
        shader.SetFloat(names.shadowBluriness, 0, bluriness);
        shader.SetTexture(names.shadowTexture, 0, shadowTexture);
    } else {
        // Without this, the direction of the last light would carry over into an unlit pass.
        shader.SetFloat3(names.lightDirection, 0, 0.0f, 0.0f, 0.0f);
    }

    shader.SetTexture(names.alphaMaskTexture, 0, m_whiteSurface ? m_whiteSurface->GetTexture() : nullptr);
    shader.SetFloat4(names.alphaMaskFactor, 0, m_alphaMaskFactor, m_alphaMaskFactor, m_alphaMaskFactor,
                     m_alphaMaskFactor);
    // Until a frame buffer copy exists, the parameter is left as it is.
    if (m_frameBufferCopy)
        shader.SetTexture(names.screenTexture, 0, m_frameBufferCopy->GetTexture());
    shader.SetFloat2(names.screenTextureScale, 0, 1.0f / 512.0f, 1.0f / 512.0f);
    shader.SetFloat(names.zNear, 0, camera.GetNearPlane());
    shader.SetFloat(names.zFar, 0, camera.GetFarPlane());
    Viewport const& viewport = scene.GetViewport();
    // The share of the viewport that one pixel takes: 1/800 and 1/600 for 800 by 600. Width and
    // height must not be zero.
    shader.SetFloat2(names.invViewportSize, 0, 1.0f / static_cast<float>(viewport.width),
                     1.0f / static_cast<float>(viewport.height));
}

// Scene and light go unused; they are taken so that the parameter list matches the scene
// version's.
void GraphicsMTRenderer::SetShaderParamsForShadow(GraphicsScene const&, GraphicsShader2 const& shader,
                                                  LightEntry const*)
{
    SceneParamNames const& names = ParamNames();
    if (m_renderGeneration == RGI_R200 && m_depthMapLookupTexture) {
        // Comes before GetTexture so that the texture is ready when its frame is asked for.
        m_depthMapLookupTexture->EnsureAvailable();
        // The frame the game clock shows; none without frames.
        RenderTexture const* frame = m_depthMapLookupTexture->GetTexture();
        shader.SetTexture(names.depthLookupTexture, 0, frame);
    }
    // The same value as scene passes get; otherwise geometry animated by time would part from its
    // shadow.
    shader.SetFloat(names.time, 0, static_cast<float>(m_gameTime) * 0.001f);
}

} // namespace GAME
