/*
 * Keeps a render target as textures in memory and does the reads and copies between targets on the
 * processor. Pixels are reached through the colour texture, either as bytes or, when a copy can
 * pass a clear on unwritten, as its one uniform pixel. The depth pointer refers to the surface's
 * own texture or to a borrowed one, and ForgetDepth has to be called before a borrowed one goes
 * away, or the pointer dangles.
 */
#include "plugins/headless/HeadlessSurface.h"

#include "core/Rect.h"
#include "plugins/headless/HeadlessTexture.h"
#include "plugins/headless/HeadlessWarnings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME::Headless {

// m_depth is set from the member, because the parameter `ownDepth` is already moved from by then;
// this needs m_ownDepth declared before m_depth. An own depth texture wins over `sharedDepth`.
HeadlessSurface::HeadlessSurface(HeadlessWarnings& warnings, std::unique_ptr<HeadlessTexture> color,
                                 std::unique_ptr<HeadlessTexture> ownDepth, HeadlessTexture* sharedDepth)
    : m_warnings(warnings), m_color(std::move(color)), m_ownDepth(std::move(ownDepth)),
      m_depth(m_ownDepth ? m_ownDepth.get() : sharedDepth)
{}

// Defined here because deleting the textures needs their complete type, which the header only
// declares.
HeadlessSurface::~HeadlessSurface() = default;

RenderTexture* HeadlessSurface::GetTexture()
{
    return m_color.get();
}

RenderTexture* HeadlessSurface::GetDepthTexture()
{
    return m_depth;
}

// The old textures die here, so pointers taken earlier from GetColor or GetDepth dangle. A
// borrowed depth texture is dropped too: with a null `ownDepth` the surface has no depth
// afterwards.
void HeadlessSurface::Replace(std::unique_ptr<HeadlessTexture> color, std::unique_ptr<HeadlessTexture> ownDepth)
{
    m_color = std::move(color);
    m_ownDepth = std::move(ownDepth);
    m_depth = m_ownDepth.get();
}

void HeadlessSurface::ForgetDepth(HeadlessTexture const* texture)
{
    // An owned texture is left alone, as m_depth must go on matching m_ownDepth.
    if (m_depth == texture && !m_ownDepth)
        m_depth = nullptr;
}

bool HeadlessSurface::ReadPixels(void* destination, int width, int height, int format)
{
    if (!destination || !m_color || format != m_color->GetFormat() || m_color->GetBytesPerPixel() == 0 || width <= 0 ||
        height <= 0 || width > m_color->GetWidth() || height > m_color->GetHeight()) {
        m_warnings.WarnFormat("ReadPixels of %dx%d in format %d refused", width, height, format);
        return false;
    }
    // The output is packed without gaps, whatever the texture's pitch: with 2 pixels of 4 bytes a
    // row, the second row starts at byte 8.
    size_t const rowBytes = static_cast<size_t>(width) * m_color->GetBytesPerPixel();
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t const* in = m_color->GetData();
    if (!in)
        return false;
    for (int row = 0; row < height; ++row)
        std::memcpy(out + row * rowBytes, in + static_cast<size_t>(row) * m_color->GetPitch(), rowBytes);
    return true;
}

bool HeadlessSurface::Copy(RenderSurface* destination, Rect* area, int)
{
    auto* target = dynamic_cast<HeadlessSurface*>(destination);
    if (!target || target == this || !m_color || !target->m_color ||
        m_color->GetFormat() != target->m_color->GetFormat() || m_color->GetBytesPerPixel() == 0)
        return false;
    // The source rectangle in whole pixels, clipped to this surface.
    int left = 0;
    int top = 0;
    int right = m_color->GetWidth();
    int bottom = m_color->GetHeight();
    if (area) {
        // Edges are floored and then clamped, so right never falls below left. An x of 1.5 with a
        // width of 2 takes columns 1 and 2.
        left = std::clamp(static_cast<int>(std::floor(area->x)), 0, right);
        top = std::clamp(static_cast<int>(std::floor(area->y)), 0, bottom);
        right = std::clamp(static_cast<int>(std::floor(area->x + area->width)), left, right);
        bottom = std::clamp(static_cast<int>(std::floor(area->y + area->height)), top, bottom);
    }
    if (left == right || top == bottom)
        return false;
    // Nearest-texel stretch over the whole destination.
    HeadlessTexture& out = *target->m_color;
    uint32_t const bytes = out.GetBytesPerPixel();
    // A uniform source stretches to a uniform top level.
    if (uint8_t const* uniform = m_color->GetUniformPixel(); uniform && out.GetLevelCount() == 1) {
        // GetDataSize spans every level, so the shortcut is kept to targets of one level;
        // otherwise it would overwrite the smaller ones. The fill stays pending, so no pixels are
        // written here.
        out.Fill(uniform, bytes, out.GetDataSize());
        return true;
    }
    // Both calls settle pending fills first, so an older clear cannot land on the copied pixels
    // later.
    uint8_t* outData = out.GetData();
    uint8_t const* inData = m_color->GetData();
    if (!outData || !inData)
        return false;
    for (int y = 0; y < out.GetHeight(); ++y) {
        // Multiplied in 64 bits before the division. Two source rows over four output rows give 0,
        // 0, 1, 1.
        int const sourceY = top + static_cast<int>(static_cast<int64_t>(y) * (bottom - top) / out.GetHeight());
        for (int x = 0; x < out.GetWidth(); ++x) {
            int const sourceX = left + static_cast<int>(static_cast<int64_t>(x) * (right - left) / out.GetWidth());
            std::memcpy(outData + static_cast<size_t>(y) * out.GetPitch() + static_cast<size_t>(x) * bytes,
                        inData + static_cast<size_t>(sourceY) * m_color->GetPitch() +
                            static_cast<size_t>(sourceX) * bytes,
                        bytes);
        }
    }
    return true;
}

void HeadlessSurface::Resolve(RenderSurface* destination)
{
    Copy(destination, nullptr, 0);
}

} // namespace GAME::Headless
