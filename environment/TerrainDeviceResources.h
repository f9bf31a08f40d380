#pragma once

#include "environment/GrassObject.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace GAME {

class DirtyRectSet;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainBase;
class TerrainType;

// The device resources both ground forms make the same way: the map vertex
// buffer over the sample grid, the opacity textures, the clutter index
// buffers and the cache of grass geometry. Called on the thread that owns
// the terrain (the level-loading thread while it loads, else the main one).
namespace TerrainDeviceResources {

// Bytes of one map vertex: position and normal.
constexpr unsigned kMapVertexSize = 24;
// Copies of a clutter mesh's faces in its index buffer.
constexpr unsigned kClutterCopies = 350;

// The engine's render device, null without one.
RenderDevice* GetDevice();
// Makes the declaration and a buffer of every sample of the terrain; nothing
// without a device or samples, or when a buffer is already there.
void CreateMapGeometry(TerrainBase const& terrain, RenderVertexBuffer*& buffer, RenderVertexDeclaration*& declaration);
// Rewrites the samples of the rectangles from the terrain's heights.
void WriteMapVertices(TerrainBase const& terrain, RenderVertexBuffer* buffer, DirtyRectSet const& set);
void DestroyMapGeometry(RenderVertexBuffer*& buffer, RenderVertexDeclaration*& declaration);
// A one-byte-per-texel texture of width by height; null without a device.
RenderTexture* CreateOpacityTexture(unsigned width, unsigned height, uint8_t const* bytes);
// The type's clutter faces repeated kClutterCopies times, with the number
// of copies whose 16-bit indices do not wrap; null for a type without an
// opaque clutter mesh or without a device.
RenderIndexBuffer* CreateClutterIndexBuffer(TerrainType const* type, unsigned& usableCopies);

} // namespace TerrainDeviceResources

// Grass geometry given back by blocks, kept for the next block that asks
// for the same layout. Owned by a terrain; its thread only.
class TerrainGrassCache
{
public:
    static constexpr size_t kMaxSize = 15;

    TerrainGrassCache() = default;
    ~TerrainGrassCache() { Clear(); }
    TerrainGrassCache(TerrainGrassCache const&) = delete;
    TerrainGrassCache& operator=(TerrainGrassCache const&) = delete;

    // A cached geometry of that layout, else a new one (empty buffers
    // without a device).
    GrassObject::GrassGeometry Create(int count, int perBlade, int variant);
    // Keeps the geometry, dropping the oldest past kMaxSize; `geometry` is
    // emptied.
    void Destroy(GrassObject::GrassGeometry& geometry);
    void Clear();
    size_t GetSize() const { return m_cache.size(); }

private:
    std::deque<GrassObject::GrassGeometry> m_cache;
};

} // namespace GAME
