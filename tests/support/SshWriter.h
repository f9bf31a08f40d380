#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// Type codes of ".ssh" values and parameters.
enum SshType : uint32_t
{
    SSH_INT = 0,
    SSH_BOOL = 1,
    SSH_STRING = 2,
    SSH_FLOAT4X3 = 3,
    SSH_FLOAT4X4 = 4,
    SSH_VERTEX_SHADER = 5,
    SSH_PIXEL_SHADER = 6,
    SSH_DEVICE_TEXTURE = 7,
    SSH_FLOAT2 = 8,
    SSH_FLOAT3 = 9,
    SSH_FLOAT = 10,
    SSH_FLOAT4 = 11,
    SSH_TEXTURE_NAME = 15,
};

// One constant binding of a vertex or pixel shader value: a literal binding
// names a value index, any other a parameter index.
struct SshBinding
{
    int32_t registerIndex = -1;
    uint32_t registerCount = 1;
    uint32_t elementCount = 1;
    bool literal = false;
    uint32_t index = 0;
};

// One value of the value chunk, with what its type writes.
struct SshValue
{
    uint32_t type = SSH_INT;
    // The 32-bit payload of ints, bools and floats.
    std::vector<uint32_t> words;
    // String values and texture file names.
    std::string text;
    std::vector<SshBinding> bindings;
    std::vector<uint8_t> code;

    static SshValue Int(int32_t value);
    static SshValue Bool(bool value);
    static SshValue Float(float value);
    static SshValue Float2(float x, float y);
    static SshValue Float3(float x, float y, float z);
    static SshValue Float4(float x, float y, float z, float w);
    static SshValue String(std::string const& text);
    static SshValue Texture(std::string const& fileName);
    static SshValue VertexShader(std::vector<SshBinding> const& bindings, std::vector<uint8_t> const& code);
    static SshValue PixelShader(std::vector<SshBinding> const& bindings, std::vector<uint8_t> const& code);
    // A type that writes no payload (matrices, unknown codes).
    static SshValue Bare(uint32_t type);
};

struct SshParameter
{
    std::string name;
    uint32_t type = SSH_FLOAT;
    uint32_t elementCount = 1;
    bool hasDefault = false;
    uint32_t defaultIndex = 0;
};

// A render state of a pass: a literal state names a value index, any other a
// parameter index.
struct SshState
{
    uint32_t code = 0;
    uint32_t index = 0;
    bool literal = true;
    uint32_t value = 0;
};

struct SshPass
{
    std::vector<SshState> states;
};

struct SshStyle
{
    std::string name;
    uint32_t sortOrder = 0;
    std::vector<SshPass> passes;
};

// A chunk written as it stands.
struct SshChunk
{
    uint32_t type = 0;
    std::vector<uint8_t> body;
};

// One render generation's section: the extra chunks first, then the
// parameter, value and style chunks.
struct SshSection
{
    std::string generation;
    std::vector<SshParameter> parameters;
    std::vector<SshValue> values;
    std::vector<SshStyle> styles;
    std::vector<SshChunk> extraChunks;
};

// A section that uses every kind of chunk entry. Parameters: 0 alphaTest
// (float, 3 elements, default value 0 = 0.5), 1 color (float4), 2 blend (int,
// no default), 3 diffuse (device texture), 4 world (4x3, 2 elements). Values:
// 0 float 0.5, 1 bool true, 2 a vertex shader (constants: world at register
// -1, value 0 at register 5), 3 a pixel shader (constants: alphaTest at
// register -1), 4 the texture "Textures\LUT.dds", 5 to 7 the ints 1 to 3, a
// string and a 4x4 matrix. Style 0 "Solid" (sort order 3) has one pass that
// sets the alpha test from alphaTest, alpha blending on, both shaders, texture
// 0 from diffuse, texture 1 from the LUT and the alpha reference from blend;
// style 1 "ThreePass" (sort order 1) sets the alpha reference to 1, 2 and 3 in
// its passes. A chunk of an unknown type comes first.
SshSection MakeSampleSshSection(std::string const& generation);

// A section for 2D and immediate-mode drawing. Parameters: 0 cameraOrigin
// (float3), 1 objectToWorldMatrix and 2 objectToScreenMatrix (4x4), 3 color
// (float3), 4 time (float), 5 baseTexture and 6 baseTexture2 (device
// textures). Values: 0 a vertex shader with objectToScreenMatrix in registers
// 0 to 3 and color in register 4, 1 a pixel shader with time in register 0,
// 2 and 3 the bools true and false. One single-pass style for each name, in
// order, binding both shaders and both textures; alpha blending is on in the
// style "normal" and off in every other.
SshSection MakeDrawingSshSection(std::string const& generation,
                                 std::vector<std::string> const& styles = {"normal", "overwrite"});

// A drawing shader file with the same section for every render generation.
std::vector<uint8_t> MakeDrawingSsh(std::vector<std::string> const& styles = {"normal", "overwrite"});

// A section for a full-screen effect shader. Value 0 is a vertex shader
// without constants; value 1 a pixel shader that binds every parameter that
// is not a texture to its own register, registerBase plus the parameter's
// index, one register each (a matrix one per row, as many registers on from
// it). One single-pass style for each name, binding both shaders and the
// texture parameters in order to texture slots 0, 1, ...
SshSection MakeEffectSshSection(std::string const& generation, std::vector<SshParameter> const& parameters,
                                std::vector<std::string> const& styles, int32_t registerBase);
// An effect shader file with the same section for every render generation.
std::vector<uint8_t> MakeEffectSsh(std::vector<SshParameter> const& parameters, std::vector<std::string> const& styles,
                                   int32_t registerBase);

// The chunks of a section, without its name and size.
std::vector<uint8_t> MakeSshSectionBody(SshSection const& section);
// A ".ssh" file: "SSH", the version byte, then each section as its u32 name
// length, its name, its u32 size and its chunks.
std::vector<uint8_t> MakeSsh(std::vector<SshSection> const& sections, uint8_t version = 4);

} // namespace GAME::Test
