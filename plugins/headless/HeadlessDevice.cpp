#include "plugins/headless/HeadlessDevice.h"

#include "core/Color.h"
#include "core/Name.h"
#include "core/Plane.h"
#include "core/Rect.h"
#include "engine/Engine.h"
#include "plugins/headless/DdsReader.h"
#include "plugins/headless/HeadlessFormats.h"
#include "plugins/headless/HeadlessShaders.h"
#include "plugins/headless/HeadlessSurface.h"
#include "plugins/headless/HeadlessTexture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace GAME::Headless {

namespace {

constexpr uint32_t kDefaultVideoMemory = 512u << 20;
// Draw records kept per frame; later draws are still counted.
constexpr size_t kMaxDrawRecords = 4096;
constexpr size_t kMaxBufferBytes = 256u << 20;

RenderDisplayMode const kDefaultDisplayModes[] = {
    {800, 600, RTF_X8R8G8B8, 60, 1},
    {1024, 768, RTF_X8R8G8B8, 60, 1},
    {1280, 720, RTF_X8R8G8B8, 60, 1},
    {1920, 1080, RTF_X8R8G8B8, 60, 1},
};

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

uint32_t IndexCountFor(RenderPrimitiveType type, uint32_t primitives)
{
    switch (type) {
    case RPT_TRIANGLE_LIST:
        return primitives * 3;
    case RPT_TRIANGLE_STRIP:
        return primitives + 2;
    case RPT_LINE_LIST:
        return primitives * 2;
    default:
        return 0;
    }
}

HeadlessState DefaultState()
{
    HeadlessState state{};
    state.depthFunc = RCMP_LESS_EQUAL;
    state.alphaFunc = RCMP_ALWAYS;
    state.stencilFunc = RCMP_ALWAYS;
    state.stencilMask = -1;
    state.depthTest = 1;
    state.renderSwitch = 1;
    state.depthWrite = 1;
    state.srcBlend = RBF_ONE;
    state.dstBlend = RBF_ZERO;
    std::fill(std::begin(state.blendFactor), std::end(state.blendFactor), 1.0f);
    state.colorWriteMask = 0xf;
    for (auto& sampler : state.samplerStates) {
        sampler[RSS_ADDRESS_U] = RTS_WRAP;
        sampler[RSS_ADDRESS_V] = RTS_WRAP;
        sampler[RSS_ADDRESS_W] = RTS_WRAP;
        sampler[RSS_MIN_FILTER] = RTS_LINEAR;
        sampler[RSS_MAG_FILTER] = RTS_LINEAR;
        sampler[RSS_MIP_FILTER] = RTS_LINEAR;
        sampler[RSS_SWITCH] = 8;
    }
    state.clearColor[3] = 1.0f;
    return state;
}

template <typename Set, typename Pointer> bool Erase(std::recursive_mutex& lock, Set& set, Pointer pointer)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return set.erase(pointer) != 0;
}

} // namespace

HeadlessDevice::HeadlessDevice(Engine* engine, int flag)
    : m_engine(engine), m_createFlag(flag),
      m_displayModes(std::begin(kDefaultDisplayModes), std::end(kDefaultDisplayModes)), m_state(DefaultState())
{
    m_knobs.gpuClass = 7;
    m_knobs.videoMemoryBytes = kDefaultVideoMemory;
}

HeadlessDevice::~HeadlessDevice()
{
    // Whatever the engine left behind goes with the device.
    size_t const leaked = m_textures.size() + m_surfaces.size() + m_vertexBuffers.size() + m_indexBuffers.size() +
                          m_dynamicVertexBuffers.size() + m_dynamicIndexBuffers.size() + m_declarations.size() +
                          m_vertexShaders.size() + m_pixelShaders.size();
    if (leaked && gEngine)
        gEngine->Log(LOG_WARNING, "Headless render device destroyed with %zu device objects alive", leaked);
    for (auto const& surface : m_surfaces)
        delete surface.second;
    for (auto const& texture : m_textures)
        delete texture.second;
    for (RenderVertexBuffer* buffer : m_vertexBuffers)
        delete buffer;
    for (RenderIndexBuffer* buffer : m_indexBuffers)
        delete buffer;
    for (RenderDynamicVertexBuffer* buffer : m_dynamicVertexBuffers)
        delete buffer;
    for (RenderDynamicIndexBuffer* buffer : m_dynamicIndexBuffers)
        delete buffer;
    for (RenderVertexDeclaration* declaration : m_declarations)
        delete declaration;
    for (RenderVertexShader* shader : m_vertexShaders)
        delete shader;
    for (RenderPixelShader* shader : m_pixelShaders)
        delete shader;
}

void HeadlessDevice::Refuse(char const* what)
{
    ++m_invalidCalls;
    if (gEngine)
        gEngine->Log(LOG_WARNING, "Headless render device: %s", what);
}

template <typename Base, typename Object> Base* HeadlessDevice::Track(std::unordered_set<Base*>& table, Object* object)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    table.insert(object);
    return object;
}

template <typename Base>
bool HeadlessDevice::IsKnown(std::unordered_set<Base*> const& table, Base* object, char const* what)
{
    if (!object)
        return true;
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    if (table.count(object))
        return true;
    Refuse(what);
    return false;
}

template <typename Base, typename Forget>
void HeadlessDevice::DestroyTracked(std::unordered_set<Base*>& table, Base*& object, char const* what, Forget forget)
{
    if (!object)
        return;
    if (Erase(m_objectsLock, table, object)) {
        forget();
        delete object;
    } else {
        Refuse(what);
    }
    object = nullptr;
}

bool HeadlessDevice::Initialize()
{
    ++m_counters.initializeCalls;
    if (m_knobs.failInitialize)
        return false;
    m_initialized = true;
    return true;
}

void HeadlessDevice::GetSupportedDisplayModes(std::vector<RenderDisplayMode>& modes)
{
    modes = m_displayModes;
}

void HeadlessDevice::SetDisplayModes(RenderDisplayMode const* modes, unsigned count)
{
    m_displayModes.assign(modes, modes + (modes ? count : 0));
}

void HeadlessDevice::BeginPerfEvent(char const* name)
{
    m_perfEvents.emplace_back(name ? name : "");
}

void HeadlessDevice::EndPerfEvent()
{
    if (m_perfEvents.empty())
        Refuse("EndPerfEvent without BeginPerfEvent");
    else
        m_perfEvents.pop_back();
}

// ---- surfaces

HeadlessSurface* HeadlessDevice::FindSurface(RenderSurface const* surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    auto found = m_surfaces.find(surface);
    return found == m_surfaces.end() ? nullptr : found->second;
}

HeadlessSurface* HeadlessDevice::MakeSurface(int width, int height, int color, int depth, HeadlessTexture* sharedDepth)
{
    FormatInfo const* colorInfo = GetFormatInfo(color);
    FormatInfo const* depthInfo = GetFormatInfo(depth);
    if (!colorInfo || !colorInfo->color || colorInfo->blockBytes ||
        (depth != RTF_NONE && (!depthInfo || !depthInfo->depth))) {
        Refuse("surface formats refused");
        return nullptr;
    }
    std::unique_ptr<HeadlessTexture> colorTexture(HeadlessTexture::Create(width, height, color, 1, 1));
    std::unique_ptr<HeadlessTexture> depthTexture;
    if (depth != RTF_NONE)
        depthTexture.reset(HeadlessTexture::Create(width, height, depth, 1, 1));
    if (!colorTexture || (depth != RTF_NONE && !depthTexture)) {
        Refuse("surface size refused");
        return nullptr;
    }
    auto* surface = new HeadlessSurface(std::move(colorTexture), std::move(depthTexture), sharedDepth);
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    m_surfaces.emplace(surface, surface);
    return surface;
}

RenderSurface* HeadlessDevice::CreatePrimarySurface(EWindow*, RenderDeviceSettings const& settings)
{
    ++m_counters.primarySurfaceRequests;
    if (m_knobs.failPrimarySurfaces > 0) {
        --m_knobs.failPrimarySurfaces;
        return nullptr;
    }
    HeadlessSurface* surface =
        MakeSurface(settings.width, settings.height, settings.colorFormat, settings.depthFormat, nullptr);
    if (!surface)
        return nullptr;
    m_settings = settings;
    m_primary = surface;
    m_renderTargets[0] = surface;
    m_depthTarget = surface->GetDepth() ? surface : nullptr;
    m_state.renderTargets[0] = surface;
    m_state.depthTarget = m_depthTarget;
    ResetViewport();
    return surface;
}

RenderSurface* HeadlessDevice::GetPrimarySurface()
{
    return m_primary;
}

RenderSurface* HeadlessDevice::CreateTextureSurface(int width, int height, RenderTexture const* depthTexture,
                                                    RenderTextureFormat color)
{
    HeadlessTexture* depth = nullptr;
    if (depthTexture) {
        depth = FindTexture(depthTexture);
        if (!depth || depth->GetWidth() < width || depth->GetHeight() < height) {
            Refuse("CreateTextureSurface with an unknown or smaller depth texture");
            return nullptr;
        }
    }
    return MakeSurface(width, height, color, RTF_NONE, depth);
}

RenderSurface* HeadlessDevice::CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                                    RenderTextureFormat depth, bool)
{
    return MakeSurface(width, height, color, depth, nullptr);
}

void HeadlessDevice::ForgetSurface(HeadlessSurface* surface)
{
    if (m_primary == surface)
        m_primary = nullptr;
    for (int i = 0; i < kHeadlessRenderTargetCount; ++i) {
        if (m_renderTargets[i] == surface) {
            m_renderTargets[i] = nullptr;
            m_state.renderTargets[i] = nullptr;
        }
    }
    if (m_depthTarget == surface) {
        m_depthTarget = nullptr;
        m_state.depthTarget = nullptr;
    }
    ForgetTexture(surface->GetColor());
    if (surface->OwnsDepth())
        ForgetTexture(surface->GetDepth());
}

void HeadlessDevice::DestroySurface(RenderSurface*& surface)
{
    if (!surface)
        return;
    HeadlessSurface* found = FindSurface(surface);
    if (!found) {
        Refuse("DestroySurface of an unknown surface");
    } else {
        ForgetSurface(found);
        Erase(m_objectsLock, m_surfaces, static_cast<RenderSurface const*>(found));
        delete found;
    }
    surface = nullptr;
}

void HeadlessDevice::SetGammaRamp(float brightness, float contrast, float gamma)
{
    m_gamma[0] = brightness;
    m_gamma[1] = contrast;
    m_gamma[2] = gamma;
}

void HeadlessDevice::GetGammaRamp(float& brightness, float& contrast, float& gamma) const
{
    brightness = m_gamma[0];
    contrast = m_gamma[1];
    gamma = m_gamma[2];
}

bool HeadlessDevice::HasDepthSurface()
{
    return m_primary && m_primary->GetDepth();
}

RenderSurface* HeadlessDevice::GetDepthSurface()
{
    return HasDepthSurface() ? m_primary : nullptr;
}

bool HeadlessDevice::SupportsFormat(int format)
{
    return GetFormatInfo(format) != nullptr;
}

int HeadlessDevice::GetMaxTextureSize()
{
    return kMaxTextureSize;
}

void HeadlessDevice::SetRenderTarget(int index, RenderSurface* surface)
{
    HeadlessSurface* found = surface ? FindSurface(surface) : nullptr;
    if (index < 0 || index >= kHeadlessRenderTargetCount || (surface && !found)) {
        Refuse("SetRenderTarget refused");
        return;
    }
    m_renderTargets[index] = found;
    m_state.renderTargets[index] = found;
    // As with the graphics APIs, a new main target brings a full viewport.
    if (index == 0 && found && found->GetColor())
        SetViewport({0, 0, found->GetColor()->GetWidth(), found->GetColor()->GetHeight()});
}

void HeadlessDevice::SetDepthTarget(RenderSurface* surface)
{
    HeadlessSurface* found = surface ? FindSurface(surface) : nullptr;
    if (surface && (!found || !found->GetDepth())) {
        Refuse("SetDepthTarget with a surface without depth");
        return;
    }
    m_depthTarget = found;
    m_state.depthTarget = found;
}

RenderSurface* HeadlessDevice::GetRenderTarget(int index)
{
    if (index < 0 || index >= kHeadlessRenderTargetCount)
        return nullptr;
    return m_renderTargets[index];
}

char const* HeadlessDevice::GetStatsText()
{
    char line[160];
    std::snprintf(line, sizeof(line), "Headless: %d draw calls, %d faces, %.1f MB video memory free",
                  m_counters.drawCalls, m_counters.faces, GetFreeVideoMemory() / (1024.0 * 1024.0));
    m_statsText = line;
    return m_statsText.c_str();
}

// ---- frame

bool HeadlessDevice::BeginFrame()
{
    if (m_knobs.deviceLost)
        return false;
    m_counters.drawCalls = 0;
    m_counters.executedDrawCalls = 0;
    m_counters.faces = 0;
    m_counters.invalidDrawCalls = 0;
    m_drawLog.clear();
    return true;
}

void HeadlessDevice::EndFrame()
{
    ++m_counters.frames;
}

void HeadlessDevice::PresentSurface(RenderSurface* surface)
{
    if (!surface || !FindSurface(surface)) {
        Refuse("PresentSurface of an unknown surface");
        return;
    }
    if (!m_knobs.deviceLost)
        ++m_counters.presents;
}

void HeadlessDevice::ResetViewport()
{
    m_viewport = {0, 0, m_settings.width, m_settings.height};
    SetViewport(m_viewport);
}

void HeadlessDevice::SetViewport(Viewport const& viewport)
{
    m_viewport = viewport;
    m_state.viewport[0] = viewport.x;
    m_state.viewport[1] = viewport.y;
    m_state.viewport[2] = viewport.width;
    m_state.viewport[3] = viewport.height;
}

void HeadlessDevice::SetClippingRect(Rect const& rect)
{
    m_state.scissor = 1;
    m_state.scissorRect[0] = rect.x;
    m_state.scissorRect[1] = rect.y;
    m_state.scissorRect[2] = rect.width;
    m_state.scissorRect[3] = rect.height;
}

void HeadlessDevice::SetClearColor(Color const& color)
{
    m_state.clearColor[0] = color.r;
    m_state.clearColor[1] = color.g;
    m_state.clearColor[2] = color.b;
    m_state.clearColor[3] = color.a;
}

void HeadlessDevice::FillColor(HeadlessTexture& texture)
{
    float const* c = m_state.clearColor;
    uint8_t pixel[16] = {};
    uint32_t const bytes = texture.GetBytesPerPixel();
    switch (texture.GetFormat()) {
    case RTF_A8R8G8B8:
    case RTF_X8R8G8B8:
        pixel[0] = ToByte(c[2]);
        pixel[1] = ToByte(c[1]);
        pixel[2] = ToByte(c[0]);
        pixel[3] = ToByte(c[3]);
        break;
    case RTF_A8:
        pixel[0] = ToByte(c[3]);
        break;
    case RTF_R32F:
        std::memcpy(pixel, &c[0], 4);
        break;
    case RTF_A32B32G32R32F:
        std::memcpy(pixel, c, 16);
        break;
    default:
        // Other formats clear to zero.
        break;
    }
    uint8_t* data = texture.GetData();
    for (size_t offset = 0; offset + bytes <= texture.GetDataSize() && bytes; offset += bytes)
        std::memcpy(data + offset, pixel, bytes);
}

void HeadlessDevice::FillDepth(HeadlessTexture& texture, float depth, bool clearDepth, bool clearStencil)
{
    uint8_t* data = texture.GetData();
    size_t const pixels = static_cast<size_t>(texture.GetWidth()) * texture.GetHeight();
    uint32_t const depth24 = static_cast<uint32_t>(std::clamp(static_cast<double>(depth), 0.0, 1.0) * 0xffffff + 0.5);
    for (size_t i = 0; i < pixels; ++i) {
        switch (texture.GetFormat()) {
        case RTF_D24S8: {
            uint32_t value;
            std::memcpy(&value, data + i * 4, 4);
            if (clearDepth)
                value = (value & 0xff) | depth24 << 8;
            if (clearStencil)
                value &= ~0xffu;
            std::memcpy(data + i * 4, &value, 4);
            break;
        }
        case RTF_R32F:
            if (clearDepth)
                std::memcpy(data + i * 4, &depth, 4);
            break;
        case RTF_D16:
            if (clearDepth) {
                uint16_t const value =
                    static_cast<uint16_t>(std::clamp(static_cast<double>(depth), 0.0, 1.0) * 0xffff + 0.5);
                std::memcpy(data + i * 2, &value, 2);
            }
            break;
        default:
            return;
        }
    }
}

void HeadlessDevice::Clear(unsigned flags, float depth)
{
    ++m_counters.clears;
    m_counters.lastClearFlags = flags;
    m_counters.lastClearDepth = depth;
    if (flags & RCF_COLOR) {
        for (HeadlessSurface* target : m_renderTargets) {
            if (target && target->GetColor())
                FillColor(*target->GetColor());
        }
    }
    if ((flags & (RCF_DEPTH | RCF_STENCIL)) && m_depthTarget && m_depthTarget->GetDepth())
        FillDepth(*m_depthTarget->GetDepth(), depth, flags & RCF_DEPTH, flags & RCF_STENCIL);
}

// ---- buffers

RenderVertexBuffer* HeadlessDevice::CreateVertexBuffer(unsigned bytes, void const* data, unsigned)
{
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        Refuse("CreateVertexBuffer size refused");
        return nullptr;
    }
    auto* buffer = new HeadlessVertexBuffer(bytes, data);
    return Track(m_vertexBuffers, buffer);
}

void HeadlessDevice::ForgetVertexSource(void const* buffer)
{
    if (m_vertexSource.object == buffer) {
        m_vertexSource = VertexSource();
        m_state.vertexBuffer = nullptr;
    }
}

void HeadlessDevice::ForgetIndexSource(void const* buffer)
{
    if (m_indexSource.object == buffer) {
        m_indexSource = IndexSource();
        m_state.indexBuffer = nullptr;
    }
}

void HeadlessDevice::DestroyVertexBuffer(RenderVertexBuffer*& buffer)
{
    DestroyTracked(m_vertexBuffers, buffer, "DestroyVertexBuffer of an unknown buffer",
                   [&] { ForgetVertexSource(buffer); });
}

RenderDynamicVertexBuffer* HeadlessDevice::CreateDynamicVertexBuffer(unsigned bytes)
{
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        Refuse("CreateDynamicVertexBuffer size refused");
        return nullptr;
    }
    auto* buffer = new HeadlessDynamicVertexBuffer(*this, bytes);
    return Track(m_dynamicVertexBuffers, buffer);
}

void HeadlessDevice::DestroyDynamicVertexBuffer(RenderDynamicVertexBuffer*& buffer)
{
    DestroyTracked(m_dynamicVertexBuffers, buffer, "DestroyDynamicVertexBuffer of an unknown buffer",
                   [&] { ForgetVertexSource(buffer); });
}

RenderDynamicIndexBuffer* HeadlessDevice::CreateDynamicIndexBuffer(unsigned bytes)
{
    if (bytes < 4 || bytes > kMaxBufferBytes) {
        Refuse("CreateDynamicIndexBuffer size refused");
        return nullptr;
    }
    auto* buffer = new HeadlessDynamicIndexBuffer(*this, bytes);
    return Track(m_dynamicIndexBuffers, buffer);
}

void HeadlessDevice::DestroyDynamicIndexBuffer(RenderDynamicIndexBuffer*& buffer)
{
    DestroyTracked(m_dynamicIndexBuffers, buffer, "DestroyDynamicIndexBuffer of an unknown buffer",
                   [&] { ForgetIndexSource(buffer); });
}

RenderVertexDeclaration* HeadlessDevice::CreateVertexDeclaration(RenderVertexElement const* elements, unsigned count)
{
    if (!elements || count == 0 || count > 16) {
        Refuse("CreateVertexDeclaration refused");
        return nullptr;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (GetVertexTypeSize(elements[i].type) == 0) {
            Refuse("CreateVertexDeclaration with an unknown element type");
            return nullptr;
        }
    }
    auto* declaration = new HeadlessVertexDeclaration(elements, count);
    return Track(m_declarations, declaration);
}

void HeadlessDevice::DestroyVertexDeclaration(RenderVertexDeclaration*& declaration)
{
    DestroyTracked(m_declarations, declaration, "DestroyVertexDeclaration of an unknown declaration", [&] {
        if (m_declaration == declaration) {
            m_declaration = nullptr;
            m_state.vertexDeclaration = nullptr;
        }
    });
}

RenderIndexBuffer* HeadlessDevice::CreateIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data,
                                                     unsigned)
{
    if (indexCount == 0 || (bytesPerIndex != 2 && bytesPerIndex != 4) ||
        static_cast<uint64_t>(indexCount) * bytesPerIndex > kMaxBufferBytes) {
        Refuse("CreateIndexBuffer refused");
        return nullptr;
    }
    auto* buffer = new HeadlessIndexBuffer(indexCount, bytesPerIndex, data);
    return Track(m_indexBuffers, buffer);
}

void HeadlessDevice::DestroyIndexBuffer(RenderIndexBuffer*& buffer)
{
    DestroyTracked(m_indexBuffers, buffer, "DestroyIndexBuffer of an unknown buffer",
                   [&] { ForgetIndexSource(buffer); });
}

void HeadlessDevice::SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned offset, unsigned stride)
{
    if (stream != 0) {
        Refuse("only stream 0 is supported");
        return;
    }
    if (!buffer) {
        m_vertexSource = VertexSource();
        m_state.vertexBuffer = nullptr;
        return;
    }
    if (!IsKnown(m_vertexBuffers, buffer, "SetVertexBuffer of an unknown buffer"))
        return;
    auto* vertices = static_cast<HeadlessVertexBuffer*>(buffer);
    m_vertexSource = {buffer, vertices->GetView(), offset, stride};
    m_state.vertexBuffer = buffer;
    m_state.vertexOffset = offset;
    m_state.vertexStride = stride;
}

void HeadlessDevice::BindDynamicVertices(int stream, HeadlessDynamicVertexBuffer* buffer, unsigned stride)
{
    if (stream != 0) {
        Refuse("only stream 0 is supported");
        return;
    }
    m_vertexSource = {static_cast<RenderDynamicVertexBuffer*>(buffer), buffer->GetView(), buffer->GetLockedStart(),
                      stride};
    m_state.vertexBuffer = static_cast<RenderDynamicVertexBuffer*>(buffer);
    m_state.vertexOffset = static_cast<uint32_t>(buffer->GetLockedStart());
    m_state.vertexStride = stride;
}

void HeadlessDevice::BindDynamicIndices(HeadlessDynamicIndexBuffer* buffer)
{
    m_indexSource = {static_cast<RenderDynamicIndexBuffer*>(buffer), buffer->GetView(), 4};
    m_state.indexBuffer = static_cast<RenderDynamicIndexBuffer*>(buffer);
}

void HeadlessDevice::SetIndexBuffer(RenderIndexBuffer* buffer)
{
    if (!buffer) {
        m_indexSource = IndexSource();
        m_state.indexBuffer = nullptr;
        return;
    }
    if (!IsKnown(m_indexBuffers, buffer, "SetIndexBuffer of an unknown buffer"))
        return;
    auto* indices = static_cast<HeadlessIndexBuffer*>(buffer);
    m_indexSource = {buffer, indices->GetView(), indices->GetBytesPerIndex()};
    m_state.indexBuffer = buffer;
}

void HeadlessDevice::SetVertexDeclaration(RenderVertexDeclaration* declaration)
{
    if (!IsKnown(m_declarations, declaration, "SetVertexDeclaration of an unknown declaration"))
        return;
    m_declaration = static_cast<HeadlessVertexDeclaration*>(declaration);
    m_state.vertexDeclaration = declaration;
}

// ---- state blocks and shaders

RenderStateBlock HeadlessDevice::CreateStateBlock(std::string const& styleName)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    RenderStateBlock const block = m_nextStateBlock++;
    m_stateBlocks.emplace(block, styleName);
    return block;
}

void HeadlessDevice::DestroyStateBlock(RenderStateBlock& block)
{
    if (block != 0 && !Erase(m_objectsLock, m_stateBlocks, block))
        Refuse("DestroyStateBlock of an unknown block");
    block = 0;
}

void HeadlessDevice::ApplyStateBlock(RenderStateBlock block)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    auto found = m_stateBlocks.find(block);
    if (found == m_stateBlocks.end()) {
        Refuse("ApplyStateBlock of an unknown block");
        return;
    }
    ++m_counters.stateBlockApplies;
    m_currentStyle = found->second;
}

int HeadlessDevice::GetStateBlockCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    return static_cast<int>(m_stateBlocks.size());
}

RenderVertexShader* HeadlessDevice::CreateVertexShader(std::string const& shaderFileName, void const* code,
                                                       unsigned bytes)
{
    if (!code || bytes == 0) {
        Refuse("CreateVertexShader without code");
        return nullptr;
    }
    return Track<RenderVertexShader>(m_vertexShaders, new HeadlessVertexShader(shaderFileName, code, bytes));
}

void HeadlessDevice::DestroyVertexShader(RenderVertexShader*& shader)
{
    DestroyTracked(m_vertexShaders, shader, "DestroyVertexShader of an unknown shader", [&] {
        if (m_state.vertexShader == shader)
            m_state.vertexShader = nullptr;
    });
}

RenderPixelShader* HeadlessDevice::CreatePixelShader(std::string const& shaderFileName, void const* code,
                                                     unsigned bytes)
{
    if (!code || bytes == 0) {
        Refuse("CreatePixelShader without code");
        return nullptr;
    }
    return Track<RenderPixelShader>(m_pixelShaders, new HeadlessPixelShader(shaderFileName, code, bytes));
}

void HeadlessDevice::DestroyPixelShader(RenderPixelShader*& shader)
{
    DestroyTracked(m_pixelShaders, shader, "DestroyPixelShader of an unknown shader", [&] {
        if (m_state.pixelShader == shader)
            m_state.pixelShader = nullptr;
    });
}

void HeadlessDevice::SetVertexShader(RenderVertexShader* shader)
{
    if (IsKnown(m_vertexShaders, shader, "SetVertexShader of an unknown shader"))
        m_state.vertexShader = shader;
}

void HeadlessDevice::SetPixelShader(RenderPixelShader* shader)
{
    if (IsKnown(m_pixelShaders, shader, "SetPixelShader of an unknown shader"))
        m_state.pixelShader = shader;
}

void HeadlessDevice::SetVertexShaderConstants(RenderShaderParameter const*, int, int registerCount, void const* data,
                                              unsigned)
{
    // The element size is the shader's; the device only checks and counts.
    if (!data || registerCount < 0) {
        Refuse("SetVertexShaderConstants without data");
        return;
    }
    ++m_counters.vertexConstantUploads;
}

void HeadlessDevice::SetPixelShaderConstants(RenderShaderParameter const*, int, int registerCount, void const* data,
                                             unsigned)
{
    if (!data || registerCount < 0) {
        Refuse("SetPixelShaderConstants without data");
        return;
    }
    ++m_counters.pixelConstantUploads;
}

// ---- textures

HeadlessTexture* HeadlessDevice::FindTexture(RenderTexture const* texture)
{
    if (!texture)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    if (auto found = m_textures.find(texture); found != m_textures.end())
        return found->second;
    for (auto const& entry : m_surfaces) {
        HeadlessSurface* surface = entry.second;
        if (surface->GetColor() && texture == surface->GetColor())
            return surface->GetColor();
        if (surface->GetDepth() && texture == surface->GetDepth())
            return surface->GetDepth();
    }
    return nullptr;
}

RenderTexture* HeadlessDevice::AddTexture(HeadlessTexture* texture, char const* what)
{
    if (!texture) {
        m_textureFailureTransient = false;
        Refuse(what);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    m_textures.emplace(texture, texture);
    return texture;
}

void HeadlessDevice::ForgetTexture(HeadlessTexture const* texture)
{
    for (int i = 0; i < kHeadlessSamplerCount; ++i) {
        if (m_state.textures[i] == texture) {
            m_state.textures[i] = nullptr;
            m_state.textureNames[i] = 0;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    for (auto const& surface : m_surfaces)
        surface.second->ForgetDepth(texture);
}

unsigned HeadlessDevice::GetTextureDataLength(void const* header, unsigned headerBytes, int)
{
    DdsImage image;
    char const* error = nullptr;
    if (!ReadDdsHeader(header, headerBytes, image, error))
        return 0;
    // The skipped levels come first in the file, so they are read as well.
    uint64_t const length = image.dataOffset + image.dataSize;
    return length > 0xffffffffu ? 0 : static_cast<unsigned>(length);
}

RenderTexture* HeadlessDevice::CreateTextureFromMemory(void const* dds, unsigned bytes, int reduction)
{
    if (m_knobs.deviceLost) {
        m_textureFailureTransient = true;
        return nullptr;
    }
    DdsImage image;
    char const* error = nullptr;
    if (!ReadDdsHeader(dds, bytes, image, error)) {
        m_textureFailureTransient = false;
        if (gEngine)
            gEngine->Log(LOG_WARNING, "Headless render device: DDS image refused: %s", error);
        ++m_invalidCalls;
        return nullptr;
    }
    if (image.dataOffset + image.dataSize > bytes) {
        m_textureFailureTransient = false;
        Refuse("DDS image truncated");
        return nullptr;
    }
    uint32_t const skip = static_cast<uint32_t>(std::clamp(reduction, 0, static_cast<int>(image.levelCount) - 1));
    uint32_t const skippedBytes = static_cast<uint32_t>(GetChainSize(image.format, image.width, image.height, skip));
    uint32_t const width = std::max(1u, image.width >> skip);
    uint32_t const height = std::max(1u, image.height >> skip);
    HeadlessTexture* texture = HeadlessTexture::Create(static_cast<int>(width), static_cast<int>(height), image.format,
                                                       image.levelCount - skip, 0);
    if (texture)
        std::memcpy(texture->GetData(), static_cast<uint8_t const*>(dds) + image.dataOffset + skippedBytes,
                    texture->GetDataSize());
    return AddTexture(texture, "CreateTextureFromMemory refused");
}

int HeadlessDevice::GetTextureFormatSize(int format)
{
    FormatInfo const* info = GetFormatInfo(format);
    return info ? static_cast<int>(info->bytesPerPixel) : 0;
}

RenderTexture* HeadlessDevice::CreateTexture(int width, int height, RenderTextureFormat format, void const* pixels,
                                             int usage)
{
    FormatInfo const* info = GetFormatInfo(format);
    HeadlessTexture* texture =
        info && info->blockBytes == 0 ? HeadlessTexture::Create(width, height, format, 1, usage) : nullptr;
    if (texture && pixels)
        std::memcpy(texture->GetData(), pixels, texture->GetDataSize());
    return AddTexture(texture, "CreateTexture refused");
}

RenderTexture* HeadlessDevice::CreateCompressedTexture(int format, int width, int height, void const* data,
                                                       unsigned bytes)
{
    int const formats[] = {RTF_DXT1, RTF_DXT3, RTF_DXT5};
    HeadlessTexture* texture = nullptr;
    if (format >= 0 && format <= 2)
        texture = HeadlessTexture::Create(width, height, formats[format], 1, 0);
    if (texture && (!data || bytes < texture->GetDataSize())) {
        delete texture;
        texture = nullptr;
    }
    if (texture)
        std::memcpy(texture->GetData(), data, texture->GetDataSize());
    return AddTexture(texture, "CreateCompressedTexture refused");
}

void HeadlessDevice::DestroyTexture(RenderTexture*& texture)
{
    if (!texture)
        return;
    HeadlessTexture* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
        if (auto entry = m_textures.find(texture); entry != m_textures.end()) {
            found = entry->second;
            m_textures.erase(entry);
        }
    }
    if (found) {
        ForgetTexture(found);
        delete found;
    } else {
        Refuse("DestroyTexture of an unknown texture");
    }
    texture = nullptr;
}

void HeadlessDevice::SetTexture(Name const& sampler, int index, RenderTexture const* texture)
{
    if (index < 0 || index >= kHeadlessSamplerCount || (texture && !FindTexture(texture))) {
        Refuse("SetTexture refused");
        return;
    }
    m_state.textureNames[index] = sampler.GetDigest();
    m_state.textures[index] = texture;
}

RenderTexture const* HeadlessDevice::GetTexture(int index)
{
    if (index < 0 || index >= kHeadlessSamplerCount)
        return nullptr;
    return static_cast<RenderTexture const*>(m_state.textures[index]);
}

unsigned HeadlessDevice::GetFreeVideoMemory()
{
    uint64_t used = 0;
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    for (auto const& texture : m_textures)
        used += texture.second->GetVideoMemoryUsage();
    for (auto const& entry : m_surfaces) {
        HeadlessSurface* surface = entry.second;
        used += surface->GetColor() ? surface->GetColor()->GetVideoMemoryUsage() : 0;
        used += surface->OwnsDepth() ? surface->GetDepth()->GetVideoMemoryUsage() : 0;
    }
    for (RenderVertexBuffer* buffer : m_vertexBuffers)
        used += buffer->GetVideoMemoryUsage();
    for (RenderIndexBuffer* buffer : m_indexBuffers)
        used += buffer->GetVideoMemoryUsage();
    for (RenderDynamicVertexBuffer* buffer : m_dynamicVertexBuffers)
        used += buffer->GetSize();
    for (RenderDynamicIndexBuffer* buffer : m_dynamicIndexBuffers)
        used += buffer->GetSize();
    return used >= m_knobs.videoMemoryBytes ? 0 : static_cast<unsigned>(m_knobs.videoMemoryBytes - used);
}

// ---- states

void HeadlessDevice::SetDepthBias(float bias, bool constant)
{
    if (constant)
        m_state.depthBias = bias;
    else
        m_state.slopeScaledDepthBias = bias;
}

void HeadlessDevice::SetBlendFactor(float r, float g, float b, float a)
{
    m_state.blendFactor[0] = r;
    m_state.blendFactor[1] = g;
    m_state.blendFactor[2] = b;
    m_state.blendFactor[3] = a;
}

void HeadlessDevice::SetSamplerState(int sampler, int state, int value)
{
    if (sampler < 0 || sampler >= kHeadlessSamplerCount || state < 0 || state >= kHeadlessSamplerStateCount) {
        Refuse("SetSamplerState refused");
        return;
    }
    m_state.samplerStates[sampler][state] = value;
}

int HeadlessDevice::GetSamplerState(int sampler, int state)
{
    if (sampler < 0 || sampler >= kHeadlessSamplerCount || state < 0 || state >= kHeadlessSamplerStateCount)
        return 0;
    return m_state.samplerStates[sampler][state];
}

void HeadlessDevice::SetStencilOps(int32_t pass, int32_t fail, int32_t depthFail)
{
    m_state.stencilPass = pass;
    m_state.stencilFail = fail;
    m_state.stencilDepthFail = depthFail;
}

void HeadlessDevice::SetClippingPlane(int index, Plane const& plane)
{
    if (index < 0 || index >= kHeadlessClipPlaneCount) {
        Refuse("SetClippingPlane refused");
        return;
    }
    m_state.clipPlaneMask |= 1u << index;
    float* stored = m_state.clipPlanes[index];
    stored[0] = plane.normal.x;
    stored[1] = plane.normal.y;
    stored[2] = plane.normal.z;
    stored[3] = plane.d;
}

void HeadlessDevice::ClearClippingPlane(int index)
{
    if (index < 0 || index >= kHeadlessClipPlaneCount) {
        Refuse("ClearClippingPlane refused");
        return;
    }
    m_state.clipPlaneMask &= ~(1u << index);
    std::fill(std::begin(m_state.clipPlanes[index]), std::end(m_state.clipPlanes[index]), 0.0f);
}

void HeadlessDevice::GetDebugRenderStates(RenderStateSnapshot& snapshot)
{
    snapshot = RenderStateSnapshot();
    snapshot.valid = true;
    snapshot.alphaBlend = m_state.alphaBlend != 0;
    snapshot.srcBlend = m_state.srcBlend;
    snapshot.dstBlend = m_state.dstBlend;
    float const* f = m_state.blendFactor;
    snapshot.blendFactor = static_cast<uint32_t>(ToByte(f[3])) << 24 | static_cast<uint32_t>(ToByte(f[0])) << 16 |
                           static_cast<uint32_t>(ToByte(f[1])) << 8 | ToByte(f[2]);
    snapshot.depthFunc = m_state.depthFunc;
    snapshot.depthTest = m_state.depthTest != 0;
    snapshot.depthWrite = m_state.depthWrite != 0;
    snapshot.alphaFunc = m_state.alphaFunc;
    snapshot.alphaRef = static_cast<uint8_t>(m_state.alphaRef);
    snapshot.alphaTest = m_state.alphaTest != 0.0f;
    snapshot.cullMode = static_cast<int32_t>(m_state.cullMode);
    for (auto const& sampler : m_state.samplerStates) {
        snapshot.samplers.push_back({sampler[RSS_ADDRESS_U], sampler[RSS_ADDRESS_V], sampler[RSS_MIN_FILTER],
                                     sampler[RSS_MAG_FILTER], sampler[RSS_MIP_FILTER],
                                     std::max(1, m_settings.anisotropicFiltering)});
    }
    snapshot.depthBias = m_state.depthBias;
    snapshot.slopeScaledDepthBias = m_state.slopeScaledDepthBias;
    snapshot.stencil = m_state.stencil != 0.0f;
    snapshot.stencilFunc = m_state.stencilFunc;
    snapshot.stencilRef = static_cast<uint32_t>(m_state.stencilRef);
    snapshot.stencilMask = static_cast<uint32_t>(m_state.stencilMask);
    snapshot.stencilPass = m_state.stencilPass;
    snapshot.stencilFail = m_state.stencilFail;
    snapshot.alphaToCoverage = m_state.alphaToCoverage != 0;
    snapshot.scissorX = m_state.scissorRect[0];
    snapshot.scissorY = m_state.scissorRect[1];
    snapshot.scissorWidth = m_state.scissorRect[2];
    snapshot.scissorHeight = m_state.scissorRect[3];
    snapshot.scissor = m_state.scissor != 0;
}

void HeadlessDevice::SetDebugInfo(char const* objectName, unsigned sortOrder, unsigned pass)
{
    m_debugObjectName = objectName ? objectName : "";
    m_debugSortOrder = sortOrder;
    m_debugPass = pass;
}

int HeadlessDevice::GetDebugTextLineCount()
{
    m_debugLines.clear();
    char line[160];
    std::snprintf(line, sizeof(line), "Headless: %d of %d draw calls executed, %d refused",
                  m_counters.executedDrawCalls, m_counters.drawCalls, m_counters.invalidDrawCalls);
    m_debugLines.emplace_back(line);
    return static_cast<int>(m_debugLines.size());
}

char const* HeadlessDevice::GetDebugTextLine(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_debugLines.size())
        return nullptr;
    return m_debugLines[index].c_str();
}

// ---- drawing

bool HeadlessDevice::ReadIndices(int firstIndex, uint32_t count, std::vector<uint32_t>& indices)
{
    if (!m_indexSource.object || firstIndex < 0)
        return false;
    size_t const available = m_indexSource.view.size / m_indexSource.bytesPerIndex;
    if (static_cast<size_t>(firstIndex) + count > available)
        return false;
    indices.resize(count);
    uint8_t const* in = m_indexSource.view.data + static_cast<size_t>(firstIndex) * m_indexSource.bytesPerIndex;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_indexSource.bytesPerIndex == 2) {
            uint16_t value;
            std::memcpy(&value, in + i * 2, 2);
            indices[i] = value;
        } else {
            std::memcpy(&indices[i], in + i * 4, 4);
        }
    }
    return true;
}

void HeadlessDevice::DrawIndexedPrimitive(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                                          int baseVertex, int minIndex)
{
    ++m_counters.drawCalls;
    if (m_drawCallLimit >= 0 && m_counters.drawCalls > m_drawCallLimit)
        return;
    uint32_t const indexCount = primitiveCount > 0 ? IndexCountFor(type, static_cast<uint32_t>(primitiveCount)) : 0;
    std::vector<uint32_t> indices;
    if (indexCount == 0 || vertexCount < 0 || !m_vertexSource.object || m_vertexSource.stride == 0 ||
        !ReadIndices(firstIndex, indexCount, indices)) {
        ++m_counters.invalidDrawCalls;
        Refuse("DrawIndexedPrimitive without valid buffers or ranges");
        return;
    }
    // Fetch every vertex the indices name, through the bound stream.
    uint32_t const stride = m_vertexSource.stride;
    std::vector<uint8_t> vertices(static_cast<size_t>(indexCount) * stride);
    bool outsideRange = false;
    for (uint32_t i = 0; i < indexCount; ++i) {
        int64_t const vertex = static_cast<int64_t>(indices[i]) + baseVertex;
        if (vertex < minIndex || vertex >= static_cast<int64_t>(minIndex) + vertexCount)
            outsideRange = true;
        int64_t const offset = static_cast<int64_t>(m_vertexSource.offset) + vertex * stride;
        if (vertex < 0 || offset + stride > static_cast<int64_t>(m_vertexSource.view.size)) {
            ++m_counters.invalidDrawCalls;
            Refuse("DrawIndexedPrimitive reads past the vertex buffer");
            return;
        }
        std::memcpy(vertices.data() + static_cast<size_t>(i) * stride, m_vertexSource.view.data + offset, stride);
    }
    ++m_counters.executedDrawCalls;
    m_counters.faces += primitiveCount;
    RememberDraw(type, firstIndex, vertexCount, primitiveCount, baseVertex, minIndex, std::move(indices),
                 std::move(vertices), outsideRange);
}

void HeadlessDevice::RememberDraw(RenderPrimitiveType type, int firstIndex, int vertexCount, int primitiveCount,
                                  int baseVertex, int minIndex, std::vector<uint32_t>&& indices,
                                  std::vector<uint8_t>&& vertices, bool outsideRange)
{
    auto const* pixelShader = static_cast<RenderPixelShader const*>(m_state.pixelShader);
    auto const* vertexShader = static_cast<RenderVertexShader const*>(m_state.vertexShader);
    m_lastDraw.shaderName = pixelShader ? pixelShader->GetFileName() : vertexShader ? vertexShader->GetFileName() : "";
    m_lastDraw.styleName = m_currentStyle;
    m_lastDraw.objectName = !m_debugObjectName.empty() ? m_debugObjectName
                            : m_perfEvents.empty()     ? std::string()
                                                       : m_perfEvents.back();
    m_lastDraw.sortOrder = m_debugSortOrder;
    m_lastDraw.pass = m_debugPass;
    if (m_drawLog.size() >= kMaxDrawRecords)
        return;
    DrawEntry& entry = m_drawLog.emplace_back();
    entry.indices = std::move(indices);
    entry.vertices = std::move(vertices);
    entry.styleName = m_lastDraw.styleName;
    entry.objectName = m_lastDraw.objectName;
    HeadlessDrawRecord& record = entry.record;
    record.primitiveType = type;
    record.firstIndex = firstIndex;
    record.vertexCount = vertexCount;
    record.primitiveCount = primitiveCount;
    record.baseVertex = baseVertex;
    record.minIndex = minIndex;
    record.indexCount = static_cast<uint32_t>(entry.indices.size());
    record.stride = m_vertexSource.stride;
    record.outsideVertexRange = outsideRange;
    record.state = m_state;
}

bool HeadlessDevice::GetDrawRecord(unsigned index, HeadlessDrawRecord& record) const
{
    if (index >= m_drawLog.size())
        return false;
    DrawEntry const& entry = m_drawLog[index];
    record = entry.record;
    record.indices = entry.indices.data();
    record.vertices = entry.vertices.data();
    record.styleName = entry.styleName.c_str();
    record.objectName = entry.objectName.c_str();
    return true;
}

HeadlessCounters HeadlessDevice::GetCounters()
{
    HeadlessCounters counters = m_counters;
    counters.invalidCalls = m_invalidCalls.load();
    counters.perfEventDepth = static_cast<int32_t>(m_perfEvents.size());
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    counters.liveTextures = static_cast<int32_t>(m_textures.size());
    counters.liveSurfaces = static_cast<int32_t>(m_surfaces.size());
    counters.liveVertexBuffers = static_cast<int32_t>(m_vertexBuffers.size());
    counters.liveIndexBuffers = static_cast<int32_t>(m_indexBuffers.size());
    counters.liveDynamicVertexBuffers = static_cast<int32_t>(m_dynamicVertexBuffers.size());
    counters.liveDynamicIndexBuffers = static_cast<int32_t>(m_dynamicIndexBuffers.size());
    counters.liveDeclarations = static_cast<int32_t>(m_declarations.size());
    counters.liveShaders = static_cast<int32_t>(m_vertexShaders.size() + m_pixelShaders.size());
    counters.liveStateBlocks = static_cast<int32_t>(m_stateBlocks.size());
    return counters;
}

// ---- reset and read-back

bool HeadlessDevice::ResetDevice(RenderDeviceSettings const& settings)
{
    ++m_counters.resets;
    m_knobs.deviceLost = 0;
    m_settings = settings;
    // A primary surface still alive takes the new size in place, as a swap
    // chain would; the engine keeps its pointer.
    if (m_primary) {
        std::unique_ptr<HeadlessTexture> color(
            HeadlessTexture::Create(settings.width, settings.height, settings.colorFormat, 1, 1));
        std::unique_ptr<HeadlessTexture> depth;
        if (settings.depthFormat != RTF_NONE)
            depth.reset(HeadlessTexture::Create(settings.width, settings.height, settings.depthFormat, 1, 1));
        if (!color || (settings.depthFormat != RTF_NONE && !depth)) {
            Refuse("ResetDevice with settings the primary surface cannot take");
            return false;
        }
        ForgetTexture(m_primary->GetColor());
        ForgetTexture(m_primary->GetDepth());
        m_primary->Replace(std::move(color), std::move(depth));
        m_depthTarget = m_primary->GetDepth() ? m_primary : nullptr;
        m_state.depthTarget = m_depthTarget;
    }
    ResetViewport();
    return true;
}

bool HeadlessDevice::ReadFrameBuffer(Pixel* out, int width, int height)
{
    if (m_knobs.failFrameBufferRead || !out || !m_primary || m_primary->GetColor()->GetBytesPerPixel() != sizeof(Pixel))
        return false;
    return m_primary->ReadPixels(out, width, height, m_primary->GetColor()->GetFormat());
}

} // namespace GAME::Headless
