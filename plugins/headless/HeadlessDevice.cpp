/*
 * Stands in for a graphics device by recording what it is told instead of drawing. Setters write
 * into one HeadlessState, which GetDebugRenderStates translates for the engine, while counters and
 * logs collect what happened and BeginFrame starts the per-frame ones anew. The knobs decide which
 * calls fail: a lost device refuses frames until ResetDevice clears the condition. ResetDevice
 * also rebuilds a live primary surface in place, so pointers to it remain good. Calls with bad
 * arguments go through Refuse, which counts and warns rather than stopping the program.
 */
#include "plugins/headless/HeadlessDevice.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/Plane.h"
#include "core/Rect.h"
#include "graphics/RenderShaders.h"
#include "graphics/RenderVertexDeclaration.h"
#include "plugins/headless/HeadlessSurface.h"
#include "plugins/headless/HeadlessTexture.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace GAME::Headless {

namespace {

// 512 MiB, that is 536870912 bytes, which still fits the unsigned 32-bit knob.
constexpr uint32_t kDefaultVideoMemory = 512u << 20;

RenderDisplayMode const kDefaultDisplayModes[] = {
    {800, 600, RTF_X8R8G8B8, 60, 1},
    {1024, 768, RTF_X8R8G8B8, 60, 1},
    {1280, 720, RTF_X8R8G8B8, 60, 1},
    {1920, 1080, RTF_X8R8G8B8, 60, 1},
};

// Clears the whole structure first, so a state not named below starts as zero or null. A new field
// with another default has to be set here.
HeadlessState DefaultState()
{
    HeadlessState state{};
    state.depthFunc = RCMP_LESS_EQUAL;
    state.alphaFunc = RCMP_ALWAYS;
    state.stencilFunc = RCMP_ALWAYS;
    // All 32 bits set; the snapshot casts it to 0xffffffff.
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

} // namespace

// The default modes are copied into the device, so SetDisplayModes can replace the list without
// touching the shared table.
HeadlessDevice::HeadlessDevice(Engine* engine, int flag)
    : m_engine(engine), m_createFlag(flag),
      m_displayModes(std::begin(kDefaultDisplayModes), std::end(kDefaultDisplayModes)), m_state(DefaultState())
{
    m_knobs.gpuClass = 7;
    m_knobs.videoMemoryBytes = kDefaultVideoMemory;
}

// Objects still in the containers belong to the device at this point, so pointers the engine holds
// to them are dead afterwards.
HeadlessDevice::~HeadlessDevice()
{
    // Whatever the engine left behind goes with the device.
    size_t const leaked = m_textures.size() + m_surfaces.size() + m_vertexBuffers.size() + m_indexBuffers.size() +
                          m_dynamicVertexBuffers.size() + m_dynamicIndexBuffers.size() + m_declarations.size() +
                          m_vertexShaders.size() + m_pixelShaders.size();
    if (leaked)
        Log(LOG_WARNING, "Headless render device destroyed with %zu device objects alive", leaked);
    m_warnings.ReportRepeats();
    // The entries are not erased while the loops run; the containers themselves go with the device
    // right after.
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

// The count lives in m_invalidCalls, which BeginFrame leaves alone, unlike the per-frame count of
// refused draws.
void HeadlessDevice::Refuse(char const* what)
{
    ++m_invalidCalls;
    m_warnings.Warn(what, what);
}

bool HeadlessDevice::Initialize()
{
    // Counted before the knob is looked at, so failed attempts show up too. A later call can
    // succeed once the knob is cleared.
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
    // A null `modes` empties the list whatever `count` says, as the range then has no elements.
    m_displayModes.assign(modes, modes + (modes ? count : 0));
}

void HeadlessDevice::BeginPerfEvent(char const* name)
{
    // A null name is stored as an empty one. It still needs its entry, or the matching
    // EndPerfEvent would close the wrong event or be refused.
    m_perfEvents.emplace_back(name ? name : "");
}

void HeadlessDevice::EndPerfEvent()
{
    if (m_perfEvents.empty())
        Refuse("EndPerfEvent without BeginPerfEvent");
    else
        m_perfEvents.pop_back();
}

// On a lost device it returns before the resets, so the counters and logs of the last good frame
// can still be read.
bool HeadlessDevice::BeginFrame()
{
    if (m_knobs.deviceLost)
        return false;
    m_counters.drawCalls = 0;
    m_counters.executedDrawCalls = 0;
    m_counters.faces = 0;
    m_counters.invalidDrawCalls = 0;
    m_drawLog.clear();
    m_constantLog.clear();
    return true;
}

void HeadlessDevice::EndFrame()
{
    ++m_counters.frames;
}

// An unknown surface is a refused call, whereas presenting a known one on a lost device is
// accepted silently and just not counted.
void HeadlessDevice::PresentSurface(RenderSurface* surface)
{
    if (!surface || !FindSurface(surface)) {
        Refuse("PresentSurface of an unknown surface");
        return;
    }
    if (!m_knobs.deviceLost)
        ++m_counters.presents;
}

// Covers the full size in m_settings, so the settings must be stored before this is called, as
// ResetDevice does.
void HeadlessDevice::ResetViewport()
{
    m_viewport = {0, 0, m_settings.width, m_settings.height};
    SetViewport(m_viewport);
}

// The viewport is kept twice, as the engine's type and as plain integers in the state. Changing it
// anywhere else would let the two drift apart.
void HeadlessDevice::SetViewport(Viewport const& viewport)
{
    m_viewport = viewport;
    m_state.viewport[0] = viewport.x;
    m_state.viewport[1] = viewport.y;
    m_state.viewport[2] = viewport.width;
    m_state.viewport[3] = viewport.height;
}

// Setting a rectangle also switches the scissor on.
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

// The two biases are stored separately: setting one leaves the other in force.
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

// The indices come straight from the caller, so both are checked before they reach the table.
void HeadlessDevice::SetSamplerState(int sampler, int state, int value)
{
    if (sampler < 0 || sampler >= kHeadlessSamplerCount || state < 0 || state >= kHeadlessSamplerStateCount) {
        Refuse("SetSamplerState refused");
        return;
    }
    m_state.samplerStates[sampler][state] = value;
}

// Answers 0 for a bad index without counting a refused call, unlike the setter; 0 alone therefore
// does not prove that the index was valid.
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

// Setting a plane also enables it: index 2 adds bit 0x4 to the mask and leaves the other planes as
// they were.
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
    // Removes just this plane's bit, so clearing index 1 turns a mask of 0x7 into 0x5. The
    // coefficients are zeroed too, so no old values show up in later copies of the state.
    m_state.clipPlaneMask &= ~(1u << index);
    std::fill(std::begin(m_state.clipPlanes[index]), std::end(m_state.clipPlanes[index]), 0.0f);
}

// Converts the tracked state to the snapshot's types, where switches held as int or float become
// true for anything but zero.
void HeadlessDevice::GetDebugRenderStates(RenderStateSnapshot& snapshot)
{
    // Starting from a fresh snapshot matters because the samplers are appended below; a reused one
    // would otherwise grow with each call.
    snapshot = RenderStateSnapshot();
    snapshot.valid = true;
    snapshot.alphaBlend = m_state.alphaBlend != 0;
    snapshot.srcBlend = m_state.srcBlend;
    snapshot.dstBlend = m_state.dstBlend;
    float const* f = m_state.blendFactor;
    snapshot.blendFactor = PackColor(Color(f[0], f[1], f[2], f[3]));
    snapshot.depthFunc = m_state.depthFunc;
    snapshot.depthTest = m_state.depthTest != 0;
    snapshot.depthWrite = m_state.depthWrite != 0;
    snapshot.alphaFunc = m_state.alphaFunc;
    // Keeps the low 8 bits, so a reference of 300 would be reported as 44.
    snapshot.alphaRef = static_cast<uint8_t>(m_state.alphaRef);
    snapshot.alphaTest = m_state.alphaTest != 0.0f;
    snapshot.cullMode = static_cast<int32_t>(m_state.cullMode);
    // One entry for each sampler index, in order, whether or not a texture is bound there.
    // Anisotropy comes from the device settings and not from the sampler, and is raised to at
    // least 1, so a setting of 0 is reported as 1.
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

// Null names become empty strings, since the name is stored as a copy.
void HeadlessDevice::SetDebugInfo(char const* objectName, unsigned sortOrder, unsigned pass)
{
    m_debugObjectName = objectName ? objectName : "";
    m_debugSortOrder = sortOrder;
    m_debugPass = pass;
}

// Builds the text as well as counting it, so it has to be called before GetDebugTextLine, which
// would otherwise return old lines or null. Each call replaces the lines, which ends the life of
// pointers handed out earlier.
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
    // The sign is tested first, because a negative index cast to size_t would become a huge value.
    if (index < 0 || static_cast<size_t>(index) >= m_debugLines.size())
        return nullptr;
    return m_debugLines[index].c_str();
}

// Ends the lost condition and takes the new settings, then gives a live primary surface textures
// of the new size. Without a primary surface only the settings and the viewport change.
bool HeadlessDevice::ResetDevice(RenderDeviceSettings const& settings)
{
    ++m_counters.resets;
    m_knobs.deviceLost = 0;
    m_settings = settings;
    // A primary surface still alive takes the new size in place, as a swap
    // chain would; the engine keeps its pointer.
    if (m_primary) {
        // Both new textures are made before the old ones are touched, so a failure leaves the
        // surface with the textures it had. The unique_ptr frees the colour texture if the depth
        // texture cannot be made.
        std::unique_ptr<HeadlessTexture> color(
            HeadlessTexture::Create(m_warnings, settings.width, settings.height, settings.colorFormat, 1, 1));
        std::unique_ptr<HeadlessTexture> depth;
        if (settings.depthFormat != RTF_NONE)
            depth.reset(
                HeadlessTexture::Create(m_warnings, settings.width, settings.height, settings.depthFormat, 1, 1));
        // A missing depth texture is a failure only when the settings ask for a depth format; with
        // RTF_NONE the surface simply has none.
        if (!color || (settings.depthFormat != RTF_NONE && !depth)) {
            Refuse("ResetDevice with settings the primary surface cannot take");
            return false;
        }
        // Must come before Replace, after which GetColor and GetDepth return the new textures and
        // the old ones can no longer be named.
        ForgetTexture(m_primary->GetColor());
        ForgetTexture(m_primary->GetDepth());
        m_primary->Replace(std::move(color), std::move(depth));
        // The target is the surface, not its texture, and is null when the new settings have no
        // depth. The copy in m_state has to follow it, since that is what callers inspect.
        m_depthTarget = m_primary->GetDepth() ? m_primary : nullptr;
        m_state.depthTarget = m_depthTarget;
    }
    ResetViewport();
    return true;
}

// Passes the surface's own format to ReadPixels, so no other format is requested.
bool HeadlessDevice::ReadFrameBuffer(Pixel* out, int width, int height)
{
    // The primary surface is tested before its colour texture is used. A format whose pixels
    // differ in size from Pixel is turned down, as `out` is an array of Pixel.
    if (m_knobs.failFrameBufferRead || !out || !m_primary || m_primary->GetColor()->GetBytesPerPixel() != sizeof(Pixel))
        return false;
    return m_primary->ReadPixels(out, width, height, m_primary->GetColor()->GetFormat());
}

} // namespace GAME::Headless
