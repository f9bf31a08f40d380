#pragma once

#include "environment/TerrainBase.h"
#include "environment/TerrainDeviceResources.h"
#include "environment/TerrainHeights.h"
#include "environment/TerrainLayerStack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class RenderIndexBuffer;
class RenderVertexBuffer;
class TerrainRenderInterfaceRT;

// A texture layer of the run-time ground.
struct TerrainRunTimeLayer
{
    // Null when the record named no type that could be made.
    TerrainType* type = nullptr;
    RenderTexture* opacityTexture = nullptr;
    // One byte per cell; empty for the bottom layer, which is opaque.
    std::vector<uint8_t> opacity;
    RenderIndexBuffer* clutterIndexBuffer = nullptr;
    unsigned clutterCopies = 0;
};

// The compiled, read-only ground that shipped levels carry: sample heights,
// a per-sample mask of visibility and layer presence (bit 0 visible, layer
// k at overall bit k + 1), and the texture layers with their opacity maps.
// Textures and map geometry are made only by LoadRenderData, and the grass
// of blocks not drawn for a while is released. Load and LoadRenderData run
// on the level-loading thread before the level joins the world, and
// PrepareRenderData there while it is in use; the rest on the main thread.
// Holds no lock.
class TerrainRT final : public TerrainLayerStack<TerrainRunTimeLayer>
{
public:
    using Layer = TerrainRunTimeLayer;

    // Side of the bottom layer's all-opaque opacity texture.
    static constexpr unsigned kBottomOpacitySize = 8;

    explicit TerrainRT(Region* region);
    ~TerrainRT() override;

    // The run-time form (TerrainFormats.cpp). Every field is bounded by the
    // reader's block: a short or hostile block answers false (logged) and
    // leaves the terrain empty.
    bool Load(BinaryReader& reader, int levelVersion) override;
    void Unload() override;
    // False without a render device.
    bool LoadRenderData() override;
    // The types' textures, the opacity textures and the map geometry; null
    // without a render device.
    std::unique_ptr<TerrainRenderData> PrepareRenderData() const override;
    // Sets the render-data flag; what the terrain holds already stays, and
    // the built copy of it is released.
    void AdoptRenderData(std::unique_ptr<TerrainRenderData> data) override;
    bool HasRenderData() const { return m_renderDataLoaded; }

    // ---- Heights ----
    float GetHeight(unsigned x, unsigned z) const override { return m_heights[x + z * GetNumXSamples()]; }
    float GetHeightInterpolated(float x, float z) const override
    {
        return m_heights.empty() ? 0.0f : HeightView().Interpolate(x, z);
    }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return HeightView().FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override;

    // ---- Masks and layers ----
    unsigned GetMaskLength() const { return m_maskLength; }
    // No range check: the sample must be inside the grid.
    uint8_t const* GetMask(unsigned x, unsigned z) const
    {
        return m_masks.data() + (x + static_cast<size_t>(z) * GetNumXSamples()) * m_maskLength;
    }
    // Whether layer `layer` shows at the sample (overall bit layer + 1).
    // No range check on the sample.
    bool HasLayerBit(unsigned layer, unsigned x, unsigned z) const
    {
        unsigned const bit = layer + 1;
        return bit / 8 < m_maskLength && (GetMask(x, z)[bit / 8] & (1u << (bit % 8))) != 0;
    }
    // No range check: callers pass samples inside the grid.
    bool IsInvisible(int x, int z) const override
    {
        return (GetMask(static_cast<unsigned>(x), static_cast<unsigned>(z))[0] & 1u) == 0;
    }
    // 255 for the bottom layer; 0 outside the layers or cells.
    unsigned char GetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ) const override;
    unsigned char GetLayerOpacityInterpolated(unsigned layer, float x, float z) const override;
    // Every layer with its bit set in the box's samples, ascending.
    void GetLayersInBox(mem::vector<unsigned>& layers, ABBox const& box) const override;

    // ---- Per frame ----
    void AddToScene(GraphicsScene& scene, Frustum const& frustum) override;
    void Update(Frustum const* frustums, unsigned count, int elapsedMs) override;
    void PreLoadFrustums(Frustum const* frustums, unsigned count) override;
    void PreLoad(bool full) override;
    void CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                bool fallOff) override;
    void CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff) override;
    void CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                         bool fallOff) override;
    int GetQuality() const override;
    GraphicsShader2 const* GetLayerShader() const override;
    TerrainRenderInterfaceRT* GetRenderer() const { return m_renderer.get(); }

    // ---- Rays and geometry ----
    void GetIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                         int& hitZ) const override;
    using TerrainBase::GetIntersection;
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float unused) override;
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset) override;

    // ---- Device resources ----
    RenderVertexDeclaration const* GetVertexDeclaration() const override { return m_vertexDeclaration; }
    RenderVertexBuffer* GetMapVertexBuffer() const { return m_vertexBuffer; }
    void CreateMapGeometry() override;
    void DestroyMapGeometry() override;
    void CreateClutterIndexBuffer(int layer);
    GrassObject::GrassGeometry CreateGrassGeometry(int count, int perBlade, int variant) override;
    void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry) override;
    size_t GetNumCachedGrassGeometries() const { return m_grassCache.GetSize(); }
    void PreDeviceReset() override;
    // Rebuilds the device resources only once render data was loaded.
    void PostDeviceReset() override;
    void ReloadGenerationDependentData() override;

private:
    TerrainHeightView HeightView() const
    {
        return TerrainHeightView{m_heights.data(), GetNumXSamples(), GetNumYSamples()};
    }
    unsigned CellsX() const { return GetNumXSamples() > 0 ? GetNumXSamples() - 1 : 0; }
    unsigned CellsZ() const { return GetNumYSamples() > 0 ? GetNumYSamples() - 1 : 0; }
    void CreateLayerOpacityTexture(unsigned layer);
    RenderTexture* MakeLayerOpacityTexture(unsigned layer) const;
    void ReleaseDeviceResources();
    // Load's body; Load empties the terrain when this fails.
    bool ReadRunTimeForm(BinaryReader& reader);

    std::unique_ptr<TerrainRenderInterfaceRT> m_renderer;
    RenderVertexBuffer* m_vertexBuffer = nullptr;
    RenderVertexDeclaration* m_vertexDeclaration = nullptr;
    unsigned m_maskLength = 0;
    std::vector<uint8_t> m_masks;
    std::vector<float> m_heights;
    TerrainGrassCache m_grassCache;
    bool m_renderDataLoaded = false;
    mem::vector<TerrainObject*> m_sceneObjects;
    mem::vector<TerrainObject*> m_preloadObjects;
    mem::vector<bool> m_inFirstFrustum;
};

} // namespace GAME
