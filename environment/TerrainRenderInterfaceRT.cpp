/*
 * Draws the ground and grass passes of one run-time terrain, taking the visible blocks from a
 * batch. Both ground passes begin the shared shader through one helper, narrow the batch to blocks
 * touching the pass's light sphere, then draw the accepted cells: once for the solid pass, once
 * per texture layer for the layered one. Grass is handed to the base class's layer loop. The
 * passes share one member block list as scratch space, so each must leave it empty and two must
 * not overlap.
 */
#include "environment/TerrainRenderInterfaceRT.h"

#include "core/Coords.h"
#include "core/Sphere.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainRT.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"

namespace GAME {

GraphicsShader2 const* TerrainRenderInterfaceRT::BeginGround(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                                             RenderablePass const& pass) const
{
    // Checked before the terrain's buffers are read; callers also rely on it, since a non-null
    // shader tells them that m_terrain can be dereferenced.
    if (m_terrain == nullptr)
        return nullptr;
    return BeginGroundShader(canvas, scene, pass, m_terrain->GetMapVertexBuffer(), m_terrain->GetVertexDeclaration(),
                             true);
}

void TerrainRenderInterfaceRT::RenderGroundSolid(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                                 GraphicsScene const& scene, RenderablePass const& pass) const
{
    GraphicsShader2 const* shader = BeginGround(canvas, scene, pass);
    // Null means that nothing was begun, so leaving without End keeps the calls paired.
    if (shader == nullptr)
        return;
    TerrainRT const& terrain = *m_terrain;
    for (TerrainBlock* block : batch->GetBlocks()) {
        if (TouchesSphere(*block, pass.lightSphere))
            m_blockList.push_back(block);
    }
    if (!m_blockList.empty()) {
        auto visible = [&terrain](int x, int z) { return !terrain.IsInvisible(x, z); };
        DrawCells(m_blockList, terrain.GetNumXSamples(), terrain.GetNumYSamples(), visible, *shader, canvas,
                  "TerrainGroundSolid");
    }
    m_blockList.clear();
    // Reached even when no block touched the sphere, because the shader was already begun.
    shader->End();
}

void TerrainRenderInterfaceRT::RenderGround(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                            GraphicsScene const& scene, RenderablePass const& pass,
                                            bool descending) const
{
    GraphicsShader2 const* shader = BeginGround(canvas, scene, pass);
    if (shader == nullptr)
        return;
    TerrainRT const& terrain = *m_terrain;
    PassParameters const& p = Parameters();
    IntVec3 const& offset = batch->GetRegionOffset();
    // An offset of -23 gives a remainder of -3 and so -0.3.
    shader->SetFloat2(p.textureOffset, 0, TextureOffset(offset.x), TextureOffset(offset.z));
    unsigned const sx = terrain.GetNumXSamples();
    unsigned const sz = terrain.GetNumYSamples();
    // Samples enclose one cell fewer: 129 samples give 1/128. The test avoids dividing by zero for
    // a single sample and unsigned wraparound for none.
    shader->SetFloat2(p.textureScale, 0, sx > 1 ? 1.0f / static_cast<float>(sx - 1) : 0.0f,
                      sz > 1 ? 1.0f / static_cast<float>(sz - 1) : 0.0f);
    shader->SetFloat4x4(p.normalMatrix, 0, NormalMatrix(scene, pass));
    int const layers = static_cast<int>(terrain.GetNumTextureLayers());
    for (int i = 0; i < layers; ++i) {
        // With four layers, descending visits 3, 2, 1, 0.
        auto const layer = static_cast<unsigned>(descending ? layers - 1 - i : i);
        // Appends to the list, which must therefore be empty here.
        GetBlocksInLayer(batch, static_cast<int>(layer), m_blockList, pass.lightSphere);
        TerrainType const* type = terrain.GetLayerTerrainType(layer);
        // A layer whose type could not be made has nothing to draw with.
        if (!m_blockList.empty() && type != nullptr) {
            // The parameters of the layer go on a level of their own, so
            // that the next layer starts from the common ones.
            shader->Begin();
            type->SetShaderParams(*shader, 0);
            shader->SetTexture(p.opacityTexture, 0, terrain.GetLayerOpacityTexture(layer));
            auto shows = [&terrain, layer](int x, int z) {
                return !terrain.IsInvisible(x, z) &&
                       terrain.HasLayerBit(layer, static_cast<unsigned>(x), static_cast<unsigned>(z));
            };
            DrawCells(m_blockList, sx, sz, shows, *shader, canvas, "TerrainGround");
            shader->End();
        }
        // Stands outside the condition so that blocks gathered for a layer without a type don't
        // carry over into the next layer's draw.
        m_blockList.clear();
    }
    shader->End();
}

void TerrainRenderInterfaceRT::RenderGrass(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                           GraphicsScene const& scene, RenderablePass const& pass) const
{
    if (m_terrain == nullptr)
        return;
    // Captures nothing, so that it converts to a plain function pointer; the terrain arrives
    // through the context argument instead.
    auto clutterBuffer = [](void const* terrain, unsigned layer) {
        return static_cast<TerrainRT const*>(terrain)->GetIndexBufferForLayer(layer);
    };
    DrawGrassPass(batch, *m_terrain, canvas, scene, pass, kGrassRenderFlag, true, clutterBuffer, m_terrain,
                  m_blockList);
}

} // namespace GAME
