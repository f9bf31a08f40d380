#pragma once

#include "environment/TerrainRenderInterfaceBase.h"

namespace GAME {

class TerrainRT;

// The renderer of the run-time terrain: draws the six passes from the
// compiled data (map vertex buffer, per-sample visibility and layer bits,
// each layer's type, opacity texture and clutter index buffer). Part of its
// terrain. Its one block list makes the passes non-reentrant: one pass of a
// renderer at a time, never while its terrain takes a batch.
class TerrainRenderInterfaceRT final : public TerrainRenderInterfaceBase
{
public:
    explicit TerrainRenderInterfaceRT(TerrainRT* terrain) : m_terrain(terrain) {}
    ~TerrainRenderInterfaceRT() override = default;

    void RenderGround(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                      GraphicsScene const& scene, RenderablePass const& pass, bool descending) const override;
    void RenderGroundSolid(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                           GraphicsScene const& scene, RenderablePass const& pass) const override;
    void RenderGrass(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                     GraphicsScene const& scene, RenderablePass const& pass) const override;

    TerrainRT* GetTerrain() const { return m_terrain; }
    // Empty between layers and passes.
    size_t GetBlockListSize() const { return m_blockList.size(); }

private:
    // Binds the map geometry and begins the ground shader with the
    // parameters both ground passes set; null when there is nothing to draw
    // with.
    GraphicsShader2 const* BeginGround(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                       RenderablePass const& pass) const;

    TerrainRT* m_terrain;
    // Filled for one layer at a time by GetBlocksInLayer.
    mutable mem::vector<TerrainBlock*> m_blockList;
};

} // namespace GAME
