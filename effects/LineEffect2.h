#pragma once

#include "core/Color.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "effects/BeamStrip.h"
#include "world/Entity.h"

#include <vector>

namespace GAME {

// A straight beam from a start to an end point: four points (faded ends
// over a short distance) drawn as one camera-facing strip whose texture
// scrolls along it. The host program sets its ends. Main thread.
class LineEffect2 final : public Entity, public StripRenderable
{
    RTTI_DECLARE_CLASS(LineEffect2)

public:
    static constexpr int maxQuads = 500;

    LineEffect2();

    // Only the beam's own keys: no entity keys, no script hooks.
    void Load(LoadTable const& table) override;
    bool PreLoad(bool flag) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    void LogInfo() const override;

    virtual void SetColor(Color const& color) { m_color = color; }
    virtual void SetStart(WorldVec3 const& start) { m_start = start; }
    virtual void SetEnd(WorldVec3 const& end) { m_end = end; }
    virtual WorldVec3 GetStart() const { return m_start; }
    // The unit vector from start to end.
    virtual Vec3 GetDirection() const;
    // 0 when the ends coincide.
    virtual float GetLength() const;
    // Rebuilds the points from the ends.
    virtual void Generate();

    ABBox const& GetRenderPassBoundingBox() const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    std::vector<Vec3> const& GetPoints() const { return m_points; }
    float GetTextureOffset() const { return m_textureOffset; }
    float GetLineWidth() const { return m_lineWidth; }
    float GetTextureLength() const { return m_textureLength; }
    // The vertex pairs for the camera's z axis and the start in scene space;
    // the number of pairs written into `out` (room for kStripMaxVertices).
    int FillStrip(Vec3 const& cameraZ, Vec3 const& sceneStart, StripVertex* out) const;

protected:
    ~LineEffect2() override = default;
    // Scrolls the texture.
    void UpdateSelf(int dt) override;

private:
    Color m_color;
    WorldVec3 m_start;
    WorldVec3 m_end;
    std::vector<Vec3> m_points;
    float m_lineWidth = 1.0f;
    float m_textureLength = 5.0f;
    float m_textureSpeed = 1.0f;
    float m_textureOffset = 0.0f;
    float m_endAlpha = 0.0f;
    float m_fadeDistance = 0.25f;
};

} // namespace GAME
