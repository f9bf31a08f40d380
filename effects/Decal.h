#pragma once

#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/ResetObject.h"
#include "scene/GeometryBus.h"
#include "world/Entity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexBuffer;
class RenderVertexDeclaration;
class WorldCoords;

// A placed entity that lays a texture over the ground (and, unless told
// otherwise, actors' meshes) under it: it gathers the triangles around it
// once, maps the texture onto them along its own frame and draws that mesh
// in one pass, its opacity following its life or a pulse. A decal with a
// life leaves the world and is destroyed when the life is over. The mesh is
// built on entering the world, on moves and after a device reset, never per
// frame. Made from records ("Class" "Decal"); may be loaded on the
// level-loading thread, everything else runs on the main thread (the
// renderer's workers read the pass queries while it draws).
class Decal final : public Entity, public GraphicsRenderable, public ResetObject
{
    RTTI_DECLARE_CLASS(Decal)

public:
    // One vertex of the decal's mesh as the device buffer holds it.
    struct DecalVertex
    {
        Vec3 position;
        Vec3 normal;
        float u = 0.0f;
        float v = 0.0f;
        uint32_t color = 0xFFFFFFFFu;
    };
    static_assert(sizeof(DecalVertex) == 36);

    Decal();

    // Only the decal's own keys: no entity keys, no script hooks.
    void Load(LoadTable const& table) override;
    bool IsSavedByEditor() const override { return !m_dynamic; }
    bool PreLoad(bool flag) override;
    void OnMoveInLevel(Level* level) override;
    // Only into scenes that draw decals (RENDER_FLAG_DECALS).
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    using Entity::GetIntersection;
    // The editor's picking: a sphere of radius 2.5 around the decal; never a
    // hit outside editor mode or for a dynamic decal.
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    void InitialUpdate() override;
    void LogInfo() const override;

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    // Rebuilds the mesh first when a device reset asked for it.
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    void PreDeviceReset() override;
    void PostDeviceReset() override;

    // Builds the mesh when the decal is in the world or attached to a parent.
    void RebuildMesh();
    // A dynamic decal is not saved, not picked, ends its life in editor mode
    // too, gathers from a larger box and leaves mesh vertices out of its
    // average normal.
    void SetDynamic(bool dynamic) { m_dynamic = dynamic; }
    // The slope angle in radians, as Load computes it from "maxAngle".
    void SetMaxAngle(float slopeAngle) { m_slopeAngle = slopeAngle; }
    // The life is over (never for a decal without one).
    bool IsComplete() const { return m_life > 0 && m_age >= m_life; }
    // Places the decal, turned about its up axis by a random angle unless
    // its record says not to.
    void AddToWorld(WorldCoords const& frame);
    // Queues the mesh, its average normal and tangent axes for the editor's
    // debug drawing.
    void DebugRender() const;

    using GraphicsRenderable::GetOpacity;
    // The opacity of the current age: the pulse, or fade in, hold and fade
    // out over the life.
    float GetOpacity() const;

    bool IsActive() const { return m_active; }
    bool IsLoaded() const { return m_loaded; }
    bool IsDynamic() const { return m_dynamic; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    float GetVariantOffset() const { return m_variantOffset; }
    float GetVariantWidth() const { return m_variantWidth; }
    float GetMinOpacity() const { return m_minOpacity; }
    float GetMaxOpacity() const { return m_maxOpacity; }
    float GetSlopeAngle() const { return m_slopeAngle; }
    int32_t GetAge() const { return m_age; }
    int32_t GetLife() const { return m_life; }
    int32_t GetFadeInTime() const { return m_fadeInTime; }
    int32_t GetFadeAfterTime() const { return m_fadeAfterTime; }
    int32_t GetPeriod() const { return m_period; }
    bool IsTerrainOnly() const { return m_terrainOnly; }
    bool GetRotate() const { return m_rotate; }
    std::string const& GetTextureFileName() const { return m_textureFileName; }
    std::string const& GetBumpTextureFileName() const { return m_bumpTextureFileName; }
    GraphicsTexture const* GetBumpTexture() const { return m_bumpTexture; }
    std::vector<DecalVertex> const& GetVertices() const { return m_vertices; }
    mem::vector<GeometryBusAdvanced::Face> const& GetTriangles() const { return m_triangles; }
    Vec3 const& GetAverageNormal() const { return m_averageNormal; }
    bool HasDeviceBuffers() const { return m_vertexBuffer != nullptr && m_indexBuffer != nullptr; }
    bool NeedsRebuild() const { return m_rebuild; }

protected:
    // Destroys the device objects and lets go of the resources.
    ~Decal() override;
    // Ages an active decal and ends it when its life is over.
    void UpdateSelf(int dt) override;

private:
    // The decal's frame in the space of its region (its root's when attached).
    Coords FrameInRegion();
    void CreateGeometry();
    void MapVertex(DecalVertex& vertex, Vec3 const& origin, Vec3 const& uAxis, Vec3 const& vAxis) const;
    void DestroyDeviceBuffers();
    void ReleaseResources();
    bool IsPlaced() const { return IsInWorld() || GetParent() != nullptr; }

    bool m_active = false;
    bool m_loaded = false;
    bool m_dynamic = false;
    float m_width = 1.0f;
    float m_height = 1.0f;
    float m_variantOffset = 0.0f;
    float m_variantWidth = 1.0f;
    float m_minOpacity = 0.0f;
    float m_maxOpacity = 1.0f;
    float m_slopeAngle = 0.0f;
    int32_t m_age = 0;
    int32_t m_life = 0;
    int32_t m_fadeInTime = 0;
    int32_t m_fadeAfterTime = 0;
    int32_t m_period = 0;
    bool m_terrainOnly = false;
    bool m_rotate = true;
    std::string m_textureFileName;
    std::string m_bumpTextureFileName;
    std::vector<DecalVertex> m_vertices;
    mem::vector<GeometryBusAdvanced::Face> m_triangles;
    RenderVertexBuffer* m_vertexBuffer = nullptr;
    RenderIndexBuffer* m_indexBuffer = nullptr;
    // The device the declaration and buffers were made on.
    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    GraphicsTexture const* m_texture = nullptr;
    GraphicsTexture const* m_bumpTexture = nullptr;
    Vec3 m_averageNormal{0.0f, 1.0f, 0.0f};
    // The mapping's tangent axes, for debug drawing.
    Vec3 m_tangent{0.0f, 0.0f, -1.0f};
    Vec3 m_binormal{-1.0f, 0.0f, 0.0f};
    bool m_rebuild = false;
};

} // namespace GAME
