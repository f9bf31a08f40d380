#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/IntVec3.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/RenderBatchPool.h"

#include <cstdint>

namespace GAME {

class GraphicsTexture;
class Region;
class RenderDevice;
class RenderTexture;
class RenderVertexDeclaration;
class Water;
class WaterElement;
class WaterRenderInterface;
class WaterType;
struct Frustum;

// One submission of the visible water elements of one water type: five
// passes (layer blocks, river segments, three shore-wave passes), drawn only
// for "emissiveStyle" and "fogStyle". Owned by its render interface's pool
// and filled again once drawn. Filled on the thread that builds the scene,
// drawn on the scene renderer's drawing thread, never both at once.
class WaterRenderBatch final : public GraphicsRenderable, public PooledRenderBatch
{
public:
    enum Pass : int
    {
        PASS_BLOCKS = 0,
        PASS_PATHS = 1,
        PASS_WAVES_FIRST = 2,
        NUM_PASSES = 5,
    };
    static constexpr int kSortOrder = 4000;

    WaterRenderBatch(WaterRenderInterface* owner, Water* water) : m_owner(owner), m_water(water) {}
    ~WaterRenderBatch() = default;
    WaterRenderBatch(WaterRenderBatch const&) = delete;
    WaterRenderBatch& operator=(WaterRenderBatch const&) = delete;

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int, Name const&, unsigned, RenderGenerationId) const override { return kSortOrder; }
    // The type's shader for blocks and rivers (none without a type), the
    // water's wave shader for the wave passes.
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    float GetOpacity(int, Name const&) const override { return 1.0f; }
    bool GetCastsShadows(unsigned) const override { return false; }
    unsigned GetLightGroup() const override { return 0; }
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override;

    WaterType const* GetWaterType() const { return m_type; }
    mem::vector<WaterElement*> const& GetElements() const { return m_elements; }
    IntVec3 const& GetWorldOffset() const { return m_worldOffset; }
    bool GetReflections() const { return m_reflections; }
    // Type parameter uploads of the latest pass drawn: one per change of
    // reflection texture.
    unsigned GetParameterUploads() const { return m_parameterUploads; }

private:
    friend class WaterRenderInterface;

    bool Reflects() const;
    void RenderSurfaces(RenderablePass const& pass, GraphicsScene const& scene) const;
    void RenderWaves(RenderablePass const& pass, GraphicsScene const& scene) const;

    WaterRenderInterface* m_owner;
    Water* m_water;
    WaterType const* m_type = nullptr;
    mem::vector<WaterElement*> m_elements;
    ABBox m_bounds;
    IntVec3 m_worldOffset;
    bool m_reflections = false;
    mutable unsigned m_parameterUploads = 0;
};

// The water's renderer: gathers the visible elements of the water's Space,
// sorts them by water type and hands the scene one pooled batch per type.
// Elements without a type (shore waves) make a batch of their own, whose
// block and river passes draw nothing and whose wave passes take the splash
// textures of the water's first typed layer, or else its first typed river.
// Main thread.
class WaterRenderInterface
{
public:
    static constexpr char const* kDefaultReflectionTexture = "system/textures/black.tex";

    WaterRenderInterface() = default;
    ~WaterRenderInterface();
    WaterRenderInterface(WaterRenderInterface const&) = delete;
    WaterRenderInterface& operator=(WaterRenderInterface const&) = delete;

    // Creates the vertex declaration and loads the default reflection texture.
    void Initialize(RenderDevice* device);
    // Deletes every batch, the declaration and the texture.
    void Destroy();
    // True when some element was visible; the frustum is in the region's frame.
    bool AddToScene(GraphicsScene& scene, Region* region, Frustum const& frustum);
    // The texture's frame by machine time; null without frames.
    RenderTexture const* GetDefaultReflectionTexture() const;
    void SetWater(Water* water) { m_water = water; }

    Water* GetWater() const { return m_water; }
    RenderDevice* GetDevice() const { return m_device; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration; }
    size_t GetNumPooledBatches() const { return m_pool.GetSize(); }
    // The type whose splash textures a typeless batch's wave passes use.
    WaterType const* GetWaveTextureType() const;

    // Stable, by type identity (typeless first).
    static void StortElementList(mem::vector<WaterElement*>& elements);

private:
    WaterRenderBatch* GetFreeRenderBatch();
    void FinishBatch(WaterRenderBatch* batch, GraphicsScene& scene, Region* region) const;

    RenderBatchPool<WaterRenderBatch> m_pool;
    mem::vector<WaterElement*> m_visible;
    Water* m_water = nullptr;
    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    GraphicsTexture const* m_defaultReflection = nullptr;
};

} // namespace GAME
