#pragma once

#include "core/Name.h"

#include <cstdint>

namespace GAME {

class RenderDevice;
class RenderPixelShader;
class RenderTexture;
class RenderVertexShader;

// The render-state codes of a shader pass.
enum RenderStateCode : int32_t
{
    RSC_TEXTURE = 0,
    RSC_VERTEX_SHADER = 1,
    RSC_PIXEL_SHADER = 2,
    RSC_SRC_BLEND = 3,
    RSC_DST_BLEND = 4,
    RSC_DEPTH_FUNC = 5,
    RSC_ALPHA_FUNC = 6,
    RSC_CULL_MODE = 7,
    RSC_DEPTH_TEST = 8,
    RSC_DEPTH_WRITE = 9,
    RSC_ADDRESS_U = 10,
    RSC_ADDRESS_V = 11,
    RSC_MIN_FILTER = 15,
    RSC_MAG_FILTER = 16,
    RSC_MIP_FILTER = 17,
    RSC_ALPHA_BLEND = 18,
    RSC_RENDER_SWITCH = 19,
    RSC_ALPHA_TEST = 20,
    RSC_STENCIL = 21,
    RSC_BLEND_FACTOR = 22,
    RSC_ALPHA_REF = 23,
    RSC_STENCIL_FUNC = 24,
    RSC_STENCIL_REF = 25,
    RSC_STENCIL_MASK = 26,
    RSC_DEPTH_BIAS = 27,
    RSC_SLOPE_DEPTH_BIAS = 28,
    RSC_SAMPLER_SWITCH = 29,
    RSC_ALPHA_TO_COVERAGE = 30,
};

// One render state of a pass as the shader hands it to the device: its code,
// its index (sampler or texture stage) and its value. `words` holds the
// value's first elements bit for bit (the blend factor uses all four); the
// texture and the shaders are resolved by the shader before the call.
struct RenderStateValue
{
    int32_t code = 0;
    int32_t index = 0;
    // The parameter's name, or Name::noName for a literal value.
    Name sampler;
    uint32_t words[4] = {};
    RenderTexture const* texture = nullptr;
    RenderVertexShader* vertexShader = nullptr;
    RenderPixelShader* pixelShader = nullptr;
};

// Forwards the state to the device setter its code names. Codes without a
// setter change nothing. Both run on the thread that drives the frame.
void ApplyRenderState(RenderDevice& device, RenderStateValue const& state);
// Puts the state its code names back to the fixed default. The sampler
// switch (29) is left as it is.
void ResetRenderState(RenderDevice& device, RenderStateValue const& state);

// The stored float truncated to an integer. Values beyond 32 bits wrap (a
// mask of 4294967040.0 keeps its bits); NaN and values beyond 64 bits give 0.
int32_t TruncateStoredFloat(uint32_t bits);

} // namespace GAME
