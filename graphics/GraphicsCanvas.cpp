/*
 * Draws screen-space quads and keeps the resources that drawing on one render device shares:
 * target surfaces, dynamic and fixed buffers, scratch memory, shaders, a small random texture and
 * the scene renderer. Many calls go straight to the device, while the target and clip setters also
 * record what they set. Quads and batching drawers write to the same pair of dynamic buffers, so a
 * writer claims them first, which flushes another drawer's open batch. A device reset drops the
 * buffers and surfaces; buffers come back at their next use, but the primary surface has to be set
 * again.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/GraphicsSceneHooks.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderVertexDeclaration.h"
#include "graphics/SceneRenderer.h"
#include "resources/ResourceLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace GAME {

namespace {

// The shaders in the order of the canvas's fields, which is the order they
// load, release and (the first six) queue in.
constexpr char const* kShaderNames[] = {
    "shaders/filter.ssh",
    "shaders/postprocessing/downsample.ssh",
    "shaders/postprocessing/depthoffield.ssh",
    "shaders/postprocessing/ssao.ssh",
    "shaders/postprocessing/enhance.ssh",
    "shaders/postprocessing/glow.ssh",
    "shaders/postprocessing/colorblind.ssh",
    "shaders/postprocessing/gammacorrect.ssh",
    "shaders/postprocessing/fxaa.ssh",
    "shaders/basictexture.ssh",
    "shaders/basic.ssh",
};
constexpr size_t kShaderCount = sizeof(kShaderNames) / sizeof(kShaderNames[0]);
// Counts from the front of kShaderNames, so an entry inserted among the first six pushes another
// out of the queue.
constexpr size_t kPostEffectShaderCount = 6;
// The rotation texture: 4 x 4 texels of format 2.
constexpr int kRotationTextureSize = 4;

// Asked only by the constructor; SetDeferredRendering switches without this test.
bool IsDeferredCapable(RenderDevice* device)
{
    int const gpuClass = device->GetGPUClass();
    return gpuClass == 7 || gpuClass == 8;
}

} // namespace

// The shader fields, in the order of kShaderNames.
GraphicsShader2 const* GraphicsCanvas::*const GraphicsCanvas::kShaderFields[] = {
    &GraphicsCanvas::m_filterShader,       &GraphicsCanvas::m_downsampleShader,  &GraphicsCanvas::m_depthOfFieldShader,
    &GraphicsCanvas::m_ssaoShader,         &GraphicsCanvas::m_enhancementShader, &GraphicsCanvas::m_glowShader,
    &GraphicsCanvas::m_colorBlindShader,   &GraphicsCanvas::m_gammaShader,       &GraphicsCanvas::m_fxaaShader,
    &GraphicsCanvas::m_basicTextureShader, &GraphicsCanvas::m_basicShader,
};
// A new shader needs a name and a field at the same index in both tables, and this count raised
// with them.
static_assert(kShaderCount == 11, "one name for each shader field");

// Both targets start as the primary surface. The scene renderer is made last because its factory
// receives this canvas, which by then has its shaders, buffers, texel offset and drawer.
GraphicsCanvas::GraphicsCanvas(RenderDevice* device, RenderSurface* primary)
    : m_device(device), m_primarySurface(primary), m_colorTarget(primary), m_depthTarget(primary),
      m_graphicsEngine(CurrentGraphicsEngine())
{
    m_canvasRect =
        Rect(0.0f, 0.0f, static_cast<float>(m_device->GetWidth()), static_cast<float>(m_device->GetHeight()));

    // Without a graphics engine or its shader manager no shader is loaded, so code that uses the
    // fields has to allow for that.
    if (m_graphicsEngine && m_graphicsEngine->GetShaderManager()) {
        for (size_t i = 0; i < kShaderCount; ++i)
            this->*kShaderFields[i] = m_graphicsEngine->LoadShader2(kShaderNames[i]);
    }

    CreateDynamicBuffers();
    CreateRotationTexture();
    // DrawDynamicQuad binds this declaration, so its elements have to match the bytes written
    // there.
    m_vertexDeclaration = m_device->CreateVertexDeclaration(kBasicVertexElements, sizeof(kBasicVertexElements) /
                                                                                      sizeof(kBasicVertexElements[0]));
    m_texelOffset = m_device->GetTexelOffset();
    m_primitiveDrawer = new GraphicsPrimitiveDrawer(*this);

    Options* options = CurrentOptions();
    // Deferred mode needs all three: options present, a capable GPU class and the setting switched
    // on.
    m_deferredRendering = options && IsDeferredCapable(m_device) && options->GetBool(Options::deferredrendering);
    m_sceneRenderer = MakeSceneRenderer(m_deferredRendering);
}

GraphicsCanvas::~GraphicsCanvas()
{
    // The scene renderer and the drawer were both built on this canvas, so they go first, while
    // the shaders and buffers still exist.
    delete m_sceneRenderer;
    m_sceneRenderer = nullptr;
    delete m_primitiveDrawer;
    m_primitiveDrawer = nullptr;
    DestroyTemporarySurfaces();

    for (GraphicsShader2 const* GraphicsCanvas::*field : kShaderFields) {
        // Only shaders that were loaded are handed back, and only while there is a graphics engine
        // to take them.
        if (m_graphicsEngine && this->*field)
            m_graphicsEngine->UnloadShader2(this->*field);
        this->*field = nullptr;
    }
    DestroyRotationTexture();
    if (m_vertexDeclaration)
        m_device->DestroyVertexDeclaration(m_vertexDeclaration);
    FreeScratchPools();
    DestroyDynamicBuffers();
}

// Gives null when no factory is hooked in, which is why the uses of m_sceneRenderer test it first.
SceneRenderer* GraphicsCanvas::MakeSceneRenderer(bool deferred)
{
    auto const make = GetGraphicsSceneHooks().makeSceneRenderer;
    return make ? make(*this, deferred) : nullptr;
}

// Lets go of what must not outlive the reset. The shaders, the vertex declaration and the scratch
// pools are kept; the scene renderer stays too and drops its own resources through its
// PreDeviceReset.
bool GraphicsCanvas::PreDeviceReset()
{
    // The three pointers are only forgotten, not destroyed here. Until SetPrimarySurface is called
    // again, SetTargetSurface(nullptr) has no surface to fall back on.
    m_primarySurface = m_colorTarget = m_depthTarget = nullptr;
    DestroyTemporarySurfaces();
    if (m_sceneRenderer)
        m_sceneRenderer->PreDeviceReset();
    DestroyRotationTexture();
    DestroyDynamicBuffers();
    return true;
}

// The dynamic and fixed buffers are not rebuilt here: their getters and DrawDynamicQuad create
// them when they find them null. The canvas rectangle returns to the device's size, replacing
// anything SetResolution had set.
void GraphicsCanvas::PostDeviceReset()
{
    m_canvasRect =
        Rect(0.0f, 0.0f, static_cast<float>(m_device->GetWidth()), static_cast<float>(m_device->GetHeight()));
    CreateRotationTexture();
    if (m_sceneRenderer)
        m_sceneRenderer->PostDeviceReset();
}

bool GraphicsCanvas::BeginFrame()
{
    bool const begun = m_device->BeginFrame();
    // Every temporary surface becomes free for reuse, so one obtained in an earlier frame must not
    // be used after this point. The surfaces themselves stay allocated. This happens even when the
    // device reports that the frame did not begin.
    for (TemporarySurface& entry : m_temporarySurfaces)
        entry.inUse = false;
    return begun;
}

void GraphicsCanvas::EndFrame()
{
    m_device->EndFrame();
}

void GraphicsCanvas::PresentSurface(RenderSurface* surface)
{
    m_device->PresentSurface(surface);
}

void GraphicsCanvas::SetViewport(Viewport const& viewport)
{
    m_device->SetViewport(viewport);
}

Viewport const& GraphicsCanvas::GetViewport()
{
    return m_device->GetViewport();
}

void GraphicsCanvas::EnableWireframe(bool enable)
{
    m_device->EnableWireframe(enable);
}

void GraphicsCanvas::SetClearColor(Color const& color)
{
    m_device->SetClearColor(color);
}

void GraphicsCanvas::Clear(unsigned flags, float depth)
{
    m_device->Clear(flags, depth);
}

int GraphicsCanvas::GetWidth()
{
    return m_device->GetWidth();
}

int GraphicsCanvas::GetHeight()
{
    return m_device->GetHeight();
}

void GraphicsCanvas::SetClippingPlane(int index, Plane const& plane)
{
    m_device->SetClippingPlane(index, plane);
}

void GraphicsCanvas::ClearClippingPlane(int index)
{
    m_device->ClearClippingPlane(index);
}

bool GraphicsCanvas::SupportsDepthRenderTargets()
{
    return m_device->SupportsDepthRenderTargets();
}

bool GraphicsCanvas::Supports16bitColorWithDepth()
{
    return m_device->Supports16bitColorWithDepth();
}

void GraphicsCanvas::SetDefaultState()
{
    m_device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// Records the surface without binding it; the device's targets change only when one of the target
// setters runs.
void GraphicsCanvas::SetPrimarySurface(RenderSurface* surface)
{
    m_primarySurface = m_colorTarget = m_depthTarget = surface;
}

// Binds one surface for both colour and depth, with null meaning the primary surface.
// SetRenderTarget and SetDepthTarget make no such substitution and pass null on as it is.
void GraphicsCanvas::SetTargetSurface(RenderSurface* surface)
{
    RenderSurface* const target = surface ? surface : m_primarySurface;
    m_colorTarget = target;
    m_device->SetRenderTarget(0, target);
    m_depthTarget = target;
    m_device->SetDepthTarget(target);
}

void GraphicsCanvas::SetRenderTarget(int index, RenderSurface* surface)
{
    // Only slot 0 is remembered as the colour target; the other slots go to the device alone.
    if (index == 0)
        m_colorTarget = surface;
    m_device->SetRenderTarget(index, surface);
}

void GraphicsCanvas::SetDepthTarget(RenderSurface* surface)
{
    m_depthTarget = surface;
    m_device->SetDepthTarget(surface);
}

// The surface stays bound as colour and depth target afterwards, and the clear colour stays
// changed, so a caller that needs the earlier state has to set it again. Depth is cleared to 1.
void GraphicsCanvas::ClearRenderSurface(RenderSurface* surface, Color const& color, unsigned flags)
{
    m_colorTarget = surface;
    m_device->SetRenderTarget(0, surface);
    m_depthTarget = surface;
    m_device->SetDepthTarget(surface);
    m_device->SetClearColor(color);
    m_device->Clear(flags, 1.0f);
}

void GraphicsCanvas::SetClippingRect(Rect const& rect, bool relative)
{
    Rect clip = rect;
    // A relative rectangle is moved by the canvas origin and cut at the canvas's right and bottom
    // edges. With a canvas 800 wide, x 700 and width 200 give min(900, 800) - 700, a width of 100.
    if (relative) {
        clip.x = m_canvasRect.x + rect.x;
        clip.y = m_canvasRect.y + rect.y;
        clip.width = std::min(rect.x + rect.width, m_canvasRect.width) - rect.x;
        clip.height = std::min(rect.y + rect.height, m_canvasRect.height) - rect.y;
    }
    m_device->SetClippingRect(clip);
    m_clippingRect = clip;
}

void GraphicsCanvas::ClearClippingRect()
{
    Viewport const& viewport = m_device->GetViewport();
    // The device's clip takes the size of the current viewport, while the remembered rectangle
    // takes the size of the device.
    m_device->SetClippingRect(
        Rect(0.0f, 0.0f, static_cast<float>(viewport.width), static_cast<float>(viewport.height)));
    m_clippingRect =
        Rect(0.0f, 0.0f, static_cast<float>(m_device->GetWidth()), static_cast<float>(m_device->GetHeight()));
}

// Changes only the rectangle that relative clipping is measured against. Quads are scaled by the
// device's viewport and do not notice it.
void GraphicsCanvas::SetResolution(int width, int height)
{
    m_canvasRect = Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

void GraphicsCanvas::SetResolutionAdjustment(float, float) {}

void GraphicsCanvas::DrawDynamicRect(Rect const& dest, Rect const& uv, Color const& color, float depth)
{
    Color const colors[4] = {color, color, color, color};
    // Same corner order as in DrawDynamicQuad: left-top, left-bottom, right-top, right-bottom.
    // Colours and texture coordinates are matched to corners by index alone.
    Vec2 const texCoords[4] = {
        {uv.x, uv.y}, {uv.x, uv.y + uv.height}, {uv.x + uv.width, uv.y}, {uv.x + uv.width, uv.y + uv.height}};
    DrawDynamicQuad(dest, colors, texCoords, depth);
}

void GraphicsCanvas::DrawDynamicRect(Rect const& dest, Color const& top, Color const& bottom, float depth)
{
    // Left and right corners get equal colours, so the blend runs purely from top to bottom. The
    // texture coordinates span the whole texture.
    Color const colors[4] = {top, bottom, top, bottom};
    Vec2 const texCoords[4] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    DrawDynamicQuad(dest, colors, texCoords, depth);
}

// Writes four vertices and four indices into the dynamic buffers and draws them at once. The
// destination is in viewport pixels. If a buffer cannot be created or locked, the quad is skipped
// silently.
void GraphicsCanvas::DrawDynamicQuad(Rect const& dest, Color const (&colors)[4], Vec2 const (&texCoords)[4],
                                     float depth)
{
    // Claiming with null flushes any open batch, so that earlier batched drawing lands beneath
    // this quad and its data is finished before the buffers are locked again.
    ClaimDynamicBuffers(nullptr);
    if (!m_dynamicVertexBuffer || !m_dynamicIndexBuffer)
        CreateDynamicBuffers();
    if (!m_dynamicVertexBuffer || !m_dynamicIndexBuffer)
        return;
    Viewport const& viewport = m_device->GetViewport();
    float const width = static_cast<float>(viewport.width);
    float const height = static_cast<float>(viewport.height);

    auto* vertices = static_cast<uint8_t*>(m_dynamicVertexBuffer->Lock(4 * kVertexBytes));
    if (!vertices)
        return;
    uint32_t* indices = m_dynamicIndexBuffer->Lock(4);
    if (!indices) {
        // The vertex buffer is already locked here, so it has to be released before giving up.
        m_dynamicVertexBuffer->Unlock();
        return;
    }
    // Corners left-top, left-bottom, right-top, right-bottom, drawn as a strip.
    float const left = dest.x;
    float const right = dest.x + dest.width;
    float const top = dest.y;
    float const bottom = dest.y + dest.height;
    Vec2 const corners[4] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
    for (int i = 0; i < 4; ++i) {
        // Pixels become clip space, with y flipped because screen y runs downwards. In a viewport
        // 800 wide with texel offset 0, x 0 gives -1, 400 gives 0 and 800 gives 1; y 0 gives 1.
        float const values[3] = {(corners[i].x - m_texelOffset) * 2.0f / width - 1.0f,
                                 1.0f - (corners[i].y - m_texelOffset) * 2.0f / height, depth};
        uint32_t const packed = PackColor(colors[i]);
        uint8_t* out = vertices + i * kVertexBytes;
        // Each vertex is 24 bytes: position at 0, packed colour at 12, texture coordinates at 16
        // and 20.
        std::memcpy(out, values, 12);
        std::memcpy(out + 12, &packed, 4);
        std::memcpy(out + 16, &texCoords[i].x, 4);
        std::memcpy(out + 20, &texCoords[i].y, 4);
    }
    // The strip runs left-top, right-top, left-bottom, right-bottom, so its two triangles share
    // the diagonal from right-top to left-bottom.
    static constexpr uint32_t kStripIndices[4] = {0, 2, 1, 3};
    std::memcpy(indices, kStripIndices, sizeof(kStripIndices));
    m_dynamicVertexBuffer->Unlock();
    m_dynamicIndexBuffer->Unlock();

    m_device->SetVertexDeclaration(m_vertexDeclaration);
    m_dynamicVertexBuffer->Bind(0, kVertexBytes);
    m_dynamicIndexBuffer->Bind();
    m_device->DrawIndexedPrimitive(RPT_TRIANGLE_STRIP, m_dynamicIndexBuffer->GetLockedStart(), 4, 2, 0, 0);
}

// Reuses a free surface only when size, both formats and the option all match; otherwise it makes
// a new one and adds it to the list. The canvas keeps ownership, so the result must not go to
// DestroySurface, which leaves the list entry in place.
RenderSurface* GraphicsCanvas::CreateTemporaryTextureSurface(int width, int height, RenderTextureFormat color,
                                                             RenderTextureFormat depth, bool option)
{
    for (TemporarySurface& entry : m_temporarySurfaces) {
        if (!entry.inUse && entry.width == width && entry.height == height && entry.depthFormat == depth &&
            entry.colorFormat == color && entry.option == option) {
            entry.inUse = true;
            return entry.surface;
        }
    }
    RenderSurface* surface = m_device->CreateTextureSurface(width, height, color, depth, option);
    if (!surface)
        return nullptr;
    m_temporarySurfaces.push_back({true, width, height, color, depth, surface, option});
    return surface;
}

RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                                    RenderTextureFormat depth)
{
    return m_device->CreateTextureSurface(width, height, color, depth, false);
}

RenderSurface* GraphicsCanvas::CreateTextureSurface(int width, int height, RenderTexture const* sharedDepth,
                                                    RenderTextureFormat color)
{
    return m_device->CreateTextureSurface(width, height, sharedDepth, color);
}

void GraphicsCanvas::DestroySurface(RenderSurface* surface)
{
    m_device->DestroySurface(surface);
}

void GraphicsCanvas::DestroyTemporarySurfaces()
{
    for (TemporarySurface& entry : m_temporarySurfaces)
        m_device->DestroySurface(entry.surface);
    m_temporarySurfaces.clear();
}

// Creates only what is missing, so it can be called repeatedly. On a lost device it creates
// nothing. The result speaks for the two dynamic buffers alone, not for the quad and sequence
// index buffers.
bool GraphicsCanvas::CreateDynamicBuffers()
{
    if (m_device->DeviceLost())
        return false;
    if (!m_dynamicVertexBuffer)
        m_dynamicVertexBuffer = m_device->CreateDynamicVertexBuffer(kDynamicBufferBytes);
    if (!m_dynamicIndexBuffer)
        m_dynamicIndexBuffer = m_device->CreateDynamicIndexBuffer(kDynamicBufferBytes);
    if (!m_quadIndexBuffer) {
        // Two triangles a quad, sharing the diagonal from corner 0 to corner 2.
        auto indices = std::make_unique<uint16_t[]>(kQuadIndexCount);
        for (unsigned q = 0; q < kQuadCount; ++q) {
            // Indices are 16 bits wide, so kQuadCount may not exceed 16384, whose last corner is
            // 65535. Quad 1 has base 4 and gives 4, 7, 6, 6, 5, 4.
            uint16_t const base = static_cast<uint16_t>(4 * q);
            uint16_t* out = &indices[6 * q];
            out[0] = base;
            out[1] = static_cast<uint16_t>(base + 3);
            out[2] = static_cast<uint16_t>(base + 2);
            out[3] = static_cast<uint16_t>(base + 2);
            out[4] = static_cast<uint16_t>(base + 1);
            out[5] = base;
        }
        m_quadIndexBuffer = m_device->CreateIndexBuffer(kQuadIndexCount, 2, indices.get(), 0);
    }
    if (!m_sequenceIndexBuffer) {
        // One 32-bit index for every four bytes of a dynamic buffer, each equal to its own
        // position, so an indexed draw takes the vertices in the order they were written.
        constexpr unsigned kSequenceCount = kDynamicBufferBytes / 4;
        auto indices = std::make_unique<uint32_t[]>(kSequenceCount);
        for (uint32_t i = 0; i < kSequenceCount; ++i)
            indices[i] = i;
        m_sequenceIndexBuffer = m_device->CreateIndexBuffer(kSequenceCount, 4, indices.get(), 0);
    }
    return m_dynamicVertexBuffer && m_dynamicIndexBuffer;
}

bool GraphicsCanvas::DestroyDynamicBuffers()
{
    // An open batch is drawn before its buffer goes.
    if (m_batchHolder)
        m_batchHolder->Flush();
    if (m_dynamicVertexBuffer)
        m_device->DestroyDynamicVertexBuffer(m_dynamicVertexBuffer);
    if (m_dynamicIndexBuffer)
        m_device->DestroyDynamicIndexBuffer(m_dynamicIndexBuffer);
    if (m_quadIndexBuffer)
        m_device->DestroyIndexBuffer(m_quadIndexBuffer);
    if (m_sequenceIndexBuffer)
        m_device->DestroyIndexBuffer(m_sequenceIndexBuffer);
    // Null is what makes the getters and DrawDynamicQuad create the buffers again.
    m_dynamicVertexBuffer = nullptr;
    m_dynamicIndexBuffer = nullptr;
    m_quadIndexBuffer = nullptr;
    m_sequenceIndexBuffer = nullptr;
    return true;
}

// This and the other buffer getters can still return null, for instance while the device is lost.
RenderIndexBuffer* GraphicsCanvas::GetSequenceIndexBuffer()
{
    if (!m_sequenceIndexBuffer)
        CreateDynamicBuffers();
    return m_sequenceIndexBuffer;
}

// A drawer that already holds the buffers can claim them again without a flush, so its batch keeps
// growing. For anyone else the old holder draws first, and only then does the claim change hands.
void GraphicsCanvas::ClaimDynamicBuffers(GraphicsPrimitiveDrawer* drawer)
{
    if (m_batchHolder && m_batchHolder != drawer)
        m_batchHolder->Flush();
    m_batchHolder = drawer;
}

void GraphicsCanvas::ReleaseDynamicBuffers(GraphicsPrimitiveDrawer const* drawer)
{
    // A drawer that has since lost the claim changes nothing here, so a late release cannot take
    // the buffers from the current holder.
    if (m_batchHolder == drawer)
        m_batchHolder = nullptr;
}

RenderDynamicVertexBuffer* GraphicsCanvas::GetDynamicVertexBuffer()
{
    if (!m_dynamicVertexBuffer)
        CreateDynamicBuffers();
    return m_dynamicVertexBuffer;
}

RenderDynamicIndexBuffer* GraphicsCanvas::GetDynamicIndexBuffer()
{
    if (!m_dynamicIndexBuffer)
        CreateDynamicBuffers();
    return m_dynamicIndexBuffer;
}

RenderIndexBuffer* GraphicsCanvas::GetQuadIndexBuffer()
{
    if (!m_quadIndexBuffer)
        CreateDynamicBuffers();
    return m_quadIndexBuffer;
}

// Hands out the first free block and grows the pool when there is none. Reused blocks are neither
// cleared nor refilled, so users of index blocks must leave the sequence in them intact.
void* GraphicsCanvas::AcquireScratch(std::vector<ScratchBlock>& pool, bool sequence)
{
    for (ScratchBlock& entry : pool) {
        if (!entry.inUse) {
            entry.inUse = true;
            return entry.block;
        }
    }
    auto* block = new uint8_t[kScratchBytes];
    // An index block is filled once with the running sequence, so that no
    // draw computes indices.
    for (uint32_t i = 0; sequence && i < kScratchBytes / 4; ++i)
        std::memcpy(block + 4 * i, &i, 4);
    // Growing the vector moves only the entries, not the blocks they point to, so pointers already
    // handed out stay valid.
    pool.push_back({block, true});
    return block;
}

void* GraphicsCanvas::AcquireVertexScratch()
{
    return AcquireScratch(m_vertexScratch, false);
}

void* GraphicsCanvas::AcquireIndexScratch()
{
    return AcquireScratch(m_indexScratch, true);
}

void GraphicsCanvas::ReleaseScratch(void* block)
{
    // Searching both pools spares the caller from saying which kind of block it returns. A pointer
    // found in neither is ignored.
    for (std::vector<ScratchBlock>* pool : {&m_vertexScratch, &m_indexScratch}) {
        for (ScratchBlock& entry : *pool) {
            if (entry.block == block) {
                entry.inUse = false;
                return;
            }
        }
    }
}

// Deletes blocks still marked in use as well, so nobody may hold one by then.
void GraphicsCanvas::FreeScratchPools()
{
    for (std::vector<ScratchBlock>* pool : {&m_vertexScratch, &m_indexScratch}) {
        for (ScratchBlock& entry : *pool)
            delete[] entry.block;
        pool->clear();
        pool->shrink_to_fit();
    }
}

void GraphicsCanvas::QueuePostEffectShaders()
{
    // The engine's loader, which the graphics engine was given.
    ResourceLoader* loader = m_graphicsEngine ? m_graphicsEngine->GetResourceLoader() : nullptr;
    if (!loader)
        loader = CurrentResourceLoader();
    if (!loader)
        return;
    for (size_t i = 0; i < kPostEffectShaderCount; ++i) {
        // Shaders that failed to load or were never loaded are null and are skipped.
        if (GraphicsShader2 const* shader = this->*kShaderFields[i])
            loader->EnqueueResource(shader, RESOURCE_PRIORITY_HIGH, true, false);
    }
}

void GraphicsCanvas::CreateRotationTexture()
{
    // Dropping the old texture first lets this be called repeatedly without leaking one.
    DestroyRotationTexture();
    // Random unit vectors for the ambient-occlusion sampling, drawn from the
    // 15-bit generator so that a seed reproduces them.
    uint8_t texels[kRotationTextureSize * kRotationTextureSize * 4];
    for (int i = 0; i < kRotationTextureSize * kRotationTextureSize; ++i) {
        float v[3];
        // Maps a draw of 0 to -1 and 32767 to 1. Each call takes 48 draws, three for each of 16
        // texels, which moves the generator on for other users.
        for (float& component : v)
            component = static_cast<float>(Rand()) * (1.0f / 32767.0f) * 2.0f - 1.0f;
        // No draw maps to 0, so the vector always has a length.
        float const scale = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        uint8_t* texel = texels + 4 * i;
        // Packs -1 to 1 into a byte: -1 gives 0, 0 gives 127 and 1 gives 255. The first byte of
        // this format in memory is blue, so z goes first and x ends up in red.
        texel[0] = static_cast<uint8_t>(v[2] * scale * 0.5f * 255.0f + 127.5f);
        texel[1] = static_cast<uint8_t>(v[1] * scale * 0.5f * 255.0f + 127.5f);
        texel[2] = static_cast<uint8_t>(v[0] * scale * 0.5f * 255.0f + 127.5f);
        texel[3] = 255;
    }
    m_rotationTexture = m_device->CreateTexture(kRotationTextureSize, kRotationTextureSize, RTF_A8R8G8B8, texels, 0);
}

void GraphicsCanvas::DestroyRotationTexture()
{
    if (m_rotationTexture)
        m_device->DestroyTexture(m_rotationTexture);
    m_rotationTexture = nullptr;
}

// More than a getter: it applies both settings to the shared renderer, and they stay in force
// until the next call changes them.
SceneRenderer* GraphicsCanvas::GetSceneRenderer(bool deferredMode, bool multithreaded)
{
    if (m_sceneRenderer) {
        m_sceneRenderer->SetRenderMode(deferredMode ? 1 : 0);
        m_sceneRenderer->SetMultithreaded(multithreaded);
    }
    return m_sceneRenderer;
}

void GraphicsCanvas::SetMultithreaded(bool allowed)
{
    if (m_sceneRenderer)
        m_sceneRenderer->SetMultithreadingAllowed(allowed);
}

void GraphicsCanvas::RecreateSceneRenderTargets(unsigned directionalSize, unsigned pointSize)
{
    if (m_sceneRenderer)
        m_sceneRenderer->RecreateRenderTargets(directionalSize, pointSize);
}

// Swaps the whole scene renderer, so pointers from GetSceneRenderer are invalid after a change of
// mode. Asking for the current mode does nothing.
void GraphicsCanvas::SetDeferredRendering(bool on)
{
    if (on == m_deferredRendering)
        return;
    delete m_sceneRenderer;
    m_sceneRenderer = MakeSceneRenderer(on);
    Options* options = CurrentOptions();
    // With anti-aliasing above 1 the device is reset too. This comes before the render targets are
    // sized, so they are created after the reset.
    if (m_graphicsEngine && options && options->GetInt(Options::antiAliasing) > 1)
        m_graphicsEngine->ForceDeviceReset();
    // The new renderer needs its shadow targets sized; 1024 and 512 stand in when there is no
    // graphics engine to ask.
    unsigned const directional = m_graphicsEngine ? m_graphicsEngine->GetShadowMapSize() : 1024;
    unsigned const point = m_graphicsEngine ? m_graphicsEngine->GetSmallShadowMapSize() : 512;
    if (m_sceneRenderer)
        m_sceneRenderer->RecreateRenderTargets(directional, point);
    m_deferredRendering = on;
}

} // namespace GAME
