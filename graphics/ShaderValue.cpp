/*
 * Gives the sizes of shader value elements and grows the storage that holds them. Numbers go into
 * 32-bit words and device textures into a separate pointer vector, and the value's type decides
 * which one grows, so the type must be set before room is reserved.
 */
#include "graphics/ShaderValue.h"

namespace GAME {

unsigned GetShaderValueElementSize(uint32_t type)
{
    switch (type) {
    case SVT_INT:
    case SVT_VERTEX_SHADER:
    case SVT_PIXEL_SHADER:
    case SVT_DEVICE_TEXTURE:
    case SVT_TEXTURE:
        return 4;
    case SVT_BOOL:
        return 1;
    case SVT_FLOAT4X3:
        return 48;
    case SVT_FLOAT4X4:
        return 64;
    case SVT_FLOAT2:
    case SVT_FLOAT3:
    // One to four floats all take a full 16-byte register.
    case SVT_FLOAT:
    case SVT_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

unsigned ShaderValue::GetElementWords(uint32_t type)
{
    switch (type) {
    case SVT_INT:
    case SVT_BOOL:
        return 1;
    case SVT_FLOAT4X3:
        return 12;
    case SVT_FLOAT4X4:
        return 16;
    case SVT_FLOAT2:
    case SVT_FLOAT3:
    case SVT_FLOAT:
    case SVT_FLOAT4:
        return 4;
    default:
        return 0;
    }
}

void ShaderValue::Reserve(uint32_t count)
{
    if (type == SVT_DEVICE_TEXTURE) {
        if (deviceTextures.size() < count)
            deviceTextures.resize(count, nullptr);
        return;
    }
    // Whole 16-byte registers, so that a constant upload of a register never
    // reads past the storage.
    size_t const needed = (size_t(count) * GetElementWords(type) + 3) & ~size_t(3);
    // Five integers need 5 words, rounded up to 8. Growth may move the storage, so element
    // pointers taken earlier must be fetched again.
    if (words.size() < needed)
        words.resize(needed, 0);
}

unsigned ShaderValue::GetStorageBytes() const
{
    return unsigned(words.size() * sizeof(uint32_t) + deviceTextures.size() * sizeof(RenderTexture const*));
}

} // namespace GAME
