/*
 * Checks the header at the start of a DDS image in memory and works out the size, format, level
 * count and extent of the data behind it. ReadDdsHeader tests the fields in turn and stops at the
 * first one it refuses, with FormatOf mapping the pixel format record to a device format. The
 * image is written only after the last check, so a refused header leaves it as it was. The data
 * size comes from the header alone and is not compared with the bytes given.
 */
#include "plugins/headless/DdsReader.h"

#include "graphics/RenderTypes.h"
#include "plugins/headless/HeadlessFormats.h"

#include <cstring>

namespace GAME::Headless {

namespace {

constexpr uint32_t kHeaderBytes = 128; // "DDS " and the 124-byte header
// Tested in the header flags at 8; kPixelLuminance has the same value but belongs to the pixel
// format flags at 80.
constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kPixelAlpha = 0x1;
constexpr uint32_t kPixelAlphaOnly = 0x2;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Builds the value from single bytes, lowest first, so neither the alignment of the data nor the
// byte order of the host matters. The caller ensures that four bytes exist at `offset`.
uint32_t ReadU32(uint8_t const* bytes, uint32_t offset)
{
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Packs the letters as ReadU32 would read them, so DXT1 gives 0x31545844 and can be a case label.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The device format of a DDS pixel format, or RTF_NONE.
int FormatOf(uint8_t const* bytes)
{
    // The pixel format record starts at 76 (after "DDS ").
    uint32_t const flags = ReadU32(bytes, 80);
    uint32_t const fourCC = ReadU32(bytes, 84);
    uint32_t const bitCount = ReadU32(bytes, 88);
    uint32_t const redMask = ReadU32(bytes, 92);
    uint32_t const alphaMask = ReadU32(bytes, 104);
    if (flags & kPixelFourCC) {
        switch (fourCC) {
        case FourCC('D', 'X', 'T', '1'):
            return RTF_DXT1;
        case FourCC('D', 'X', 'T', '3'):
            return RTF_DXT3;
        case FourCC('D', 'X', 'T', '5'):
            return RTF_DXT5;
        // Numeric codes of the Direct3D 9 formats.
        case 36:
            return RTF_A16B16G16R16;
        case 111:
            return RTF_R16F;
        case 112:
            return RTF_G16R16F;
        case 113:
            return RTF_A16B16G16R16F;
        case 114:
            return RTF_R32F;
        case 116:
            return RTF_A32B32G32R32F;
        default:
            return RTF_NONE;
        }
    }
    // Unless both the alpha flag and the full alpha mask are there, the top byte counts as unused.
    if ((flags & kPixelRgb) && bitCount == 32 && redMask == 0x00ff0000u)
        return (flags & kPixelAlpha) && alphaMask == 0xff000000u ? RTF_A8R8G8B8 : RTF_X8R8G8B8;
    if ((flags & kPixelRgb) && bitCount == 16 && redMask == 0xf800u)
        return RTF_R5G6B5;
    if ((flags & (kPixelLuminance | kPixelAlphaOnly)) && bitCount == 8)
        return RTF_A8;
    return RTF_NONE;
}

} // namespace

bool ReadDdsHeader(void const* data, uint64_t bytes, DdsImage& image, char const*& error)
{
    auto const* in = static_cast<uint8_t const*>(data);
    if (!in || bytes < kHeaderBytes) {
        error = "truncated header";
        return false;
    }
    if (std::memcmp(in, "DDS ", 4) != 0 || ReadU32(in, 4) != 124 || ReadU32(in, 76) != 32) {
        error = "not a DDS image";
        return false;
    }
    uint32_t const flags = ReadU32(in, 8);
    uint32_t const height = ReadU32(in, 12);
    uint32_t const width = ReadU32(in, 16);
    uint32_t const caps2 = ReadU32(in, 112);
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize) {
        error = "bad size";
        return false;
    }
    if (caps2 & (kCaps2CubeMap | kCaps2Volume)) {
        error = "cube maps and volumes are not supported";
        return false;
    }
    int const format = FormatOf(in);
    if (format == RTF_NONE) {
        error = "unsupported pixel format";
        return false;
    }
    // Halving the longer side down to 1 gives the longest chain: 256 x 64 allows 9 levels, 5 x 3
    // allows 3 (5, 2, 1).
    uint32_t maxLevels = 1;
    for (uint32_t size = width > height ? width : height; size > 1; size /= 2)
        ++maxLevels;
    // Without its flag the count field is ignored; a flagged count of 0 is read as one level.
    uint32_t levels = (flags & kFlagMipMapCount) ? ReadU32(in, 28) : 1;
    if (levels == 0)
        levels = 1;
    if (levels > maxLevels) {
        error = "too many mip levels";
        return false;
    }
    image.width = width;
    image.height = height;
    image.format = format;
    image.levelCount = levels;
    image.dataOffset = kHeaderBytes;
    image.dataSize = GetChainSize(format, width, height, levels);
    return true;
}

} // namespace GAME::Headless
