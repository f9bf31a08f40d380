#pragma once

#include "scene/GraphicsMTRenderer.h"

namespace GAME {

class RenderSurface;
struct Color;
struct Rect;
struct Viewport;

// The deferred-lighting variant of the scene renderer, which the canvas makes
// instead of the forward one while deferred rendering is on. A camera
// scene's surfaces go into five full-screen targets (the G-buffer) with the
// style "deferred"; each light is then applied in screen space with a style
// of "shaders/deferred/deferred.ssh". It takes this path only while the
// render mode is 1 and draws forward frames otherwise. Like the base, the
// pass collection (ExecutePrepareScene, ConstructRenderPass) may run on the
// worker threads; everything else belongs to the thread that drives the
// frame.
class GraphicsDeferredRenderer final : public GraphicsMTRenderer
{
public:
    static constexpr unsigned kGBufferTargetCount = 5;
    static constexpr RenderTextureFormat kGBufferColorFormat = RTF_A8R8G8B8;
    static constexpr RenderTextureFormat kGBufferDepthFormat = RTF_D24S8;
    static constexpr char const* kShaderName = "shaders/deferred/deferred.ssh";
    // Point lights of a higher group are not lit.
    static constexpr unsigned kMaxLitGroup = 254;

    explicit GraphicsDeferredRenderer(GraphicsCanvas& canvas);

    void CreateRenderTargets() override;
    void DestroyRenderTargets() override;
    void ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun) override;
    bool ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry, unsigned passIndex, Name const& style,
                             int lowestSortOrder, int highestSortOrder, Sphere const* bounds,
                             LightEntry const* light) override;
    void RenderFinalScene(GraphicsScene& scene) override;
    ~GraphicsDeferredRenderer() override;
    // For deferred frames G-buffer target 0, else the device's depth surface.
    RenderSurface* GetDepthBuffer() override;

    // Null before the targets are made and after they are destroyed.
    RenderSurface* GetGBufferTarget(unsigned index) const;
    // Null without a shader manager.
    GraphicsShader2 const* GetDeferredShader() const { return m_deferredShader; }
    // The pass counts the last deferred ExecutePrepareScene found.
    unsigned GetDeferredPassCount() const { return m_deferredPasses; }
    unsigned GetEmissivePassCount() const { return m_emissivePasses; }
    unsigned GetStencilPassCount() const { return m_stencilPasses; }
    float GetSpecularIntensity() const { return m_specularIntensity; }
    float GetSpecularPower() const { return m_specularPower; }

    // Debug views for a host; the renderer itself never draws them. The
    // surface's colour texture over the viewport (nothing without one), and
    // the viewport in the canvas's style "stencil" at the stencil reference.
    void RenderDebugSurface(Viewport const& viewport, RenderSurface* surface);
    void RenderStencilBuffer(Viewport const& viewport, int value, Color const& color);

private:
    // Render mode 1 with every G-buffer target made: a device that could
    // not make them gets forward frames rather than frames drawn into
    // missing targets.
    bool IsDeferred() const;
    void DestroyGBuffer();

    void RenderDeferredAmbientLight(GraphicsScene& scene);
    void RenderDeferredDirectionalLight(GraphicsScene& scene, LightEntry const& entry, bool first);
    // The entry's light group, whether or not it drew.
    unsigned RenderDeferredPointLight(GraphicsScene& scene, LightEntry const& entry);
    void RenderFog(GraphicsScene& scene);
    void RenderSceneGlow(GraphicsScene& scene);

    // Begins the style of the deferred shader; false (nothing begun) when
    // the shader or the style is missing or Begin fails.
    bool BeginStyle(Name const& style) const;
    // Applies pass 0, draws the rectangle and ends the style.
    void FinishRect(char const* label, Rect const& dest, Rect const& source) const;
    Rect GetBackBufferRect() const;
    // The parameters the ambient and directional styles share.
    void SetAmbientParams(GraphicsScene const& scene) const;
    // The parameters the directional and point styles share.
    void SetLightParams(GraphicsScene const& scene, LightEntry const& entry, float shadowBias) const;

    RenderSurface* m_gBuffer[kGBufferTargetCount] = {};
    GraphicsShader2 const* m_deferredShader = nullptr;
    unsigned m_deferredPasses = 0;
    unsigned m_emissivePasses = 0;
    unsigned m_stencilPasses = 0;
    float m_specularIntensity = 1.0f;
    float m_specularPower = 1.0f;
};

} // namespace GAME
