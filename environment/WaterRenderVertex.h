#pragma once

#include "core/Vec3.h"

#include <array>
#include <cstdint>

namespace GAME {

class RenderDevice;
class RenderIndexBuffer;
class RenderVertexDeclaration;

// The vertex every water piece draws with (layer blocks, river and shore-wave
// segments, ripples): position, texture coordinates, a direction that the
// declaration calls the normal, and a colour with alpha in the top byte.
struct WaterVertex
{
    Vec3 position;
    float u = 0.0f;
    float v = 0.0f;
    float directionX = 1.0f;
    float directionZ = 0.0f;
    uint32_t color = 0;
};
static_assert(sizeof(WaterVertex) == 32);

// Shared index tables of the water: a layer block is one strip over the
// first 180 block indices; rivers use more rows of the same pattern.
constexpr unsigned kWaterBlockIndexCount = 1280;
constexpr unsigned kWaterWavesIndexCount = 1008;
constexpr unsigned kWaterBlockVertices = 100;
constexpr unsigned kWaterBlockStripTriangles = 178;

std::array<uint16_t, kWaterBlockIndexCount> MakeWaterBlockIndices();
std::array<uint16_t, kWaterWavesIndexCount> MakeWaterWavesIndices();

// The four-element declaration of WaterVertex in stream 0; null without a
// device or when the device refuses it.
RenderVertexDeclaration* CreateWaterVertexDeclaration(RenderDevice* device);
// Static 16-bit index buffers of the tables above; null without a device.
RenderIndexBuffer* CreateWaterBlockIndexBuffer(RenderDevice* device);
RenderIndexBuffer* CreateWaterWavesIndexBuffer(RenderDevice* device);

} // namespace GAME
