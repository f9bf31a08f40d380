#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "graphics/GraphicsRenderable.h"

#include <cstdint>

namespace GAME {

class DecalType;
class Region;

// The decals placed on one region's ground: each a decal type, a frame in
// the region and a flag word. Owned by the region's level, which adds the
// whole set to a scene as one renderable. Main thread; the renderer's worker
// threads read the pass queries.
class DecalSet final : public GraphicsRenderable
{
public:
    struct Decal
    {
        DecalType* type = nullptr;
        Coords frame;
        uint32_t flags = 0;
        // Milliseconds since the decal was placed.
        int32_t age = 0;
    };

    explicit DecalSet(Region* region) : m_region(region) {}
    DecalSet(DecalSet const&) = delete;
    DecalSet& operator=(DecalSet const&) = delete;
    ~DecalSet() = default;

    void AddDecal(DecalType* type, Coords const& frame, uint32_t flags);
    // Ages every decal.
    void Update(int milliseconds);
    void Clear();

    Region* GetRegion() const { return m_region; }
    size_t GetNumDecals() const { return m_decals.size(); }
    Decal const& GetDecal(size_t index) const { return m_decals[index]; }

    // The decal types draw their own quads; the set itself has no passes of
    // its own. Its box holds every decal's origin grown by one unit (a zero
    // box at the region's origin when empty).
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override;

private:
    Region* m_region;
    mem::vector<Decal> m_decals;
    ABBox m_bounds;
};

} // namespace GAME
