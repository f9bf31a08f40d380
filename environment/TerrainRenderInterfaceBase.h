#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/IntVec3.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/RenderBatchPool.h"

#include <cstdint>

namespace GAME {

class GraphicsShader2;
class Name;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainBase;
class TerrainBlock;
class TerrainObject;
class TerrainRenderInterfaceBase;
struct Coords;
struct Sphere;

// One submission of a terrain's visible blocks to a scene: six passes (solid
// ground, layered ground, clutter and grass in base and lit styles), each
// drawn by the renderer that filled the batch. Owned by that renderer's
// pool. Filled on the thread that builds the scene; queried by the scene
// renderer's prepare jobs and drawn on its drawing thread, never while the
// renderer takes a batch.
class TerrainRenderBatch final : public GraphicsRenderable, public PooledRenderBatch
{
public:
    enum Pass : int
    {
        PASS_GROUND_SOLID = 0,
        PASS_GROUND = 1,
        PASS_CLUTTER_BASE = 2,
        PASS_GRASS_BASE = 3,
        PASS_CLUTTER = 4,
        PASS_GRASS = 5,
        NUM_PASSES = 6,
    };

    explicit TerrainRenderBatch(TerrainRenderInterfaceBase* owner) : m_owner(owner) {}
    ~TerrainRenderBatch() = default;
    TerrainRenderBatch(TerrainRenderBatch const&) = delete;
    TerrainRenderBatch& operator=(TerrainRenderBatch const&) = delete;

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    // The light index is the scene renderer's; all bits set for a pass
    // without a light, which in unsigned arithmetic puts the ground 10
    // below that of light 0.
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned lightIndex,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    // Draws through the owner, then lets the batch be taken again.
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override;

    TerrainRenderInterfaceBase* GetOwner() const { return m_owner; }
    mem::vector<TerrainBlock*> const& GetBlocks() const { return m_blocks; }
    int GetQuality() const { return m_quality; }
    IntVec3 const& GetRegionOffset() const { return m_regionOffset; }

private:
    friend class TerrainRenderInterfaceBase;

    TerrainRenderInterfaceBase* m_owner;
    mem::vector<TerrainBlock*> m_blocks;
    int m_quality = 0;
    ABBox m_bounds;
    IntVec3 m_regionOffset;
};

// The common base of the terrain renderers: the batch pool, the ground
// shaders of the three quality levels, the grass and clutter shaders and the
// grass vertex declaration, and the drawing rules both renderers share.
// Each terrain owns one. Holds no lock: taking a batch (AddToScene) and
// drawing a pass of the same renderer must not overlap.
class TerrainRenderInterfaceBase
{
public:
    static constexpr char const* kLowQualityShader = "shaders/terrain/terrainlowquality.ssh";
    static constexpr char const* kMediumQualityShader = "shaders/terrain/terrainmediumquality.ssh";
    static constexpr char const* kHighQualityShader = "shaders/terrain/terrainhighquality.ssh";
    static constexpr char const* kGrassShader = "shaders/grass.ssh";
    static constexpr char const* kClutterShader = "shaders/clutter.ssh";
    // Indices a block's 81 cells take.
    static constexpr unsigned kIndicesPerBlock = 486;
    // The scene render flags of the ground and of the run-time grass.
    static constexpr uint32_t kGroundRenderFlag = 1;
    static constexpr uint32_t kGrassRenderFlag = 2;

    TerrainRenderInterfaceBase();
    virtual ~TerrainRenderInterfaceBase();
    TerrainRenderInterfaceBase(TerrainRenderInterfaceBase const&) = delete;
    TerrainRenderInterfaceBase& operator=(TerrainRenderInterfaceBase const&) = delete;

    // ---- The virtual interface, in its fixed order ----
    virtual void RenderGround(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                              GraphicsScene const& scene, RenderablePass const& pass, bool descending) const = 0;
    virtual void RenderGroundSolid(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                                   GraphicsScene const& scene, RenderablePass const& pass) const = 0;
    virtual void RenderGrass(TerrainRenderBatch const* batch, Name const& style, GraphicsCanvas& canvas,
                             GraphicsScene const& scene, RenderablePass const& pass) const = 0;
    virtual void DrawLayerCountLabels(Coords const&) const {}
    // Appends, in batch order, the blocks of the batch that touch the
    // sphere (any, for a radius of 0) and carry the layer; every block in
    // the sphere gets its grass and is marked loaded. `out` is not emptied.
    virtual void GetBlocksInLayer(TerrainRenderBatch const* batch, int layer, mem::vector<TerrainBlock*>& out,
                                  Sphere const& sphere) const;

    // ---- Non-virtual ----
    // Submits the terrain blocks among the objects as one batch; a list
    // without a block submits nothing.
    void AddToScene(GraphicsScene& scene, Region* region, mem::vector<TerrainObject*> objects);
    // The ground shader of the current terrain quality.
    GraphicsShader2 const* GetLayerShader() const;
    GraphicsShader2 const* GetGrassShader() const { return m_grassShader; }
    GraphicsShader2 const* GetClutterShader() const { return m_clutterShader; }
    RenderVertexDeclaration* GetGrassVertexDeclaration() const { return m_grassDeclaration; }
    size_t GetNumPooledBatches() const { return m_pool.GetSize(); }

    // The engine's terrain quality and grass switch, 0 and off without one.
    static int GetCurrentQuality();
    static bool IsGrassEnabled();
    // Whether the block's box is within the sphere; every box is for a
    // radius of 0.
    static bool TouchesSphere(TerrainBlock const& block, Sphere const& sphere);
    // Builds the block's grass when grass is on and enters it into its
    // terrain's loaded set.
    static void PrepareBlock(TerrainBlock& block);
    // (offset mod 10) x 0.1, the remainder keeping the dividend's sign.
    static float TextureOffset(int32_t offset) { return static_cast<float>(offset % 10) * 0.1f; }

    // The shader parameter names of the ground and grass passes.
    struct PassParameters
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
    static PassParameters const& Parameters();
    static Mat4 ObjectToScreen(GraphicsScene const& scene, RenderablePass const& pass);
    // The transpose of the rigid inverse of object-to-camera.
    static Mat4 NormalMatrix(GraphicsScene const& scene, RenderablePass const& pass);
    // The label names the draw in the device's debug events.
    static void LabelledRender(GraphicsShader2 const& shader, char const* label, RenderDevice* device, int firstIndex,
                               int vertexCount, int triangles);
    // The four-element declaration of grass vertices and their offsets.
    static RenderVertexDeclaration* CreateGrassDeclaration(RenderDevice& device);
    // The shader of a pass of the six: clutter, grass or ground.
    static GraphicsShader2 const* PassShader(int pass, GraphicsShader2 const* ground, GraphicsShader2 const* grass,
                                             GraphicsShader2 const* clutter);
    // The sort order the shader gives the style, 0 without either.
    static int StyleSortOrder(GraphicsShader2 const* shader, Name const& style);

protected:
    // Writes the two triangles of every cell of the blocks that `accept`
    // (x, z) takes into the canvas's dynamic index buffer, over a map of
    // samplesX by samplesZ samples, and draws them with `shader`. False when
    // the lock failed (logged).
    template <class Accept>
    bool DrawCells(mem::vector<TerrainBlock*> const& blocks, unsigned samplesX, unsigned samplesZ, Accept const& accept,
                   GraphicsShader2 const& shader, GraphicsCanvas& canvas, char const* label) const
    {
        return DrawAcceptedCells(
            blocks, samplesX, samplesZ,
            [](void const* context, int x, int z) { return (*static_cast<Accept const*>(context))(x, z); }, &accept,
            shader, canvas, label);
    }

    // Binds the map vertex buffer and its declaration and begins the ground
    // shader of the current quality with the parameters both ground passes
    // set (and "objectToWorldMatrix" when asked); null, with nothing begun,
    // without a shader, device, the ground render flag, the buffers or the
    // canvas's dynamic index buffer.
    GraphicsShader2 const* BeginGroundShader(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                             RenderablePass const& pass, RenderVertexBuffer* mapVertices,
                                             RenderVertexDeclaration const* declaration, bool setObjectToWorld) const;
    // Where a renderer keeps a layer's clutter index buffer.
    using ClutterBufferOf = RenderIndexBuffer* (*)(void const* context, unsigned layer);
    // A grass or clutter pass (2 to 5) over the layers in ascending order,
    // while the scene's render flag `gate` is set and there is a device:
    // each layer with blocks in `blocks` (filled per layer, emptied after
    // it) draws every block's grass of that layer between its own Begin and
    // End. Clutter layers are those whose type has a clutter mesh; a layer
    // without an index buffer is skipped.
    void DrawGrassPass(TerrainRenderBatch const* batch, TerrainBase const& terrain, GraphicsCanvas& canvas,
                       GraphicsScene const& scene, RenderablePass const& pass, uint32_t gate, bool setNormalMatrix,
                       ClutterBufferOf clutterBuffer, void const* context, mem::vector<TerrainBlock*>& blocks) const;

private:
    using CellTest = bool (*)(void const* context, int x, int z);
    bool DrawAcceptedCells(mem::vector<TerrainBlock*> const& blocks, unsigned samplesX, unsigned samplesZ,
                           CellTest accept, void const* context, GraphicsShader2 const& shader, GraphicsCanvas& canvas,
                           char const* label) const;
    TerrainRenderBatch* GetFreeRenderBatch();

    RenderBatchPool<TerrainRenderBatch> m_pool;
    RenderVertexDeclaration* m_grassDeclaration = nullptr;
    GraphicsShader2 const* m_lowShader = nullptr;
    GraphicsShader2 const* m_mediumShader = nullptr;
    GraphicsShader2 const* m_highShader = nullptr;
    GraphicsShader2 const* m_grassShader = nullptr;
    GraphicsShader2 const* m_clutterShader = nullptr;
};

} // namespace GAME
