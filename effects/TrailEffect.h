#pragma once

#include "core/ABBox.h"
#include "core/Color.h"
#include "core/Coords.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "effects/BeamStrip.h"
#include "world/Entity.h"

#include <array>
#include <string>
#include <vector>

namespace GAME {

// A ribbon left behind by something that moves: while emitting, each update
// records a segment between two anchors (an upper and a lower edge); old
// segments fade and shrink, and the recorded ones are smoothed with a spline
// into a dense list of points drawn as one strip. Main thread.
class TrailEffect : public Entity, public StripRenderable
{
    RTTI_DECLARE_CLASS(TrailEffect)

public:
    // One recorded segment or one smoothed point, in the region's space.
    struct Segment
    {
        Vec3 upper;
        Vec3 lower;
        float texCoord = 0.0f;
        float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };

    static constexpr int kMaxSegments = 50;
    static constexpr int kLowEfficiencyMaxSegments = 200;
    // The spline adds at most this many points between two segments.
    static constexpr int kMaxSplinePoints = 64;

    TrailEffect();

    // Only the trail's own keys: no entity keys, no script hooks.
    void Load(LoadTable const& table) override;
    bool PreLoad(bool flag) override;
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    void InitialUpdate() override;
    void LogInfo() const override;

    ABBox const& GetRenderPassBoundingBox() const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    void Start();
    void Stop() { m_emitting = false; }
    bool IsActive() const { return !m_segments.empty(); }
    // No more segments; the trail removes itself once fewer than two are left.
    void Liberate() { m_liberated = true; }
    void SetLowEfficiencyMode() { m_maxSegments = kLowEfficiencyMaxSegments; }
    void SetAnchorPoints(WorldVec3 const& upper, WorldVec3 const& lower);
    void SetBBox(ABBox const& box) { m_regionBoundingBox = box; }

    std::vector<Segment> const& GetSegments() const { return m_segments; }
    std::vector<Segment> const& GetPoints() const { return m_points; }
    Vec3 const& GetAnchor1() const { return m_anchor1; }
    Vec3 const& GetAnchor2() const { return m_anchor2; }
    bool IsEmitting() const { return m_emitting; }
    int GetFadeTime() const { return m_fadeTime; }
    float GetTextureDistance() const { return m_textureDistance; }
    int GetMaxSegments() const { return m_maxSegments; }
    // The vertex pairs of the smoothed points, into `out` (room for
    // kStripMaxVertices); `regionToScene` carries them into scene space.
    int FillStrip(Coords const& regionToScene, StripVertex* out) const;

protected:
    ~TrailEffect() override = default;
    void UpdateSelf(int dt) override;

    void InternalUpdate(int dt, Coords const& frame);
    void ScaleSegments(int dt);
    void DecrementAlpha(int dt);
    void CleanSegmentList();
    void FillPoints();
    void GetUpperPoints(int index, std::array<Vec3, 4>& out) const;
    void GetLowerPoints(int index, std::array<Vec3, 4>& out) const;
    void SetDefaultAnchors();
    void ShiftForRegionChange();

    Vec3 m_anchor1;
    Vec3 m_anchor2{0.0f, 0.0f, -1.0f};

private:
    void QueueDebugLines() const;

    int m_maxSegments = kMaxSegments;
    std::vector<Segment> m_points;
    std::vector<Segment> m_segments;
    float m_textureDistance = 1.0f;
    bool m_emitting = false;
    Color m_color;
    bool m_firstUpdateSeen = false;
    bool m_fadeAlpha = true;
    float m_shrinkSpeed = 7.0f;
    int m_fadeTime = 500;
    std::string m_textureName;
    std::string m_shaderName;
    bool m_textureRepeat = true;
    bool m_dragTexCoords = true;
    bool m_liberated = false;
    Region* m_lastRegion = nullptr;
};

// A trail whose anchors are two named points of the entity it is attached
// to ("Anchor1" and "Anchor2", or "Anchor3" and "Anchor4").
class WeaponTrail final : public TrailEffect
{
    RTTI_DECLARE_CLASS(WeaponTrail)

public:
    WeaponTrail() = default;

    void SetPointSetIndex(int index) { m_pointSetIndex = index; }

protected:
    ~WeaponTrail() override = default;
    void UpdateSelf(int dt) override;

private:
    void GetAnchorPoints();

    int m_pointSetIndex = 0;
};

} // namespace GAME
