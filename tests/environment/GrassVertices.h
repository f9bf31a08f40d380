#pragma once

// Reads back the vertices a grass block wrote into its device buffer. Test
// code only.

#include "environment/GrassObject.h"
#include "graphics/RenderBuffers.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME::Test {

// One grass vertex as the buffers hold it.
struct GrassVertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

// The vertices of the block's blades; none without a buffer.
inline std::vector<GrassVertex> ReadGrassVertices(GrassObject::GrassBlock const& block)
{
    RenderDynamicVertexBuffer* buffer = block.geometry.vertexBuffer;
    if (buffer == nullptr)
        return {};
    // A lock of the whole buffer starts at its beginning, where the grass
    // wrote.
    auto const* bytes = static_cast<uint8_t const*>(buffer->Lock(buffer->GetSize()));
    if (bytes == nullptr)
        return {};
    std::vector<GrassVertex> vertices(static_cast<size_t>(block.bladeCount * block.geometry.verticesPerBlade));
    std::memcpy(vertices.data(), bytes, vertices.size() * sizeof(GrassVertex));
    buffer->Unlock();
    return vertices;
}

} // namespace GAME::Test
