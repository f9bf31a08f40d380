#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "environment/GrassObject.h"
#include "graphics/GraphicsRenderable.h"
#include "scene/GraphicsMesh.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class Actor;
class BinaryReader;
class BinaryWriter;
class GraphicsMeshInstance;
class GraphicsScene;
class GraphicsShader2;
class RenderDevice;
class RenderIndexBuffer;
class RenderTexture;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class TerrainBase;

// The ground textures of a terrain painted over the upward faces of a placed
// actor's mesh, each layer through an opacity map of two texels per unit,
// with grass grown on the painted layers. Made, painted and stored by the
// host program; drawn like a terrain batch in six passes. Main thread, except
// that the scene renderer queries and draws its passes while no other call
// runs.
class TerrainPatch : public GraphicsRenderable, public GrassObject
{
public:
    // Blades a layer grows at most: the quads of the canvas's index buffer.
    static constexpr int maxNumGrassPlanes = GrassObject::kPatchBladeCapacity;
    // Bytes of a patch vertex.
    static constexpr unsigned kVertexSize = 40;
    // A block never brings more texels than this across its layers: the
    // editor gives unpainted records zeroed maps that the data does not
    // back, so a hostile header must not size them.
    static constexpr uint64_t kMaxBlockTexels = 64u << 20;

    struct Layer
    {
        RenderTexture* texture = nullptr;
        // width x depth bytes, rows of width; null without a map.
        std::unique_ptr<uint8_t[]> opacity;
        bool painted = false;
        // The terrain type's object name; empty until the patch meets its
        // terrain.
        std::string name;
    };

    struct Vertex
    {
        Vec3 position;
        Vec3 normal;
        float ground[2] = {0, 0};
        float opacity[2] = {0, 0};
    };

    // The surface point under a texel, for the editor's brushes.
    struct EditorPoint
    {
        Vec3 position;
        Vec3 normal;
    };

    TerrainPatch(Actor* owner, float maxSlopeAngle);
    ~TerrainPatch() override;
    TerrainPatch(TerrainPatch const&) = delete;
    TerrainPatch& operator=(TerrainPatch const&) = delete;

    // ---- GraphicsRenderable ----
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    // The owner's box as the patch last joined a scene.
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned lightIndex,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override {}

    // ---- The patch's own virtual operations ----
    // Names the layers after the terrain's on the first call, then makes
    // them follow it.
    virtual void InitialUpdate();
    virtual void Update(int elapsedMs);

    // ---- Non-virtual ----
    // Stores the frame and, when the patch has layers or the editor runs,
    // takes the terrain of the frame region's level.
    void SetCoords(WorldCoords const& frame);
    WorldCoords const& GetCoords() const { return m_frame; }
    TerrainBase* GetTerrain() const { return m_terrain; }
    Actor* GetOwner() const { return m_owner; }
    // The faces of the mesh no steeper than the maximum slope, carried into
    // the frame; false without a terrain.
    bool CreateGeometry(Vec3 const& size, GraphicsMeshInstance const* mesh, Vec3 const& scale, bool keepLayers);
    // Releases what lives on the device; the opacity stays.
    void PreDeviceReset();
    void PostDeviceReset(Vec3 const& size, GraphicsMeshInstance const* mesh, Vec3 const& scale);
    void DestroyBuffers();
    void AddToScene(GraphicsScene& scene);

    bool HasData() const;
    int GetWidth() const { return m_width; }
    int GetDepth() const { return m_depth; }
    size_t GetNumLayers() const { return m_layers.size(); }
    // Null for an index out of range.
    Layer const* GetLayer(int layer) const;
    int GetNumVertices() const { return m_vertexCount; }
    int GetNumTriangles() const { return m_triangleCount; }
    mem::vector<Vertex> const& GetVertices() const { return m_vertices; }
    mem::vector<GraphicsMesh::LocalFace> const& GetFaces() const { return m_faces; }
    RenderVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }

    // The rectangle x0 <= x < x1, z0 <= z < z1, z outer. Nothing happens
    // for a layer out of range or without a map, or a rectangle that is not
    // inside the map.
    void GetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char* out) const;
    // The pass opacity keeps its default.
    using GraphicsRenderable::GetOpacity;
    void SetOpacity(int layer, int x0, int z0, int x1, int z1, unsigned char const* in);
    // Bilinear, 0 to 255; 0 outside the map or without one.
    float GetLayerOpacityInterpolated(int layer, float x, float z) const;
    // The owner's surface under a point of its box, +infinity over a hole.
    float GetHeight(float x, float z) const;
    Vec3 GetGrassOffset() const;
    bool GetPatchIntersection(int x, int z, Vec3& position, Vec3& normal) const;
    void UpdateEditorData(bool build);

    // The patch block. Read appends the records' layers; a block shorter
    // than its counts promise, or sizing more than kMaxBlockTexels, is
    // refused (false, logged) and changes nothing.
    bool Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;

protected:
    void DestroyLayer(Layer* layer);
    void DestroyLayers();
    void RebuildLayers(int width, int depth);
    void MapVertex(Vertex& vertex, Vec3 const& centre, float uOffset, float vOffset) const;
    void RecreateGrassBlocks();
    void FixLayers();
    bool CompareLayers() const;
    void RenderBase(GraphicsCanvas& canvas, GraphicsScene const& scene, RenderablePass const& pass) const;
    void RenderGround(Name const& style, GraphicsCanvas& canvas, GraphicsScene const& scene,
                      RenderablePass const& pass) const;
    void RenderGrass(GraphicsCanvas& canvas, GraphicsScene const& scene, RenderablePass const& pass) const;
    // Every layer index, 0 to n - 1.
    mem::vector<unsigned> AllLayerIndices() const;
    // A map of the patch's size, zeroed, and its texture.
    void GiveZeroMap(Layer& layer) const;
    void CreateLayerTexture(Layer& layer) const;

    mem::vector<Layer*> m_layers;

private:
    static float FaceAreaXZ(Vec3 const& a, Vec3 const& b, Vec3 const& c);
    static bool IsPointInFace(Vec3 const& p, Vec3 const& a, Vec3 const& b, Vec3 const& c);
    void CalculateEditorIntersection(Coords const& frame, int x, int z, Vec3& position, Vec3& normal) const;
    // Binds the patch geometry and begins the patch shader with the two
    // matrices; null, with nothing begun, without the device, shader or
    // geometry.
    GraphicsShader2 const* BeginPatchShader(GraphicsCanvas& canvas, GraphicsScene const& scene,
                                            RenderablePass const& pass) const;

    Actor* m_owner;
    int m_width = 0;
    int m_depth = 0;
    RenderVertexDeclaration* m_groundDeclaration = nullptr;
    RenderVertexBuffer* m_vertexBuffer = nullptr;
    RenderIndexBuffer* m_indexBuffer = nullptr;
    GraphicsShader2 const* m_patchShader = nullptr;
    float m_maxSlopeAngle;
    int m_vertexCount = 0;
    int m_triangleCount = 0;
    mem::vector<Vertex> m_vertices;
    mem::vector<GraphicsMesh::LocalFace> m_faces;
    mem::vector<EditorPoint> m_editorData;
    WorldCoords m_frame;
    TerrainBase* m_terrain = nullptr;
    RenderVertexDeclaration* m_grassDeclaration = nullptr;
    GraphicsShader2 const* m_grassShader = nullptr;
    GraphicsShader2 const* m_clutterShader = nullptr;
    ABBox m_bounds;
};

// The patch of a finished level: its layers stay as stored, and the painted
// ones at its first update grow grass, rebuilt when the terrain quality
// changes.
class TerrainPatchRT : public TerrainPatch
{
public:
    TerrainPatchRT(Actor* owner, float maxSlopeAngle) : TerrainPatch(owner, maxSlopeAngle) {}
    ~TerrainPatchRT() override = default;

    void InitialUpdate() override {}
    void Update(int elapsedMs) override;

    mem::vector<unsigned> const& GetGrassLayers() const { return m_grassLayers; }

private:
    mem::vector<unsigned> m_grassLayers;
    bool m_grassLayersBuilt = false;
};

} // namespace GAME
