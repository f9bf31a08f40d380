#pragma once

#include "core/ABBox.h"
#include "environment/WaterRenderVertex.h"
#include "world/Space.h"

#include <cstdint>

namespace GAME {

class GridBase;
class RenderDevice;
class RenderDynamicVertexBuffer;
class RenderVertexBuffer;
class TerrainBase;
class WaterType;
struct GraphicsReflectionPlane;

// A control point of a water curve, 7 floats: position and tangent in x and
// z, the unit normal (the tangent turned a quarter: (-tangent z, tangent x)
// over the tangent's length) and the half-width of the band at the point.
// Plain value; any thread.
struct ControlPoint
{
    float x = 0.0f;
    float z = 0.0f;
    float tangentX = 0.0f;
    float tangentZ = 0.0f;
    float normalX = 0.0f;
    float normalZ = 0.0f;
    float width = 0.0f;

    // A point whose normal follows from the tangent.
    static ControlPoint Make(float x, float z, float tangentX, float tangentZ, float width);
    // Recomputes the normal from the tangent; a zero tangent gives a zero
    // normal rather than a division by zero.
    void UpdateNormal();
};

static_assert(sizeof(ControlPoint) == 7 * sizeof(float));

// The renderable piece of water that layers, paths and wave sets keep in
// their water's Space: found there by box for culling, picking and the
// reflection pass, drawn by the water renderer. Main thread (and the
// level-loading thread while its water is loaded).
class WaterElement
{
public:
    enum Kind : int
    {
        KIND_LAYER_BLOCK = 0,
        KIND_PATH_SEGMENT = 1,
        KIND_WAVE = 2,
    };

    // `type` is the owner's (not counted); `plane` is the owner's and
    // outlives the element.
    WaterElement(Kind kind, WaterType const* type, GraphicsReflectionPlane* plane);
    virtual ~WaterElement() = default;
    WaterElement(WaterElement const&) = delete;
    WaterElement& operator=(WaterElement const&) = delete;

    // Draws the element from the buffers the caller bound.
    virtual void Render(RenderDevice* device, unsigned pass) = 0;

    // What the Space needs of its elements.
    SpaceLink<WaterElement>& GetSpaceLink() { return m_spaceLink; }
    ABBox GetSpaceBox() const { return m_box; }
    bool GetSpaceAltBox(ABBox&) const { return false; }

    Kind GetKind() const { return m_kind; }
    ABBox const& GetBoundingBox() const { return m_box; }
    void SetBoundingBox(ABBox const& box) { m_box = box; }
    WaterType const* GetWaterType() const { return m_type; }
    void SetWaterType(WaterType const* type) { m_type = type; }
    GraphicsReflectionPlane* GetReflectionPlane() const { return m_plane; }
    // The engine's frame counter when the element was made.
    uint32_t GetCreationFrame() const { return m_creationFrame; }

protected:
    ABBox m_box;

private:
    SpaceLink<WaterElement> m_spaceLink;
    Kind m_kind;
    WaterType const* m_type;
    GraphicsReflectionPlane* m_plane;
    uint32_t m_creationFrame;
};

// One block of a water layer: a 10 by 10 grid of vertices (rows along z)
// over its box, each with an opacity byte, and the vertex buffer drawn as one
// strip over the water's block index buffer. Threads as WaterElement.
class WaterBlockBase : public WaterElement
{
public:
    static constexpr unsigned kVerticesPerSide = 10;
    static constexpr unsigned kVertexCount = kVerticesPerSide * kVerticesPerSide;
    static constexpr unsigned kVertexBytes = 32;
    static constexpr unsigned kBufferBytes = kVertexCount * kVertexBytes;
    // Strip triangles over the first 180 indices of the block index buffer.
    static constexpr int kStripTriangles = 178;

    // One water vertex: position, texture coordinates, the flow direction
    // (declared as the normal) and the packed colour: opacity in bits 24-31,
    // the depth's whole part in 8-15, its fraction x 255 in 0-7.
    using Vertex = WaterVertex;
    static_assert(sizeof(Vertex) == kVertexBytes);

    WaterBlockBase(WaterType const* type, GraphicsReflectionPlane* plane, RenderDevice* device);

    void Render(RenderDevice* device, unsigned pass) override;
    virtual bool ConstructGeometry(TerrainBase const* terrain, GridBase const* grid) = 0;
    virtual void DestroyGeometry() = 0;
    // True when some vertex shows water (opacity and depth both non-zero).
    virtual bool UpdateGeometry(TerrainBase const* terrain, GridBase const* grid) = 0;

    // The block covers x0..x1 and z0..z1 at the water height; its box spans
    // one unit above and below.
    void SetBounds(float x0, float z0, float x1, float z1, float height);
    float GetX0() const { return m_x0; }
    float GetZ0() const { return m_z0; }
    float GetX1() const { return m_x1; }
    float GetZ1() const { return m_z1; }
    float GetHeight() const { return m_height; }
    // Row-major, rows along z: index = row * 10 + column.
    uint8_t* GetOpacity() { return m_opacity; }
    uint8_t const* GetOpacity() const { return m_opacity; }
    // Depth code of the packed colour for a water depth: whole part in bits
    // 8-15, fraction x 255 in 0-7, the depth clamped to 0..255 first.
    static uint32_t PackDepth(float depth);
    // Writes the 100 vertices; true when one of them shows water.
    bool BuildVertices(Vertex* out, TerrainBase const* terrain, GridBase const* grid) const;

protected:
    // The bound buffer; false when the block has none.
    virtual bool BindBuffer(RenderDevice* device) = 0;

    RenderDevice* m_device;
    float m_x0 = 0.0f;
    float m_z0 = 0.0f;
    float m_x1 = 0.0f;
    float m_z1 = 0.0f;
    float m_height = 0.0f;
    uint8_t m_opacity[kVertexCount] = {};
};

// An editor block: vertices in a dynamic buffer rewritten whenever the
// opacities change.
class WaterBlock final : public WaterBlockBase
{
public:
    using WaterBlockBase::WaterBlockBase;
    ~WaterBlock() override;

    bool ConstructGeometry(TerrainBase const* terrain, GridBase const* grid) override;
    void DestroyGeometry() override;
    bool UpdateGeometry(TerrainBase const* terrain, GridBase const* grid) override;
    RenderDynamicVertexBuffer* GetBuffer() const { return m_buffer; }

protected:
    bool BindBuffer(RenderDevice* device) override;

private:
    RenderDynamicVertexBuffer* m_buffer = nullptr;
};

// A game block: vertices written once into a static buffer.
class WaterBlockRT final : public WaterBlockBase
{
public:
    using WaterBlockBase::WaterBlockBase;
    ~WaterBlockRT() override;

    bool ConstructGeometry(TerrainBase const* terrain, GridBase const* grid) override;
    void DestroyGeometry() override;
    // Static vertices are never rewritten: always false.
    bool UpdateGeometry(TerrainBase const*, GridBase const*) override { return false; }
    RenderVertexBuffer* GetBuffer() const { return m_buffer; }

protected:
    bool BindBuffer(RenderDevice* device) override;

private:
    RenderVertexBuffer* m_buffer = nullptr;
};

} // namespace GAME
