#pragma once

#include "graphics/Viewport.h"

#include <cstdint>

namespace GAME {

// Pixel format codes passed to the render device. The engine relies on the
// numbers named here; what the others mean is the device's own business.
enum RenderTextureFormat : int32_t
{
    RTF_NONE = 0,     // no depth buffer (in a depth-format position)
    RTF_R5G6B5 = 1,   // 16-bit colour
    RTF_A8R8G8B8 = 2, // the ordinary 32-bit colour format, bytes b, g, r, a
    RTF_A8 = 3,       // one 8-bit channel
    RTF_X8R8G8B8 = 4, // 32-bit colour without alpha
    RTF_A16B16G16R16F = 5,
    RTF_R16F = 6,
    RTF_R32F = 7, // a colour format that also serves as a readable depth format
    RTF_G16R16F = 8,
    RTF_D24S8 = 9, // the depth format
    RTF_D16 = 10,
    RTF_A32B32G32R32F = 11,
    RTF_DXT1 = 12,
    RTF_DXT3 = 13,
    RTF_DXT5 = 14,
    RTF_A16B16G16R16 = 15, // the colour format of blur targets and of textures made from memory
    RTF_COUNT = 16,
};

// What the graphics engine asks of the device when it creates the primary
// surface or resets; ten 32-bit fields in this order.
struct RenderDeviceSettings
{
    int32_t device = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colorFormat = RTF_A8R8G8B8;
    int32_t depthFormat = RTF_D24S8;
    // Bit 0 full screen, bit 1 synchronise to refresh, bit 2 triple buffering,
    // bit 4 detail objects, bit 5 advanced effects.
    uint32_t flags = 0;
    int32_t antiAliasing = 0;
    int32_t anisotropicFiltering = 0;
    int32_t refreshNumerator = 60;
    int32_t refreshDenominator = 1;

    bool operator==(RenderDeviceSettings const&) const = default;
};
static_assert(sizeof(RenderDeviceSettings) == 40);

enum RenderDeviceFlag : uint32_t
{
    RDF_FULLSCREEN = 0x1,
    RDF_SYNC_TO_REFRESH = 0x2,
    RDF_TRIPLE_BUFFER = 0x4,
    RDF_DETAIL_OBJECTS = 0x10,
    RDF_ADVANCED_EFFECTS = 0x20,
};

// One display mode as the device reports it; the third value is not read.
struct RenderDisplayMode
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
};

// Bits of RenderDevice::Clear.
enum RenderClearFlag : unsigned
{
    RCF_COLOR = 0x1,
    RCF_DEPTH = 0x20,
    RCF_STENCIL = 0x40,
};

enum RenderPrimitiveType : int32_t
{
    RPT_TRIANGLE_LIST = 0,
    RPT_TRIANGLE_STRIP = 1,
    RPT_LINE_LIST = 2,
};

// The render generation (shader-model family) in force.
enum RenderGenerationId : int32_t
{
    RGI_UNKNOWN = 0,
    RGI_GEFORCE3 = 1,
    RGI_GEFORCE4 = 2,
    RGI_GEFORCE5 = 3,
    RGI_GEFORCE6 = 4,
    RGI_RADEON9000 = 5,
    RGI_R200 = 6,
    RGI_DIRECTX11 = 7,
    RGI_XBOXONE = 8,
    RGI_COUNT = 9,
};

// One pixel of a frame-buffer read, in the byte order of format 2.
struct Pixel
{
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
    uint8_t a = 0;
};
static_assert(sizeof(Pixel) == 4);

// One element of a vertex declaration. The engine's declarations use usage 0
// with type 2 (position, three floats), usage 14 with type 4 (colour, four
// bytes b, g, r, a), usage 4 and 7 with type 1 (texture coordinates, two floats).
struct RenderVertexElement
{
    uint32_t stream = 0;
    uint32_t usage = 0;
    uint32_t type = 0;
};

enum RenderVertexUsage : uint32_t
{
    RVU_POSITION = 0,
    RVU_NORMAL = 3,
    RVU_TEXCOORD0 = 4,
    RVU_TEXCOORD1 = 7,
    RVU_COLOR = 14,
};

enum RenderVertexType : uint32_t
{
    RVT_FLOAT1 = 0,
    RVT_FLOAT2 = 1,
    RVT_FLOAT3 = 2,
    RVT_FLOAT4 = 3,
    RVT_COLOR = 4,
};

// A device state block; 0 is no block.
using RenderStateBlock = uint32_t;

// The shader's record of one parameter, handed through to the device with
// its constants; the device only passes it on.
struct RenderShaderParameter;

} // namespace GAME
