/*
 * Writes SSH shader files as bytes, from plain structs of parameters, values and styles. A file is
 * a four-byte head and then named sections; a section's body is a run of typed chunks, each with
 * its size. Passes and shader bindings refer to the other lists by position: a literal one indexes
 * the section's values, one that isn't indexes its parameters. Reordering either list in the
 * makers below therefore means renumbering the references. The makers go from a single section up
 * to a file with a section for each render generation.
 */
#include "tests/support/SshWriter.h"

#include "graphics/RenderDevice.h"
#include "graphics/RenderStateCodes.h"

#include <cstring>

namespace GAME::Test {

namespace {

// Copies the bit pattern, without a numeric conversion: 0.5 becomes 0x3F000000, not 0.
uint32_t Bits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class Out
{
public:
    // Lowest byte first on any host: 0x11223344 goes out as 44 33 22 11.
    void U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // The length goes ahead and no terminator follows: "Solid" takes 4 + 5 bytes.
    void Text(std::string const& text)
    {
        U32(static_cast<uint32_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }
    void Bytes(std::vector<uint8_t> const& bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    // The size covers the body alone, not the eight bytes of type and size: a body of 3 bytes
    // makes 11.
    void Chunk(uint32_t type, std::vector<uint8_t> const& body)
    {
        U32(type);
        U32(static_cast<uint32_t>(body.size()));
        Bytes(body);
    }
    std::vector<uint8_t>& Get() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

SshValue Shader(uint32_t type, std::vector<SshBinding> const& bindings, std::vector<uint8_t> const& code)
{
    SshValue value;
    value.type = type;
    value.bindings = bindings;
    value.code = code;
    return value;
}

SshValue Words(uint32_t type, std::vector<uint32_t> words)
{
    SshValue value;
    value.type = type;
    value.words = std::move(words);
    return value;
}

// A parameter is its name followed by six words, so "color" takes 4 + 5 + 24 = 33 bytes.
std::vector<uint8_t> ParameterChunk(std::vector<SshParameter> const& parameters)
{
    Out out;
    out.U32(static_cast<uint32_t>(parameters.size()));
    for (SshParameter const& parameter : parameters) {
        out.Text(parameter.name);
        out.U32(parameter.type);
        out.U32(parameter.elementCount);
        // Two words that are written as zero for any parameter; they keep the default flag and
        // index at their places.
        out.U32(0);
        out.U32(0);
        out.U32(parameter.hasDefault ? 1 : 0);
        out.U32(parameter.defaultIndex);
    }
    return std::move(out.Get());
}

// The type decides the layout, and nothing states a value's length. For the plain kinds the words
// go out without a count, so their number has to fit the type, as three for SSH_FLOAT3.
std::vector<uint8_t> ValueChunk(std::vector<SshValue> const& values)
{
    Out out;
    out.U32(static_cast<uint32_t>(values.size()));
    for (SshValue const& value : values) {
        out.U32(value.type);
        switch (value.type) {
        case SSH_STRING:
        case SSH_DEVICE_TEXTURE:
        case SSH_TEXTURE_NAME:
            out.Text(value.text);
            break;
        case SSH_VERTEX_SHADER:
        case SSH_PIXEL_SHADER:
            out.U32(static_cast<uint32_t>(value.bindings.size()));
            for (SshBinding const& binding : value.bindings) {
                // A register of -1 is written as 0xFFFFFFFF.
                out.U32(static_cast<uint32_t>(binding.registerIndex));
                out.U32(binding.registerCount);
                out.U32(binding.elementCount);
                out.U32(binding.literal ? 1 : 0);
                out.U32(binding.index);
            }
            out.U32(static_cast<uint32_t>(value.code.size()));
            out.Bytes(value.code);
            break;
        default:
            for (uint32_t word : value.words)
                out.U32(word);
            break;
        }
    }
    return std::move(out.Get());
}

std::vector<uint8_t> StyleChunk(std::vector<SshStyle> const& styles)
{
    Out out;
    out.U32(static_cast<uint32_t>(styles.size()));
    for (SshStyle const& style : styles) {
        out.Text(style.name);
        out.U32(style.sortOrder);
        out.U32(static_cast<uint32_t>(style.passes.size()));
        for (SshPass const& pass : style.passes) {
            out.U32(static_cast<uint32_t>(pass.states.size()));
            for (SshState const& state : pass.states) {
                out.U32(state.code);
                out.U32(state.index);
                out.U32(state.literal ? 1 : 0);
                out.U32(state.value);
            }
        }
    }
    return std::move(out.Get());
}

} // namespace

SshValue SshValue::Int(int32_t value)
{
    return Words(SSH_INT, {static_cast<uint32_t>(value)});
}

SshValue SshValue::Bool(bool value)
{
    return Words(SSH_BOOL, {value ? 1u : 0u});
}

SshValue SshValue::Float(float value)
{
    return Words(SSH_FLOAT, {Bits(value)});
}

SshValue SshValue::Float2(float x, float y)
{
    return Words(SSH_FLOAT2, {Bits(x), Bits(y)});
}

SshValue SshValue::Float3(float x, float y, float z)
{
    return Words(SSH_FLOAT3, {Bits(x), Bits(y), Bits(z)});
}

SshValue SshValue::Float4(float x, float y, float z, float w)
{
    return Words(SSH_FLOAT4, {Bits(x), Bits(y), Bits(z), Bits(w)});
}

SshValue SshValue::String(std::string const& text)
{
    SshValue value;
    value.type = SSH_STRING;
    value.text = text;
    return value;
}

SshValue SshValue::Texture(std::string const& fileName)
{
    SshValue value;
    value.type = SSH_TEXTURE_NAME;
    value.text = fileName;
    return value;
}

SshValue SshValue::VertexShader(std::vector<SshBinding> const& bindings, std::vector<uint8_t> const& code)
{
    return Shader(SSH_VERTEX_SHADER, bindings, code);
}

SshValue SshValue::PixelShader(std::vector<SshBinding> const& bindings, std::vector<uint8_t> const& code)
{
    return Shader(SSH_PIXEL_SHADER, bindings, code);
}

// Holds a type and no data: a plain kind is written as its type word alone, a shader kind with
// zero bindings and zero code bytes.
SshValue SshValue::Bare(uint32_t type)
{
    SshValue value;
    value.type = type;
    return value;
}

std::vector<uint8_t> MakeSshSectionBody(SshSection const& section)
{
    Out out;
    // Ahead of the three known chunks, so a reader has to step over them by their size before it
    // finds a parameter.
    for (SshChunk const& chunk : section.extraChunks)
        out.Chunk(chunk.type, chunk.body);
    out.Chunk(0, ParameterChunk(section.parameters));
    out.Chunk(1, ValueChunk(section.values));
    out.Chunk(2, StyleChunk(section.styles));
    return std::move(out.Get());
}

SshSection MakeSampleSshSection(std::string const& generation)
{
    SshSection section;
    section.generation = generation;
    section.parameters = {
        {"alphaTest", SSH_FLOAT, 3, true, 0}, {"color", SSH_FLOAT4, 1},   {"blend", SSH_INT, 1},
        {"diffuse", SSH_DEVICE_TEXTURE, 1},   {"world", SSH_FLOAT4X3, 2},
    };
    // Referred to by position: 1 is the blend state's value, 2 and 3 the shaders, 4 the texture, 5
    // to 7 the three reference values. Nothing refers to the last two, 8 and 9.
    section.values = {
        SshValue::Float(0.5f),
        SshValue::Bool(true),
        SshValue::VertexShader({{-1, 6, 8, false, 4}, {5, 1, 100, true, 0}}, {1, 2, 3, 4}),
        SshValue::PixelShader({{-1, 3, 8, false, 0}}, {5, 6}),
        SshValue::Texture("Textures\\LUT.dds"),
        SshValue::Int(1),
        SshValue::Int(2),
        SshValue::Int(3),
        SshValue::String("dropped"),
        SshValue::Bare(SSH_FLOAT4X4),
    };
    SshPass solid;
    // The literal states take values 1 to 4, the others parameters 0, 3 and 2: alphaTest, diffuse
    // and blend.
    solid.states = {
        {RSC_ALPHA_TEST, 0, false, 0},  {RSC_ALPHA_BLEND, 0, true, 1}, {RSC_VERTEX_SHADER, 0, true, 2},
        {RSC_PIXEL_SHADER, 0, true, 3}, {RSC_TEXTURE, 0, false, 3},    {RSC_TEXTURE, 1, true, 4},
        {RSC_ALPHA_REF, 0, false, 2},
    };
    SshStyle three{"ThreePass", 1, {}};
    // Positions in the values, not the numbers themselves: 5, 6 and 7 hold the integers 1, 2 and
    // 3.
    for (uint32_t value : {5u, 6u, 7u})
        three.passes.push_back(SshPass{{{RSC_ALPHA_REF, 0, true, value}}});
    section.styles = {SshStyle{"Solid", 3, {solid}}, three};
    // A chunk of a later kind is skipped.
    section.extraChunks = {SshChunk{9, {1, 2, 3}}};
    return section;
}

SshSection MakeDrawingSshSection(std::string const& generation, std::vector<std::string> const& styles)
{
    SshSection section;
    section.generation = generation;
    section.parameters = {
        {"cameraOrigin", SSH_FLOAT3, 1},
        {"objectToWorldMatrix", SSH_FLOAT4X4, 1},
        {"objectToScreenMatrix", SSH_FLOAT4X4, 1},
        {"color", SSH_FLOAT3, 1},
        {"time", SSH_FLOAT, 1},
        {"baseTexture", SSH_DEVICE_TEXTURE, 1},
        {"baseTexture2", SSH_DEVICE_TEXTURE, 1},
    };
    // The vertex shader has parameter 2, a 4x4 matrix, in registers 0 to 3 and the colour in
    // register 4; the pixel shader has the time in its register 0.
    section.values = {
        SshValue::VertexShader({{0, 4, 4, false, 2}, {4, 1, 1, false, 3}}, {0x76, 0x73}),
        SshValue::PixelShader({{0, 1, 1, false, 4}}, {0x70, 0x73}),
        SshValue::Bool(true),
        SshValue::Bool(false),
    };
    for (std::string const& name : styles) {
        SshPass pass;
        // Values 0 and 1 are the shaders, parameters 5 and 6 the two textures. Blending takes
        // value 2, true, for the style "normal" and value 3, false, for other names.
        pass.states = {
            {RSC_VERTEX_SHADER, 0, true, 0},
            {RSC_PIXEL_SHADER, 0, true, 1},
            {RSC_TEXTURE, 0, false, 5},
            {RSC_TEXTURE, 1, false, 6},
            {RSC_ALPHA_BLEND, 0, true, name == "normal" ? 2u : 3u},
        };
        section.styles.push_back(SshStyle{name, 0, {pass}});
    }
    return section;
}

namespace {

// A file with one section per render generation, each made by `make` from
// the generation's name.
template <typename Make> std::vector<uint8_t> MakeSshForEveryGeneration(Make const& make)
{
    std::vector<SshSection> sections;
    // Sections follow the order of the generation ids, and the name given to `make` is the one the
    // render device uses.
    for (int id = 0; id < RGI_COUNT; ++id)
        sections.push_back(make(RenderDevice::GetNameForGeneration(static_cast<RenderGenerationId>(id))));
    return MakeSsh(sections);
}

// Matrices take a register per row; every other value one register.
uint32_t RegistersOf(uint32_t type)
{
    return type == SSH_FLOAT4X4 ? 4 : type == SSH_FLOAT4X3 ? 3 : 1;
}

} // namespace

std::vector<uint8_t> MakeDrawingSsh(std::vector<std::string> const& styles)
{
    return MakeSshForEveryGeneration(
        [&](std::string const& generation) { return MakeDrawingSshSection(generation, styles); });
}

// Makes one pass and gives it to each style. Textures get slots in their own count; other
// parameters become pixel shader constants at `registerBase` plus their position in the list. With
// a base of 10 and float, texture, float, the constants start at registers 10 and 12 and the
// texture is in slot 0.
SshSection MakeEffectSshSection(std::string const& generation, std::vector<SshParameter> const& parameters,
                                std::vector<std::string> const& styles, int32_t registerBase)
{
    SshSection section;
    section.generation = generation;
    section.parameters = parameters;
    std::vector<SshBinding> constants;
    SshPass pass;
    // 0 and 1 are the positions of the two shaders in the values set below, and have to match
    // their order.
    pass.states = {{RSC_VERTEX_SHADER, 0, true, 0}, {RSC_PIXEL_SHADER, 0, true, 1}};
    uint32_t slot = 0;
    for (uint32_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].type == SSH_DEVICE_TEXTURE) {
            pass.states.push_back({RSC_TEXTURE, slot++, false, i});
        } else {
            uint32_t const registers = RegistersOf(parameters[i].type);
            constants.push_back({registerBase + static_cast<int32_t>(i), registers, registers, false, i});
        }
    }
    section.values = {
        SshValue::VertexShader({}, {0x76, 0x73}),
        SshValue::PixelShader(constants, {0x70, 0x73}),
    };
    for (std::string const& name : styles)
        section.styles.push_back(SshStyle{name, 0, {pass}});
    return section;
}

std::vector<uint8_t> MakeEffectSsh(std::vector<SshParameter> const& parameters, std::vector<std::string> const& styles,
                                   int32_t registerBase)
{
    return MakeSshForEveryGeneration([&](std::string const& generation) {
        return MakeEffectSshSection(generation, parameters, styles, registerBase);
    });
}

std::vector<uint8_t> MakeSsh(std::vector<SshSection> const& sections, uint8_t version)
{
    Out out;
    // No section count follows, so a reader goes on to the end of the data.
    out.Bytes({'S', 'S', 'H', version});
    for (SshSection const& section : sections) {
        out.Text(section.generation);
        // Built first, because its size is written before it; the size lets a reader pass over a
        // section of another generation.
        std::vector<uint8_t> const body = MakeSshSectionBody(section);
        out.U32(static_cast<uint32_t>(body.size()));
        out.Bytes(body);
    }
    return std::move(out.Get());
}

} // namespace GAME::Test
