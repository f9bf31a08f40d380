#pragma once

#include "core/Color.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "effects/BeamStrip.h"
#include "world/Entity.h"

#include <string>
#include <vector>

namespace GAME {

// A short-lived lightning bolt from a start to an end point: a jagged main
// tendril and side tendrils off its first half, all drawn in one call. It
// takes a new random shape every 50 to 100 ms, and every shape strikes (an
// effect and a scorch decal where the main tendril ends); after its life it
// leaves the world and is destroyed. Main thread.
class Lightning2 final : public Entity, public StripRenderable
{
    RTTI_DECLARE_CLASS(Lightning2)

public:
    struct Tendril
    {
        // Offsets from the bolt's start; the first is where the tendril begins.
        std::vector<Vec3> points;
        float scale = 1.0f;
    };

    static constexpr int kLifeMs = 200;

    Lightning2();

    // Only the bolt's own keys: no entity keys, no script hooks.
    void Load(LoadTable const& table) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    void LogInfo() const override;

    void SetColor(Color const& color) { m_color = color; }
    void SetStart(WorldVec3 const& start) { m_start = start; }
    // From the sky, the start is put 20 units above the end: set the end
    // after any start.
    void SetEnd(WorldVec3 const& end);
    // A new shape, and a strike where it ends.
    void Generate();
    bool IsFinished() const { return m_life <= 0; }

    ABBox const& GetRenderPassBoundingBox() const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    WorldVec3 const& GetStart() const { return m_start; }
    Vec3 const& GetEndOffset() const { return m_endOffset; }
    std::vector<Tendril> const& GetTendrils() const { return m_tendrils; }
    float GetLineWidth() const { return m_lineWidth; }
    float GetTextureLength() const { return m_textureLength; }
    bool IsFromSky() const { return m_fromSky; }
    // The vertex pairs of the whole bolt for the camera's z axis and the
    // start in scene space, into `out` (room for kStripMaxVertices); `runs`
    // gets the pair count of each tendril written. Ends at the first tendril
    // that does not fit one draw.
    int FillStrips(Vec3 const& cameraZ, Vec3 const& sceneStart, StripVertex* out, std::vector<int>& runs) const;

protected:
    ~Lightning2() override = default;
    void UpdateSelf(int dt) override;

private:
    void GenerateTendril(Vec3 const& from, Vec3 const& to, float scale);
    void GenerateSubTendril(Vec3 const& from, Vec3 const& dir, float length, float scale, bool randomLength);
    void Strike(Vec3 const& offset);
    void End();

    bool m_fromSky = false;
    Color m_color{0.7f, 0.7f, 0.9f, 1.0f};
    WorldVec3 m_start;
    Vec3 m_endOffset;
    std::vector<Tendril> m_tendrils;
    float m_textureOffset = 0.0f;
    int m_timer = 0;
    float m_lineWidth = 1.0f;
    float m_textureLength = 5.0f;
    int m_life = kLifeMs;
    std::string m_strikeEffect;
    std::string m_strikeDecal;
};

} // namespace GAME
