/*
 * Holds what the terrain renderers share: batches of blocks queued in the scene, the choice of
 * shader and style for each pass, and the drawing of ground cells and grass. AddToScene fills a
 * pooled batch, the scene then asks it for passes, styles and sort orders, and RenderPass calls
 * back into the owning renderer. The ground is drawn by writing indices of accepted cells into the
 * canvas's dynamic index buffer over one map-wide vertex buffer, while grass uses buffers kept per
 * block. Shaders and the grass declaration may be null without an engine or device, so the drawing
 * code tests them first.
 */
#include "environment/TerrainRenderInterfaceBase.h"

#include "core/Coords.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/RegionSpace.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainDeviceResources.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "resources/BaseResourceManager.h"
#include "scene/GraphicsMesh.h"
#include "scene/RenderStyleNames.h"
#include "scene/GraphicsLight.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"

#include <algorithm>
#include <limits>

namespace GAME {
namespace {

RenderStyleNames const& Styles()
{
    return RenderStyleNames::Get();
}

// The ground draws these styles in its solid pass alone: GetShaderStyle gives the layered pass no
// style for them, and they sort without regard to the light.
bool IsFogOrDepthMap(Name const& style)
{
    RenderStyleNames const& s = Styles();
    return style == s.fogStyle || style == s.depthMapStyle || style == s.depthMapFStyle;
}

// The solid ground's style at quality 0, where the ground is lit in one
// pass with the ambient light.
Name const& SolidStyleLowQuality(Name const& style, bool shadowing)
{
    RenderStyleNames const& s = Styles();
    if (style == s.ambientLightStyle)
        return s.depthStyle;
    // Comes after the ambient test and before the shadow ones, so a light that casts no shadows
    // gets the alpha style even where a shadow filter would otherwise follow.
    if (style == s.dLightDiffuseStyle || style == s.pLightDiffuseStyle || style == s.pLightSimpleStyle || !shadowing)
        return s.alphaStyle;
    // At quality 0 the combined light and ambient styles take the shadow filter, whereas
    // SolidStyle gives them plain depth and keeps the filters for the styles without ambient.
    if (style == s.dLightDiffuseAmbientStyle)
        return s.dShadowFilterStyle;
    if (style == s.pLightDiffuseAmbientStyle || style == s.pLightSimpleAmbientStyle)
        return s.pShadowFilterStyle;
    if (IsFogOrDepthMap(style))
        return style;
    return s.depthStyle;
}

Name const& SolidStyle(Name const& style, bool shadowing)
{
    RenderStyleNames const& s = Styles();
    // These styles carry the ambient light, and they are tested before the shadow flag, so they
    // map to depth even for a light without shadows.
    if (style == s.dLightDiffuseAmbientStyle || style == s.pLightDiffuseAmbientStyle || style == s.ambientLightStyle ||
        style == s.pLightSimpleAmbientStyle)
        return s.depthStyle;
    if (style == s.pLightSimpleStyle || !shadowing)
        return s.alphaStyle;
    if (style == s.dLightDiffuseStyle)
        return s.dShadowFilterStyle;
    if (style == s.pLightDiffuseStyle)
        return s.pShadowFilterStyle;
    // Reached only with shadowing set, which a pass without a light also has.
    if (IsFogOrDepthMap(style))
        return style;
    return s.depthStyle;
}

} // namespace

// ---- TerrainRenderBatch ----

int TerrainRenderBatch::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    RenderStyleNames const& s = Styles();
    // An empty batch reports no passes, like the two styles the terrain takes no part in.
    if (style == s.stencilStyle || style == s.outlineStyle || m_blocks.empty())
        return 0;
    return NUM_PASSES;
}

// Spaces the lights 10 apart and puts the solid ground just before the layers of the same light.
// With a style order of 20, light 2 gives 39 for the solid pass and 40 for the layers. A pass
// without a light gets 9 and 10, ahead of light 0 at 19 and 20. Clutter and grass keep the style's
// own order for all lights.
int TerrainRenderBatch::GetRenderPassSortOrder(int pass, Name const& style, unsigned lightIndex,
                                               RenderGenerationId) const
{
    int const s = TerrainRenderInterfaceBase::StyleSortOrder(GetShader2(pass, style), style);
    if (IsFogOrDepthMap(style))
        return s;
    // Unsigned, so that the index of a pass without a light wraps to -1.
    unsigned const lit = static_cast<unsigned>(s) + 10u * lightIndex;
    if (pass == PASS_GROUND)
        return static_cast<int>(lit);
    if (pass == PASS_GROUND_SOLID)
        return static_cast<int>(lit - 1u);
    return s;
}

GraphicsShader2 const* TerrainRenderBatch::GetShader2(int pass, Name const&) const
{
    return TerrainRenderInterfaceBase::PassShader(pass, m_owner->GetLayerShader(), m_owner->GetGrassShader(),
                                                  m_owner->GetClutterShader());
}

Name const& TerrainRenderBatch::GetShaderStyle(int pass, Name const& style, RenderGenerationId,
                                               GraphicsLight const* light) const
{
    RenderStyleNames const& s = Styles();
    // No light counts as casting shadows, so that ambient, fog and depth passes are not turned
    // into the alpha style.
    bool const shadowing = light == nullptr || light->GetCastsShadows();
    switch (pass) {
    case PASS_GROUND_SOLID:
        // Uses the quality stored when the batch was filled, not the current setting.
        return m_quality == 0 ? SolidStyleLowQuality(style, shadowing) : SolidStyle(style, shadowing);
    case PASS_GROUND:
        // The solid pass already covers fog and depth maps; drawing the layers too would repeat
        // the same surface.
        return IsFogOrDepthMap(style) ? s.noneStyle : style;
    case PASS_CLUTTER_BASE:
    case PASS_GRASS_BASE:
        // The base passes of clutter and grass exist for two styles only. For the others they
        // answer with the none style, and the plain passes, which fall to the default case, do the
        // work.
        if (style == s.dLightDiffuseAmbientStyle)
            return s.dLightDiffuseAmbientBaseStyle;
        if (style == s.deferredStyle)
            return s.deferredBaseStyle;
        return s.noneStyle;
    default:
        return style;
    }
}

void TerrainRenderBatch::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                                    GraphicsScene const& scene) const
{
    switch (pass.passIndex) {
    case PASS_GROUND_SOLID:
        m_owner->RenderGroundSolid(this, style, canvas, scene, pass);
        break;
    case PASS_GROUND:
        // Layers run from the top down in all styles but the reflection, which runs from the
        // bottom up.
        m_owner->RenderGround(this, style, canvas, scene, pass, style != Styles().reflectionStyle);
        break;
    default:
        // The lower bound keeps out unknown indices below the clutter passes. Map rendering leaves
        // clutter and grass out.
        if (pass.passIndex >= PASS_CLUTTER_BASE && pass.passIndex < NUM_PASSES && !IsMapRendering())
            m_owner->RenderGrass(this, style, canvas, scene, pass);
        break;
    }
    // Set after any pass, even one that drew nothing, to mark the batch as reusable for the pool.
    m_free = true;
}

void TerrainRenderBatch::LogInfo() const
{
    Log(LOG_NORMAL, "TerrainRenderBatch:");
    Log(LOG_NORMAL, "   num blocks: %u", static_cast<unsigned>(m_blocks.size()));
    Log(LOG_NORMAL, "   world offset: (%i, %i, %i)", m_regionOffset.x, m_regionOffset.y, m_regionOffset.z);
    Log(LOG_NORMAL, "   bounds origin: (%f, %f, %f)", static_cast<double>(m_bounds.center.x),
        static_cast<double>(m_bounds.center.y), static_cast<double>(m_bounds.center.z));
    Log(LOG_NORMAL, "   bounds extents: (%f, %f, %f)", static_cast<double>(m_bounds.half.x),
        static_cast<double>(m_bounds.half.y), static_cast<double>(m_bounds.half.z));
}

// ---- TerrainRenderInterfaceBase ----

TerrainRenderInterfaceBase::TerrainRenderInterfaceBase()
{
    // Each early return leaves the remaining pointers null, which the destructor and the drawing
    // code accept. The grass declaration needs only the device, so it is made before the shader
    // manager is looked up.
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    if (RenderDevice* device = graphics->GetRenderDevice())
        m_grassDeclaration = CreateGrassDeclaration(*device);
    BaseResourceManager* shaders = graphics->GetShaderManager();
    if (shaders == nullptr)
        return;
    // The cast is unchecked: the names loaded here must belong to shader resources.
    auto load = [shaders](char const* name) {
        return static_cast<GraphicsShader2 const*>(shaders->LoadResource(name));
    };
    m_grassShader = load(kGrassShader);
    m_clutterShader = load(kClutterShader);
    m_lowShader = load(kLowQualityShader);
    m_mediumShader = load(kMediumQualityShader);
    m_highShader = load(kHighQualityShader);
}

TerrainRenderInterfaceBase::~TerrainRenderInterfaceBase()
{
    // The batches point back to this renderer, so they go before the shaders and the declaration
    // they draw with.
    m_pool.Clear();
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    BaseResourceManager* shaders = graphics != nullptr ? graphics->GetShaderManager() : nullptr;
    if (shaders != nullptr) {
        // Looks the engine up again instead of keeping a pointer, since it may be gone by now; in
        // that case nothing is handed back.
        for (GraphicsShader2 const* shader :
             {m_lowShader, m_mediumShader, m_highShader, m_grassShader, m_clutterShader})
            if (shader != nullptr)
                shaders->UnloadResource(shader);
    }
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    if (device != nullptr && m_grassDeclaration != nullptr)
        device->DestroyVertexDeclaration(m_grassDeclaration);
}

int TerrainRenderInterfaceBase::GetCurrentQuality()
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetTerrainQuality() : 0;
}

bool TerrainRenderInterfaceBase::IsGrassEnabled()
{
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    return graphics != nullptr && graphics->IsGrassEnabled();
}

// Any quality other than 1 or 2 falls back to the low shader, including the 0 reported without an
// engine.
GraphicsShader2 const* TerrainRenderInterfaceBase::GetLayerShader() const
{
    switch (GetCurrentQuality()) {
    case 2:
        return m_highShader;
    case 1:
        return m_mediumShader;
    default:
        return m_lowShader;
    }
}

// The pool gets one function that makes a batch and one that empties its block list. Quality,
// offset and bounds are not reset here, because AddToScene overwrites them each time.
TerrainRenderBatch* TerrainRenderInterfaceBase::GetFreeRenderBatch()
{
    uint32_t const frame = CurrentFrameCount();
    return m_pool.Take(
        frame, [&] { return new TerrainRenderBatch(this); }, [](TerrainRenderBatch& batch) { batch.m_blocks.clear(); });
}

// Makes the block's grass if grass is enabled and registers the block with its terrain as loaded.
// It runs when a block is queued and again for each layer lookup in GetBlocksInLayer, so it must
// bear repeated calls for one block.
void TerrainRenderInterfaceBase::PrepareBlock(TerrainBlock& block)
{
    TerrainBase* terrain = block.GetTerrain();
    if (IsGrassEnabled())
        block.GetGrass().CreateGrass(terrain, block.GetLayers(), block.GetBlockX(), block.GetBlockZ(),
                                     block.GetNumXSamples(), block.GetNumZSamples(), nullptr);
    if (terrain != nullptr)
        terrain->AddLoadedObject(&block);
}

void TerrainRenderInterfaceBase::AddToScene(GraphicsScene& scene, Region* region, mem::vector<TerrainObject*> objects)
{
    bool const anyBlock = std::any_of(objects.begin(), objects.end(), [](TerrainObject* object) {
        return object != nullptr && object->GetRTTIClassInfo().IsA(&TerrainBlock::GetStaticClassInfo());
    });
    // A batch without a block would never be drawn, so never freed.
    if (!anyBlock)
        return;
    TerrainRenderBatch* batch = GetFreeRenderBatch();
    batch->m_quality = GetCurrentQuality();
    batch->m_regionOffset = GetRegionOffset(region);
    float const inf = std::numeric_limits<float>::infinity();
    // The bounds start inside out, so the first box replaces both corners and later ones only
    // widen them: boxes spanning 0 to 9 and 9 to 18 in x give 0 to 18. The block found above
    // ensures that at least one box is merged.
    Vec3 lo(inf, inf, inf);
    Vec3 hi(-inf, -inf, -inf);
    for (TerrainObject* object : objects) {
        if (object == nullptr)
            continue;
        if (object->GetRTTIClassInfo().IsA(&TerrainBlock::GetStaticClassInfo())) {
            auto* block = static_cast<TerrainBlock*>(object);
            PrepareBlock(*block);
            batch->m_blocks.push_back(block);
        }
        // Objects that are not blocks widen the bounds too, although the batch does not draw them.
        ABBox const& box = object->GetBoundingBox();
        Vec3 const bmin = box.GetMin();
        Vec3 const bmax = box.GetMax();
        lo = Vec3(std::min(lo.x, bmin.x), std::min(lo.y, bmin.y), std::min(lo.z, bmin.z));
        hi = Vec3(std::max(hi.x, bmax.x), std::max(hi.y, bmax.y), std::max(hi.z, bmax.z));
    }
    batch->m_bounds = ABBox::FromMinMax(lo, hi);
    scene.AddRenderable(batch, region);
}

// Compares the squared distance from the sphere's centre to the nearest point of the block's box
// with the squared radius, which saves a square root. For a box from 0 to 9 on each axis and a
// centre at (12, 5, 13) the distances are 3, 0 and 4, so the sum is 25 and a radius of 5 just
// touches.
bool TerrainRenderInterfaceBase::TouchesSphere(TerrainBlock const& block, Sphere const& sphere)
{
    // A radius of zero or less means no limit, so passes without a light sphere keep their blocks.
    // Written as a negation so that a NaN radius also ends up here.
    if (!(sphere.radius > 0.0f))
        return true;
    Vec3 const lo = block.GetBoundingBox().GetMin();
    Vec3 const hi = block.GetBoundingBox().GetMax();
    float const c[3] = {sphere.center.x, sphere.center.y, sphere.center.z};
    float const l[3] = {lo.x, lo.y, lo.z};
    float const h[3] = {hi.x, hi.y, hi.z};
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float const outside = c[axis] < l[axis] ? l[axis] - c[axis] : (c[axis] > h[axis] ? c[axis] - h[axis] : 0.0f);
        squared += outside * outside;
    }
    return squared <= sphere.radius * sphere.radius;
}

// Appends to the list without clearing it, so the caller must pass an empty one for each layer.
// The blocks keep the order of the batch.
void TerrainRenderInterfaceBase::GetBlocksInLayer(TerrainRenderBatch const* batch, int layer,
                                                  mem::vector<TerrainBlock*>& out, Sphere const& sphere) const
{
    out.reserve(out.size() + batch->GetBlocks().size());
    for (TerrainBlock* block : batch->GetBlocks()) {
        if (!TouchesSphere(*block, sphere))
            continue;
        PrepareBlock(*block);
        for (unsigned carried : block->GetLayers()) {
            // Relies on the block's layers being ascending: for layers 0, 2, 5 and a wanted 3 the
            // search ends at 5. The wider type lets an unsigned layer be compared with a signed
            // one, and a negative layer matches nothing.
            if (static_cast<int64_t>(carried) > layer)
                break;
            if (static_cast<int64_t>(carried) == layer) {
                out.push_back(block);
                break;
            }
        }
    }
}

// ---- Shared by the renderers ----

TerrainRenderInterfaceBase::PassParameters const& TerrainRenderInterfaceBase::Parameters()
{
    // Built on the first call and shared from then on, so the parameter names are not made again
    // for each draw.
    static PassParameters const names;
    return names;
}

// A base pass and its plain pass share one shader and differ only by the style chosen in
// GetShaderStyle. The default covers both ground passes.
GraphicsShader2 const* TerrainRenderInterfaceBase::PassShader(int pass, GraphicsShader2 const* ground,
                                                              GraphicsShader2 const* grass,
                                                              GraphicsShader2 const* clutter)
{
    switch (pass) {
    case TerrainRenderBatch::PASS_CLUTTER_BASE:
    case TerrainRenderBatch::PASS_CLUTTER:
        return clutter;
    case TerrainRenderBatch::PASS_GRASS_BASE:
    case TerrainRenderBatch::PASS_GRASS:
        return grass;
    default:
        return ground;
    }
}

RenderVertexDeclaration* TerrainRenderInterfaceBase::CreateGrassDeclaration(RenderDevice& device)
{
    RenderVertexElement const elements[] = {{0, 0, 2}, {0, 1, 2}, {0, 4, 1}, {1, 7, 1}};
    // The count must follow the length of the array above.
    return device.CreateVertexDeclaration(elements, 4);
}

int TerrainRenderInterfaceBase::StyleSortOrder(GraphicsShader2 const* shader, Name const& style)
{
    if (shader == nullptr)
        return 0;
    // The shader has to be available before its styles are searched. A missing shader or an
    // unknown style sorts as 0.
    shader->EnsureAvailable();
    unsigned const found = shader->FindStyleByName(style);
    return found != GraphicsShader2::kNoStyle ? shader->GetSortOrder(found) : 0;
}

Mat4 TerrainRenderInterfaceBase::ObjectToScreen(GraphicsScene const& scene, RenderablePass const& pass)
{
    return Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix());
}

// The rotation transposed twice and the translation, negated, in the bottom
// row.
Mat4 TerrainRenderInterfaceBase::NormalMatrix(GraphicsScene const& scene, RenderablePass const& pass)
{
    // Goes from region to scene first and then to the camera; the order of the two matrices
    // matters.
    Mat4 const toCamera = Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToCameraMatrix());
    Mat4 rigid;
    for (int r = 0; r < 3; ++r) {
        // This transpose and the one on return cancel out, so the rotation part keeps its values.
        // The translation goes into the last column and the final transpose moves it to the bottom
        // row: (5, 0, -2) ends up there as (-5, 0, 2).
        for (int c = 0; c < 3; ++c)
            rigid(r, c) = toCamera(c, r);
        rigid(r, 3) = -toCamera(r, 3);
    }
    return rigid.Transpose();
}

// Wraps one draw in a named performance event; begin and end must stay paired around it. The
// device must not be null.
void TerrainRenderInterfaceBase::LabelledRender(GraphicsShader2 const& shader, char const* label, RenderDevice* device,
                                                int firstIndex, int vertexCount, int triangles)
{
    device->BeginPerfEvent(label);
    shader.Render(label, device, RenderPrimitiveType{}, firstIndex, vertexCount, triangles, 0, 0);
    device->EndPerfEvent();
}

// Writes two triangles for each accepted cell and draws them all in one call. False means only
// that the buffer could not be locked; a run in which no cell passed the test draws nothing and
// still answers true.
bool TerrainRenderInterfaceBase::DrawAcceptedCells(mem::vector<TerrainBlock*> const& blocks, unsigned samplesX,
                                                   unsigned samplesZ, CellTest accept, void const* context,
                                                   GraphicsShader2 const& shader, GraphicsCanvas& canvas,
                                                   char const* label) const
{
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    unsigned const capacity = static_cast<unsigned>(blocks.size()) * kIndicesPerBlock;
    uint32_t* out = indices != nullptr ? indices->Lock(capacity) : nullptr;
    if (out == nullptr) {
        Log(LOG_WARNING, "Couldn't lock index buffer for rendering");
        return false;
    }
    unsigned written = 0;
    for (TerrainBlock const* block : blocks) {
        // Block coordinates count blocks, so they are multiplied up to the sample at the block's
        // first corner.
        int const x0 = block->GetBlockX() * TerrainBlock::kCellsPerBlock;
        int const z0 = block->GetBlockZ() * TerrainBlock::kCellsPerBlock;
        // A block with 10 samples on a side has 9 cells, with corners z0 to z0 + 8, hence the
        // minus 2 with an inclusive bound.
        for (int z = z0; z <= z0 + block->GetNumZSamples() - 2; ++z) {
            for (int x = x0; x <= x0 + block->GetNumXSamples() - 2; ++x) {
                if (!accept(context, x, z))
                    continue;
                // A block never spans more than its 81 cells.
                if (written + 6 > capacity)
                    continue;
                // Indices address the vertex grid of the whole map, row by row. With 33 samples
                // along x, cell (2, 1) has row 35 and next 68, which gives the triangles 69, 68,
                // 35 and 35, 36, 69. Both share the diagonal from 35 to 69 and turn the same way.
                uint32_t const row = samplesX * static_cast<unsigned>(z) + static_cast<unsigned>(x);
                uint32_t const next = row + samplesX;
                uint32_t const cell[6] = {next + 1, next, row, row, row + 1, next + 1};
                for (uint32_t index : cell)
                    out[written++] = index;
            }
        }
    }
    // Must run even if nothing was written, and before the buffer is bound for drawing.
    indices->Unlock();
    if (written == 0)
        return true;
    indices->Bind();
    // Drawing starts where this lock began in the dynamic buffer. The vertex count is that of the
    // whole map, since the indices may reach any of its samples.
    LabelledRender(shader, label, canvas.GetRenderDevice(), indices->GetLockedStart(),
                   static_cast<int>(samplesX * samplesZ), static_cast<int>(written / 3));
    return true;
}

GraphicsShader2 const* TerrainRenderInterfaceBase::BeginGroundShader(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                                                     RenderablePass const& pass,
                                                                     RenderVertexBuffer* mapVertices,
                                                                     RenderVertexDeclaration const* declaration,
                                                                     bool setObjectToWorld) const
{
    GraphicsShader2 const* shader = GetLayerShader();
    RenderDevice* device = canvas.GetRenderDevice();
    // All requirements are tested before any device state changes, so a null result leaves nothing
    // to undo. After a successful return the shader is begun and the caller has to end it.
    if (shader == nullptr || device == nullptr || !scene.IsRenderFlagSet(kGroundRenderFlag) || mapVertices == nullptr ||
        declaration == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
        return nullptr;
    device->SetVertexBuffer(0, mapVertices, 0, TerrainDeviceResources::kMapVertexSize);
    device->SetVertexDeclaration(const_cast<RenderVertexDeclaration*>(declaration));
    PassParameters const& p = Parameters();
    shader->Begin();
    shader->SetFloat4x4(p.objectToRegion, 0, Mat4());
    shader->SetFloat4x4(p.objectToScreen, 0, ObjectToScreen(scene, pass));
    if (setObjectToWorld)
        shader->SetFloat4x3(p.objectToWorld, 0, pass.regionToScene);
    shader->SetFloat3(p.regionToSceneOffset, 0, pass.regionToScene.origin);
    return shader;
}

// Draws either the clutter or the grass layers of a batch, depending on the pass index, with one
// draw per block and layer. The blocks list is working space: it must come in empty, and it is
// empty again on return.
void TerrainRenderInterfaceBase::DrawGrassPass(TerrainRenderBatch const* batch, TerrainBase const& terrain,
                                               GraphicsCanvas& canvas, GraphicsScene const& scene,
                                               RenderablePass const& pass, uint32_t gate, bool setNormalMatrix,
                                               ClutterBufferOf clutterBuffer, void const* context,
                                               mem::vector<TerrainBlock*>& blocks) const
{
    RenderDevice* device = canvas.GetRenderDevice();
    if (device == nullptr || !scene.IsRenderFlagSet(gate) || GetGrassVertexDeclaration() == nullptr)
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
    PassParameters const& p = Parameters();
    shader->Begin();
    if (setNormalMatrix)
        shader->SetFloat4x4(p.normalMatrix, 0, NormalMatrix(scene, pass));
    shader->SetFloat4x3(p.objectToWorld, 0, pass.regionToScene);
    shader->SetFloat4x4(p.objectToScreen, 0, ObjectToScreen(scene, pass));
    shader->SetFloat3(p.terrainOffset, 0, pass.regionToScene.origin);
    unsigned const layers = terrain.GetNumTextureLayers();
    for (unsigned layer = 0; layer < layers; ++layer) {
        TerrainType const* type = terrain.GetLayerTerrainType(layer);
        // Splits the layers between the two kinds of pass: a type with a clutter mesh is drawn by
        // the clutter passes only, one without by the grass passes only.
        if (type == nullptr || (type->GetClutterMesh() != nullptr) != clutter)
            continue;
        // Clutter needs indices that follow its own mesh, so each layer has its buffer. Grass
        // blades are all quads and share the canvas's one.
        RenderIndexBuffer* indexBuffer = clutter ? clutterBuffer(context, layer) : canvas.GetQuadIndexBuffer();
        if (indexBuffer == nullptr)
            continue;
        GetBlocksInLayer(batch, static_cast<int>(layer), blocks, pass.lightSphere);
        if (blocks.empty())
            continue;
        int faces = 0;
        if (clutter) {
            // The mesh has to be available before its faces are counted.
            type->GetClutterMesh()->EnsureAvailable();
            faces = static_cast<int>(type->GetClutterMesh()->GetNumFaces());
        }
        device->SetIndexBuffer(indexBuffer);
        // Opens a nested level for the parameters of this layer, closed by the End() at the bottom
        // of the loop.
        shader->Begin();
        type->SetGrassShaderParams(*shader);
        for (TerrainBlock* block : blocks) {
            GrassObject::GrassBlock const* grass = block->GetGrassLayer(layer);
            // A block can carry the layer and still have no blades or no buffers for it, for
            // instance when grass is switched off; it is skipped without ending the layer.
            if (grass == nullptr || grass->bladeCount == 0 || grass->geometry.vertexBuffer == nullptr ||
                grass->geometry.offsetBuffer == nullptr)
                continue;
            // A clutter mesh of 12 faces with 20 copies draws 240 triangles. For grass the same 20
            // blades use 80 vertices and 40 triangles, four and two per quad.
            int const n = grass->bladeCount;
            grass->geometry.vertexBuffer->Bind(0, GrassObject::kVertexSize);
            grass->geometry.offsetBuffer->Bind(1, GrassObject::kOffsetSize);
            if (clutter)
                LabelledRender(*shader, label, device, 0, n * grass->geometry.verticesPerBlade, n * faces);
            else
                LabelledRender(*shader, label, device, 0, 4 * n, 2 * n);
        }
        // GetBlocksInLayer appends, so blocks left here would be drawn again with the next layer's
        // parameters.
        blocks.clear();
        shader->End();
    }
    shader->End();
}

} // namespace GAME
