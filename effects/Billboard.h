#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"
#include "world/Entity.h"

#include <cstdint>
#include <string>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class RenderDevice;
class RenderVertexDeclaration;

// An entity drawn as a camera-facing picture: a textured quad at an offset
// from the entity's origin, spread by its shader from one point. The editor
// stands one in for a placed record it cannot create. Made on the main or
// the level-loading thread, used on the main thread like every entity (the
// renderer's workers read the pass queries while it draws).
class Billboard : public Entity, public GraphicsRenderable
{
    RTTI_DECLARE_CLASS(Billboard)

public:
    // One corner as the particle shaders read it.
    struct BillboardVertex
    {
        float position[3];
        float texCoord[2];
        float first[4];
        float second[4];
        uint32_t color;
    };
    static_assert(sizeof(BillboardVertex) == 56);
    static constexpr unsigned kVertexBytes = sizeof(BillboardVertex);
    static constexpr char const* kDefaultShader = "Shaders/Particle/ParticleCombine.ssh";

    Billboard();

    // The entity's keys, then "textureFileName", "shaderFileName", "size.x"
    // and "size,y" (the comma is how the records spell it).
    void Load(LoadTable const& table) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    // A cube around the picture's centre, as wide as the larger size.
    void UpdateBoundingBox() override;
    using Entity::GetIntersection;
    // Against the render box; never for surface 0.
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    void LogInfo() const override {}

    // GraphicsRenderable.
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_renderBox; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    float GetOpacity(int pass, Name const& style) const override;
    bool GetCastsShadows(unsigned flags) const override;
    unsigned GetLightGroup() const override { return 0; }
    // Nothing is drawn without the canvas's dynamic buffers or when a lock
    // of them fails.
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    // By file name through the graphics engine's managers; the one held
    // before goes back to its manager.
    void SetTexture(std::string const& textureName);
    void SetShader(std::string const& shaderName);
    std::string const& GetTextureName() const { return m_textureName; }
    std::string const& GetShaderName() const { return m_shaderName; }
    GraphicsTexture const* GetTexture() const { return m_texture; }
    GraphicsShader2 const* GetShader() const { return m_shader; }
    // Moves the bounds along when the billboard is in a region.
    void SetOffsetFromOrigin(Vec3 const& offset);
    Vec3 const& GetOffsetFromOrigin() const { return m_offset; }
    float GetSizeX() const { return m_sizeX; }
    float GetSizeY() const { return m_sizeY; }
    RenderVertexDeclaration const* GetVertexDeclaration() const { return m_declaration; }

protected:
    ~Billboard() override;

private:
    Vec3 GetCentre() const;

    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    GraphicsTexture const* m_texture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    std::string m_textureName;
    std::string m_shaderName;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    Vec3 m_offset;
    ABBox m_renderBox;
};

} // namespace GAME
