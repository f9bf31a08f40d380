#pragma once

#include "core/Containers.h"
#include "core/Rect.h"
#include "graphics/GraphicsAlign.h"
#include "graphics/RenderTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class Camera;
class GraphicsEngine;
class GraphicsFont2;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class GraphicsTexture;
class Name;
class RenderDevice;
class RenderDynamicIndexBuffer;
class RenderDynamicVertexBuffer;
class RenderIndexBuffer;
class RenderSurface;
class RenderTexture;
class RenderVertexDeclaration;
class Region;
class SceneRenderer;
struct Color;
struct Frustum;
struct Plane;
struct Vec2;
struct Vec3;
enum FontLayout : int32_t;
enum FontStyleFlag : uint32_t;

// The drawing surface of a frame. The graphics engine makes exactly one on
// its device and primary surface, hands it to the display every frame and to
// the host through GraphicsEngine::GetCanvas. It wraps the device's frame,
// targets, viewport, clipping and surfaces; draws 2D shapes through its
// primitive drawers and single quads straight through its dynamic buffers;
// owns those buffers, the scratch memory every primitive drawer fills, a
// per-frame pool of temporary surfaces, the scene renderer and the shaders of
// 2D drawing and the post effects. One drawing thread (the main thread), no
// locks.
class GraphicsCanvas
{
public:
    // Bytes of each dynamic buffer and of each scratch block.
    static constexpr unsigned kDynamicBufferBytes = 0x100000;
    static constexpr unsigned kScratchBytes = 0x100000;
    // The static quad index buffer: 3000 quads of six 16-bit indices.
    static constexpr unsigned kQuadCount = 3000;
    static constexpr unsigned kQuadIndexCount = kQuadCount * 6;
    // Bytes of one canvas vertex: position, packed colour, one texture pair.
    static constexpr unsigned kVertexBytes = 24;

    GraphicsCanvas(RenderDevice* device, RenderSurface* primary);
    virtual ~GraphicsCanvas();
    GraphicsCanvas(GraphicsCanvas const&) = delete;
    GraphicsCanvas& operator=(GraphicsCanvas const&) = delete;

    // The device objects go before a device reset and come back after it;
    // the dynamic buffers come back with the next operation that needs them.
    bool PreDeviceReset();
    void PostDeviceReset();

    // Frame and device pass-through. BeginFrame also frees every temporary
    // surface.
    bool BeginFrame();
    void EndFrame();
    void PresentSurface(RenderSurface* surface);
    void SetViewport(Viewport const& viewport);
    Viewport const& GetViewport();
    void EnableWireframe(bool enable);
    void SetClearColor(Color const& color);
    void Clear(unsigned flags, float depth);
    int GetWidth();
    int GetHeight();
    void SetClippingPlane(int index, Plane const& plane);
    void ClearClippingPlane(int index);
    bool SupportsDepthRenderTargets();
    bool Supports16bitColorWithDepth();
    // The device's clear colour becomes opaque black.
    void SetDefaultState();
    RenderDevice* GetRenderDevice() const { return m_device; }
    // The graphics engine that was current when the canvas was made: the one
    // its shaders, basic declaration and basic shader come from; may be null.
    GraphicsEngine* GetGraphicsEngine() const { return m_graphicsEngine; }

    // Targets. There is no stack: each call replaces what is remembered.
    void SetPrimarySurface(RenderSurface* surface);
    RenderSurface* GetPrimarySurface() const { return m_primarySurface; }
    RenderSurface* GetColorTarget() const { return m_colorTarget; }
    RenderSurface* GetDepthTarget() const { return m_depthTarget; }
    // Null means the primary surface; binds colour target 0 and depth.
    void SetTargetSurface(RenderSurface* surface);
    void SetRenderTarget(int index, RenderSurface* surface);
    void SetDepthTarget(RenderSurface* surface);
    void ClearRenderSurface(RenderSurface* surface, Color const& color, unsigned flags);

    // Clipping. A relative rectangle is placed at the canvas origin and cut
    // at the canvas's width and height.
    void SetClippingRect(Rect const& rect, bool relative);
    Rect const& GetClippingRect() const { return m_clippingRect; }
    void ClearClippingRect();
    void SetResolution(int width, int height);
    // Accepted for the host; it changes nothing.
    void SetResolutionAdjustment(float x, float y);
    // The drawing origin and size: the origin is added to the rectangle
    // shapes' positions and to relative clipping, which the size limits.
    Rect const& GetCanvasRect() const { return m_canvasRect; }
    void SetCanvasRect(Rect const& rect) { m_canvasRect = rect; }
    float GetTexelOffset() const { return m_texelOffset; }

    // One quad straight through the dynamic buffers, positions in pixels,
    // with whatever shader the caller has set.
    void DrawDynamicRect(Rect const& dest, Rect const& uv, Color const& color, float depth);
    void DrawDynamicRect(Rect const& dest, Color const& top, Color const& bottom, float depth);

    // 2D shapes (pixels, y down).
    void RenderStyledRect(Rect const& rect, Name const& style, Color const& color);
    void RenderShadedRect(Rect const& dest, Rect const& src, RenderTexture const* texture,
                          GraphicsShader2 const* shader, Name const& style, Color const& color, float depth);
    void RenderStyledRect(Rect const& dest, Rect const& src, RenderTexture const* texture, Name const& style,
                          Color const& color, float depth);
    void RenderRect(Rect const& dest, Rect const& src, RenderTexture const* texture, Color const& color);
    void RenderRect(Rect const& rect, Color const& color);
    void RenderVerticalGradient(Rect const& rect, Color const& top, Color const& bottom, bool blend);
    void RenderHorizontalGradient(Rect const& rect, Color const& left, Color const& right);
    void RenderLine(Vec2 const& a, Vec2 const& b, Color const& color);
    void RenderWireframeRect(float x, float y, float offsetX, float offsetY, float halfWidth, float halfHeight,
                             Color const& color, Vec3 const& heading);
    void RenderCircle(float x, float y, float offsetX, float offsetY, float radius, Color const& color,
                      Vec3 const& heading);
    void RenderTriFan(mem::vector<Vec2> const& points, Color const& color);
    void RenderSquareRadialWipeEffect(Rect const& rect, Vec2 const& offset, Color const& color, float fraction);
    void RenderFrustum(float x, float y, Frustum const& frustum, Color const& color, Vec3 const& heading);
    void RenderFrustum3(float x, float y, Frustum const& frustum, Color const& color, Vec3 const& verticalAxis,
                        Vec3 const& horizontalAxis);

    // Text (pixels, y down): measured, aligned in the rectangle, drawn from
    // the top-left corner it gives. Narrow and wide forms behave alike unless
    // said. The style-named forms take font, size, flag and colours (with
    // the given alpha) from StyleManager's style and draw nothing without it.
    void RenderText2d(Rect const& rect, Color const& top, Color const& bottom, std::string const& text,
                      GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(Rect const& rect, Color const& top, Color const& bottom, std::wstring const& text,
                      GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(Rect const& rect, Color const& color, std::string const& text, GraphicsFont2 const* font,
                      unsigned size, GraphicsXAlign xa, GraphicsYAlign ya, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(Rect const& rect, Color const& color, std::wstring const& text, GraphicsFont2 const* font,
                      unsigned size, GraphicsXAlign xa, GraphicsYAlign ya, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(float x, float y, Color const& color, std::string const& text, GraphicsFont2 const* font,
                      unsigned size, GraphicsXAlign xa, GraphicsYAlign ya, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(float x, float y, Color const& color, std::wstring const& text, GraphicsFont2 const* font,
                      unsigned size, GraphicsXAlign xa, GraphicsYAlign ya, FontStyleFlag flags, FontLayout layout);
    void RenderText2d(float x, float y, Color const& top, Color const& bottom, std::string const& text,
                      GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(float x, float y, Color const& top, Color const& bottom, std::wstring const& text,
                      GraphicsFont2 const* font, unsigned size, GraphicsXAlign xa, GraphicsYAlign ya,
                      FontStyleFlag flags, FontLayout layout);
    void RenderText2d(Rect const& rect, std::wstring const& text, std::string const& styleName, float alpha,
                      GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout);
    void RenderText2d(float x, float y, std::string const& text, std::string const& styleName, float alpha,
                      GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout);
    void RenderText2d(float x, float y, std::wstring const& text, std::string const& styleName, float alpha,
                      GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout);
    // The style's size times `scale`, truncated.
    void RenderText2d(float x, float y, std::wstring const& text, std::string const& styleName, float alpha,
                      float scale, GraphicsXAlign xa, GraphicsYAlign ya, FontLayout layout);
    // A background box 6 pixels larger than the text, then the text in
    // `textColor` (white when null). A wide text's box is one line (size + 6)
    // high whatever its lines.
    void RenderText2dBox(float x, float y, Color const& boxColor, std::string const& text, GraphicsFont2 const* font,
                         unsigned size, bool centered, Color const* textColor, FontStyleFlag flags, FontLayout layout);
    void RenderText2dBox(float x, float y, Color const& boxColor, std::wstring const& text, GraphicsFont2 const* font,
                         unsigned size, bool centered, Color const* textColor, FontStyleFlag flags, FontLayout layout);
    // Without a text colour: the style's first colour with `alpha`.
    void RenderText2dBox(float x, float y, Color const& boxColor, std::wstring const& text,
                         std::string const& styleName, float alpha, bool centered, Color const* textColor);
    // The text in one colour with an invisible box, not centred.
    void RenderColoredText2d(float x, float y, std::string const& text, std::string const& styleName,
                             Color const& color, FontLayout layout);
    void RenderColoredText2d(float x, float y, std::wstring const& text, std::string const& styleName,
                             Color const& color, FontLayout layout);
    // Several lines in one box sized by the longest line.
    void RenderText2dParagraph(float x, float y, Color const& textColor, Color const& boxColor,
                               std::vector<std::wstring> const& lines, std::string const& styleName, bool centered);
    // Text standing in the world at `position`, along `right` and `up`,
    // through the camera of `region`.
    void RenderText3d(Region const* region, Camera const& camera, Vec3 const& position, Vec3 const& right,
                      Vec3 const& up, std::wstring const& text, float size, std::string const& styleName,
                      Color const& color);
    // Draws nothing: world text is wide.
    void RenderText3d(Region const* region, Camera const& camera, Vec3 const& position, Vec3 const& right,
                      Vec3 const& up, std::string const& text, float size, std::string const& styleName,
                      Color const& color);

    // Surfaces. A temporary surface is the caller's alone until the next
    // BeginFrame; null when the device cannot make one.
    RenderSurface* CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat color,
                                                 RenderTextureFormat depth, bool option);
    RenderSurface* CreateTextureSurface(int width, int height, RenderTextureFormat color, RenderTextureFormat depth);
    RenderSurface* CreateTextureSurface(int width, int height, RenderTexture const* sharedDepth,
                                        RenderTextureFormat color);
    void DestroySurface(RenderSurface* surface);

    // Buffers: nothing is created while the device is lost. True when both
    // dynamic buffers exist.
    bool CreateDynamicBuffers();
    bool DestroyDynamicBuffers();
    RenderDynamicVertexBuffer* GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* GetDynamicIndexBuffer();
    RenderIndexBuffer* GetQuadIndexBuffer();
    // The 32-bit running sequence 0, 1, 2, ... over the dynamic index
    // buffer's count: the indices of every primitive drawer batch.
    RenderIndexBuffer* GetSequenceIndexBuffer();
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_vertexDeclaration; }
    // A primitive drawer's open batch holds the dynamic vertex buffer locked
    // from its first vertex to its flush. Claiming the buffers flushes the
    // batch another drawer holds open, so that what was given first is drawn
    // first; null claims them for the canvas's own drawing. Releasing is a
    // no-op for anyone but the holder.
    void ClaimDynamicBuffers(GraphicsPrimitiveDrawer* drawer);
    void ReleaseDynamicBuffers(GraphicsPrimitiveDrawer const* drawer);

    // Scratch blocks of kScratchBytes; an index block holds the 32-bit
    // sequence 0, 1, 2, ... Each acquired block is released exactly once.
    void* AcquireVertexScratch();
    void* AcquireIndexScratch();
    void ReleaseScratch(void* block);

    // Queues the post-effect shaders on the engine's resource loader.
    void QueuePostEffectShaders();

    // Post effects: full-screen shader passes over what the current colour
    // target holds, through temporary surfaces of this frame. A missing
    // shader, style or surface ends an effect early; each leaves the viewport
    // and targets as its own comment says.
    // Viewport and targets as before.
    void ApplyGlow(RenderSurface* glowLayer, float weightScale, float spread);
    // Viewport: the whole back buffer; targets as before.
    void ApplyDepthOfField(RenderTexture* depth, float zNear, float zFar, float focusDistance, float range);
    void ApplySSAO(RenderTexture* depth, float zNear, float zFar);
    // These four draw into the current target; viewport and targets unchanged.
    void ApplyFXAA();
    void ApplyColorRemap();
    void ApplyEnhancement(float contrast, float brightness, float saturation, float red, float green, float blue);
    void ApplyAdjustment(GraphicsShader2 const* shader, GraphicsTexture const* mask, float alpha);
    // Viewport and targets as before.
    void GammaCorrect();
    // Viewport and colour target as before; the depth target is left unbound.
    void HotBlurFrameBuffer(unsigned width, unsigned height, float threshold, float intensity, float saturation);
    // A blurred copy of the colour target at half the given size, or null.
    // Viewport and colour target as before; depth target and shaders unbound.
    RenderSurface* BlurFrameBuffer(unsigned width, unsigned height, Rect const& area);
    RenderSurface* BlurFrameBuffer2(unsigned width, unsigned height, Rect const& area, RenderTextureFormat format);
    // A copy of the colour target over the whole viewport (the arguments do
    // not enter), or null.
    RenderSurface* MaskFrameBuffer(unsigned width, unsigned height, Rect const& area);
    // The source blurred into a surface half its size both ways, or null.
    RenderSurface* BlurSurface(RenderSurface* source, RenderTextureFormat format, float spread, float weightScale);
    // One direction of the eight-tap blur from source into destination, with
    // the filter shader's style begun by the caller.
    void BlurPass(RenderSurface* source, RenderSurface* destination, float const (&weights)[8],
                  Vec2 const (&offsets)[8]);

    // Scene renderer. GetSceneRenderer sets the render mode and the
    // multithreaded switch; SetMultithreaded sets the other switch, whether
    // multithreading is allowed at all. Null when the library has no scene
    // renderer to make.
    SceneRenderer* GetSceneRenderer(bool deferredMode, bool multithreaded);
    void SetMultithreaded(bool allowed);
    void RecreateSceneRenderTargets(unsigned directionalSize, unsigned pointSize);
    void SetDeferredRendering(bool on);
    bool GetDeferredRendering() const { return m_deferredRendering; }

    GraphicsShader2 const* GetBasicShader() const { return m_basicShader; }
    GraphicsShader2 const* GetBasicTextureShader() const { return m_basicTextureShader; }
    RenderTexture* GetRotationTexture() const { return m_rotationTexture; }
    GraphicsPrimitiveDrawer& GetPrimitiveDrawer() const { return *m_primitiveDrawer; }
    size_t GetNumTemporarySurfaces() const { return m_temporarySurfaces.size(); }

private:
    struct TemporarySurface
    {
        bool inUse = false;
        int width = 0;
        int height = 0;
        RenderTextureFormat colorFormat = RTF_NONE;
        RenderTextureFormat depthFormat = RTF_NONE;
        RenderSurface* surface = nullptr;
        bool option = false;
    };
    struct ScratchBlock
    {
        uint8_t* block = nullptr;
        bool inUse = false;
    };

    void CreateRotationTexture();
    void DestroyRotationTexture();
    void DestroyTemporarySurfaces();
    void FreeScratchPools();
    void* AcquireScratch(std::vector<ScratchBlock>& pool, bool sequence);
    SceneRenderer* MakeSceneRenderer(bool deferred);
    // Pixel snapping of the rectangle shapes.
    Rect SnapRect(Rect const& rect) const;
    // The shared body of the two gradients.
    void RenderGradient(Rect const& rect, Color const& first, Color const& second, bool vertical, Name const& style);
    void DrawDynamicQuad(Rect const& dest, Color const (&colors)[4], Vec2 const (&texCoords)[4], float depth);
    // The post effects' common steps.
    struct SavedTargets;
    SavedTargets SaveTargets();
    void RestoreTargets(SavedTargets const& saved);
    // A temporary surface of the viewport's size holding a copy of the colour
    // target; null when there is no surface. `copied` tells whether the copy
    // worked.
    RenderSurface* GrabColorTarget(bool& copied);
    void BindEffectTarget(RenderSurface* surface);
    // Grabs the colour target, clears it and begins the style: the grab when
    // all three happened, else null (a target cleared stays cleared).
    RenderSurface* GrabClearAndBegin(GraphicsShader2 const* shader, Name const& style);
    // Applies the begun style's first pass, draws one quad over (0, 0, width,
    // height) and ends the shader.
    void FinishFullPass(GraphicsShader2 const* shader, char const* label, int width, int height, Color const& color);

    // The eleven shader fields in their load order.
    static GraphicsShader2 const* GraphicsCanvas::*const kShaderFields[11];

    SceneRenderer* m_sceneRenderer = nullptr;
    GraphicsShader2 const* m_filterShader = nullptr;
    GraphicsShader2 const* m_downsampleShader = nullptr;
    GraphicsShader2 const* m_depthOfFieldShader = nullptr;
    GraphicsShader2 const* m_ssaoShader = nullptr;
    GraphicsShader2 const* m_enhancementShader = nullptr;
    GraphicsShader2 const* m_glowShader = nullptr;
    GraphicsShader2 const* m_colorBlindShader = nullptr;
    GraphicsShader2 const* m_gammaShader = nullptr;
    GraphicsShader2 const* m_fxaaShader = nullptr;
    GraphicsShader2 const* m_basicTextureShader = nullptr;
    GraphicsShader2 const* m_basicShader = nullptr;
    RenderTexture* m_rotationTexture = nullptr;
    RenderDevice* m_device = nullptr;
    RenderSurface* m_primarySurface = nullptr;
    RenderSurface* m_colorTarget = nullptr;
    RenderSurface* m_depthTarget = nullptr;
    Rect m_canvasRect;
    Rect m_clippingRect;
    RenderDynamicVertexBuffer* m_dynamicVertexBuffer = nullptr;
    RenderDynamicIndexBuffer* m_dynamicIndexBuffer = nullptr;
    RenderVertexDeclaration* m_vertexDeclaration = nullptr;
    RenderIndexBuffer* m_quadIndexBuffer = nullptr;
    RenderIndexBuffer* m_sequenceIndexBuffer = nullptr;
    // The drawer whose open batch holds the dynamic vertex buffer locked.
    GraphicsPrimitiveDrawer* m_batchHolder = nullptr;
    std::vector<TemporarySurface> m_temporarySurfaces;
    std::vector<ScratchBlock> m_vertexScratch;
    std::vector<ScratchBlock> m_indexScratch;
    float m_texelOffset = 0.0f;
    GraphicsPrimitiveDrawer* m_primitiveDrawer = nullptr;
    bool m_deferredRendering = false;
    GraphicsEngine* m_graphicsEngine = nullptr;
};

} // namespace GAME
