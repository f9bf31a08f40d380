/*
 * Draws the ground and grass of the editable terrain, reading cell visibility, layer coverage and
 * opacity textures from the terrain at each draw. Both ground passes start with BeginGround, pick
 * the batch's blocks that the light reaches, and let DrawCells write indices for the cells that
 * pass its test. The solid pass draws the visible cells once, while the layered pass repeats the
 * draw for each texture layer with that layer's parameters. Grass goes to the shared
 * DrawGrassPass, with a callback that finds the clutter buffers.
 */
#include "environment/TerrainRenderInterface.h"

#include "core/Coords.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "environment/Terrain.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"

namespace GAME {
// A non-null result is a shader already begun, and the caller owes it one End(). Null means that
// nothing was begun and no End() is due.
GraphicsShader2 const* TerrainRenderInterface::BeginGround(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                                           RenderablePass const& pass) const
{
    if (m_terrain == nullptr)
        return nullptr;
    return BeginGroundShader(canvas, scene, pass, m_terrain->GetMapVertexBuffer(), m_terrain->GetVertexDeclaration(),
                             false);
}

// Uses m_terrain unchecked; the ground passes get here only after BeginGround has found it
// non-null.
bool TerrainRenderInterface::DrawCells(mem::vector<TerrainBlock*> const& blocks, int layer,
                                       GraphicsShader2 const& shader, GraphicsCanvas& canvas, char const* label) const
{
    Terrain const& terrain = *m_terrain;
    auto accept = [&terrain, layer](int x, int z) {
        if (terrain.IsInvisible(x, z))
            return false;
        // A negative layer turns the coverage test off: the solid pass sends -1 and gets each
        // visible cell once, whatever its layers.
        if (layer < 0)
            return true;
        int const cls =
            terrain.GetLayerClass(static_cast<unsigned>(layer), static_cast<unsigned>(x), static_cast<unsigned>(z));
        return cls == Terrain::COVERAGE_PARTIAL || cls == Terrain::COVERAGE_OPAQUE;
    };
    return TerrainRenderInterfaceBase::DrawCells(blocks, terrain.GetNumXSamples(), terrain.GetNumYSamples(), accept,
                                                 shader, canvas, label);
}

void TerrainRenderInterface::RenderGroundSolid(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                               GraphicsScene const& scene, RenderablePass const& pass) const
{
    GraphicsShader2 const* shader = BeginGround(canvas, scene, pass);
    if (shader == nullptr)
        return;
    mem::vector<TerrainBlock*> blocks;
    for (TerrainBlock* block : batch->GetBlocks()) {
        if (TouchesSphere(*block, pass.lightSphere))
            blocks.push_back(block);
    }
    // An empty list skips the index buffer lock, but the End() below must still run to match
    // BeginGround.
    if (!blocks.empty())
        DrawCells(blocks, -1, *shader, canvas, "TerrainGroundSolid");
    shader->End();
}

void TerrainRenderInterface::RenderGround(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                          GraphicsScene const& scene, RenderablePass const& pass, bool descending) const
{
    GraphicsShader2 const* shader = BeginGround(canvas, scene, pass);
    if (shader == nullptr)
        return;
    PassParameters const& p = Parameters();
    IntVec3 const& offset = batch->GetRegionOffset();
    shader->SetFloat2(p.textureOffset, 0, TextureOffset(offset.x), TextureOffset(offset.z));
    unsigned const sx = m_terrain->GetNumXSamples();
    unsigned const sz = m_terrain->GetNumYSamples();
    // Scales by the cell count, one less than the samples: 65 samples give 1/64, so 64 cells span
    // 0 to 1. A side of one sample or none gets 0 instead of a division by zero.
    shader->SetFloat2(p.textureScale, 0, sx > 1 ? 1.0f / static_cast<float>(sx - 1) : 0.0f,
                      sz > 1 ? 1.0f / static_cast<float>(sz - 1) : 0.0f);
    shader->SetFloat4x4(p.normalMatrix, 0, NormalMatrix(scene, pass));
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    int const layers = static_cast<int>(m_terrain->GetNumTextureLayers());
    for (int i = 0; i < layers; ++i) {
        // With 4 layers a descending pass visits 3, 2, 1, 0 and an ascending one 0, 1, 2, 3.
        int const layer = descending ? layers - 1 - i : i;
        // Fresh for each layer, because GetBlocksInLayer appends to the list and does not clear
        // it.
        mem::vector<TerrainBlock*> blocks;
        GetBlocksInLayer(batch, layer, blocks, pass.lightSphere);
        if (blocks.empty())
            continue;
        // The parameters of the layer go on a level of their own, so that
        // the next layer starts from the common ones.
        shader->Begin();
        // A layer without a type still draws, with the engine's default texture as its base.
        if (TerrainType const* type = m_terrain->GetLayerTerrainType(static_cast<unsigned>(layer)))
            type->SetShaderParams(*shader, 0);
        else
            shader->SetTexture(p.baseTexture, 0, graphics != nullptr ? graphics->GetDefaultTexture() : nullptr);
        shader->SetTexture(p.opacityTexture, 0, m_terrain->GetLayerOpacityTexture(static_cast<unsigned>(layer)));
        DrawCells(blocks, layer, *shader, canvas, "TerrainGround");
        shader->End();
    }
    shader->End();
}

void TerrainRenderInterface::RenderGrass(TerrainRenderBatch const* batch, Name const&, GraphicsCanvas& canvas,
                                         GraphicsScene const& scene, RenderablePass const& pass) const
{
    if (m_terrain == nullptr)
        return;
    // Captures nothing and receives the terrain through the untyped context argument. The context
    // passed below must be a Terrain pointer, since the cast back takes the address as it is.
    auto clutterBuffer = [](void const* terrain, unsigned layer) {
        return static_cast<Terrain const*>(terrain)->GetIndexBufferForLayer(layer);
    };
    // Working list of DrawGrassPass, which expects it empty and empties it again after each layer
    // it draws.
    mem::vector<TerrainBlock*> blocks;
    DrawGrassPass(batch, *m_terrain, canvas, scene, pass, kGroundRenderFlag, false, clutterBuffer, m_terrain, blocks);
}

} // namespace GAME
