#pragma once

#include "graphics/ShaderValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// A render state of a shader pass: a literal state names a value, any other
// a parameter, whose value the state takes.
struct ShaderRenderState
{
    uint32_t code = 0;
    // Sampler or texture stage.
    uint32_t index = 0;
    bool literal = false;
    uint32_t value = 0;
};

struct ShaderFileParameter
{
    std::string name;
    uint32_t type = SVT_INT;
    uint32_t elementCount = 0;
    // Index of the default value, or -1.
    int32_t defaultIndex = -1;
};

struct ShaderFileValue
{
    uint32_t type = SVT_INT;
    // The payload of numbers, zero where the file has none.
    uint32_t words[4] = {};
    // Texture values: the texture's file name.
    std::string textureName;
    // Vertex and pixel shaders: their constants and code, which points into
    // the file's bytes.
    std::vector<ShaderConstantBinding> bindings;
    uint8_t const* code = nullptr;
    uint32_t codeSize = 0;
};

struct ShaderFileStyle
{
    std::string name;
    uint32_t sortOrder = 0;
    std::vector<std::vector<ShaderRenderState>> passes;
};

// What the section of one render generation of a ".ssh" file holds, in file order.
struct ShaderFileContents
{
    std::vector<ShaderFileParameter> parameters;
    std::vector<ShaderFileValue> values;
    std::vector<ShaderFileStyle> styles;
};

// The ".ssh" format: "SSH", version 4, then per render generation its name
// and a section of parameter, value and style chunks.
class ShaderFileReader
{
public:
    static constexpr uint8_t kVersion = 4;
    // Most parameters, values or styles in one chunk.
    static constexpr uint32_t kMaxChunkEntries = 1000;

    // Reads the section whose name is exactly `generation`. False for another
    // header or version, a file without that section, a count or length past
    // its limit or the bytes, or an index naming no parameter or value. Never
    // reads outside the bytes; code pointers point into them.
    static bool Read(void const* bytes, size_t length, char const* generation, ShaderFileContents& contents);
};

} // namespace GAME
