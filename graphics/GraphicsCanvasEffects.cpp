// The canvas's post effects: full-screen shader passes over the colour
// target (glow, depth of field, ambient occlusion, FXAA, colour remap,
// enhancement, adjustment, gamma, the hot blur) and the blur and copy
// services they build on.

#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Name.h"
#include "core/Vec2.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "graphics/Viewport.h"

#include <limits>

namespace GAME {

namespace {

// The style and parameter names of the effects, made once.
struct EffectNames
{
    // The names down to `alphaMask` are styles. A style is looked up per shader, so `normal`
    // selects a different style in the glow, gamma or filter shader.
    Name normal = Name::Create("normal");
    Name create = Name::Create("create");
    Name render = Name::Create("render");
    Name daltonize = Name::Create("daltonize");
    Name mono = Name::Create("mono");
    Name lighten = Name::Create("lighten");
    Name extractHot = Name::Create("extractHot");
    Name alphaMask = Name::Create("alphaMask");

    // Parameter names from here on. One name serves every shader that has a parameter so called:
    // `baseTexture` is the input image of most effects, while the filter shader reads `texture`
    // and the gamma shader `sourceTexture`.
    Name baseTexture = Name::Create("baseTexture");
    Name blurTexture = Name::Create("blurTexture");
    Name depthTexture = Name::Create("depthTexture");
    Name rotationTexture = Name::Create("rotationTexture");
    Name sourceTexture = Name::Create("sourceTexture");
    Name maskTexture = Name::Create("maskTexture");
    Name texture = Name::Create("texture");
    Name dofRange = Name::Create("dofRange");
    Name dofDistance = Name::Create("dofDistance");
    Name zNear = Name::Create("zNear");
    Name zFar = Name::Create("zFar");
    Name screenSize = Name::Create("screenSize");
    Name ssaoScale = Name::Create("ssaoScale");
    Name ssaoStrength = Name::Create("ssaoStrength");
    Name pixelSize = Name::Create("pixelSize");
    Name red = Name::Create("red");
    Name green = Name::Create("green");
    Name blue = Name::Create("blue");
    Name contrastAdjustment = Name::Create("contrastAdjustment");
    Name brightnessAdjustment = Name::Create("brightnessAdjustment");
    Name saturationAdjustment = Name::Create("saturationAdjustment");
    // Each weight parameter carries four taps: taps 0 to 3 travel in `sampleWeight0` and 4 to 7 in
    // `sampleWeight1`. The offsets have one parameter per tap, indexed by tap number.
    Name sampleWeight0 = Name::Create("sampleWeight0");
    Name sampleWeight1 = Name::Create("sampleWeight1");
    Name sampleOffset[8] = {Name::Create("sampleOffset0"), Name::Create("sampleOffset1"), Name::Create("sampleOffset2"),
                            Name::Create("sampleOffset3"), Name::Create("sampleOffset4"), Name::Create("sampleOffset5"),
                            Name::Create("sampleOffset6"), Name::Create("sampleOffset7")};
    Name blendDstFactor = Name::Create("blendDstFactor");
    Name extractConst = Name::Create("extractConst");
    Name saturation = Name::Create("saturation");
};

// The names are made on the first call, not at program start, so no effect depends on the
// initialisation order of other files' statics.
EffectNames const& GetEffectNames()
{
    static EffectNames const names;
    return names;
}

// The blur kernel: tap positions in texels and their weights (summing to 1).
constexpr float kTapPositions[8] = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f};
// Each half of the table sums to 0.5, so the two four-tap passes of BlurPass add up to the same
// total as its single eight-tap pass.
constexpr float kTapWeights[8] = {0.10f, 0.11f, 0.14f, 0.15f, 0.15f, 0.14f, 0.11f, 0.10f};

// "blendDstFactor" values: RenderBlendFactor codes.
constexpr int kBlendZero = 1; // the pass replaces what the target holds
constexpr int kBlendOne = 0;  // the pass adds to the first

// Colour-remap rows by the "colorblind" option, 1 to 3.
constexpr float kRemapRows[3][3][3] = {
    {{0.0f, 2.02344f, -2.5281f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.494207f, 0.0f, 1.24827f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-0.395913f, 0.801109f, 0.0f}},
};

// The quad colour of every pass that brings no tint of its own. ApplyEnhancement and
// ApplyAdjustment pass another colour to carry their values to the shader.
constexpr Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Null covers both a missing surface and a surface without a texture, so callers test the two
// cases at once, as ApplyGlow does with its blurred layer.
RenderTexture const* TextureOf(RenderSurface* surface)
{
    return surface ? surface->GetTexture() : nullptr;
}

// Zero when there is no texture. Code that divides by this must have ruled that case out first, as
// BlurSurface does at its start.
int WidthOf(RenderSurface* surface)
{
    RenderTexture const* texture = TextureOf(surface);
    return texture ? texture->GetWidth() : 0;
}

int HeightOf(RenderSurface* surface)
{
    RenderTexture const* texture = TextureOf(surface);
    return texture ? texture->GetHeight() : 0;
}

// A shader whose file is missing or damaged has no styles.
bool IsLoaded(GraphicsShader2 const* shader)
{
    return shader && shader->GetNumStyles() > 0;
}

// Looks the style up without beginning it, so an effect can give up before it takes a surface,
// rebinds a target or clears anything.
bool HasStyle(GraphicsShader2 const* shader, Name const& style)
{
    return shader && shader->FindStyleByName(style) != GraphicsShader2::kNoStyle;
}

// Begins the style; false (nothing begun) when the shader or style is missing
// or the style cannot begin.
bool BeginStyle(GraphicsShader2 const* shader, Name const& style)
{
    if (!shader)
        return false;
    unsigned const index = shader->FindStyleByName(style);
    // True leaves the style begun, and the caller then owes the shader an End(), either directly
    // or through FinishFullPass.
    return index != GraphicsShader2::kNoStyle && shader->Begin(index);
}

Rect PixelRect(int width, int height)
{
    return Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

// The engine's three ambient-occlusion values; the engine's defaults when
// there is no engine.
struct SSAOValues
{
    float strength = 0.7f;
    float scale = 0.015f;
    float blur = 1.0f;
};

SSAOValues GetSSAOValues()
{
    SSAOValues values;
    CurrentSSAOValues(values.strength, values.scale, values.blur);
    return values;
}

} // namespace

// What an effect must put back. The viewport is held by value, so later SetViewport calls cannot
// change it; the surfaces are borrowed pointers and are not released here.
struct GraphicsCanvas::SavedTargets
{
    Viewport viewport;
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
};

GraphicsCanvas::SavedTargets GraphicsCanvas::SaveTargets()
{
    return SavedTargets{m_device->GetViewport(), m_colorTarget, m_depthTarget};
}

void GraphicsCanvas::RestoreTargets(SavedTargets const& saved)
{
    // Targets first: binding a colour target brings a full viewport.
    SetRenderTarget(0, saved.color);
    // Depth is rebound explicitly because BindEffectTarget unbinds it, and BlurSurface brings back
    // only the colour target and the viewport.
    SetDepthTarget(saved.depth);
    SetViewport(saved.viewport);
}

// The grab takes its size from the current viewport, not from the target: a 1280x720 viewport on a
// larger target gives a 1280x720 surface. Effects need such a copy because a pass cannot
// dependably read the target it is drawing into.
RenderSurface* GraphicsCanvas::GrabColorTarget(bool& copied)
{
    Viewport const viewport = m_device->GetViewport();
    copied = false;
    RenderSurface* grab = CreateTemporaryTextureSurface(viewport.width, viewport.height, RTF_A8R8G8B8, RTF_NONE, false);
    if (!grab)
        return nullptr;
    Rect area = PixelRect(viewport.width, viewport.height);
    // With no colour target nothing is copied, yet the surface is still returned. Callers that
    // need the picture itself must therefore test `copied` as well as the pointer.
    copied = m_colorTarget && m_colorTarget->Copy(grab, &area, 0);
    return grab;
}

// Binding a colour target resets the viewport to that target's full size, so a caller that wants
// another viewport has to set it after this call, not before.
void GraphicsCanvas::BindEffectTarget(RenderSurface* surface)
{
    SetRenderTarget(0, surface);
    SetDepthTarget(nullptr);
}

// The order matters. The copy comes before the clear, which would otherwise wipe the picture being
// copied, and the style begins last, so a non-null result means a begun style that the caller has
// to finish. When the grab or the copy fails, the target has not been touched.
RenderSurface* GraphicsCanvas::GrabClearAndBegin(GraphicsShader2 const* shader, Name const& style)
{
    bool copied = false;
    RenderSurface* grab = GrabColorTarget(copied);
    if (!grab || !copied)
        return nullptr;
    m_device->Clear(1, 1.0f);
    return BeginStyle(shader, style) ? grab : nullptr;
}

// The last step of an effect. The style must already be begun and its textures and values set,
// since Render applies the pass before the quad is drawn. The begun style ends here, so callers
// must not call End() again.
void GraphicsCanvas::FinishFullPass(GraphicsShader2 const* shader, char const* label, int width, int height,
                                    Color const& color)
{
    shader->Render(label);
    // Texture coordinates 0 to 1 stretch the whole input over the quad whatever the input's size;
    // that is how a half-size surface fills a full-size area.
    DrawDynamicRect(PixelRect(width, height), Rect(0.0f, 0.0f, 1.0f, 1.0f), color, 0.0f);
    shader->End();
}

// Works inside a style the caller has begun and neither begins nor ends it, so BlurSurface can run
// two of these in a row under one Begin and End. The destination stays bound with its own viewport
// and no depth target; restoring them is the caller's job.
void GraphicsCanvas::BlurPass(RenderSurface* source, RenderSurface* destination, float const (&weights)[8],
                              Vec2 const (&offsets)[8])
{
    EffectNames const& names = GetEffectNames();
    GraphicsShader2 const* filter = m_filterShader;
    int const width = WidthOf(destination);
    int const height = HeightOf(destination);
    BindEffectTarget(destination);
    SetViewport(Viewport{0, 0, width, height});
    if (!filter)
        return;
    // Without an engine the version is unknown and the four-tap path is taken, which asks less of
    // the shader.
    bool const onePass = m_graphicsEngine && m_graphicsEngine->GetPixelShaderVersion() >= 5;
    if (onePass) {
        filter->SetTexture(names.texture, 0, TextureOf(source));
        filter->SetFloat4(names.sampleWeight0, 0, weights[0], weights[1], weights[2], weights[3]);
        filter->SetFloat4(names.sampleWeight1, 0, weights[4], weights[5], weights[6], weights[7]);
        for (int i = 0; i < 8; ++i)
            filter->SetFloat2(names.sampleOffset[i], 0, offsets[i]);
        filter->SetInt(names.blendDstFactor, 0, kBlendZero);
        filter->Render(nullptr);
        DrawDynamicRect(PixelRect(width, height), Rect(0.0f, 0.0f, 1.0f, 1.0f), kWhite, 0.0f);
        return;
    }
    // Older pixel shaders take four taps a pass: the second half adds to the
    // first.
    for (int half = 0; half < 2; ++half) {
        // The second half loads taps 4 to 7 into the same parameters the first half used,
        // `sampleWeight0` and `sampleOffset[0]` to `[3]`. For `half` 1, `first` is 4, so
        // weights[4] to weights[7] are sent.
        int const first = half * 4;
        filter->SetTexture(names.texture, 0, TextureOf(source));
        filter->SetFloat4(names.sampleWeight0, 0, weights[first], weights[first + 1], weights[first + 2],
                          weights[first + 3]);
        for (int i = 0; i < 4; ++i)
            filter->SetFloat2(names.sampleOffset[i], 0, offsets[first + i]);
        // The first half must replace, because the temporary surface may hold old contents, and
        // the second must add, or it would erase the first. With unscaled weights the halves bring
        // 0.5 each and together 1.
        filter->SetInt(names.blendDstFactor, 0, half == 0 ? kBlendZero : kBlendOne);
        filter->Render(nullptr);
        DrawDynamicRect(PixelRect(width, height), Rect(0.0f, 0.0f, 1.0f, 1.0f), kWhite, 0.0f);
    }
}

// A separable blur: eight taps down, then eight across, 16 samples a pixel in place of the 64 of a
// square kernel. Each pass also halves the direction it blurs, so a 1280x720 source goes to
// 1280x360 and then to 640x360. Both surfaces are temporary and last until the next BeginFrame.
RenderSurface* GraphicsCanvas::BlurSurface(RenderSurface* source, RenderTextureFormat format, float spread,
                                           float weightScale)
{
    if (!source || !source->GetTexture())
        return nullptr;
    // Only the colour target and the viewport are remembered. The blur passes leave depth unbound,
    // so callers that need it afterwards save it themselves, as ApplyGlow and ApplySSAO do.
    RenderSurface* const colorTarget = m_colorTarget;
    int const width = WidthOf(source);
    int const height = HeightOf(source);
    RenderSurface* vertical = CreateTemporaryTextureSurface(width, height / 2, format, RTF_NONE, false);
    RenderSurface* result = CreateTemporaryTextureSurface(width / 2, height / 2, format, RTF_NONE, false);
    Viewport const viewport = m_device->GetViewport();

    if (vertical && result && BeginStyle(m_filterShader, GetEffectNames().normal)) {
        float weights[8];
        Vec2 verticalOffsets[8];
        Vec2 horizontalOffsets[8];
        for (int i = 0; i < 8; ++i) {
            // The scale enters both passes, so its effect on brightness is squared: 1.5 makes the
            // weights of each pass sum to 1.5, and the two passes together give 2.25. A scale of 1
            // keeps the brightness.
            weights[i] = kTapWeights[i] * weightScale;
            // Texels become texture coordinates by dividing by the source size. With a height of
            // 720 and a spread of 1 the first tap lies at -3.5 / 720, about -0.00486.
            verticalOffsets[i] = Vec2(0.0f, kTapPositions[i] * spread / static_cast<float>(height));
            // The second pass reads `vertical`, which still has the full source width, so dividing
            // by `width` remains one texel per unit.
            horizontalOffsets[i] = Vec2(kTapPositions[i] * spread / static_cast<float>(width), 0.0f);
        }
        BlurPass(source, vertical, weights, verticalOffsets);
        BlurPass(vertical, result, weights, horizontalOffsets);
        m_filterShader->End();
    }

    // The target comes before the viewport, as in RestoreTargets, because binding it would
    // overwrite a viewport set earlier.
    SetRenderTarget(0, colorTarget);
    SetViewport(viewport);
    // No shader is bound after this, so whoever draws next must begin a style first. ApplyGlow,
    // ApplySSAO and the hot blur all do their final drawing with a shader of their own.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    return result;
}

void GraphicsCanvas::ApplyGlow(RenderSurface* glowLayer, float weightScale, float spread)
{
    // Tested before the blur, so a missing shader costs no temporary surfaces and no passes.
    if (!HasStyle(m_glowShader, GetEffectNames().normal))
        return;
    SavedTargets const saved = SaveTargets();
    RenderSurface* blurred = BlurSurface(glowLayer, RTF_A8R8G8B8, spread, weightScale);
    // The restore has to come before the glow style begins: the quad must land on the caller's
    // target, and the blur has just used another style and unbound the shaders.
    RestoreTargets(saved);
    // Without a blurred layer there is nothing to add.
    if (!TextureOf(blurred) || !BeginStyle(m_glowShader, GetEffectNames().normal))
        return;
    m_glowShader->SetTexture(GetEffectNames().baseTexture, 0, TextureOf(blurred));
    FinishFullPass(m_glowShader, "Glow", saved.viewport.width, saved.viewport.height, kWhite);
}

// Builds three inputs and combines them: a sharp copy of the target, a half-size version of that
// copy, and the scene depth. The result replaces the target's contents, which is why the sharp
// picture has to be saved first.
void GraphicsCanvas::ApplyDepthOfField(RenderTexture* depth, float zNear, float zFar, float focusDistance, float range)
{
    EffectNames const& names = GetEffectNames();
    if (!m_colorTarget || !HasStyle(m_downsampleShader, names.normal) || !HasStyle(m_depthOfFieldShader, names.normal))
        return;
    SavedTargets const saved = SaveTargets();
    int const width = saved.viewport.width;
    int const height = saved.viewport.height;
    bool copied = false;
    RenderSurface* full = GrabColorTarget(copied);
    if (!full || !copied)
        return;
    // Nothing has been bound or cleared up to here, so the early returns above and below need no
    // restore.
    RenderSurface* half = CreateTemporaryTextureSurface(width / 2, height / 2, RTF_A8R8G8B8, RTF_NONE, false);
    if (!half)
        return;

    // For a 1280x720 viewport the copy is drawn into 640x360. Stretching that back over the screen
    // gives the soft image that the final pass reads as `blurTexture`.
    BindEffectTarget(half);
    SetViewport(Viewport{0, 0, width / 2, height / 2});
    m_device->Clear(1, 1.0f);
    if (BeginStyle(m_downsampleShader, names.normal)) {
        m_downsampleShader->SetTexture(names.baseTexture, 0, TextureOf(full));
        FinishFullPass(m_downsampleShader, "DownSample", width / 2, height / 2, kWhite);
    }

    SetViewport(saved.viewport);
    // The caller's target comes back without its depth buffer, so the pass below can sample
    // `depth` even if that texture belongs to the saved depth target.
    BindEffectTarget(saved.color);
    m_device->Clear(1, 1.0f);
    SetViewport(Viewport{0, 0, m_device->GetWidth(), m_device->GetHeight()});
    if (BeginStyle(m_depthOfFieldShader, names.normal)) {
        m_depthOfFieldShader->SetTexture(names.baseTexture, 0, TextureOf(full));
        m_depthOfFieldShader->SetTexture(names.blurTexture, 0, TextureOf(half));
        m_depthOfFieldShader->SetTexture(names.depthTexture, 0, depth);
        m_depthOfFieldShader->SetFloat(names.dofRange, 0, range);
        m_depthOfFieldShader->SetFloat(names.dofDistance, 0, focusDistance);
        m_depthOfFieldShader->SetFloat(names.zNear, 0, zNear);
        m_depthOfFieldShader->SetFloat(names.zFar, 0, zFar);
        FinishFullPass(m_depthOfFieldShader, "DepthOfField", width, height, kWhite);
    }
    // RestoreTargets is not used because it would also bring back the caller's viewport, while
    // this effect ends with the back buffer's.
    SetRenderTarget(0, saved.color);
    SetDepthTarget(saved.depth);
    // Binding brought the target's own size; the effect leaves the back buffer's.
    SetViewport(Viewport{0, 0, m_device->GetWidth(), m_device->GetHeight()});
}

// Runs in three steps: occlusion is drawn into a surface of its own, that surface is blurred, and
// the result is drawn over the scene with the `render` style. The scene target is not drawn to
// until the last step.
void GraphicsCanvas::ApplySSAO(RenderTexture* depth, float zNear, float zFar)
{
    EffectNames const& names = GetEffectNames();
    if (!m_colorTarget || !IsLoaded(m_downsampleShader) || !HasStyle(m_ssaoShader, names.create) ||
        !HasStyle(m_ssaoShader, names.render))
        return;
    SavedTargets const saved = SaveTargets();
    int const width = saved.viewport.width;
    int const height = saved.viewport.height;
    RenderSurface* occlusion = CreateTemporaryTextureSurface(width, height, RTF_A8R8G8B8, RTF_NONE, false);
    if (!occlusion)
        return;
    SSAOValues const values = GetSSAOValues();

    BindEffectTarget(occlusion);
    SetViewport(Viewport{0, 0, width, height});
    m_device->Clear(1, 1.0f);
    if (BeginStyle(m_ssaoShader, names.create)) {
        m_ssaoShader->SetTexture(names.depthTexture, 0, depth);
        m_ssaoShader->SetTexture(names.rotationTexture, 0, m_rotationTexture);
        m_ssaoShader->SetFloat2(names.screenSize, 0, static_cast<float>(width), static_cast<float>(height));
        m_ssaoShader->SetFloat(names.ssaoScale, 0, values.scale);
        m_ssaoShader->SetFloat(names.ssaoStrength, 0, values.strength);
        m_ssaoShader->SetFloat(names.zNear, 0, zNear);
        m_ssaoShader->SetFloat(names.zFar, 0, zFar);
        FinishFullPass(m_ssaoShader, "SSAO-Create", width, height, kWhite);
    }
    // The blur runs in surfaces with 16 bits a channel, so less is lost to rounding between its
    // two passes than with 8. The weight scale of 1 leaves the overall strength as it was.
    RenderSurface* blurred = BlurSurface(occlusion, RTF_A16B16G16R16, values.blur, 1.0f);
    // BlurSurface puts back the target it found, which here is the occlusion surface, so the
    // scene's own targets must be restored before the final pass.
    RestoreTargets(saved);

    if (!TextureOf(blurred))
        return;
    SetViewport(Viewport{0, 0, m_device->GetWidth(), m_device->GetHeight()});
    if (BeginStyle(m_ssaoShader, names.render)) {
        m_ssaoShader->SetTexture(names.baseTexture, 0, TextureOf(blurred));
        FinishFullPass(m_ssaoShader, "SSAO-Render", width, height, kWhite);
    }
}

void GraphicsCanvas::ApplyFXAA()
{
    EffectNames const& names = GetEffectNames();
    if (!HasStyle(m_fxaaShader, names.normal))
        return;
    bool copied = false;
    RenderSurface* grab = GrabColorTarget(copied);
    if (!grab || !copied || !BeginStyle(m_fxaaShader, names.normal))
        return;
    int const width = WidthOf(grab);
    int const height = HeightOf(grab);
    m_fxaaShader->SetTexture(names.baseTexture, 0, TextureOf(grab));
    // One texel in texture coordinates, for stepping to neighbouring pixels: a 1280x720 grab gives
    // about (0.00078, 0.00139).
    m_fxaaShader->SetFloat2(names.pixelSize, 0, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    FinishFullPass(m_fxaaShader, nullptr, width, height, kWhite);
}

void GraphicsCanvas::ApplyColorRemap()
{
    EffectNames const& names = GetEffectNames();
    Options* options = CurrentOptions();
    // Without options the mode is 0, which means no remap. The range test below also guards the
    // table, which has entries for modes 1 to 3 only.
    int const mode = options ? options->GetInt(Options::colorblind) : 0;
    if (mode < 1 || mode > 3 || !HasStyle(m_colorBlindShader, names.daltonize))
        return;
    bool copied = false;
    RenderSurface* grab = GrabColorTarget(copied);
    if (!grab || !copied || !BeginStyle(m_colorBlindShader, names.daltonize))
        return;
    // Mode 1 selects entry 0. Each mode changes a single row and leaves the other two as identity
    // rows: mode 2 keeps red and blue and sends (0.494207, 0, 1.24827) as `green`.
    float const(&rows)[3][3] = kRemapRows[mode - 1];
    m_colorBlindShader->SetTexture(names.baseTexture, 0, TextureOf(grab));
    m_colorBlindShader->SetFloat3(names.red, 0, rows[0][0], rows[0][1], rows[0][2]);
    m_colorBlindShader->SetFloat3(names.green, 0, rows[1][0], rows[1][1], rows[1][2]);
    m_colorBlindShader->SetFloat3(names.blue, 0, rows[2][0], rows[2][1], rows[2][2]);
    FinishFullPass(m_colorBlindShader, "Colorblind", WidthOf(grab), HeightOf(grab), kWhite);
}

void GraphicsCanvas::ApplyEnhancement(float contrast, float brightness, float saturation, float red, float green,
                                      float blue)
{
    EffectNames const& names = GetEffectNames();
    RenderSurface* grab = GrabClearAndBegin(m_enhancementShader, names.normal);
    if (!grab)
        return;
    m_enhancementShader->SetTexture(names.baseTexture, 0, TextureOf(grab));
    m_enhancementShader->SetFloat(names.contrastAdjustment, 0, contrast);
    m_enhancementShader->SetFloat(names.brightnessAdjustment, 0, brightness);
    m_enhancementShader->SetFloat(names.saturationAdjustment, 0, saturation);
    // The three colour factors reach the shader as the quad's vertex colour, not as named
    // parameters.
    FinishFullPass(m_enhancementShader, nullptr, WidthOf(grab), HeightOf(grab), Color(red, green, blue, 1.0f));
}

void GraphicsCanvas::ApplyAdjustment(GraphicsShader2 const* shader, GraphicsTexture const* mask, float alpha)
{
    EffectNames const& names = GetEffectNames();
    RenderSurface* grab = GrabClearAndBegin(shader, names.mono);
    // A null shader also ends here, because GrabClearAndBegin cannot begin a style on it; below
    // this check `shader` may be dereferenced.
    if (!grab)
        return;
    shader->SetTexture(names.baseTexture, 0, TextureOf(grab));
    shader->SetTexture(names.maskTexture, 0, mask ? mask->GetTexture() : nullptr);
    // `alpha` travels as the alpha of the quad's colour; the colour itself stays white.
    FinishFullPass(shader, nullptr, WidthOf(grab), HeightOf(grab), Color(1.0f, 1.0f, 1.0f, alpha));
}

void GraphicsCanvas::GammaCorrect()
{
    EffectNames const& names = GetEffectNames();
    SavedTargets const saved = SaveTargets();
    if (RenderSurface* grab = GrabClearAndBegin(m_gammaShader, names.normal)) {
        m_gammaShader->SetTexture(names.sourceTexture, 0, TextureOf(grab));
        FinishFullPass(m_gammaShader, nullptr, WidthOf(grab), HeightOf(grab), kWhite);
    }
    // Runs whether or not the pass was drawn, so every path leaves the targets and viewport as
    // they were found.
    RestoreTargets(saved);
}

void GraphicsCanvas::HotBlurFrameBuffer(unsigned width, unsigned height, float threshold, float intensity,
                                        float saturation)
{
    EffectNames const& names = GetEffectNames();
    // Clamped to [0, 1]; 0 (and what is not a number) asks for an infinite
    // scale, said outright rather than divided into.
    float const t = threshold > 1.0f ? 1.0f : (threshold > 0.0f ? threshold : 0.0f);
    // A threshold of 0.25 gives a scale of 2, and `extractConst` below becomes (0.75, 0.75, 0.75,
    // 2). A threshold of 1 or more gives a scale of 0.5 and zeros in the other three.
    float const scale = t > 0.0f ? 0.5f / t : std::numeric_limits<float>::infinity();
    if (!m_colorTarget || !HasStyle(m_filterShader, names.extractHot))
        return;
    int const w = static_cast<int>(width);
    int const h = static_cast<int>(height);
    RenderSurface* full = CreateTemporaryTextureSurface(w, h, RTF_A8R8G8B8, RTF_NONE, false);
    RenderSurface* half = CreateTemporaryTextureSurface(w / 2, h / 2, RTF_A8R8G8B8, RTF_NONE, false);
    if (!full || !half)
        return;
    Viewport const viewport = m_device->GetViewport();
    RenderSurface* const colorTarget = m_colorTarget;
    Rect area = PixelRect(viewport.width, viewport.height);
    // A failed copy leaves the surface as it was; the effect goes on.
    colorTarget->Copy(full, &area, 0);

    if (BeginStyle(m_filterShader, names.extractHot)) {
        BindEffectTarget(half);
        SetViewport(Viewport{0, 0, w / 2, h / 2});
        float const px = 1.0f / static_cast<float>(width);
        float const py = 1.0f / static_cast<float>(height);
        m_filterShader->SetTexture(names.texture, 0, TextureOf(full));
        // A pixel centre of the half-size target falls on the corner where four source texels
        // meet, so offsets of half a texel reach the centres of those four.
        m_filterShader->SetFloat2(names.sampleOffset[0], 0, px / 2.0f, py / 2.0f);
        m_filterShader->SetFloat2(names.sampleOffset[1], 0, px / 2.0f, -py / 2.0f);
        m_filterShader->SetFloat2(names.sampleOffset[2], 0, -px / 2.0f, py / 2.0f);
        m_filterShader->SetFloat2(names.sampleOffset[3], 0, -px / 2.0f, -py / 2.0f);
        // Four more taps, a whole texel away along each axis, are set only at the version where
        // BlurPass also sends eight offsets at once.
        if (m_graphicsEngine && m_graphicsEngine->GetPixelShaderVersion() >= 5) {
            m_filterShader->SetFloat2(names.sampleOffset[4], 0, px, 0.0f);
            m_filterShader->SetFloat2(names.sampleOffset[5], 0, -px, 0.0f);
            m_filterShader->SetFloat2(names.sampleOffset[6], 0, 0.0f, py);
            m_filterShader->SetFloat2(names.sampleOffset[7], 0, 0.0f, -py);
        }
        m_filterShader->SetFloat4(names.extractConst, 0, 1.0f - t, 1.0f - t, 1.0f - t, scale);
        m_filterShader->SetFloat(names.saturation, 0, saturation);
        FinishFullPass(m_filterShader, "HotBlur", w / 2, h / 2, kWhite);
    }
    // The target has to be back before BlurSurface runs, since that function remembers and
    // restores whatever is bound; otherwise the final rectangle would be drawn into `half`.
    SetRenderTarget(0, colorTarget);

    // `intensity` is the weight scale of both blur passes, so its effect is squared: 2 brightens
    // four times, within what the 8-bit surfaces can hold.
    RenderSurface* blurred = BlurSurface(half, RTF_A8R8G8B8, 1.0f, intensity);
    if (RenderTexture const* texture = TextureOf(blurred)) {
        SetViewport(Viewport{static_cast<int>(m_canvasRect.x), static_cast<int>(m_canvasRect.y),
                             static_cast<int>(m_canvasRect.width), static_cast<int>(m_canvasRect.height)});
        // The source rectangle is in texels here, not in 0 to 1. With a width of 1280, `half` is
        // 640 wide and the blurred surface 320, which is then stretched over the viewport's full
        // size.
        RenderShadedRect(PixelRect(viewport.width, viewport.height), PixelRect(WidthOf(blurred), HeightOf(blurred)),
                         texture, m_basicTextureShader, names.lighten, kWhite, 0.0f);
    }
    // The viewport is put back last because the drawing above changes it to the canvas rectangle.
    SetViewport(viewport);
}

RenderSurface* GraphicsCanvas::BlurFrameBuffer(unsigned width, unsigned height, Rect const& area)
{
    return BlurFrameBuffer2(width, height, area, RTF_A8R8G8B8);
}

// The given size is that of the intermediate copy. BlurSurface halves it both ways, so asking for
// 1280x720 returns a 640x360 surface.
RenderSurface* GraphicsCanvas::BlurFrameBuffer2(unsigned width, unsigned height, Rect const& area,
                                                RenderTextureFormat format)
{
    RenderSurface* copy =
        CreateTemporaryTextureSurface(static_cast<int>(width), static_cast<int>(height), format, RTF_NONE, false);
    if (!copy)
        return nullptr;
    // A failed copy blurs whatever the surface holds.
    Rect source = area;
    // `area` selects the part of the colour target that is copied, so the blur can cover only a
    // region of the screen.
    if (m_colorTarget)
        m_colorTarget->Copy(copy, &source, 0);
    return BlurSurface(copy, format, 1.0f, 1.0f);
}

// Nothing is drawn and no target or viewport changes. The surface comes from the per-frame pool,
// so the caller must not keep it past the next BeginFrame.
RenderSurface* GraphicsCanvas::MaskFrameBuffer(unsigned, unsigned, Rect const&)
{
    if (!m_colorTarget || !HasStyle(m_filterShader, GetEffectNames().alphaMask))
        return nullptr;
    bool copied = false;
    return GrabColorTarget(copied);
}

} // namespace GAME
