/*
 * Serves the requests to create, bind and destroy the device's surfaces, textures, buffers,
 * declarations, shaders and state blocks. A new object enters a lookup table guarded by
 * m_objectsLock, and the setters and destroyers check a caller's pointer against that table before
 * using it. Binding writes into m_state and, for targets, vertex and index sources and the
 * declaration, into a second member that has to stay in step with it. Destruction clears both the
 * table entry and the bindings before the memory is freed, then nulls the caller's pointer.
 * Requests that fail a check go through Refuse and leave the bindings as they were.
 */
#include "plugins/headless/HeadlessDevice.h"

#include "core/Name.h"
#include "plugins/headless/DdsReader.h"
#include "plugins/headless/HeadlessFormats.h"
#include "plugins/headless/HeadlessShaders.h"
#include "plugins/headless/HeadlessSurface.h"
#include "plugins/headless/HeadlessTexture.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

// The device objects: their creation, checks, binding and destruction.

namespace GAME::Headless {

namespace {

// 256 shifted left by 20 is 268435456 bytes. The limit applies to a single buffer, not to the sum
// of all buffers.
constexpr size_t kMaxBufferBytes = 256u << 20;
// Constant uploads kept per frame.
constexpr size_t kMaxConstantRecords = 4096;
// The largest vertex a stream may bind, in bytes.
constexpr unsigned kMaxVertexStride = 2048;

// Works on sets and maps alike, since both erase by key and return how many entries went. The
// result tells a registered object from an unknown one in the same locked step, so two callers
// cannot both win the removal of one pointer.
template <typename Set, typename Pointer> bool Erase(std::recursive_mutex& lock, Set& set, Pointer pointer)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return set.erase(pointer) != 0;
}

} // namespace

// The table stores the base pointer, the same type callers hand back later, so lookups compare
// like with like. From here on the table entry is what marks the object as live, and
// DestroyTracked is where it is deleted.
template <typename Base, typename Object> Base* HeadlessDevice::Track(std::unordered_set<Base*>& table, Object* object)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    table.insert(object);
    return object;
}

// Tests a caller's pointer by value alone, without reading through it, so a stale pointer can be
// turned down. An object that shares an address with a freed one passes, because only the address
// is compared.
template <typename Base>
bool HeadlessDevice::IsKnown(std::unordered_set<Base*> const& table, Base* object, char const* what)
{
    // Null counts as known, which lets a setter use it to clear a binding.
    if (!object)
        return true;
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    if (table.count(object))
        return true;
    Refuse(what);
    return false;
}

// The order matters here: the table entry goes first, then forget clears the bindings, then the
// object is freed. The callers' lambdas capture the pointer by reference, so it must keep its
// value until forget has run.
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
    // The caller's pointer is cleared on refusal too, so a second destroy through the same
    // variable returns at the null test.
    object = nullptr;
}

// Translates the engine's base pointer into the concrete surface through the map instead of a
// cast. A null result therefore covers null and unregistered pointers.
HeadlessSurface* HeadlessDevice::FindSurface(RenderSurface const* surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    auto found = m_surfaces.find(surface);
    return found == m_surfaces.end() ? nullptr : found->second;
}

// Builds a surface from a colour texture and either its own depth texture, a borrowed one or none.
// The callers pass sharedDepth only together with RTF_NONE, so the two kinds of depth do not meet.
// A borrowed texture stays the property of whoever made it.
HeadlessSurface* HeadlessDevice::MakeSurface(int width, int height, int color, int depth, HeadlessTexture* sharedDepth)
{
    FormatInfo const* colorInfo = GetFormatInfo(color);
    FormatInfo const* depthInfo = GetFormatInfo(depth);
    // Block-compressed formats are marked as colour in the format table, so blockBytes has to be
    // tested separately to keep them out. R32F carries both flags and is accepted in either role.
    if (!colorInfo || !colorInfo->color || colorInfo->blockBytes ||
        (depth != RTF_NONE && (!depthInfo || !depthInfo->depth))) {
        Refuse("surface formats refused");
        return nullptr;
    }
    // Both textures sit in unique_ptr until the surface takes them, so if one of the two cannot be
    // made the other is released on return.
    std::unique_ptr<HeadlessTexture> colorTexture(HeadlessTexture::Create(m_warnings, width, height, color, 1, 1));
    std::unique_ptr<HeadlessTexture> depthTexture;
    if (depth != RTF_NONE)
        depthTexture.reset(HeadlessTexture::Create(m_warnings, width, height, depth, 1, 1));
    if (!colorTexture || (depth != RTF_NONE && !depthTexture)) {
        Refuse("surface size refused");
        return nullptr;
    }
    auto* surface = new HeadlessSurface(m_warnings, std::move(colorTexture), std::move(depthTexture), sharedDepth);
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    // The key is the base pointer and the value the concrete one, which is what FindSurface relies
    // on.
    m_surfaces.emplace(surface, surface);
    return surface;
}

// Creates the surface and makes it the main colour and depth target in one go. An earlier primary
// surface is not destroyed; it stays registered until DestroySurface is called for it. On failure
// the settings and targets keep their former values.
RenderSurface* HeadlessDevice::CreatePrimarySurface(EWindow*, RenderDeviceSettings const& settings)
{
    // Counted before anything can fail, so refused and forced failures are included.
    ++m_counters.primarySurfaceRequests;
    // A countdown: with the knob at 2, the next two requests return null and the third is tried
    // normally.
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
    // A surface without depth leaves no depth target, instead of keeping the one bound before.
    m_depthTarget = surface->GetDepth() ? surface : nullptr;
    m_state.renderTargets[0] = surface;
    m_state.depthTarget = m_depthTarget;
    // Comes after the settings and target are stored, so that it runs against the new surface.
    ResetViewport();
    return surface;
}

RenderSurface* HeadlessDevice::GetPrimarySurface()
{
    return m_primary;
}

// This overload borrows an existing depth texture. It may be larger than the colour area but not
// smaller in either direction: a 512 by 512 depth texture serves a 512 by 256 surface, but not one
// 1024 wide. A null depth texture gives a surface without depth.
RenderSurface* HeadlessDevice::CreateTextureSurface(int width, int height, RenderTexture const* depthTexture,
                                                    RenderTextureFormat color)
{
    HeadlessTexture* depth = nullptr;
    if (depthTexture) {
        // FindTexture also searches the textures inside surfaces, so another surface's depth can
        // be shared.
        depth = FindTexture(depthTexture);
        if (!depth || depth->GetWidth() < width || depth->GetHeight() < height) {
            Refuse("CreateTextureSurface with an unknown or smaller depth texture");
            return nullptr;
        }
    }
    return MakeSurface(width, height, color, RTF_NONE, depth);
}

// This overload gives the surface its own depth texture, or none for RTF_NONE. The last argument
// has no effect.
RenderSurface* HeadlessDevice::CreateTextureSurface(int width, int height, RenderTextureFormat color,
                                                    RenderTextureFormat depth, bool)
{
    return MakeSurface(width, height, color, depth, nullptr);
}

// Removes what still refers to the surface or its textures, and has to run while the surface is
// alive because it reads them. A surface may be bound in several target slots, so the loop does
// not stop at the first match.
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
    // A borrowed depth texture outlives this surface, so its sampler bindings and its use by other
    // surfaces must be left alone.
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

// The three values are stored as given, without clamping, and GetGammaRamp returns the same
// numbers.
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

// Hands out the primary surface itself, since depth is a part of a surface here and not a surface
// of its own.
RenderSurface* HeadlessDevice::GetDepthSurface()
{
    return HasDepthSurface() ? m_primary : nullptr;
}

// RTF_NONE is reported as unsupported, because GetFormatInfo returns null for it as well as for
// values out of range.
bool HeadlessDevice::SupportsFormat(int format)
{
    return GetFormatInfo(format) != nullptr;
}

int HeadlessDevice::GetMaxTextureSize()
{
    return kMaxTextureSize;
}

// Null unbinds the slot. An unknown surface or bad index is refused before either copy of the
// binding changes.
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

// The surface must have depth, its own or borrowed; null is accepted and turns the depth target
// off.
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

// The text lives in a member, so the returned pointer holds only until the next call rebuilds it.
char const* HeadlessDevice::GetStatsText()
{
    char line[160];
    std::snprintf(line, sizeof(line), "Headless: %d draw calls, %d faces, %.1f MB video memory free",
                  m_counters.drawCalls, m_counters.faces, GetFreeVideoMemory() / (1024.0 * 1024.0));
    m_statsText = line;
    return m_statsText.c_str();
}

RenderVertexBuffer* HeadlessDevice::CreateVertexBuffer(unsigned bytes, void const* data, unsigned)
{
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        Refuse("CreateVertexBuffer size refused");
        return nullptr;
    }
    auto* buffer = new HeadlessVertexBuffer(bytes, data);
    return Track(m_vertexBuffers, buffer);
}

// Called on destruction, so that no stream keeps a view into freed memory. The same buffer may
// feed both streams, for instance at different offsets, so every stream is checked.
void HeadlessDevice::ForgetVertexSource(void const* buffer)
{
    for (int stream = 0; stream < kVertexStreams; ++stream) {
        if (m_vertexSources[stream].object == buffer) {
            m_vertexSources[stream] = VertexSource();
            SetStreamState(stream);
        }
    }
}

// The counterpart for indices; there is a single index source, so one comparison is enough. It
// serves fixed and dynamic buffers, whose addresses are both kept as plain pointers.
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

// Fixed vertex and index buffers can still be created while the device is lost; only the dynamic
// kinds are turned down.
RenderDynamicVertexBuffer* HeadlessDevice::CreateDynamicVertexBuffer(unsigned bytes)
{
    if (bytes == 0 || bytes > kMaxBufferBytes) {
        Refuse("CreateDynamicVertexBuffer size refused");
        return nullptr;
    }
    // Dynamic buffers live in video memory, which a lost device does not have.
    if (m_knobs.deviceLost) {
        Refuse("CreateDynamicVertexBuffer while the device is lost");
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
    // BindDynamicIndices treats these indices as four bytes wide, so a smaller buffer could not
    // hold even one.
    if (bytes < 4 || bytes > kMaxBufferBytes) {
        Refuse("CreateDynamicIndexBuffer size refused");
        return nullptr;
    }
    if (m_knobs.deviceLost) {
        Refuse("CreateDynamicIndexBuffer while the device is lost");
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

// All elements are checked before anything is allocated. Limiting the stream number here keeps
// later indexing by an element's stream within m_vertexSources.
RenderVertexDeclaration* HeadlessDevice::CreateVertexDeclaration(RenderVertexElement const* elements, unsigned count)
{
    if (!elements || count == 0 || count > 16) {
        Refuse("CreateVertexDeclaration refused");
        return nullptr;
    }
    for (unsigned i = 0; i < count; ++i) {
        if (GetVertexTypeSize(elements[i].type) == 0 || elements[i].stream >= kVertexStreams) {
            Refuse("CreateVertexDeclaration with an unknown element type or stream");
            return nullptr;
        }
    }
    auto* declaration = new HeadlessVertexDeclaration(elements, count);
    return Track(m_declarations, declaration);
}

void HeadlessDevice::DestroyVertexDeclaration(RenderVertexDeclaration*& declaration)
{
    DestroyTracked(m_declarations, declaration, "DestroyVertexDeclaration of an unknown declaration", [&] {
        // The declaration is held twice, as the concrete pointer and in m_state, and both have to
        // be cleared before the delete.
        if (m_declaration == declaration) {
            m_declaration = nullptr;
            m_state.vertexDeclaration = nullptr;
        }
    });
}

RenderIndexBuffer* HeadlessDevice::CreateIndexBuffer(unsigned indexCount, unsigned bytesPerIndex, void const* data,
                                                     unsigned)
{
    // The product is taken in 64 bits. With 1073741824 indices of four bytes it is 4294967296,
    // which would wrap to 0 in 32 bits and pass the size test.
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

// Copies a stream's source into the named fields of m_state, and must follow each change to
// m_vertexSources. Stream 0 has the plain fields, the other stream the stream1 ones. The caller
// has already checked the index.
void HeadlessDevice::SetStreamState(int stream)
{
    VertexSource const& source = m_vertexSources[stream];
    void const* buffer = source.object;
    uint32_t const offset = static_cast<uint32_t>(source.offset);
    uint32_t const stride = source.stride;
    if (stream == 0) {
        m_state.vertexBuffer = buffer;
        // Unbinding clears only the buffer. The last offset and stride remain visible in m_state,
        // even though the source itself has been reset.
        m_state.vertexOffset = buffer ? offset : m_state.vertexOffset;
        m_state.vertexStride = buffer ? stride : m_state.vertexStride;
    } else {
        m_state.stream1Buffer = buffer;
        m_state.stream1Offset = buffer ? offset : m_state.stream1Offset;
        m_state.stream1Stride = buffer ? stride : m_state.stream1Stride;
    }
}

// The stream and stride are checked first, even for a null buffer. The view, offset and stride are
// taken at this moment and used until the stream is bound again.
void HeadlessDevice::SetVertexBuffer(int stream, RenderVertexBuffer* buffer, unsigned offset, unsigned stride)
{
    if (stream < 0 || stream >= kVertexStreams || stride > kMaxVertexStride) {
        Refuse("SetVertexBuffer supports streams 0 and 1 with vertices up to 2048 bytes");
        return;
    }
    if (!buffer) {
        m_vertexSources[stream] = VertexSource();
        SetStreamState(stream);
        return;
    }
    if (!IsKnown(m_vertexBuffers, buffer, "SetVertexBuffer of an unknown buffer"))
        return;
    auto* vertices = static_cast<HeadlessVertexBuffer*>(buffer);
    m_vertexSources[stream] = {buffer, vertices->GetView(), offset, stride};
    SetStreamState(stream);
}

// The dynamic counterpart of SetVertexBuffer. It reads through the buffer without a table lookup,
// so the caller must pass a live, non-null one.
void HeadlessDevice::BindDynamicVertices(int stream, HeadlessDynamicVertexBuffer* buffer, unsigned stride)
{
    if (stream < 0 || stream >= kVertexStreams || stride > kMaxVertexStride) {
        Refuse("Bind supports streams 0 and 1 with vertices up to 2048 bytes");
        return;
    }
    // The cast to the base comes before the conversion to a plain pointer, so the address equals
    // the one ForgetVertexSource gets on destruction. The start offset is read now, so a later
    // lock at another place needs a new bind. The last member, left empty for fixed buffers, marks
    // the source as dynamic.
    m_vertexSources[stream] = {static_cast<RenderDynamicVertexBuffer*>(buffer), buffer->GetView(),
                               buffer->GetLockedStart(), stride, buffer};
    SetStreamState(stream);
}

void HeadlessDevice::BindDynamicIndices(HeadlessDynamicIndexBuffer* buffer)
{
    // The 4 is the index size in bytes, where SetIndexBuffer asks the buffer for it.
    m_indexSource = {static_cast<RenderDynamicIndexBuffer*>(buffer), buffer->GetView(), 4, buffer};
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

// Each call yields a new number, so two blocks with the same style name are separate and must be
// destroyed separately.
RenderStateBlock HeadlessDevice::CreateStateBlock(std::string const& styleName)
{
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    RenderStateBlock const block = m_nextStateBlock++;
    m_stateBlocks.emplace(block, styleName);
    return block;
}

void HeadlessDevice::DestroyStateBlock(RenderStateBlock& block)
{
    // Zero stands for no block and is ignored silently. A handle that was already destroyed is
    // refused, since numbers are handed out by counting up.
    if (block != 0 && !Erase(m_objectsLock, m_stateBlocks, block))
        Refuse("DestroyStateBlock of an unknown block");
    block = 0;
}

// The lock is held until the style has been taken over, so the entry cannot be erased between
// lookup and use. An unknown block leaves the current style and the counter untouched.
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

// The byte code is only required to be present; its content is not examined here. The explicit
// template argument names the table's base type for the new object.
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

// Null is accepted and unbinds the shader, while an unknown pointer leaves the bound one in place.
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

void HeadlessDevice::SetVertexShaderConstants(RenderShaderParameter const* parameter, int registerIndex,
                                              int registerCount, void const* data, unsigned count)
{
    RecordConstants(0, parameter, registerIndex, registerCount, data, count);
}

void HeadlessDevice::SetPixelShaderConstants(RenderShaderParameter const* parameter, int registerIndex,
                                             int registerCount, void const* data, unsigned count)
{
    RecordConstants(1, parameter, registerIndex, registerCount, data, count);
}

// Shared by both stages: 0 counts as vertex and any other value as pixel. The data must be
// readable for count * 4 words, up to the cap of kept words, whatever registerCount says.
void HeadlessDevice::RecordConstants(int stage, RenderShaderParameter const* parameter, int registerIndex,
                                     int registerCount, void const* data, unsigned count)
{
    if (!data || registerCount < 0 || count == 0) {
        Refuse("shader constants without data");
        return;
    }
    // Counting comes before the log limit, so the counters go on rising after the log has stopped
    // at 4096 entries.
    ++(stage == 0 ? m_counters.vertexConstantUploads : m_counters.pixelConstantUploads);
    if (m_constantLog.size() >= kMaxConstantRecords)
        return;
    // The element size is the shader's; every element has at least one word.
    HeadlessConstantUpload upload{stage, parameter, registerIndex, registerCount, count, data, 0, 0, {}};
    // Copied bytewise, so data needs no particular alignment or type.
    std::memcpy(&upload.firstWord, data, sizeof(upload.firstWord));
    // Registers hold four words each; the first 16 words are kept.
    upload.wordCount = std::min<uint32_t>(count * 4, kHeadlessConstantWords);
    std::memcpy(upload.words, data, upload.wordCount * sizeof(uint32_t));
    m_constantLog.push_back(upload);
}

// Looks in the table of standalone textures first, then walks the surfaces for their colour and
// depth. This is what allows a render target to be bound as a texture.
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

// The common end of the texture creators: it turns a null from the factory into a refusal and
// registers anything else. Such a failure is marked as not transient, since the same arguments
// would fail again.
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

// Clears the sampler slots showing this texture, then tells the surfaces to let go of it as
// borrowed depth. It must run before the texture is freed.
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

// Tells a loader how many bytes to read, from the header alone. Zero means an unreadable header or
// a length beyond 32 bits. The reduction argument is ignored.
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
    // A lost device and the failure knob are marked transient, unlike a bad image, so the two
    // sorts of failure can be told apart. Neither gives a warning.
    if (m_knobs.deviceLost) {
        m_textureFailureTransient = true;
        return nullptr;
    }
    if (m_knobs.failTexturesFromMemory > 0) {
        --m_knobs.failTexturesFromMemory;
        m_textureFailureTransient = true;
        return nullptr;
    }
    DdsImage image;
    char const* error = nullptr;
    if (!ReadDdsHeader(dds, bytes, image, error)) {
        m_textureFailureTransient = false;
        m_warnings.WarnFormat("DDS image refused: %s", error);
        ++m_invalidCalls;
        return nullptr;
    }
    // Checked before any pointer into the pixel data is formed, because the header alone decides
    // how much will be read.
    if (image.dataOffset + image.dataSize > bytes) {
        m_textureFailureTransient = false;
        Refuse("DDS image truncated");
        return nullptr;
    }
    // At least one level is left: with three levels, a reduction of 5 becomes 2 and a negative one
    // becomes 0.
    uint32_t const skip = static_cast<uint32_t>(std::clamp(reduction, 0, static_cast<int>(image.levelCount) - 1));
    // The skipped levels lie in front of the wanted ones. For a DXT1 image of 256 by 64, skipping
    // one level passes over 64 * 16 blocks of 8 bytes, 8192 in all, and the texture starts at 128
    // by 32.
    uint32_t const skippedBytes = static_cast<uint32_t>(GetChainSize(image.format, image.width, image.height, skip));
    uint32_t const width = std::max(1u, image.width >> skip);
    uint32_t const height = std::max(1u, image.height >> skip);
    HeadlessTexture* texture =
        HeadlessTexture::CreateWith(m_warnings, static_cast<int>(width), static_cast<int>(height), image.format,
                                    image.levelCount - skip, 0, static_cast<uint8_t const*>(dds) + image.dataOffset + skippedBytes);
    return AddTexture(texture, "CreateTextureFromMemory refused");
}

// Block-compressed formats give 0, as do unknown ones, because they have no whole number of bytes
// per pixel in the table.
int HeadlessDevice::GetTextureFormatSize(int format)
{
    FormatInfo const* info = GetFormatInfo(format);
    return info ? static_cast<int>(info->bytesPerPixel) : 0;
}

RenderTexture* HeadlessDevice::CreateTexture(int width, int height, RenderTextureFormat format, void const* pixels,
                                             int usage)
{
    FormatInfo const* info = GetFormatInfo(format);
    HeadlessTexture* texture = nullptr;
    // Block-compressed formats are left to CreateCompressedTexture. Here texture stays null for
    // them, and AddTexture reports the refusal.
    if (info && info->blockBytes == 0)
        texture = pixels ? HeadlessTexture::CreateWith(m_warnings, width, height, format, 1, usage, pixels)
                         : HeadlessTexture::Create(m_warnings, width, height, format, 1, usage);
    return AddTexture(texture, "CreateTexture refused");
}

// The format is a number from 0 to 2 that picks from the local list, not an RTF value. Only one
// level is created.
RenderTexture* HeadlessDevice::CreateCompressedTexture(int format, int width, int height, void const* data,
                                                       unsigned bytes)
{
    int const formats[] = {RTF_DXT1, RTF_DXT3, RTF_DXT5};
    HeadlessTexture* texture = nullptr;
    // The range tests come first, so the list is not indexed out of bounds and negative sizes are
    // not cast. A 5 by 5 DXT1 image needs 2 * 2 blocks of 8 bytes, so 32 bytes at least.
    if (format >= 0 && format <= 2 && data && width > 0 && height > 0 &&
        bytes >= GetChainSize(formats[format], static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1))
        texture = HeadlessTexture::CreateWith(m_warnings, width, height, formats[format], 1, 0, data);
    return AddTexture(texture, "CreateCompressedTexture refused");
}

void HeadlessDevice::DestroyTexture(RenderTexture*& texture)
{
    if (!texture)
        return;
    HeadlessTexture* found = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
        // Only standalone textures are found here. One that belongs to a surface is refused and
        // goes away with that surface.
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

// A null texture empties the slot, yet the sampler's digest is still stored with it.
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

// Adds up all live objects on each call and subtracts the sum from the configured memory. Usage
// above that amount gives 0 instead of wrapping to a huge number.
unsigned HeadlessDevice::GetFreeVideoMemory()
{
    uint64_t used = 0;
    std::lock_guard<std::recursive_mutex> guard(m_objectsLock);
    for (auto const& texture : m_textures)
        used += texture.second->GetVideoMemoryUsage();
    for (auto const& entry : m_surfaces) {
        HeadlessSurface* surface = entry.second;
        used += surface->GetColor() ? surface->GetColor()->GetVideoMemoryUsage() : 0;
        // Borrowed depth is skipped, because it is already counted with its owner.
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

} // namespace GAME::Headless
