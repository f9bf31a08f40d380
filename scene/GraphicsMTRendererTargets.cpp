/*
 * Builds, tears down and draws with the renderer's own off-screen surfaces: the shadow maps, two
 * small white surfaces, a depth lookup texture and a copy of the frame. CreateRenderTargets fills
 * the member pointers once, guarded by m_renderTargetsCreated, and DestroyRenderTargets empties
 * them and drops the flag so that a later call can build them again. The frame copy stands apart:
 * it is made on first use by UpdateFrameBufferCopy and is only forgotten on teardown. The debug
 * path reads the same maps, together with the counters of how many were used, and lays them out on
 * the screen.
 */
#include "core/Log.h"
#include "core/Rect.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/GraphicsMTRenderer.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr char const* kDepthMapLookupTexture = "system/textures/depthmaplookup.tex";
constexpr unsigned kClearColorAndDepth = RCF_COLOR | RCF_DEPTH;
constexpr int kWhiteSurfaceSize = 16;

} // namespace

// A failed creation comes back as null, and callers store that null, so users of these members
// have to test them.
RenderSurface* GraphicsMTRenderer::MakeClearedSurface(int size, RenderTextureFormat color, RenderTextureFormat depth)
{
    RenderSurface* surface = m_canvas.CreateTextureSurface(size, size, color, depth);
    if (surface)
        m_canvas.ClearRenderSurface(surface, Color(1, 1, 1, 1), kClearColorAndDepth);
    return surface;
}

// With no owner the map gets its own R32F depth through the other overload; with one, it attaches
// the owner's depth texture and creates only the colour part.
RenderSurface* GraphicsMTRenderer::MakeClearedSurface(int size, RenderSurface* sharedDepthOwner)
{
    if (!sharedDepthOwner)
        return MakeClearedSurface(size, m_shadowColorFormat, RTF_R32F);
    RenderSurface* surface =
        m_canvas.CreateTextureSurface(size, size, sharedDepthOwner->GetDepthTexture(), m_shadowColorFormat);
    // This clear also reaches the shared depth, so making a later map of a group resets the first
    // one's depth. That costs nothing at creation, when no shadow has been drawn yet.
    if (surface)
        m_canvas.ClearRenderSurface(surface, Color(1, 1, 1, 1), kClearColorAndDepth);
    return surface;
}

void GraphicsMTRenderer::CreateRenderTargets()
{
    if (m_renderTargetsCreated)
        return;
    // The bound targets are remembered here and set again at the end, so the caller's bindings
    // hold whatever the creation and clearing in between may bind.
    RenderSurface* const colorTarget = m_canvas.GetColorTarget();
    RenderSurface* const depthTarget = m_canvas.GetDepthTarget();
    GraphicsEngine* const graphics = m_canvas.GetGraphicsEngine();
    // Without an engine to ask, the generation the renderer already holds decides the formats and
    // the depth sharing.
    RenderGenerationId const generation = graphics ? graphics->GetGenerationId() : m_renderGeneration;

    if (generation == RGI_R200 || !m_canvas.Supports16bitColorWithDepth()) {
        Log(LOG_NORMAL, "Render device does not support RGB16 format, using RGBA.");
        m_shadowColorFormat = RTF_A8R8G8B8;
    } else {
        m_shadowColorFormat = RTF_A32B32G32R32F;
    }
    // The comparison is strict: a size of 1024 leaves this false, 2048 sets it.
    m_largeDirectionalProjection = m_directionalShadowMapSize > 1024;

    int const directional = static_cast<int>(m_directionalShadowMapSize);
    // Cleared when a shadow is first drawn into it.
    m_directionalShadowMap = m_canvas.CreateTextureSurface(directional, directional, m_shadowColorFormat, RTF_R32F);
    m_whiteShadowSurface = MakeClearedSurface(kWhiteSurfaceSize, m_shadowColorFormat, RTF_R32F);
    // On R200 every map keeps its own depth; elsewhere the maps of a group
    // share the first one's.
    bool const ownDepth = generation == RGI_R200;
    // Small point maps have half the side of large ones, so a size of 1024 gives 1024 and 512.
    int const large = static_cast<int>(m_pointShadowMapSize);
    int const small = static_cast<int>(m_pointShadowMapSize / 2);
    // Index 0 passes null and so makes the depth that the rest borrow. It has to be made first; if
    // it fails, the others also receive null and each falls back to its own depth.
    for (unsigned i = 0; i < kMaxLargePointShadowTargets; ++i)
        m_largePointShadowMaps[i] = MakeClearedSurface(large, i == 0 || ownDepth ? nullptr : m_largePointShadowMaps[0]);
    for (unsigned i = 0; i < kMaxSmallPointShadowTargets; ++i)
        m_smallPointShadowMaps[i] = MakeClearedSurface(small, i == 0 || ownDepth ? nullptr : m_smallPointShadowMaps[0]);

    // The lookup texture stays null when there is no engine or no texture manager.
    m_depthMapLookupTexture =
        graphics && graphics->GetTextureManager() ? graphics->LoadTexture(kDepthMapLookupTexture) : nullptr;
    m_whiteSurface = MakeClearedSurface(kWhiteSurfaceSize, RTF_A8R8G8B8, RTF_R32F);

    m_canvas.SetRenderTarget(0, colorTarget);
    m_canvas.SetDepthTarget(depthTarget);
    // Set even if some surface came back null, so creation isn't tried again until
    // DestroyRenderTargets has run.
    m_renderTargetsCreated = true;
}

// Takes the pointer by reference so that the member itself becomes null and a second call does
// nothing.
void GraphicsMTRenderer::DestroyRenderTargetSurface(RenderSurface*& surface)
{
    if (surface)
        m_canvas.DestroySurface(surface);
    surface = nullptr;
}

void GraphicsMTRenderer::DestroyRenderTargets()
{
    // The copy and the depth target are the canvas's temporary surfaces,
    // which go with a device reset whether or not the targets were made:
    // they are only forgotten (destroying one here would leave the canvas's
    // pool holding a freed surface).
    m_frameBufferCopy = nullptr;
    m_depthTarget = nullptr;
    if (!m_renderTargetsCreated)
        return;
    DestroyRenderTargetSurface(m_directionalShadowMap);
    DestroyRenderTargetSurface(m_whiteShadowSurface);
    for (RenderSurface*& surface : m_largePointShadowMaps)
        DestroyRenderTargetSurface(surface);
    for (RenderSurface*& surface : m_smallPointShadowMaps)
        DestroyRenderTargetSurface(surface);
    DestroyRenderTargetSurface(m_whiteSurface);
    // The pointer is dropped even when no engine is left to unload the texture through.
    if (m_depthMapLookupTexture) {
        if (GraphicsEngine* graphics = m_canvas.GetGraphicsEngine())
            graphics->UnloadTexture(m_depthMapLookupTexture);
        m_depthMapLookupTexture = nullptr;
    }
    m_renderTargetsCreated = false;
}

// Null means either an index past the array or a map that could not be created.
RenderSurface* GraphicsMTRenderer::GetLargePointShadowMap(unsigned index) const
{
    return index < kMaxLargePointShadowTargets ? m_largePointShadowMaps[index] : nullptr;
}

RenderSurface* GraphicsMTRenderer::GetSmallPointShadowMap(unsigned index) const
{
    return index < kMaxSmallPointShadowTargets ? m_smallPointShadowMaps[index] : nullptr;
}

RenderTexture* GraphicsMTRenderer::GetDepthTexture() const
{
    return m_depthTarget ? m_depthTarget->GetTexture() : nullptr;
}

// Clears with the first background colour, then a texture, if set, takes precedence over the
// gradient mode. With neither, the cleared colour is the background.
void GraphicsMTRenderer::RenderBackground(Viewport const& viewport)
{
    m_canvas.SetClearColor(m_backgroundColor1);
    m_canvas.Clear(m_clearFlags, 1.0f);
    Rect const area(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    if (m_backgroundTexture) {
        // The frame the game clock shows, as the texture picks it.
        RenderTexture const* frame = m_backgroundTexture->GetTexture();
        // The source is in texels: the whole texture.
        Rect const source =
            frame ? Rect(0.0f, 0.0f, static_cast<float>(frame->GetWidth()), static_cast<float>(frame->GetHeight()))
                  : Rect();
        m_canvas.RenderRect(viewport.GetRect(), source, frame, Color(1, 1, 1, 1));
    } else if (m_backgroundMode == BACKGROUND_GRADIENT) {
        m_canvas.RenderVerticalGradient(area, m_backgroundColor1, m_backgroundColor2, false);
    }
}

// The copy is made on the first call and kept, so a changed detail level affects its size only
// after DestroyRenderTargets has forgotten the surface.
void GraphicsMTRenderer::UpdateFrameBufferCopy()
{
    if (!m_frameBufferCopy) {
        Options const* options = CurrentOptions();
        // Missing options count as less than ultra and give 512.
        int const size = options && options->GetQuality(Options::detailLevel) == Options::QUALITY_ULTRA ? 1024 : 512;
        m_frameBufferCopy = m_canvas.CreateTemporaryTextureSurface(size, size, RTF_A8R8G8B8, RTF_NONE, false);
    }
    RenderSurface* const current = m_canvas.GetColorTarget();
    if (!m_frameBufferCopy || !current || !m_frameBufferCopy->GetTexture())
        return;
    RenderDevice* device = m_canvas.GetRenderDevice();
    Viewport const& viewport = device->GetViewport();
    Rect area = viewport.GetRect();
    current->Copy(m_frameBufferCopy, &area, 1);
}

void GraphicsMTRenderer::DrawShadowMapsForDebug(GraphicsShader2 const& shader, RenderGenerationId generation)
{
    static Name const normal = Name::Create("normal");
    static Name const directional = Name::Create("DebugShadowMaps-Directional");
    static Name const shadowTexture = Name::Create("shadowTexture");
    shader.EnsureAvailable();
    // Relies on a style already being begun on the shader; missing surfaces are skipped.
    auto drawMap = [&](RenderSurface* surface, Rect const& dest) {
        if (!surface)
            return;
        // On DirectX 11 the depth attachment is shown, elsewhere the colour texture.
        RenderTexture const* texture = generation == RGI_DIRECTX11 ? surface->GetDepthTexture() : surface->GetTexture();
        shader.SetTexture(shadowTexture, 0, texture);
        shader.Render("DebugShadowMaps");
        m_canvas.DrawDynamicRect(dest, Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
    };
    if (shader.Begin(shader.FindStyleByName(normal))) {
        float x = 10.0f;
        // y runs down the screen: the white map sits at 64, the next item at 64 + 256 + 10 = 330,
        // and after a directional map the rows start at 596.
        float y = 64.0f;
        drawMap(m_whiteShadowSurface, Rect(x, y, 256.0f, 256.0f));
        y += 256.0f + 10.0f;
        if (m_directionalShadowMapUsed) {
            // The open style has to be ended before another one is begun on the same shader.
            shader.End();
            shader.Begin(shader.FindStyleByName(directional));
            drawMap(m_directionalShadowMap, Rect(x, y, 256.0f, 256.0f));
            y += 256.0f + 10.0f;
        }
        // Draws one row at half size. A 1024 map takes 512 pixels, so the next starts at x = 10 +
        // 512 + 10 = 532. Maps without a texture take no room, and y moves by the tallest map
        // drawn; an unused group leaves y as it was.
        auto drawRow = [&](RenderSurface* const* maps, unsigned used) {
            if (used == 0)
                return;
            float rowHeight = 0.0f;
            x = 10.0f;
            for (unsigned i = 0; i < used; ++i) {
                RenderTexture const* texture = maps[i] ? maps[i]->GetTexture() : nullptr;
                if (!texture)
                    continue;
                float const width = static_cast<float>(texture->GetWidth()) * 0.5f;
                float const height = static_cast<float>(texture->GetHeight()) * 0.5f;
                drawMap(maps[i], Rect(x, y, width, height));
                x += width + 10.0f;
                rowHeight = std::max(rowHeight, height);
            }
            y += rowHeight + 10.0f;
        };
        // The used counters are clamped to the array sizes because drawRow indexes the arrays
        // directly.
        drawRow(m_largePointShadowMaps, std::min(m_largePointShadowMapsUsed, kMaxLargePointShadowTargets));
        drawRow(m_smallPointShadowMaps, std::min(m_smallPointShadowMapsUsed, kMaxSmallPointShadowTargets));
        shader.End();
    }
}

void GraphicsMTRenderer::RenderDebug()
{
    GraphicsEngine* graphics = m_canvas.GetGraphicsEngine();
    if (!graphics || !graphics->GetShadowDebugging())
        return;
    RenderGenerationId generation = graphics->GetGenerationId();
    // Only these two generations are displayed as they are. The switch is made on the engine
    // itself and is not undone here, so it outlasts this call.
    if (generation != RGI_R200 && generation != RGI_DIRECTX11) {
        Log(LOG_WARNING, "Forcing render generation to R200 to allow visualization of shadow targets!");
        graphics->SetGeneration(RGI_R200);
        // The local value has to follow, since DrawShadowMapsForDebug picks colour or depth
        // texture by it.
        generation = RGI_R200;
    }
    GraphicsShader2 const* shader = graphics->LoadShader2("shaders/debug/shadowmap.ssh");
    if (shader) {
        DrawShadowMapsForDebug(*shader, generation);
        graphics->UnloadShader2(shader);
    }
    // The statistics show the raw counters, unclamped, and appear even if the debug shader did not
    // load.
    AddStatisticLine("%i Small Shadow Maps", static_cast<int>(m_smallPointShadowMapsUsed));
    AddStatisticLine("%i Large Shadow Maps", static_cast<int>(m_largePointShadowMapsUsed));
}

} // namespace GAME
