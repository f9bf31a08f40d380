/*
 * Translates a shader pass's render states into calls on the render device: one function applies a
 * stored value, the other puts the same state back to a fixed default. Both switch on the state's
 * code, so a code added to one normally needs a case in the other. Values arrive as raw 32-bit
 * words, and each case decides whether its word is read as an integer, a float, a truncated float
 * or an on/off switch. Neither keeps any state of its own.
 */
#include "graphics/RenderStateCodes.h"

#include "graphics/RenderDevice.h"

#include <bit>
#include <cmath>

namespace GAME {

namespace {

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0, not 1065353216.0.
float AsFloat(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// Keeps the bit pattern, so 0xFFFFFFFF becomes -1.
int32_t AsInt(uint32_t bits)
{
    return static_cast<int32_t>(bits);
}

} // namespace

// For 4294967040.0 the 64-bit value is 4294967040, its low 32 bits are 0xFFFFFF00, and the result
// is -256, the same bits as a signed number. Fractions drop toward zero, so 2.9 gives 2. The range
// test is written negated because a comparison with NaN is false, which sends NaN to the 0 result
// as well.
int32_t TruncateStoredFloat(uint32_t bits)
{
    float const value = AsFloat(bits);
    // Through 64 bits so that a mask above the signed range keeps its bits;
    // what 64 bits cannot hold would be undefined, so it gives 0.
    if (!(std::fabs(value) < 9.2e18f))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

void ApplyRenderState(RenderDevice& device, RenderStateValue const& state)
{
    // The first word serves all the single-value states; the texture and shader cases ignore it
    // and use the resolved pointers.
    uint32_t const word = state.words[0];
    switch (state.code) {
    case RSC_TEXTURE:
        // A null texture unbinds the sampler, so a pass may apply an empty slot.
        device.SetTexture(state.sampler, state.index, state.texture);
        break;
    case RSC_VERTEX_SHADER:
        device.SetVertexShader(state.vertexShader);
        break;
    case RSC_PIXEL_SHADER:
        device.SetPixelShader(state.pixelShader);
        break;
    case RSC_SRC_BLEND:
        device.SetSrcBlend(static_cast<RenderBlendFactor>(AsInt(word)));
        break;
    case RSC_DST_BLEND:
        device.SetDstBlend(static_cast<RenderBlendFactor>(AsInt(word)));
        break;
    case RSC_DEPTH_FUNC:
        device.SetDepthFunc(AsInt(word));
        break;
    case RSC_ALPHA_FUNC:
        device.SetAlphaFunc(AsInt(word));
        break;
    case RSC_CULL_MODE:
        // Cull mode is stored as a float, unlike the compare functions above, and 0.0 means no
        // culling.
        device.SetCullMode(AsFloat(word));
        break;
    case RSC_DEPTH_TEST:
        // The switch tests the raw bits, so integer 1 and float 1.0 (0x3F800000) both turn it on,
        // and only an all-zero word turns it off.
        device.EnableDepthTest(word != 0);
        break;
    case RSC_DEPTH_WRITE:
        device.EnableDepthWrite(word != 0);
        break;
    case RSC_ADDRESS_U:
        // For sampler states the index picks the sampler, and the code picks which of its settings
        // changes.
        device.SetSamplerState(state.index, RSS_ADDRESS_U, AsInt(word));
        break;
    case RSC_ADDRESS_V:
        device.SetSamplerState(state.index, RSS_ADDRESS_V, AsInt(word));
        break;
    case RSC_MIN_FILTER:
        device.SetSamplerState(state.index, RSS_MIN_FILTER, AsInt(word));
        break;
    case RSC_MAG_FILTER:
        device.SetSamplerState(state.index, RSS_MAG_FILTER, AsInt(word));
        break;
    case RSC_MIP_FILTER:
        device.SetSamplerState(state.index, RSS_MIP_FILTER, AsInt(word));
        break;
    case RSC_ALPHA_BLEND:
        device.EnableAlphaBlend(word != 0);
        break;
    case RSC_RENDER_SWITCH:
        device.SetRenderSwitch(word != 0);
        break;
    case RSC_ALPHA_TEST:
        // Passed on as a float, and the device takes non-zero as on; an integer 1 stored here
        // would arrive as a tiny non-zero float.
        device.EnableAlphaTest(AsFloat(word));
        break;
    case RSC_STENCIL:
        device.EnableStencil(AsFloat(word));
        break;
    case RSC_BLEND_FACTOR:
        // The only state that reads all four words, in the order red, green, blue, alpha.
        device.SetBlendFactor(AsFloat(state.words[0]), AsFloat(state.words[1]), AsFloat(state.words[2]),
                              AsFloat(state.words[3]));
        break;
    case RSC_ALPHA_REF:
        device.SetAlphaRef(AsInt(word));
        break;
    case RSC_STENCIL_FUNC:
        device.SetStencilFunc(AsInt(word));
        break;
    case RSC_STENCIL_REF:
        // The stencil reference and mask are stored as floats, whereas the alpha reference is an
        // integer. A reference of 2.0 is the word 0x40000000: truncation gives 2, while AsInt
        // would give 1073741824.
        device.SetStencilRef(TruncateStoredFloat(word));
        break;
    case RSC_STENCIL_MASK:
        device.SetStencilMask(TruncateStoredFloat(word));
        break;
    case RSC_DEPTH_BIAS:
        // Both biases share one setter, and the flag tells them apart: true for constant, false
        // for slope-scaled.
        device.SetDepthBias(AsFloat(word), true);
        break;
    case RSC_SLOPE_DEPTH_BIAS:
        device.SetDepthBias(AsFloat(word), false);
        break;
    case RSC_SAMPLER_SWITCH:
        // The device gets 7 or 8 here rather than the stored word, so any non-zero value has the
        // same effect.
        device.SetSamplerState(state.index, RSS_SWITCH, word != 0 ? 7 : 8);
        break;
    case RSC_ALPHA_TO_COVERAGE:
        device.EnableAlphaToCoverage(word != 0);
        break;
    default:
        break;
    }
}

// Reads only the code, the index and the sampler name; the stored words and pointers play no part,
// so the state that was applied can be passed back unchanged.
void ResetRenderState(RenderDevice& device, RenderStateValue const& state)
{
    switch (state.code) {
    case RSC_TEXTURE:
        device.SetTexture(state.sampler, state.index, nullptr);
        break;
    case RSC_VERTEX_SHADER:
        device.SetVertexShader(nullptr);
        break;
    case RSC_PIXEL_SHADER:
        device.SetPixelShader(nullptr);
        break;
    case RSC_SRC_BLEND:
        // Source factor one with destination factor zero makes the drawn colour replace what is
        // there, even if blending were on.
        device.SetSrcBlend(RBF_ONE);
        break;
    case RSC_DST_BLEND:
        device.SetDstBlend(RBF_ZERO);
        break;
    case RSC_DEPTH_FUNC:
        device.SetDepthFunc(RCMP_LESS_EQUAL);
        break;
    case RSC_ALPHA_FUNC:
        device.SetAlphaFunc(RCMP_ALWAYS);
        break;
    case RSC_CULL_MODE:
        device.SetCullMode(0.0f);
        break;
    case RSC_DEPTH_TEST:
        device.EnableDepthTest(true);
        break;
    case RSC_DEPTH_WRITE:
        device.EnableDepthWrite(true);
        break;
    case RSC_ADDRESS_U:
        device.SetSamplerState(state.index, RSS_ADDRESS_U, RTS_WRAP);
        break;
    case RSC_ADDRESS_V:
        device.SetSamplerState(state.index, RSS_ADDRESS_V, RTS_WRAP);
        break;
    case RSC_MIN_FILTER:
        device.SetSamplerState(state.index, RSS_MIN_FILTER, RTS_LINEAR);
        break;
    case RSC_MAG_FILTER:
        device.SetSamplerState(state.index, RSS_MAG_FILTER, RTS_LINEAR);
        break;
    case RSC_MIP_FILTER:
        device.SetSamplerState(state.index, RSS_MIP_FILTER, RTS_LINEAR);
        break;
    case RSC_ALPHA_BLEND:
        device.EnableAlphaBlend(false);
        break;
    case RSC_RENDER_SWITCH:
        // This switch defaults to on, unlike alpha blend, alpha test and stencil, which default to
        // off.
        device.SetRenderSwitch(true);
        break;
    case RSC_ALPHA_TEST:
        device.EnableAlphaTest(0.0f);
        break;
    case RSC_STENCIL:
        device.EnableStencil(0.0f);
        break;
    case RSC_BLEND_FACTOR:
        device.SetBlendFactor(1.0f, 1.0f, 1.0f, 1.0f);
        break;
    case RSC_ALPHA_REF:
        device.SetAlphaRef(0);
        break;
    case RSC_STENCIL_FUNC:
        device.SetStencilFunc(RCMP_ALWAYS);
        break;
    case RSC_STENCIL_REF:
        device.SetStencilRef(0);
        break;
    case RSC_STENCIL_MASK:
        // -1 sets all 32 bits, so the mask hides no stencil bit.
        device.SetStencilMask(-1);
        break;
    case RSC_DEPTH_BIAS:
        // Each bias code clears only its own part; a pass that set both needs both states reset.
        device.SetDepthBias(0.0f, true);
        break;
    case RSC_SLOPE_DEPTH_BIAS:
        device.SetDepthBias(0.0f, false);
        break;
    case RSC_ALPHA_TO_COVERAGE:
        device.EnableAlphaToCoverage(false);
        break;
    default:
        // The sampler switch and the codes without a setter stay as they are.
        break;
    }
}

} // namespace GAME
