/*
 * Builds the index tables and vertex declaration shared by the water's pieces. The tables are
 * computed on the CPU, then copied into 16-bit device buffers by one template helper.
 */
#include "environment/WaterRenderVertex.h"

#include "graphics/RenderDevice.h"
#include "graphics/RenderTypes.h"

#include <memory>

namespace GAME {

// Each row pairs a vertex of the next row with the one before it: 10, 0, 11, 1 up to 19, 9, then
// 20, 10. The 64 rows reach index 649, so a full strip needs 65 rows of vertices.
std::array<uint16_t, kWaterBlockIndexCount> MakeWaterBlockIndices()
{
    std::array<uint16_t, kWaterBlockIndexCount> indices{};
    size_t n = 0;
    for (unsigned row = 0; row < kWaterBlockIndexCount / 20; ++row) {
        for (unsigned i = 0; i < 10; ++i) {
            indices[n++] = static_cast<uint16_t>(10 * (row + 1) + i);
            indices[n++] = static_cast<uint16_t>(10 * row + i);
        }
    }
    return indices;
}

std::array<uint16_t, kWaterWavesIndexCount> MakeWaterWavesIndices()
{
    std::array<uint16_t, kWaterWavesIndexCount> indices{};
    size_t n = 0;
    for (unsigned quad = 0; quad < 100; ++quad) {
        unsigned const b = 4 * quad;
        for (unsigned offset : {0u, 1u, 2u, 0u, 2u, 3u})
            indices[n++] = static_cast<uint16_t>(b + offset);
    }
    // The 100 quads fill 600 indices. These three strips add 102 each, joining neighbouring
    // columns of rows four vertices wide.
    for (unsigned strip = 0; strip < 3; ++strip) {
        for (unsigned j = 0; j <= 50; ++j) {
            indices[n++] = static_cast<uint16_t>(4 * j + strip);
            indices[n++] = static_cast<uint16_t>(4 * j + strip + 1);
        }
    }
    // Starts at index 906 and runs over rows two vertices wide; its 102 entries complete the 1008.
    for (unsigned j = 0; j <= 50; ++j) {
        indices[n++] = static_cast<uint16_t>(2 * j);
        indices[n++] = static_cast<uint16_t>(2 * j + 1);
    }
    return indices;
}

RenderVertexDeclaration* CreateWaterVertexDeclaration(RenderDevice* device)
{
    if (device == nullptr)
        return nullptr;
    // Order and formats must follow WaterVertex: 12 + 8 + 8 + 4 bytes make its 32.
    RenderVertexElement const elements[] = {
        {0, RVU_POSITION, RVT_FLOAT3},
        {0, RVU_TEXCOORD0, RVT_FLOAT2},
        {0, RVU_NORMAL, RVT_FLOAT2},
        {0, RVU_COLOR, RVT_COLOR},
    };
    return device->CreateVertexDeclaration(elements, 4);
}

namespace {

// Built on the heap and freed once the device holds its copy.
template <size_t N> RenderIndexBuffer* CreateStaticIndices(RenderDevice* device, std::array<uint16_t, N> (*make)())
{
    if (device == nullptr)
        return nullptr;
    auto indices = std::make_unique<std::array<uint16_t, N>>(make());
    // N comes from the generator's return type, so count and data cannot disagree; 2 is the bytes
    // per index.
    return device->CreateIndexBuffer(static_cast<unsigned>(N), 2, indices->data(), 0);
}

} // namespace

RenderIndexBuffer* CreateWaterBlockIndexBuffer(RenderDevice* device)
{
    return CreateStaticIndices(device, &MakeWaterBlockIndices);
}

RenderIndexBuffer* CreateWaterWavesIndexBuffer(RenderDevice* device)
{
    return CreateStaticIndices(device, &MakeWaterWavesIndices);
}

} // namespace GAME
