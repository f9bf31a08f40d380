#pragma once

#include "core/Color.h"
#include "core/Coords.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "effects/BeamStrip.h"
#include "world/Entity.h"

#include <string>
#include <vector>

namespace GAME {

class EffectEntity;

// An entity that draws each of its point lists (offsets from its start
// position) as a camera-facing textured strip, the drawn part chosen by a top
// and a bottom fraction, both ends faded over a few points. The host program
// sets its end points and point lists. Main thread, like every entity.
class LineEffect : public Entity, public StripRenderable
{
    RTTI_DECLARE_CLASS(LineEffect)

public:
    using PointList = std::vector<Vec3>;

    LineEffect();

    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override;
    void UpdateBoundingBox() override;
    void LogInfo() const override;
    virtual float GetFadeMultiplier(int list) const;

    ABBox const& GetRenderPassBoundingBox() const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    void SetPause(bool paused) { m_paused = paused; }
    void DoSetPauseAtTarget() { m_pauseAtTarget = true; }
    void SetTopBottomPercent(float top, float bottom);
    void SetStart(WorldVec3 const& start) { m_start = start; }
    void SetEnd(WorldVec3 const& end) { m_end = end; }
    void SetPointLists(std::vector<PointList> lists) { m_pointLists = std::move(lists); }
    void SetWidth(float width) { m_width = width; }
    void SetColor(Color const& color) { m_color = color; }
    void SetFadePoints(int points) { m_fadePoints = points; }
    void SetEndAlpha(float alpha) { m_endAlpha = alpha; }
    void SetBounds(Vec3 const& minimum, Vec3 const& maximum);

    bool IsPaused() const { return m_paused; }
    bool HasReached() const { return m_reached; }
    int GetElapsed() const { return m_elapsed; }
    float GetWidth() const { return m_width; }
    float GetTextureLength() const { return m_textureLength; }
    float GetEndAlpha() const { return m_endAlpha; }
    int GetFadePoints() const { return m_fadePoints; }
    Color const& GetColor() const { return m_color; }
    WorldVec3 const& GetStart() const { return m_start; }
    WorldVec3 const& GetEnd() const { return m_end; }
    std::vector<PointList> const& GetPointLists() const { return m_pointLists; }

    // The vertex pairs of list `list` for a camera frame, a start in scene
    // space and the start-to-end difference `d` (start minus end): the number
    // of pairs written into `out` (room for kStripMaxVertices), 0 for a list
    // too short to draw, -1 when a fraction asks for more points than the
    // list has (then no list is drawn).
    int FillStrip(int list, Coords const& camera, Vec3 const& sceneStart, Vec3 const& d, StripVertex* out) const;

protected:
    ~LineEffect() override;
    void UpdateSelf(int dt) override;

    bool m_lineAligned = false;
    // A chaos beam keeps its full width along the faded ends.
    bool m_taperWidth = true;
    bool m_paused = false;
    bool m_reached = false;
    bool m_pauseAtTarget = false;
    std::vector<PointList> m_pointLists;
    Vec3 m_boundsMin;
    Vec3 m_boundsMax;
    WorldVec3 m_start;
    WorldVec3 m_end;
    float m_width = 1.0f;
    Color m_color;
    int m_elapsed = 0;
    float m_textureLength = 5.0f;
    std::string m_shaderName;
    std::string m_textureName;
    float m_fadeMultiplier = 1.0f;
    float m_topFraction = 0.0f;
    float m_bottomFraction = 0.0f;
    int m_fadePoints = 1;
    float m_endAlpha = 1.0f;
};

// Several wavy beams between two end points, rebuilt on every update from
// its own clock; their segments can steer an effect entity's dynamic lines.
class ChaosBeam final : public LineEffect
{
    RTTI_DECLARE_CLASS(ChaosBeam)

public:
    ChaosBeam();

    // Only the beam's own keys: no entity keys, no script hooks.
    void Load(LoadTable const& table) override;

    void SetNumBeams(int count);
    void SetEndPoints(WorldVec3 const& start, WorldVec3 const& end);
    // Leaves the world and is destroyed.
    void Liberate();
    void SetOffset(int offset) { m_offset = offset; }
    void SetTimeScale(float scale) { m_waveSpeed = scale; }
    void SetAmpScale(float scale) { m_totalAmplitude = scale; }
    // Not owned; told to finish when the beam goes.
    void SetAttachedEffect(EffectEntity* effect) { m_attachedEffect = effect; }

    int GetNumBeams() const { return m_beamCount; }
    std::vector<int> const& GetPhases() const { return m_phases; }
    bool IsLiberated() const { return m_liberated; }

protected:
    ~ChaosBeam() override;
    void UpdateSelf(int dt) override;

private:
    void BuildBeams(int dt);
    // The wave's scale at `h` along the beam and `e` from its end.
    float WaveScale(float h, float e, float p1, float p2, float dist) const;

    bool m_liberated = false;
    EffectEntity* m_attachedEffect = nullptr;
    std::vector<int> m_phases;
    int m_beamCount = 0;
    int m_chaosElapsed = 0;
    int m_offset = 0;
    float m_waveSpeed = 1.0f;
    float m_totalAmplitude = 1.0f;
    float m_waveAmplitude = 0.3f;
    float m_startScale = 1.0f;
    float m_endScale = 1.5f;
    float m_segmentsPerUnit = 5.0f;
    int m_scaleLengthPercent1 = 30;
    int m_scaleLengthPercent2 = 70;
    bool m_dynamicScale = false;
    std::vector<Vec3> m_sharedOffsets;
};

// A short straight bolt drawn ahead of the entity along its own z axis.
class FlyingBolt final : public LineEffect
{
    RTTI_DECLARE_CLASS(FlyingBolt)

public:
    FlyingBolt();

    // Reads no key: turns the strip to the line and sets the bolt texture.
    void Load(LoadTable const& table) override;

protected:
    ~FlyingBolt() override = default;
    void UpdateSelf(int dt) override;
};

} // namespace GAME
