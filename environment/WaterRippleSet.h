#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"

#include <array>
#include <cstdint>

namespace GAME {

class GraphicsShader2;
class RenderDevice;
class RenderDynamicVertexBuffer;
class RenderIndexBuffer;
class RenderVertexDeclaration;

// The expanding, fading rings that disturbances start on a level's water: a
// fixed set of slots written into one dynamic buffer each update and drawn as
// one renderable. Owned by the level's water; main thread only (the scene
// renderer's queries read nothing that an update changes mid-frame).
class WaterRippleSet final : public GraphicsRenderable
{
public:
    static constexpr unsigned kMaxRipples = 128;
    static constexpr unsigned kVertexBytes = 16384;
    static constexpr unsigned kVertexCount = kVertexBytes / 32;
    static constexpr unsigned kIndexCount = 768;
    static constexpr char const* kShaderName = "Shaders/Water/WaterRipple.ssh";

    struct Ripple
    {
        Vec3 center;
        float radius = 0.0f;
        float maxRadius = 0.0f;
        bool active = false;
    };

    WaterRippleSet();
    // Releases the buffers, the shader and the declaration it was given.
    ~WaterRippleSet();
    WaterRippleSet(WaterRippleSet const&) = delete;
    WaterRippleSet& operator=(WaterRippleSet const&) = delete;

    // The device to draw on and the water's vertex declaration, which the set
    // owns from now on (a declaration given before is destroyed).
    void SetDevice(RenderDevice* device, RenderVertexDeclaration* declaration);

    // ---- GraphicsRenderable ----
    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int, Name const&) const override { return m_shader; }
    Name const& GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const override
    {
        return style;
    }
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    float GetOpacity(int, Name const&) const override { return 1.0f; }
    bool GetCastsShadows(unsigned) const override { return false; }
    unsigned GetLightGroup() const override { return 0; }
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override {}

    // ---- Non-virtual ----
    // False, and the ripple dropped, when every slot is taken.
    bool AddRipple(Vec3 const& center, float size);
    void UpdateRipples(int milliseconds);
    void CreateBuffers();
    void ReleaseBuffers();

    // Rises to 1 at half the maximum radius, falls to 0 at the maximum.
    static float Alpha(float radius, float maxRadius);

    Ripple const& GetRipple(unsigned slot) const { return m_ripples[slot]; }
    unsigned GetNumActive() const;
    // Quads written by the latest update.
    unsigned GetNumWritten() const { return m_written; }
    float GetSpeed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed; }
    RenderDynamicVertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
    RenderIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration; }

private:
    float m_speed = 1.0f;
    unsigned m_written = 0;
    RenderDynamicVertexBuffer* m_vertexBuffer = nullptr;
    RenderIndexBuffer* m_indexBuffer = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
    std::array<Ripple, kMaxRipples> m_ripples{};
    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    ABBox m_bounds;
};

} // namespace GAME
