#pragma once

#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"

#include <cstdint>
#include <span>
#include <string>

namespace GAME {

class GraphicsCanvas;
class GraphicsScene;
class RenderDevice;
class RenderVertexDeclaration;

// One vertex of a camera-facing strip as the canvas's dynamic buffer holds
// it: beams, lightning and trails all draw with it.
struct StripVertex
{
    float position[3];
    float u;
    float v;
    // ARGB, a byte each.
    uint32_t color;
};
static_assert(sizeof(StripVertex) == 24);

// One draw takes at most this much of the shared dynamic buffers.
constexpr int kStripMaxSegments = 500;
constexpr int kStripMaxVertices = 2 * kStripMaxSegments + 2;
constexpr int kStripMaxIndices = 6 * kStripMaxSegments;

// The unit vector of `v`, or zero for a zero or non-finite one: a strip's
// width across a degenerate step is none rather than NaN.
Vec3 StripDirection(Vec3 const& v);

// The colour bytes of a strip vertex; each channel is cut to a byte.
uint32_t StripColor(float red, float green, float blue, float alpha);

// What the strip-drawing entities share: the vertex declaration, their
// texture and shader and the pass queries that only read those. Main thread.
class StripRenderable : public GraphicsRenderable
{
public:
    StripRenderable();
    StripRenderable(StripRenderable const&) = delete;
    StripRenderable& operator=(StripRenderable const&) = delete;

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;

    // Gives the current resource back and loads the named one; an empty name
    // leaves none.
    void SetTexture(std::string const& fileName);
    void SetShader(std::string const& fileName);
    GraphicsShader2 const* GetStripShader() const { return m_shader; }
    GraphicsTexture const* GetStripTexture() const { return m_texture; }

protected:
    ~StripRenderable();

    // Queues the texture and the shader on their loader, high priority.
    void EnqueueStripResources() const;
    // Copies the pairs of vertices into the canvas's dynamic buffers and draws
    // them in one call: `runs` gives the pair count of each strip, whose
    // neighbouring pairs are joined by two triangles. Nothing is drawn without
    // the buffers, a shader or the declaration, or when a lock fails; the
    // counts are cut to one draw's room.
    bool DrawStrips(GraphicsCanvas& canvas, GraphicsScene const& scene, char const* label,
                    std::span<StripVertex const> vertices, std::span<int const> runs) const;

private:
    void ReleaseStripResources();

    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    GraphicsTexture const* m_texture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
};

} // namespace GAME
