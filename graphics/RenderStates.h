#pragma once

#include <cstdint>
#include <vector>

namespace GAME {

// Value enumerations shared by the shader files, the engine and the render
// device. The numbers travel unchanged; the device interprets them.

// Address modes and filters share one numbering.
enum RenderTextureStateValue : int32_t
{
    RTS_WRAP = 0,
    RTS_CLAMP = 1,
    RTS_CLAMP_TO_BORDER = 2,
    RTS_NONE = 3,
    RTS_POINT = 4,
    RTS_LINEAR = 5,
    RTS_ANISOTROPIC = 6,
};

enum RenderBlendFactor : int32_t
{
    RBF_ONE = 0,
    RBF_ZERO = 1,
    RBF_DST_COLOR = 2,
    RBF_SRC_COLOR = 3,
    RBF_CONSTANT_COLOR = 4,
    RBF_DST_ALPHA = 5,
    RBF_SRC_ALPHA = 6,
    RBF_INV_DST_ALPHA = 7,
    RBF_INV_SRC_ALPHA = 8,
    RBF_INV_DST_COLOR = 9,
    RBF_INV_SRC_COLOR = 10,
    RBF_CONSTANT = 11,
    RBF_INV_CONSTANT = 12,
};

enum RenderCompareFunction : int32_t
{
    RCMP_NEVER = 0,
    RCMP_EQUAL = 1,
    RCMP_LESS = 2,
    RCMP_LESS_EQUAL = 3,
    RCMP_GREATER = 4,
    RCMP_GREATER_EQUAL = 5,
    RCMP_NOT_EQUAL = 6,
    RCMP_ALWAYS = 7,
};

enum RenderStencilOp : int32_t
{
    RSO_KEEP = 0,
    RSO_OVERWRITE = 1,
    RSO_INCREMENT = 2,
    RSO_DECREMENT = 3,
    RSO_ZERO = 4,
    RSO_INVERT = 5,
    RSO_INCRSAT = 6,
    RSO_DESCRSAT = 7,
};

enum RenderCullMode : int32_t
{
    RCM_NONE = 0,
    RCM_CW = 1,
    RCM_CCW = 2,
};

// Sampler states reached through RenderDevice::SetSamplerState.
enum RenderSamplerState : int32_t
{
    RSS_ADDRESS_U = 0,
    RSS_ADDRESS_V = 1,
    RSS_ADDRESS_W = 2,
    RSS_MIN_FILTER = 3,
    RSS_MAG_FILTER = 4,
    RSS_MIP_FILTER = 5,
    RSS_SWITCH = 6,
    RSS_COUNT = 7,
};

// Each gives the value's name from its table, or "UNKNOWN".
char const* TextureStateValueName(int32_t value);
char const* BlendFactorName(int32_t value);
char const* CompareFunctionName(int32_t value);
char const* StencilOpName(int32_t value);
char const* CullModeName(int32_t value);

// One sampler as the device reports it to the render debugger.
struct RenderSamplerSnapshot
{
    int32_t addressU = 0;
    int32_t addressV = 0;
    int32_t minFilter = 0;
    int32_t magFilter = 0;
    int32_t mipFilter = 0;
    int32_t anisotropy = 0;
};
static_assert(sizeof(RenderSamplerSnapshot) == 24);

// The device's current states for the render debugger, filled by
// RenderDevice::GetDebugRenderStates. Engine and device are built together,
// so the layout is the compiler's; the fields keep their documented order.
struct RenderStateSnapshot
{
    bool valid = false;
    bool alphaBlend = false;
    int32_t srcBlend = 0;
    int32_t dstBlend = 0;
    uint32_t blendFactor = 0;
    uint32_t unused = 0;
    int32_t depthFunc = 0;
    bool depthTest = false;
    bool depthWrite = false;
    int32_t alphaFunc = 0;
    uint8_t alphaRef = 0;
    bool alphaTest = false;
    int32_t cullMode = 0;
    std::vector<RenderSamplerSnapshot> samplers;
    float depthBias = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool stencil = false;
    int32_t stencilFunc = 0;
    uint32_t stencilRef = 0;
    uint32_t stencilMask = 0;
    int32_t stencilPass = 0;
    int32_t stencilFail = 0;
    bool alphaToCoverage = false;
    float scissorX = 0.0f;
    float scissorY = 0.0f;
    float scissorWidth = 0.0f;
    float scissorHeight = 0.0f;
    bool scissor = false;
};

} // namespace GAME
