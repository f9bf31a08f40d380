#pragma once

#include "core/Color.h"
#include "graphics/RenderTypes.h"

#include <cstdint>

namespace GAME {

// A vertex layout owned by the render device that made it.
class RenderVertexDeclaration
{
public:
    virtual ~RenderVertexDeclaration() = default;
    // Not called by the engine: bytes of one vertex.
    virtual unsigned GetStride() const = 0;
};

// The basic declaration: position (three floats), colour (four bytes b, g,
// r, a) and texture coordinates (two floats), 24 bytes.
inline constexpr RenderVertexElement kBasicVertexElements[] = {
    {0, RVU_POSITION, RVT_FLOAT3},
    {0, RVU_COLOR, RVT_COLOR},
    {0, RVU_TEXCOORD0, RVT_FLOAT2},
};

// The basic declaration plus a second pair of texture coordinates, 32 bytes.
inline constexpr RenderVertexElement kTex2VertexElements[] = {
    {0, RVU_POSITION, RVT_FLOAT3},
    {0, RVU_COLOR, RVT_COLOR},
    {0, RVU_TEXCOORD0, RVT_FLOAT2},
    {0, RVU_TEXCOORD1, RVT_FLOAT2},
};

// Bytes taken by one element of `type`; 0 for a type the engine never uses.
constexpr unsigned GetVertexTypeSize(uint32_t type)
{
    switch (type) {
    case RVT_FLOAT1:
        return 4;
    case RVT_FLOAT2:
        return 8;
    case RVT_FLOAT3:
        return 12;
    case RVT_FLOAT4:
        return 16;
    case RVT_COLOR:
        return 4;
    default:
        return 0;
    }
}

// A colour component as a vertex colour byte: clamped to 0 .. 1 (an
// unclamped value would spill into the next byte), times 255, rounded to the
// nearest integer with ties to even. NaN gives 0.
constexpr uint8_t ToColorByte(float component)
{
    if (!(component > 0.0f))
        return 0;
    if (component >= 1.0f)
        return 255;
    float const scaled = component * 255.0f;
    uint32_t whole = static_cast<uint32_t>(scaled);
    float const fraction = scaled - static_cast<float>(whole);
    if (fraction > 0.5f || (fraction == 0.5f && (whole & 1u) != 0))
        ++whole;
    return static_cast<uint8_t>(whole);
}

// A colour as vertices and the canvas hold it: alpha in the top byte, then
// red, green and blue, so that memory holds the bytes b, g, r, a.
constexpr uint32_t PackColor(Color const& color)
{
    return static_cast<uint32_t>(ToColorByte(color.a)) << 24 | static_cast<uint32_t>(ToColorByte(color.r)) << 16 |
           static_cast<uint32_t>(ToColorByte(color.g)) << 8 | ToColorByte(color.b);
}

} // namespace GAME
