#pragma once

#include "core/Color.h"
#include "core/Coords.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "environment/DayNightCycle.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class Region;
class SectorData;

// The time of day and the environment values a frame is lit and fogged with,
// held once for each environment (indoor, a level built from a grid, and
// outdoor). It follows one point of the world, the target, which the host
// sets every frame: the sector data of the levels around it are blended into
// the values, and the records under it decide the area name, the music and
// whether it is day. The engine owns it, updates it every frame and resets it
// when the world is unloaded; the renderer, the weather and the light
// entities read it. Main thread only.
class AmbianceManager
{
public:
    enum Environment : int32_t
    {
        Indoor = 0,
        Outdoor = 1,
    };
    // Three offsets (neutral 0, kept in [-1, 1]) and three factors (neutral
    // 1, kept in [0, 1]).
    struct AdjustmentParams
    {
        float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    };

    // Reset, time scale 30 and the default cycle.
    AmbianceManager();

    // Back to 9 o'clock, no target, neutral directions and scales, the
    // first-visit list and the current names emptied. Keeps the blocks'
    // colours, fog, bloom and adjustment, the switches, the time scale, the
    // default cycle and the lighting transform.
    void Reset();
    // The frame step with the frame's elapsed milliseconds.
    void Update(int milliseconds);

    void SetTarget(WorldVec3 const& target)
    {
        m_target = target;
        m_targetSet = true;
    }
    WorldVec3 const& GetTarget() const { return m_target; }

    float GetTime() const { return m_time; }
    // Wrapped into [0, 24).
    void SetTime(float hours);
    bool GetIsDay() const { return m_isDay; }
    void SetIsDay(bool isDay) { m_isDay = isDay; }
    bool TargetIsInBossMusicZone() const { return m_inBossMusicZone; }
    float GetShadowIntensity() const { return m_shadowIntensity; }
    void SetTimeEnabled(bool enabled) { m_timeEnabled = enabled; }
    bool IsTimeEnabled() const { return m_timeEnabled; }
    // Game hours per real hour.
    void SetTimeScale(float scale) { m_timeScale = scale; }
    float GetTimeScale() const { return m_timeScale; }
    bool GetEnvironmentEffects() const { return m_environmentEffects; }
    void EnableEnvironmentEffects(bool enable) { m_environmentEffects = enable; }
    void SetDebug(bool debug) { m_debug = debug; }
    void SetDepthFogClamp(float clamp) { m_depthFogClamp = clamp; }
    void SetDepthFogClamping(bool clamping) { m_depthFogClamping = clamping; }
    // The darkness d is kept as (d, d, d, 1) and taken off the ambients.
    void SetWeatherAdjustments(float darkness, float fogDensity, float fogDistance, Color const& fogColor);
    // Added to the blended bloom; kept in [-1, 1], [-4, 4] and [-1, 1].
    void IncrementBloomParams(float x, float y, float z);
    Vec3 const& GetBloomIncrements() const { return m_bloomIncrements; }
    // Turns the blended light direction about the vertical axis.
    void SetLightingTransformAngle(float degrees);
    Coords const& GetLightingTransform() const { return m_lightingTransform; }
    // The next update hands the area's playlist to the music director again.
    void ResetAmbientMusic() { m_currentMusic.clear(); }
    void ResetAmbientSound() { m_currentAmbient.clear(); }
    // With environment effects on and a target region: the fog blend now.
    void ForceUpdateFog();
    DayNightCycle& GetDefaultCycle() { return m_defaultCycle; }
    float GetOutdoorBlend() const { return m_outdoorBlend; }
    std::string const& GetAreaNameTag() const { return m_currentAreaName; }
    std::string const& GetMusicPlaylist() const { return m_currentMusic; }
    std::string const& GetAmbientPlaylist() const { return m_currentAmbient; }
    std::string const& GetEventMusic() const { return m_currentEventMusic; }

    // With environment effects on, the light colour times its modifier
    // (alpha 1); off, the colour as stored. Out-of-range environments read
    // as outdoor.
    Color GetLightColor(Environment environment) const;
    // As GetLightColor, then less the weather darkness (never below 0).
    Color GetSkyAmbientColor(Environment environment) const;
    Color GetGroundAmbientColor(Environment environment) const;
    void SetLightColor(Environment environment, Color const& color) { Block(environment).lightColor = color; }
    void SetLightModifier(Environment environment, Color const& modifier)
    {
        Block(environment).lightModifier = modifier;
    }
    // From the ground towards the sun or moon. (0, 0, 0) indoors when nothing
    // lights the place: the renderer then adds no sun.
    Vec3 const& GetLightDirection(Environment environment) const { return Block(environment).lightDirection; }
    void SetLightDirection(Environment environment, Vec3 const& direction)
    {
        Block(environment).lightDirection = direction;
    }
    bool GetIsFogEnabled(Environment environment) const;
    Color const& GetFogColor(Environment environment) const { return Block(environment).fogColor; }
    // Start, end and density.
    Vec3 const& GetDepthFog(Environment environment) const { return Block(environment).depthFog; }
    // Two heights and a density.
    Vec3 const& GetHeightFog(Environment environment) const { return Block(environment).heightFog; }
    // (0, 0, 0) with environment effects off.
    Vec3 GetBloomParameters(Environment environment) const;
    void SetBloomParameters(Environment environment, Vec3 const& bloom) { Block(environment).bloom = bloom; }
    // Neutral with environment effects off.
    AdjustmentParams GetAdjustmentParameters(Environment environment) const;
    void SetAdjustmentParameters(Environment environment, AdjustmentParams const& adjustment)
    {
        Block(environment).adjustment = adjustment;
    }
    float GetNightLightScale(Environment environment) const { return Block(environment).nightLightScale; }
    // Between the indoor and the outdoor scale by the outdoor blend.
    float GetInterpolatedNightLightScale() const;

    // The environment of the target's level: indoor when it has a grid. May
    // load the target region's level on the calling thread.
    Environment GetTargetEnvironment() const;

    // Records of one kind around the target within `radius` cells, each
    // with the share of all sampled cells it covers.
    struct Sample
    {
        std::vector<SectorData const*> records;
        std::vector<float> weights;
    };
    Sample SampleSectorData(float radius, unsigned kind) const;

private:
    struct EnvironmentBlock
    {
        Color lightColor{0.0f, 0.0f, 0.0f, 0.0f};
        Color skyColor{0.0f, 0.0f, 0.0f, 0.0f};
        Color groundColor{0.0f, 0.0f, 0.0f, 0.0f};
        Color lightModifier{0.0f, 0.0f, 0.0f, 0.0f};
        Color skyModifier{0.0f, 0.0f, 0.0f, 0.0f};
        Color groundModifier{0.0f, 0.0f, 0.0f, 0.0f};
        Vec3 lightDirection{0.0f, -1.0f, 1.0f};
        Color fogColor{0.0f, 0.0f, 0.0f, 0.0f};
        Vec3 heightFog;
        Vec3 depthFog;
        float nightLightScale = 1.0f;
        Vec3 bloom;
        AdjustmentParams adjustment;
    };
    EnvironmentBlock& Block(Environment environment) { return m_blocks[environment == Indoor ? 0 : 1]; }
    EnvironmentBlock const& Block(Environment environment) const { return m_blocks[environment == Indoor ? 0 : 1]; }
    Color Modified(Color const& color, Color const& modifier) const;
    // Less the weather darkness, never below 0.
    Color Darkened(Color color) const;

    void BlendLighting(Environment environment);
    void BlendFog(Environment environment);
    void UpdateNightLightScale(Environment environment);
    void BlendBloom(Environment environment);
    void BlendAdjustment(Environment environment);
    void UpdateShadowIntensity(DayNightCycle const& cycle);
    void UpdateAreaName(SectorData const* record);
    void UpdateMusic(SectorData const* record);
    void UpdateOutdoorBlend(int milliseconds);
    void AddStatistics();
    bool IsFirstVisit(std::string const& name) const;

    std::array<EnvironmentBlock, 2> m_blocks;
    std::vector<std::string> m_firstVisits;
    std::string m_currentAreaName;
    std::string m_currentMusic;
    std::string m_currentAmbient;
    std::string m_currentEventMusic;
    WorldVec3 m_target;
    bool m_targetSet = false;
    bool m_environmentEffects = true;
    float m_outdoorBlend = 1.0f;
    float m_outdoorBlendTarget = 1.0f;
    float m_blendRate = 0.1f;
    float m_blendSnapThreshold = 0.001f;
    float m_shadowIntensity = 1.0f;
    Vec3 m_bloomIncrements;
    bool m_isDay = false;
    bool m_inBossMusicZone = false;
    bool m_timeEnabled = false;
    float m_time = 9.0f;
    float m_timeScale = 30.0f;
    DayNightCycle m_defaultCycle;
    Color m_weatherDarkness{0.0f, 0.0f, 0.0f, 0.0f};
    float m_depthFogClamp = 0.0f;
    float m_weatherFogDensity = 0.0f;
    float m_weatherFogDistance = 0.0f;
    Color m_weatherFogColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_debug = false;
    bool m_depthFogClamping = true;
    float m_lightingTransformAngle = 0.0f;
    Coords m_lightingTransform;
};

} // namespace GAME
