// Drawing with a shader: Begin and End, the parameter setters, and the
// passes sent to the device.

#include "graphics/GraphicsShader2.h"

#include "core/Color.h"
#include "core/Coords.h"
#include "core/Mat4.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderStateCodes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace GAME {

namespace {

// Constant registers (16 bytes) one element of the type fills; 0 for types
// that are never sent as constants by themselves.
unsigned GetRegistersPerElement(uint32_t type)
{
    // FLOAT, FLOAT2 and FLOAT3 count as one full register of four words, and their setters below
    // pad with zeros to that size.
    switch (type) {
    case SVT_FLOAT4X3:
        return 3;
    case SVT_FLOAT4X4:
        return 4;
    case SVT_FLOAT2:
    case SVT_FLOAT3:
    case SVT_FLOAT:
    case SVT_FLOAT4:
        return 1;
    default:
        return 0;
    }
}

// Keeps the bit pattern instead of converting the number: 1.0f becomes 0x3f800000, not 1.
template <size_t count> void ToWords(float const (&values)[count], uint32_t (&words)[count])
{
    for (size_t i = 0; i < count; ++i)
        words[i] = std::bit_cast<uint32_t>(values[i]);
}

} // namespace

// A false return leaves the depth as it was, so the caller must not pair it with an End, which
// would close the level outside. The style in force before is not remembered: after a nested
// Begin(style) and its End, the nested style is still the current one.
bool GraphicsShader2::Begin(unsigned style) const
{
    EnsureAvailable();
    if (style >= m_styles.size())
        return false;
    ++m_depth;
    m_currentStyle = style;
    // Literals and defaults are sent only while this is set; FindValue reads it and the drawing
    // Render clears it.
    m_allStatesChanged = true;
    return true;
}

void GraphicsShader2::Begin() const
{
    ++m_depth;
}

void GraphicsShader2::End() const
{
    // An End without its Begin would take the depth below zero.
    if (m_depth == 0)
        return;
    for (RenderShaderParameter& parameter : m_parameters) {
        // Compared before the depth goes down, so this matches what was set at the level being
        // left. Values set at depth 0, outside any Begin, are not matched by any End and stay.
        if (parameter.setDepth == m_depth) {
            // A count of 0 makes FindValue fall back to the default, and a set depth of 0 lets the
            // parameter be set at any depth again.
            parameter.value.setCount = 0;
            parameter.setDepth = 0;
            parameter.setRenderCount = m_renderCount;
        }
    }
    bool const outermost = m_depth == 1;
    --m_depth;
    if (!outermost || !m_device || m_currentStyle >= m_styles.size() || m_styles[m_currentStyle].passes.empty())
        return;
    // The state blocks are not undone here, only the states listed one by one. The style is the
    // one begun last, which need not be the one the outermost Begin named.
    for (ShaderRenderState const& state : m_styles[m_currentStyle].passes[0].states)
        ResetRenderState(*m_device, MakeState(state));
}

bool GraphicsShader2::SetElement(Name const& name, unsigned element, uint32_t type, uint32_t const* words,
                                 RenderTexture const* texture) const
{
    auto const found = m_parameterIndices.find(name);
    if (found == m_parameterIndices.end())
        return true;
    RenderShaderParameter& parameter = m_parameters[found->second];
    // A set depth of 0 means free. A parameter set at depth 1 is refused at depth 2 and can be
    // changed again once the depth is back at 1.
    if (parameter.setDepth != 0 && parameter.setDepth != m_depth)
        return false;
    if (parameter.value.type != type || element >= parameter.elementCount)
        return false;
    ShaderValue& value = parameter.value;
    // Room for the element comes first, because the writes below index straight into the storage.
    value.Reserve(element + 1);
    // SetTexture passes no words, so textures must take this branch and never reach the copy.
    if (type == SVT_DEVICE_TEXTURE)
        value.deviceTextures[element] = texture;
    else
        std::memcpy(value.GetElement(element), words, ShaderValue::GetElementWords(type) * sizeof(uint32_t));
    // The highest element set plus one, not the number of calls: setting element 2 and then
    // element 0 leaves 3.
    value.setCount = std::max(value.setCount, element + 1);
    parameter.setDepth = m_depth;
    // Marks the value as new for the coming draw. Set at render count 7, it is sent by the passes
    // of that Render; the count then becomes 8 and the value is no longer sent until it is set
    // again.
    parameter.setRenderCount = m_renderCount;
    return true;
}

bool GraphicsShader2::SetInt(Name const& parameter, unsigned element, int value) const
{
    // Keeps the bits of a negative number: -1 is stored as 0xffffffff.
    uint32_t const word = uint32_t(value);
    return SetElement(parameter, element, SVT_INT, &word, nullptr);
}

bool GraphicsShader2::SetFloat(Name const& parameter, unsigned element, float value) const
{
    uint32_t const words[4] = {std::bit_cast<uint32_t>(value), 0, 0, 0};
    return SetElement(parameter, element, SVT_FLOAT, words, nullptr);
}

bool GraphicsShader2::SetFloat2(Name const& parameter, unsigned element, float x, float y) const
{
    uint32_t const words[4] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, 0};
    return SetElement(parameter, element, SVT_FLOAT2, words, nullptr);
}

bool GraphicsShader2::SetFloat2(Name const& parameter, unsigned element, Vec2 const& value) const
{
    return SetFloat2(parameter, element, value.x, value.y);
}

bool GraphicsShader2::SetFloat3(Name const& parameter, unsigned element, float x, float y, float z) const
{
    uint32_t const words[4] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z), 0};
    return SetElement(parameter, element, SVT_FLOAT3, words, nullptr);
}

bool GraphicsShader2::SetFloat3(Name const& parameter, unsigned element, Vec3 const& value) const
{
    return SetFloat3(parameter, element, value.x, value.y, value.z);
}

bool GraphicsShader2::SetFloat3(Name const& parameter, unsigned element, Color const& value) const
{
    return SetFloat3(parameter, element, value.r, value.g, value.b);
}

bool GraphicsShader2::SetFloat4(Name const& parameter, unsigned element, float x, float y, float z, float w) const
{
    float const values[4] = {x, y, z, w};
    uint32_t words[4];
    ToWords(values, words);
    return SetElement(parameter, element, SVT_FLOAT4, words, nullptr);
}

bool GraphicsShader2::SetFloat4x3(Name const& parameter, unsigned element, float const (&rows)[12]) const
{
    uint32_t words[12];
    ToWords(rows, words);
    return SetElement(parameter, element, SVT_FLOAT4X3, words, nullptr);
}

// Turns the frame's axes into columns, so a row times (x, y, z, 1) gives one component of the
// transformed point. An origin of (5, 6, 7) lands in rows[3], rows[7] and rows[11].
bool GraphicsShader2::SetFloat4x3(Name const& parameter, unsigned element, Coords const& coords) const
{
    float rows[12];
    for (int r = 0; r < 3; ++r) {
        rows[4 * r + 0] = coords.X[r];
        rows[4 * r + 1] = coords.Y[r];
        rows[4 * r + 2] = coords.Z[r];
        rows[4 * r + 3] = coords.origin[r];
    }
    return SetFloat4x3(parameter, element, rows);
}

bool GraphicsShader2::SetFloat4x4(Name const& parameter, unsigned element, float const (&values)[16]) const
{
    uint32_t words[16];
    ToWords(values, words);
    return SetElement(parameter, element, SVT_FLOAT4X4, words, nullptr);
}

bool GraphicsShader2::SetFloat4x4(Name const& parameter, unsigned element, Mat4 const& matrix) const
{
    return SetFloat4x4(parameter, element, matrix.m);
}

// Works only on parameters of the device texture type; one of type SVT_TEXTURE fails the type
// check and returns false.
bool GraphicsShader2::SetTexture(Name const& parameter, unsigned element, RenderTexture const* texture) const
{
    return SetElement(parameter, element, SVT_DEVICE_TEXTURE, nullptr, texture);
}

// Looks in a fixed order: a literal from the file, then the value a setter gave, then the file's
// default, then nothing. States and constant bindings both come through here, so they follow the
// same rules for what is sent.
ShaderValue const* GraphicsShader2::FindValue(bool literal, uint32_t index, bool& send) const
{
    // The reader made sure every index names a value or a parameter.
    if (literal) {
        // A literal cannot change between draws, so it is due only until the first draw after
        // Begin(style).
        send = m_allStatesChanged;
        return &m_values[index];
    }
    RenderShaderParameter const& parameter = m_parameters[index];
    if (parameter.value.setCount > 0) {
        // Set since the last draw.
        send = parameter.setRenderCount == m_renderCount;
        return &parameter.value;
    }
    if (parameter.defaultIndex >= 0) {
        send = m_allStatesChanged;
        return &m_values[size_t(parameter.defaultIndex)];
    }
    // Nothing to give: the state goes back to its default every time.
    send = true;
    // ApplyPass answers null with a reset of the state, while BindConstants skips the binding.
    return nullptr;
}

// Fills only what identifies the state. ApplyPass adds the value before sending, and End passes
// the result on as it is, since a reset needs no value.
RenderStateValue GraphicsShader2::MakeState(ShaderRenderState const& state) const
{
    RenderStateValue result;
    result.code = int32_t(state.code);
    result.index = int32_t(state.index);
    result.sampler = state.literal ? Name::noName : m_parameters[state.value].name;
    return result;
}

void GraphicsShader2::ApplyPass(Pass const& pass) const
{
    // The block goes first so that the states listed one by one land on top of it.
    m_device->ApplyStateBlock(pass.block);
    for (ShaderRenderState const& state : pass.states) {
        bool send = false;
        ShaderValue const* value = FindValue(state.literal, state.value, send);
        RenderStateValue device = MakeState(state);
        if (send && !value)
            ResetRenderState(*m_device, device);
        if (!value)
            continue;
        if (send) {
            // Bounded by the smaller of the two sizes: a short value fills only the first words,
            // and a long array is cut to what a state can hold.
            std::memcpy(device.words, value->words.data(),
                        std::min(value->words.size(), std::size(device.words)) * sizeof(uint32_t));
            // Only a value that holds a texture or shader binds one; any
            // other type binds nothing rather than being taken for one.
            if (value->type == SVT_DEVICE_TEXTURE && !value->deviceTextures.empty())
                device.texture = value->deviceTextures[0];
            else if (value->type == SVT_TEXTURE && value->texture)
                device.texture = value->texture->GetTexture();
            device.vertexShader = value->type == SVT_VERTEX_SHADER ? value->vertexShader : nullptr;
            device.pixelShader = value->type == SVT_PIXEL_SHADER ? value->pixelShader : nullptr;
            ApplyRenderState(*m_device, device);
        }
        // Outside the send check on purpose: a shader that stays bound still needs the constants
        // whose parameters changed since the last draw. Both the state code and the value type
        // must agree before the value's bindings are used.
        if ((state.code == RSC_VERTEX_SHADER && value->type == SVT_VERTEX_SHADER) ||
            (state.code == RSC_PIXEL_SHADER && value->type == SVT_PIXEL_SHADER))
            BindConstants(state.code, *value, send);
    }
}

void GraphicsShader2::BindConstants(uint32_t code, ShaderValue const& shader, bool stateSent) const
{
    for (ShaderConstantBinding const& binding : shader.bindings) {
        bool send = false;
        ShaderValue const* value = FindValue(binding.literal, binding.index, send);
        // A shader sent just now gets all constants that have a value, changed or not; one that
        // was already bound gets only those that are due.
        if (!value || !(send || stateSent))
            continue;
        unsigned count = binding.elementCount;
        // With -1 the count follows the elements in use, and elementCount is the upper limit in
        // registers. A FLOAT4X4 value with 2 elements set needs 4 * 2 = 8 registers, so a limit of
        // 12 sends 8 and a limit of 6 sends 6.
        if (binding.registerIndex == -1) {
            unsigned const perElement = GetRegistersPerElement(value->type);
            if (perElement == 0)
                continue;
            count = std::min(count, perElement * value->setCount);
        }
        // Never more registers than the value holds, whatever the file says.
        count = std::min<size_t>(count, value->words.size() / 4);
        // The division above rounds down, so a value of fewer than four words, such as a single
        // int, ends here and is not sent.
        if (count == 0)
            continue;
        // Literals have no parameter behind them, so the device gets null for those.
        RenderShaderParameter const* parameter = binding.literal ? nullptr : &m_parameters[binding.index];
        if (code == RSC_VERTEX_SHADER)
            m_device->SetVertexShaderConstants(parameter, binding.registerIndex, int(binding.registerCount),
                                               value->GetData(), count);
        else
            m_device->SetPixelShaderConstants(parameter, binding.registerIndex, int(binding.registerCount),
                                              value->GetData(), count);
    }
}

// Leaves the render count and the all-changed flag alone, so what is sent here is sent again by
// the next Render that draws.
void GraphicsShader2::Render(char const*) const
{
    if (m_device && m_currentStyle < m_styles.size() && !m_styles[m_currentStyle].passes.empty())
        ApplyPass(m_styles[m_currentStyle].passes[0]);
}

void GraphicsShader2::Render(char const*, RenderDevice* device, RenderPrimitiveType type, int firstIndex,
                             int vertexCount, int primitiveCount, int baseVertex, int minIndex) const
{
    // States and constants go to the device that made the shaders, and the draw call goes to the
    // argument. With a null argument the passes are still applied and the render still counts.
    if (!m_device || m_currentStyle >= m_styles.size())
        return;
    for (Pass const& pass : m_styles[m_currentStyle].passes) {
        ApplyPass(pass);
        if (device)
            device->DrawIndexedPrimitive(type, firstIndex, vertexCount, primitiveCount, baseVertex, minIndex);
    }
    // Both lines must stay behind the loop. Raising the count or clearing the flag after the first
    // pass would make the values look already sent, and the later passes of this call would miss
    // them.
    ++m_renderCount;
    m_allStatesChanged = false;
}

} // namespace GAME
