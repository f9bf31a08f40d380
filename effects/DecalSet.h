#pragma once

#include "core/ABBox.h"
#include "core/Coords.h"
#include "core/Vec3.h"
#include "graphics/GraphicsRenderable.h"

#include <cstdint>

namespace GAME {

class DecalType;
struct Frustum;
class GraphicsScene;
class Region;
class RenderDevice;
class RenderVertexDeclaration;

// The decals stamped onto one level while the game runs: flat quads of at
// most kMaxTypes decal types, kept in a ring of kMaxDecals where a new decal
// replaces the oldest. One renderable whose passes are its types, each drawn
// in one call from the canvas's dynamic buffers. Owned by the level; main
// thread, the renderer's threads read the pass queries while it draws.
class DecalSet final : public GraphicsRenderable
{
public:
    static constexpr unsigned kMaxDecals = 256;
    static constexpr unsigned kMaxTypes = 32;

    // The caller's flag bits.
    static constexpr uint32_t kHalfWidth = 0x00010000;
    static constexpr uint32_t kSecondHalf = 0x00020000;
    static constexpr uint32_t kFadeIn = 0x00040000;

    struct TypeSlot
    {
        DecalType const* type = nullptr;
        uint32_t referenceCount = 0;
        uint32_t frameCount = 0;
        uint32_t frameOffset = 0;
    };

    struct DecalInstance
    {
        uint32_t flags = 0;
        uint32_t color = 0;
        TypeSlot* slot = nullptr;
        Vec3 origin;
        Vec3 upAxis;
        Vec3 xAxis;
        Vec3 zAxis;
        float fade = 0.0f;
    };

    explicit DecalSet(Region* region);
    DecalSet(DecalSet const&) = delete;
    DecalSet& operator=(DecalSet const&) = delete;
    ~DecalSet();

    // False, with nothing changed, for a null type or when every type slot
    // holds another type still in use.
    bool AddDecal(DecalType const* type, Coords const& frame, uint32_t flags);
    void RemoveAllDecals();
    // Ages the fades and regroups the decals by type for drawing.
    void Update(int elapsedMs);
    // Nothing with the option "detailObjects" off.
    void AddToScene(GraphicsScene& scene, Frustum const* frustum);

    Region* GetRegion() const { return m_region; }
    unsigned GetNumDecals() const { return m_decalCount; }
    unsigned GetWriteIndex() const { return m_writeIndex; }
    unsigned GetNumUsedSlots() const { return m_usedSlots; }
    DecalInstance const& GetDecal(unsigned index) const { return m_ring[index]; }
    TypeSlot const& GetSlot(unsigned index) const { return m_slots[index]; }
    DecalInstance const* GetDrawListEntry(unsigned index) const { return m_drawList[index]; }
    // Whether the counts of the slots match the ring; for tests.
    bool CheckInvariants() const;

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override;
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    void LogInfo() const override {}

private:
    void Initialize();
    DecalType const* PassType(int pass) const;
    void ReleaseSlots();

    Region* m_region;
    RenderDevice* m_device = nullptr;
    RenderVertexDeclaration* m_declaration = nullptr;
    unsigned m_decalCount = 0;
    unsigned m_writeIndex = 0;
    unsigned m_usedSlots = 0;
    DecalInstance m_ring[kMaxDecals];
    DecalInstance* m_drawList[kMaxDecals] = {};
    TypeSlot m_slots[kMaxTypes];
};

} // namespace GAME
