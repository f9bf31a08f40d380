#include "environment/TerrainRenderInterface.h"

#include "core/Coords.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Sphere.h"
#include "engine/Engine.h"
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
namespace {

constexpr uint32_t kTerrainFlag = 1;

struct GroundParameters
{
    Name objectToRegion = Name::Create("objectToRegionMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name regionToSceneOffset = Name::Create("regionToSceneOffset");
    Name terrainOffset = Name::Create("terrainOffset");
    Name textureOffset = Name::Create("textureOffset");
    Name textureScale = Name::Create("textureScale");
    Name normalMatrix = Name::Create("normalMatrix");
    Name baseTexture = Name::Create("baseTexture");
    Name opacityTexture = Name::Create("opacityTexture");
};

GroundParameters const& Parameters()
{
    static GroundParameters const names;
    return names;
}

Mat4 ObjectToScreen(GraphicsScene const& scene, RenderablePass const& pass)
{
    return Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix());
}

// The transpose of the rigid inverse of object-to-camera: the rotation
// transposed twice and the translation, negated, in the bottom row.
Mat4 NormalMatrix(GraphicsScene const& scene, RenderablePass const& pass)
{
    Mat4 const toCamera = Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToCameraMatrix());
    Mat4 rigid;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rigid(r, c) = toCamera(c, r);
        rigid(r, 3) = -toCamera(r, 3);
    }
    return rigid.Transpose();
}

// The label names the draw in the device's debug events.
void LabelledRender(GraphicsShader2 const& shader, char const* label, RenderDevice* device, int firstIndex,
                    int vertexCount, int triangles)
{
    device->BeginPerfEvent(label);
    shader.Render(label, device, RenderPrimitiveType{}, firstIndex, vertexCount, triangles, 0, 0);
    device->EndPerfEvent();
}

} // namespace

GraphicsShader2 const* TerrainRenderInterface::BeginGround(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                                           RenderablePass const& pass) const
{
    GraphicsShader2 const* shader = GetLayerShader();
    RenderDevice* device = canvas.GetRenderDevice();
    if (m_terrain == nullptr || shader == nullptr || device == nullptr || !scene.IsRenderFlagSet(kTerrainFlag) ||
        m_terrain->GetMapVertexBuffer() == nullptr || m_terrain->GetVertexDeclaration() == nullptr ||
        canvas.GetDynamicIndexBuffer() == nullptr)
        return nullptr;
    device->SetVertexBuffer(0, m_terrain->GetMapVertexBuffer(), 0, Terrain::kMapVertexSize);
    device->SetVertexDeclaration(const_cast<RenderVertexDeclaration*>(m_terrain->GetVertexDeclaration()));
    GroundParameters const& p = Parameters();
    shader->Begin();
    shader->SetFloat4x4(p.objectToRegion, 0, Mat4());
    shader->SetFloat4x4(p.objectToScreen, 0, ObjectToScreen(scene, pass));
    shader->SetFloat3(p.regionToSceneOffset, 0, pass.regionToScene.origin);
    return shader;
}

bool TerrainRenderInterface::DrawCells(mem::vector<TerrainBlock*> const& blocks, int layer,
                                       GraphicsShader2 const& shader, GraphicsCanvas& canvas, char const* label) const
{
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    unsigned const capacity = static_cast<unsigned>(blocks.size()) * kIndicesPerBlock;
    uint32_t* out = indices->Lock(capacity);
    if (out == nullptr) {
        Log(LOG_WARNING, "Couldn't lock index buffer for rendering");
        return false;
    }
    unsigned const w = m_terrain->GetNumXSamples();
    unsigned written = 0;
    for (TerrainBlock const* block : blocks) {
        int const x0 = block->GetBlockX() * TerrainBlock::kCellsPerBlock;
        int const z0 = block->GetBlockZ() * TerrainBlock::kCellsPerBlock;
        for (int z = z0; z <= z0 + block->GetNumZSamples() - 2; ++z) {
            for (int x = x0; x <= x0 + block->GetNumXSamples() - 2; ++x) {
                if (m_terrain->IsInvisible(x, z))
                    continue;
                if (layer >= 0) {
                    int const cls = m_terrain->GetLayerClass(static_cast<unsigned>(layer), static_cast<unsigned>(x),
                                                             static_cast<unsigned>(z));
                    if (cls != Terrain::COVERAGE_PARTIAL && cls != Terrain::COVERAGE_OPAQUE)
                        continue;
                }
                // A block never spans more than its 81 cells.
                if (written + 6 > capacity)
                    continue;
                uint32_t const row = w * static_cast<unsigned>(z) + static_cast<unsigned>(x);
                uint32_t const next = row + w;
                uint32_t const cell[6] = {next + 1, next, row, row, row + 1, next + 1};
                for (uint32_t index : cell)
                    out[written++] = index;
            }
        }
    }
    indices->Unlock();
    if (written == 0)
        return true;
    indices->Bind();
    LabelledRender(shader, label, canvas.GetRenderDevice(), indices->GetLockedStart(),
                   static_cast<int>(w * m_terrain->GetNumYSamples()), static_cast<int>(written / 3));
    return true;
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
    GroundParameters const& p = Parameters();
    IntVec3 const& offset = batch->GetRegionOffset();
    shader->SetFloat2(p.textureOffset, 0, TextureOffset(offset.x), TextureOffset(offset.z));
    unsigned const sx = m_terrain->GetNumXSamples();
    unsigned const sz = m_terrain->GetNumYSamples();
    shader->SetFloat2(p.textureScale, 0, sx > 1 ? 1.0f / static_cast<float>(sx - 1) : 0.0f,
                      sz > 1 ? 1.0f / static_cast<float>(sz - 1) : 0.0f);
    shader->SetFloat4x4(p.normalMatrix, 0, NormalMatrix(scene, pass));
    GraphicsEngine const* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    int const layers = static_cast<int>(m_terrain->GetNumTextureLayers());
    for (int i = 0; i < layers; ++i) {
        int const layer = descending ? layers - 1 - i : i;
        mem::vector<TerrainBlock*> blocks;
        GetBlocksInLayer(batch, layer, blocks, pass.lightSphere);
        if (blocks.empty())
            continue;
        // The parameters of the layer go on a level of their own, so that
        // the next layer starts from the common ones.
        shader->Begin();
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
    RenderDevice* device = canvas.GetRenderDevice();
    if (m_terrain == nullptr || device == nullptr || !scene.IsRenderFlagSet(kTerrainFlag) ||
        GetGrassVertexDeclaration() == nullptr)
        return;
    bool const clutter =
        pass.passIndex == TerrainRenderBatch::PASS_CLUTTER_BASE || pass.passIndex == TerrainRenderBatch::PASS_CLUTTER;
    GraphicsShader2 const* shader = clutter ? GetClutterShader() : GetGrassShader();
    if (shader == nullptr)
        return;
    char const* label = clutter                                            ? "TerrainClutter"
                        : pass.passIndex == TerrainRenderBatch::PASS_GRASS ? "TerrainGrass"
                                                                           : "TerrainGrass (Base)";
    device->SetVertexDeclaration(GetGrassVertexDeclaration());
    GroundParameters const& p = Parameters();
    shader->Begin();
    shader->SetFloat4x3(p.objectToWorld, 0, pass.regionToScene);
    shader->SetFloat4x4(p.objectToScreen, 0, ObjectToScreen(scene, pass));
    shader->SetFloat3(p.terrainOffset, 0, pass.regionToScene.origin);
    unsigned const layers = m_terrain->GetNumTextureLayers();
    for (unsigned layer = 0; layer < layers; ++layer) {
        TerrainType const* type = m_terrain->GetLayerTerrainType(layer);
        if (type == nullptr || (type->GetClutterMesh() != nullptr) != clutter)
            continue;
        Terrain::TerrainLayer const* record = m_terrain->GetTerrainLayer(layer);
        RenderIndexBuffer* indexBuffer =
            clutter ? (record != nullptr ? record->clutterIndexBuffer : nullptr) : canvas.GetQuadIndexBuffer();
        if (indexBuffer == nullptr)
            continue;
        int faces = 0;
        if (clutter) {
            type->GetClutterMesh()->EnsureAvailable();
            faces = static_cast<int>(type->GetClutterMesh()->GetNumFaces());
        }
        device->SetIndexBuffer(indexBuffer);
        shader->Begin();
        type->SetGrassShaderParams(*shader);
        mem::vector<TerrainBlock*> blocks;
        GetBlocksInLayer(batch, static_cast<int>(layer), blocks, pass.lightSphere);
        for (TerrainBlock* block : blocks) {
            mem::vector<unsigned> const& carried = block->GetLayers();
            size_t position = 0;
            while (position < carried.size() && carried[position] != layer)
                ++position;
            GrassObject::GrassBlock* grass = block->GetGrass().GetGrassBlockByIndex(static_cast<int>(position));
            if (grass == nullptr || grass->bladeCount == 0 || grass->geometry.vertexBuffer == nullptr ||
                grass->geometry.offsetBuffer == nullptr)
                continue;
            int const n = grass->bladeCount;
            grass->geometry.vertexBuffer->Bind(0, GrassObject::kVertexSize);
            grass->geometry.offsetBuffer->Bind(1, GrassObject::kOffsetSize);
            if (clutter)
                LabelledRender(*shader, label, device, 0, n * grass->geometry.verticesPerBlade, n * faces);
            else
                LabelledRender(*shader, label, device, 0, 4 * n, 2 * n);
        }
        shader->End();
    }
    shader->End();
}

} // namespace GAME
