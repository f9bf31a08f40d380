/*
 * Answers size questions about pixel formats from one table. Row pitch and row count come from a
 * format's entry, a level is their product, and a chain is the sum of its levels. Unknown formats
 * yield null or 0.
 */
#include "plugins/headless/HeadlessFormats.h"

#include "graphics/RenderTypes.h"

#include <algorithm>

namespace GAME::Headless {

namespace {

// Indexed by the RTF value, so the rows must keep the enumeration's order. Plain formats fill the
// bytes per pixel, compressed ones the bytes per block.
FormatInfo const kFormats[RTF_COUNT] = {
    {0, 0, false, false}, // none
    {2, 0, true, false},  // R5G6B5
    {4, 0, true, false},  // A8R8G8B8
    {1, 0, true, false},  // A8
    {4, 0, true, false},  // X8R8G8B8
    {8, 0, true, false},  // A16B16G16R16F
    {2, 0, true, false},  // R16F
    {4, 0, true, true},   // R32F, also a readable depth format
    {4, 0, true, false},  // G16R16F
    {4, 0, false, true},  // D24S8
    {2, 0, false, true},  // D16
    {16, 0, true, false}, // A32B32G32R32F
    {0, 8, true, false},  // DXT1
    {0, 16, true, false}, // DXT3
    {0, 16, true, false}, // DXT5
    {8, 0, true, false},  // A16B16G16R16
};

// Rounds up to blocks of four pixels: 5 gives 2, and 0 still gives 1.
uint32_t Blocks(uint32_t pixels)
{
    return std::max(1u, (pixels + 3) / 4);
}

} // namespace

FormatInfo const* GetFormatInfo(int format)
{
    if (format <= RTF_NONE || format >= RTF_COUNT)
        return nullptr;
    return &kFormats[format];
}

uint32_t GetRowPitch(int format, uint32_t width)
{
    FormatInfo const* info = GetFormatInfo(format);
    if (!info)
        return 0;
    return info->blockBytes ? Blocks(width) * info->blockBytes : width * info->bytesPerPixel;
}

uint32_t GetRowCount(int format, uint32_t height)
{
    FormatInfo const* info = GetFormatInfo(format);
    if (!info)
        return 0;
    return info->blockBytes ? Blocks(height) : height;
}

// Widened before multiplying, as 262144 bytes times 16384 rows is already 2 to the power of 32.
uint64_t GetLevelSize(int format, uint32_t width, uint32_t height)
{
    return static_cast<uint64_t>(GetRowPitch(format, width)) * GetRowCount(format, height);
}

// For DXT1 at 8 by 4, three levels take 16 + 8 + 8 = 32 bytes. Zero levels give 0.
uint64_t GetChainSize(int format, uint32_t width, uint32_t height, uint32_t levels)
{
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        total += GetLevelSize(format, width, height);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return total;
}

} // namespace GAME::Headless
