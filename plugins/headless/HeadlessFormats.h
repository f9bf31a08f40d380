#pragma once

#include <cstdint>

namespace GAME::Headless {

// How the headless device stores each pixel format.
struct FormatInfo
{
    uint32_t bytesPerPixel; // 0 for block-compressed and unknown formats
    uint32_t blockBytes;    // bytes of one 4 by 4 block; 0 when uncompressed
    bool color;
    bool depth;
};

// The largest width or height of a texture or surface.
constexpr int kMaxTextureSize = 16384;

// Null for a format the device does not know.
FormatInfo const* GetFormatInfo(int format);
// Bytes of one level of `width` by `height`; 0 for an unknown format.
uint64_t GetLevelSize(int format, uint32_t width, uint32_t height);
// Bytes of one row of pixels, or of blocks for compressed formats.
uint32_t GetRowPitch(int format, uint32_t width);
// Rows of pixels, or of blocks, in one level.
uint32_t GetRowCount(int format, uint32_t height);
// Bytes of `levels` levels starting at `width` by `height`, each half the
// size of the one before (at least 1).
uint64_t GetChainSize(int format, uint32_t width, uint32_t height, uint32_t levels);

} // namespace GAME::Headless
