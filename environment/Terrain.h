#pragma once

#include "engine/DirtyRect.h"
#include "engine/DirtyRectSet.h"
#include "environment/TerrainBase.h"
#include "environment/TerrainDeviceResources.h"
#include "environment/TerrainHeights.h"
#include "environment/TerrainLayerStack.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryWriter;
class GraphicsPrimitiveDrawer;
class ImpassableData;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class TerrainRenderInterface;
struct Coords;

// A texture layer of the editable ground.
struct TerrainEditableLayer
{
    TerrainType* type = nullptr;
    RenderTexture* opacityTexture = nullptr;
    // One byte per cell, 0 transparent to 255 opaque.
    std::vector<uint8_t> opacity;
    // One Terrain::CoverageClass per cell.
    std::vector<int> classes;
    RenderIndexBuffer* clutterIndexBuffer = nullptr;
    // Copies of the clutter mesh a draw may use: the 16-bit indices of
    // later copies wrap once copies times vertices passes 65536.
    unsigned clutterCopies = 0;
};

// The editable ground of a level: heights derived from per-sample offsets,
// cut-out samples, per-cell passability and a stack of texture layers, each
// with its terrain type, opacity map and texture, coverage classes and
// clutter index buffer. Edits mark dirty rectangles that the next Update
// applies. Built on the level-loading thread (or by the editor), then used
// on the main thread only.
class Terrain : public TerrainLayerStack<TerrainEditableLayer>
{
public:
    // A sample's height is base + (modifier - base) * weight.
    struct Offset
    {
        float baseHeight = 0.0f;
        float modifierHeight = 0.0f;
        float modifierWeight = 0.0f;
    };

    // Coverage classes of a layer in a cell.
    enum CoverageClass : int
    {
        COVERAGE_HIDDEN = 0,
        COVERAGE_CLEAR = 1,
        COVERAGE_PARTIAL = 2,
        COVERAGE_OPAQUE = 3,
    };

    using TerrainLayer = TerrainEditableLayer;

    static constexpr bool useGrassBufferCache = true;
    static constexpr unsigned maxGrassBufferCacheSize = TerrainGrassCache::kMaxSize;
    static constexpr unsigned kClutterCopies = TerrainDeviceResources::kClutterCopies;
    static constexpr unsigned kMapVertexSize = TerrainDeviceResources::kMapVertexSize;

    explicit Terrain(Region* region);
    ~Terrain() override;

    // Flat ground of (cellsX + 1) by (cellsZ + 1) samples at height 0, all
    // visible and passable, no layers.
    void New(unsigned cellsX, unsigned cellsZ);
    // The stored forms (TerrainFormats.cpp). The readers take only what the
    // reader's block holds: a short or hostile block answers false (logged)
    // and leaves the terrain empty.
    bool Load(BinaryReader& reader, int levelVersion) override;
    void Save(BinaryWriter& writer) const;
    void SaveRunTimeFormat(BinaryWriter& writer) const;
    bool LoadRenderData() override { return true; }
    void Unload() override;
    void SetNumXSamples(int count);
    void SetNumYSamples(int count);

    // ---- Heights ----
    float GetHeight(unsigned x, unsigned z) const override;
    // Final, so that callers holding the editable form get it inlined.
    float GetHeightInterpolated(float x, float z) const final
    {
        return m_heights.empty() ? 0.0f : HeightView().Interpolate(x, z);
    }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override;
    Vec3 GetNormalInterpolated(float x, float z) const override;
    // 0 outside the grid.
    float GetBaseHeight(unsigned x, unsigned z) const;
    // Outside the grid nothing changes.
    void SetBaseHeight(unsigned x, unsigned z, float height);
    void GetTerrainVertex(Vec3& vertex, unsigned x, unsigned z) const;
    Offset const* GetOffset() const { return m_offsets.data(); }

    // ---- Layers ----
    // False for a record that makes no TerrainType and for a type already
    // present (names compared lower-cased with '/' as '\').
    bool AddLayer(std::string const& recordName);
    void MoveUpLayer(unsigned layer);
    void MoveDownLayer(unsigned layer);
    void DeleteLayer(unsigned layer);
    void SetLayerTerrainType(unsigned layer, std::string const& recordName);
    // 0 outside the layers or cells.
    unsigned char GetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ) const override;
    unsigned char GetLayerOpacityInterpolated(unsigned layer, float x, float z) const override;
    // The bottom layer and cells outside the grid are ignored.
    void SetLayerOpacity(unsigned layer, unsigned cellX, unsigned cellZ, unsigned char opacity);
    void UpdateLayerOpacity(unsigned layer);
    void GetLayersInBox(mem::vector<unsigned>& layers, ABBox const& box) const override;
    // COVERAGE_HIDDEN outside the layers or cells.
    int GetLayerClass(unsigned layer, unsigned cellX, unsigned cellZ) const;

    // ---- Cut-outs and passability ----
    bool IsInvisible(int x, int z) const override;
    // Outside the grid nothing changes.
    void SetInvisible(int x, int z, bool invisible);
    bool IsImpassable(int cellX, int cellZ) const;
    // Mode 0 and cells outside change nothing; 1 passable, else impassable.
    void SetPassable(int cellX, int cellZ, unsigned char mode);
    void PathingFirstPass();
    void SetImpassableData(ImpassableData const& data);

    // ---- Dirty rectangles ----
    void AddDirtyRect(DirtyRect const& rect);
    void AddOpacityDirtyRect(DirtyRect const& rect);
    void ProcessDirtyRects();
    void ProcessDirtyOpacityRects();
    DirtyRect GetRectForBox(ABBox const& box) const;
    ABBox GetBoxForRect(DirtyRect const& rect) const;
    void GetBlocksInDirtySet(DirtyRectSet const& set, mem::vector<int>& blocks) const;
    void GetObjectsInDirtySet(mem::vector<TerrainObject*>& objects, DirtyRectSet const& set, float margin) const;

    // ---- Per frame ----
    void Update(Frustum const* frustums, unsigned count, int elapsedMs) override;
    // Hands the blocks in the frustum to the terrain's renderer.
    void AddToScene(GraphicsScene& scene, Frustum const& frustum) override;
    // Null before the terrain first joined a scene.
    TerrainRenderInterface* GetRenderer() const { return m_renderer.get(); }
    void PreLoadFrustums(Frustum const* frustums, unsigned count) override;
    void PreLoad(bool full) override;
    void CreateGrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                bool fallOff) override;
    void CreateGrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff) override;
    void CreateGrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                         bool fallOff) override;
    // Disturbances and wind received, for the editor's statistics.
    uint32_t GetNumDisturbances() const { return m_numDisturbances; }
    int GetQuality() const override;
    // The ground shader of the current quality; makes the renderer, which
    // owns the shaders, when the terrain has not met a scene yet.
    GraphicsShader2 const* GetLayerShader() const override;
    void ShowTextureComplexity(bool show) { m_showTextureComplexity = show; }

    // ---- Rays and geometry ----
    void GetIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                         int& hitZ) const override;
    using TerrainBase::GetIntersection;
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset, float unused) override;
    void GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces, IntVec3 const& offset) override;

    // ---- Device resources (TerrainDevice.cpp) ----
    RenderVertexDeclaration const* GetVertexDeclaration() const override { return m_vertexDeclaration; }
    RenderVertexBuffer* GetMapVertexBuffer() const { return m_vertexBuffer; }
    void CreateMapGeometry() override;
    void DestroyMapGeometry() override;
    virtual void CreateClutterIndexBuffer(int layer);
    GrassObject::GrassGeometry CreateGrassGeometry(int count, int perBlade, int variant) override;
    void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry) override;
    size_t GetNumCachedGrassGeometries() const { return m_grassCache.GetSize(); }
    void PreDeviceReset() override;
    void PostDeviceReset() override;
    void ReloadGenerationDependentData() override;

    // ---- Editor drawing ----
    void RenderBorder(GraphicsPrimitiveDrawer& drawer);
    void RenderImpassableAreas(GraphicsPrimitiveDrawer& drawer, Coords const& frame) const;

private:
    unsigned CellsX() const { return GetNumXSamples() > 0 ? GetNumXSamples() - 1 : 0; }
    unsigned CellsZ() const { return GetNumYSamples() > 0 ? GetNumYSamples() - 1 : 0; }
    bool InsideSamples(long x, long z) const
    {
        return x >= 0 && z >= 0 && x < static_cast<long>(GetNumXSamples()) && z < static_cast<long>(GetNumYSamples());
    }
    bool InsideCells(long x, long z) const
    {
        return x >= 0 && z >= 0 && x < static_cast<long>(CellsX()) && z < static_cast<long>(CellsZ());
    }
    float GetHeightInternal(unsigned x, unsigned z) const { return m_heights[x + z * GetNumXSamples()]; }
    TerrainHeightView HeightView() const
    {
        return TerrainHeightView{m_heights.data(), GetNumXSamples(), GetNumYSamples()};
    }
    // The type a record makes, or null (logged when it is another class).
    TerrainType* CreateTerrainType(std::string const& recordName) const;
    bool InternalAddLayer(std::string const& recordName, uint8_t const* opacitySource);
    void ReleaseLayer(TerrainLayer& layer);
    void LayersChanged();
    void UpdateHeightMap(DirtyRect const& rect);
    void UpdateVertexBuffer(DirtyRectSet const& set);
    void UpdateVisibilityMap(DirtyRect const& cells);
    void CreateOpacityTexture(TerrainLayer& layer);
    bool SlopeImpassable(int cellX, int cellZ) const;
    void ClearGrassCache();
    RenderDevice* GetDevice() const;

    TerrainGrassCache m_grassCache;
    RenderVertexBuffer* m_vertexBuffer = nullptr;
    RenderVertexDeclaration* m_vertexDeclaration = nullptr;
    std::vector<float> m_heights;
    std::vector<uint8_t> m_invisible;
    std::vector<Offset> m_offsets;
    std::vector<uint8_t> m_impassable;
    DirtyRectSet m_dirtyRects;
    DirtyRectSet m_opacityDirtyRects;
    bool m_showTextureComplexity = false;
    uint32_t m_numDisturbances = 0;
    // Made on the first scene the terrain joins, or the first question for
    // its ground shader, when the graphics engine is there.
    mutable std::unique_ptr<TerrainRenderInterface> m_renderer;
};

} // namespace GAME
