#pragma once

#include "graphics/RenderTypes.h"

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

// A colour component as the vertex colour byte stores it.
constexpr uint8_t ToColorByte(float component)
{
    float const scaled = component * 255.0f + 0.5f;
    return scaled <= 0.0f ? 0 : scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

} // namespace GAME
