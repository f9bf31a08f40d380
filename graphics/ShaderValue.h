#pragma once

#include "core/Name.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class GraphicsTexture;
class RenderPixelShader;
class RenderTexture;
class RenderVertexShader;

// The type codes of shader values and parameters, as ".ssh" files store them.
enum ShaderValueType : uint32_t
{
    SVT_INT = 0,
    SVT_BOOL = 1,
    SVT_STRING = 2,
    SVT_FLOAT4X3 = 3,
    SVT_FLOAT4X4 = 4,
    SVT_VERTEX_SHADER = 5,
    SVT_PIXEL_SHADER = 6,
    SVT_DEVICE_TEXTURE = 7,
    SVT_FLOAT2 = 8,
    SVT_FLOAT3 = 9,
    SVT_FLOAT = 10,
    SVT_FLOAT4 = 11,
    SVT_TEXTURE = 15,
};

// Bytes an element of the type takes in memory (0 for strings and unknown codes).
unsigned GetShaderValueElementSize(uint32_t type);

// Binds a value to shader constants: a literal binding names a value, any
// other a parameter. Register -1 lets the value decide the element count.
struct ShaderConstantBinding
{
    int32_t registerIndex = -1;
    uint32_t registerCount = 0;
    uint32_t elementCount = 0;
    bool literal = false;
    uint32_t index = 0;
};

// A typed value of a shader: a literal of the file or a parameter's current
// value. Numbers live in 32-bit words, a whole number of 16-byte constant
// registers long, so that the device never reads past them; device objects
// and textures live beside them.
struct ShaderValue
{
    uint32_t type = SVT_INT;
    // Elements set; a literal of the file has one.
    uint32_t setCount = 0;
    std::vector<uint32_t> words;
    // Device textures (type 7), one per element.
    std::vector<RenderTexture const*> deviceTextures;
    RenderVertexShader* vertexShader = nullptr;
    RenderPixelShader* pixelShader = nullptr;
    // A texture by file name (type 15), held through the texture manager.
    GraphicsTexture const* texture = nullptr;
    std::vector<ShaderConstantBinding> bindings;

    // 32-bit words of one element in `words`.
    static unsigned GetElementWords(uint32_t type);
    // Makes room for `count` elements; the storage only grows.
    void Reserve(uint32_t count);
    // The words of element `index`, which Reserve made room for.
    uint32_t* GetElement(uint32_t index) { return words.data() + size_t(index) * GetElementWords(type); }
    uint32_t const* GetData() const { return words.data(); }
    // Bytes of the element storage.
    unsigned GetStorageBytes() const;
};

// The shader's record of one parameter; the device gets it with the constants
// it sets and only passes it on.
struct RenderShaderParameter
{
    Name name;
    std::string nameText;
    uint32_t elementCount = 0;
    ShaderValue value;
    // Begin depth at which it was last set; 0: not set.
    uint32_t setDepth = 0;
    // Render count when it was last set or cleared.
    uint32_t setRenderCount = 0;
    // Index of the default value, or -1.
    int32_t defaultIndex = -1;
};

} // namespace GAME
