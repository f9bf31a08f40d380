/*
 * Turns the bytes of a texture file into device textures and picks the one to show at a given game
 * time. GetDataLength has to run before Initialize, because it chooses the reduction that is
 * applied to each frame created afterwards. Initialize splits the file into frames and stops at
 * the first one that fails; InitializeDefault then replaces whatever was made with a built-in
 * texture chosen by the failure's result. The frame list can therefore mix ownership over its
 * life, and ReleaseFrames is the one place that tells own frames from the engine's.
 */
#include "graphics/GraphicsTexture.h"

#include "core/Clock.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTexture.h"
#include "resources/File.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

// The ".tex" header: "TEX", a version byte, the frame rate.
constexpr unsigned kTexHeaderBytes = 8;
// The header and the first frame's length.
constexpr unsigned kTexFirstFrameOffset = kTexHeaderBytes + 4;

// Least significant byte first, whatever the host's byte order or the alignment: 00 01 00 00 gives
// 256.
uint32_t ReadU32(uint8_t const* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace

GraphicsTexture::GraphicsTexture(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_TEXTURE), m_graphicsEngine(CurrentGraphicsEngine())
{}

// The engine must still exist here, since ReleaseFrames asks it for the device and the built-in
// textures.
GraphicsTexture::~GraphicsTexture()
{
    ReleaseFrames();
}

RenderDevice* GraphicsTexture::GetDevice() const
{
    return m_graphicsEngine ? m_graphicsEngine->GetRenderDevice() : nullptr;
}

unsigned GraphicsTexture::GetDataLength(File* file)
{
    m_reduction = m_graphicsEngine ? m_graphicsEngine->GetTextureReduction(GetFileNameString()) : 0;
    if (!file)
        return 0;
    uint32_t const length = file->GetLength();
    // Files up to the probe size are read whole, which also ensures that the lock below covers
    // bytes the file has.
    if (m_reduction <= 0 || length <= kProbeBytes)
        return length;
    auto const* head = static_cast<uint8_t const*>(file->Lock(0, kProbeBytes));
    if (!head)
        return length;
    unsigned result = length;
    // Only a single-frame file can stop early: the skipped top levels are what
    // the device says it needs, the rest of the image is never read.
    if (std::memcmp(head, "TEX", 3) == 0 &&
        uint64_t(ReadU32(head + kTexHeaderBytes)) + kTexFirstFrameOffset >= length) {
        RenderDevice* device = GetDevice();
        // The device sees the 256 - 12 = 244 bytes from the start of the frame's image. An answer
        // of 0 keeps the whole file.
        unsigned const needed = device ? device->GetTextureDataLength(head + kTexFirstFrameOffset,
                                                                      kProbeBytes - kTexFirstFrameOffset, m_reduction)
                                       : 0;
        // The device's answer counts from the image's start, so the 12 bytes before it are added;
        // the sum is held to the file's length.
        if (needed != 0)
            result = unsigned(std::min<uint64_t>(uint64_t(needed) + kTexFirstFrameOffset, length));
    }
    file->Unlock();
    return result;
}

Resource::InitResult GraphicsTexture::Initialize(std::string const&, void const* bytes, int length)
{
    // A repeated load must not append to the frames of the earlier one.
    ReleaseFrames();
    m_frameRate = kDefaultFrameRate;
    auto const* data = static_cast<uint8_t const*>(bytes);
    uint64_t const size = data && length > 0 ? uint64_t(length) : 0;
    RenderDevice* device = GetDevice();

    if (size >= 4 && std::memcmp(data, "DDS ", 4) == 0) {
        // This result makes InitializeDefault leave the texture without frames instead of showing
        // a built-in one.
        if (!device || device->DeviceLost())
            return INIT_FAILED;
        return AddFrame(*device, data, unsigned(size));
    }
    if (size >= kTexHeaderBytes && std::memcmp(data, "TEX", 3) == 0) {
        if (!device || device->DeviceLost())
            return INIT_FAILED;
        // The rate is taken as it stands, even if it is negative or not a number; GetFrameAt copes
        // with such values.
        std::memcpy(&m_frameRate, data + 4, sizeof(m_frameRate));
        // 64 bits wide, so a huge frame length cannot wrap it back into the file. With frames of
        // 100 and 200 bytes, the images start at 12 and 116 and the loop ends at 316.
        uint64_t position = kTexHeaderBytes;
        while (position < size) {
            // A frame length cut off by the end of the file.
            if (size - position < 4)
                return INIT_NOT_INITIALIZED;
            uint32_t const frameLength = ReadU32(data + position);
            position += 4;
            // The last frame of a reduced read is shorter than its length
            // says; the device never gets more than the bytes there are.
            uint64_t const available = std::min<uint64_t>(frameLength, size - position);
            InitResult const result = AddFrame(*device, data + position, unsigned(available));
            if (result != INIT_SUCCESS)
                return result;
            // Moves on by the stated length, not by the bytes present, so a shortened last frame
            // carries the position past the end and stops the loop.
            position += frameLength;
        }
        // A file that ends right after its header also gets here: it counts as loaded, has no
        // frames, and GetTexture returns null.
        return INIT_SUCCESS;
    }
    return INIT_NOT_INITIALIZED;
}

Resource::InitResult GraphicsTexture::AddFrame(RenderDevice& device, uint8_t const* bytes, unsigned length)
{
    RenderTexture* texture = device.CreateTextureFromMemory(bytes, length, m_reduction);
    // Keeps a shortage that may pass apart from bad data, which decides between the empty and the
    // default texture in InitializeDefault.
    if (!texture)
        return device.CanRetryTextureCreation() ? INIT_OUT_OF_MEMORY : INIT_NOT_INITIALIZED;
    m_frames.push_back(texture);
    return INIT_SUCCESS;
}

void GraphicsTexture::InitializeDefault()
{
    // Frames made before the failure would otherwise be lost with the list.
    ReleaseFrames();
    if (!m_graphicsEngine)
        return;
    InitResult const result = GetInitResult();
    RenderTexture* builtIn = nullptr;
    if (result == INIT_OUT_OF_MEMORY)
        builtIn = m_graphicsEngine->GetEmptyTexture();
    else if (result != INIT_FAILED)
        builtIn = m_graphicsEngine->GetDefaultTexture();
    // Null is kept out of the list here and in AddFrame, because the memory getters use each entry
    // without a check.
    if (builtIn)
        m_frames.push_back(builtIn);
}

void GraphicsTexture::Destroy()
{
    ReleaseFrames();
}

void GraphicsTexture::ReleaseFrames()
{
    if (m_frames.empty())
        return;
    RenderDevice* device = GetDevice();
    for (RenderTexture*& frame : m_frames) {
        // The engine's textures are shared with other resources, so they are only dropped from the
        // list.
        bool const builtIn = m_graphicsEngine && (frame == m_graphicsEngine->GetDefaultTexture() ||
                                                  frame == m_graphicsEngine->GetEmptyTexture());
        if (!builtIn && device)
            device->DestroyTexture(frame);
    }
    m_frames.clear();
}

bool GraphicsTexture::GetIsReadyToUse() const
{
    if (GetLoadedState() != LOAD_STATE_LOADED)
        return false;
    MarkAsUsed();
    return true;
}

RenderTexture const* GraphicsTexture::GetTexture() const
{
    EnsureAvailable();
    return GetFrameAt(GetGameTime());
}

RenderTexture const* GraphicsTexture::GetFrameAt(int gameTime) const
{
    if (m_frames.empty())
        return nullptr;
    if (m_frames.size() == 1)
        return m_frames[0];
    // Frames per second times milliseconds, scaled to frames: at rate 15 and time 1100 this gives
    // 16.5, cut to 16, which is frame 0 of a four-frame texture. The upper bound below keeps the
    // conversion to int within range.
    float const product = m_frameRate * float(gameTime);
    double const scaled = double(product) * 0.001;
    // A negative, huge or not-a-number rate from the file shows the first
    // frame instead of an index outside the list.
    if (!(scaled >= 0.0 && scaled < 2147483648.0))
        return m_frames[0];
    return m_frames[size_t(int(scaled)) % m_frames.size()];
}

RenderTexture const* GraphicsTexture::GetTexture(int index) const
{
    EnsureAvailable();
    if (index < 0 || size_t(index) >= m_frames.size())
        return nullptr;
    return m_frames[size_t(index)];
}

int GraphicsTexture::GetWidth() const
{
    RenderTexture const* texture = GetTexture();
    return texture ? texture->GetWidth() : 0;
}

int GraphicsTexture::GetHeight() const
{
    RenderTexture const* texture = GetTexture();
    return texture ? texture->GetHeight() : 0;
}

Rect GraphicsTexture::GetRect() const
{
    // One lookup for both sizes, so they belong to the same frame even if the clock moves on.
    RenderTexture const* texture = GetTexture();
    return texture ? Rect(0, 0, float(texture->GetWidth()), float(texture->GetHeight())) : Rect(0, 0, 0, 0);
}

// A built-in texture counts as a frame, so a failed load can report 1.
int GraphicsTexture::GetNumFrames() const
{
    EnsureAvailable();
    return int(m_frames.size());
}

float GraphicsTexture::GetFrameRate() const
{
    EnsureAvailable();
    return m_frameRate;
}

unsigned GraphicsTexture::GetSystemMemoryUsage() const
{
    unsigned usage = 120 + unsigned(GetFileNameString().size());
    for (RenderTexture const* frame : m_frames)
        usage += frame->GetSystemMemoryUsage();
    return usage;
}

unsigned GraphicsTexture::GetVideoMemoryUsage() const
{
    // The loader may be filling the frames meanwhile.
    Lock();
    unsigned usage = 0;
    for (RenderTexture const* frame : m_frames)
        usage += frame->GetVideoMemoryUsage();
    Unlock();
    return usage;
}

std::string GraphicsTexture::GetDebugInfo() const
{
    char text[48];
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes show as 1 and 1536 as 2.
    std::snprintf(text, sizeof(text), "%u kb (video)", (GetVideoMemoryUsage() + 512) / 1024);
    return text;
}

} // namespace GAME
