#pragma once

#include "environment/TerrainRenderInterfaceBase.h"

namespace GAME {

class Terrain;

// The renderer of the editable terrain: draws from the terrain's editing
// data as they stand at drawing time, so every edit shows at once. Owned by
// its terrain; threads as the base.
class TerrainRenderInterface final : public TerrainRenderInterfaceBase
{
public:
    explicit TerrainRenderInterface(Terrain* terrain) : m_terrain(terrain) {}

    void RenderGround(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                      GraphicsScene const& scene, RenderablePass const& pass, bool descending) const override;
    void RenderGroundSolid(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                           GraphicsScene const& scene, RenderablePass const& pass) const override;
    void RenderGrass(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                     GraphicsScene const& scene, RenderablePass const& pass) const override;
    using TerrainRenderInterfaceBase::DrawLayerCountLabels;
    virtual void DrawLayerCountLabels(TerrainRenderBatch const*, Coords const&) const {}

    Terrain* GetTerrain() const { return m_terrain; }

private:
    // Writes the indices of the blocks' drawn cells (corner sample not cut
    // out, and of coverage class 2 or 3 in `layer` unless it is negative)
    // into the canvas's dynamic index buffer and draws them with `shader`.
    // False when the lock failed.
    bool DrawCells(mem::vector<TerrainBlock*> const& blocks, int layer, GraphicsShader2 const& shader,
                   GraphicsCanvas& canvas, char const* label) const;
    // Binds the map vertex buffer and begins the ground shader with the
    // parameters both ground passes set; null when there is nothing to draw
    // with.
    GraphicsShader2 const* BeginGround(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                       RenderablePass const& pass) const;

    Terrain* m_terrain;
};

} // namespace GAME
