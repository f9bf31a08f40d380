#pragma once

#include "core/Vec3.h"
#include "environment/WeatherSystem.h"

#include <memory>
#include <string>

namespace GAME {

// The system a template's "type" names: "Rain", "Snow", "Mist", "Lightning",
// "Fog", "GroundFog", "WindParticle" or "Leaves"; null for any other.
std::unique_ptr<WeatherSystem> MakeWeatherSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate,
                                                 int index, float intensity);
// The shader the systems of a template's "type" draw their particles with;
// false, leaving `choice` as it was, for "Lightning", which draws none, and
// for any other type MakeWeatherSystem does not know.
bool GetWeatherKindShader(std::string const& type, WeatherManager::ShaderChoice& choice);

// Drops falling from above the viewer, thrown sideways in short bursts by a
// strong wind; each streak drawn along its own drop's velocity, and a drop
// that ends over water rings it.
class RainSystem : public ParticleWeatherSystem
{
public:
    static constexpr WeatherManager::ShaderChoice kShader{WeatherManager::Directional, false};
    static constexpr float kRippleRadius = 0.5f;
    static constexpr float kRippleStrength = 5.0f;

    RainSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void Update(int elapsedMs) override;
    void SpawnParticle(WeatherParticle& p) override;
    void OnParticleExpired(WeatherParticle& p) override;
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(20.0f - 18.0f * intensity); }
    float GetVolumeScale() const override { return 1.2f; }
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;

    Vec3 const& GetFallDirection() const { return m_fallDirection; }
    bool IsSlanted() const { return m_slanted; }
    // Ripples the water took from this rain's drops.
    int GetRipplesStarted() const { return m_ripplesStarted; }

private:
    // The wind's until the wind first throws the rain sideways.
    Vec3 m_fallDirection;
    int m_slantTimer = 0;
    bool m_slanted = false;
    int m_ripplesStarted = 0;
    Options::Quality m_quality;
};

// Flakes that appear 20 units above the viewer and fall slanted by the wind.
class SnowSystem : public ParticleWeatherSystem
{
public:
    static constexpr WeatherManager::ShaderChoice kShader{WeatherManager::Directional, false};
    SnowSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void SpawnParticle(WeatherParticle& p) override;
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(30.0f - 27.0f * intensity); }
};

// As snow, soft where the device allows, made more slowly.
class MistSystem : public SnowSystem
{
public:
    static constexpr WeatherManager::ShaderChoice kShader{WeatherManager::Simple, true};
    MistSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(100.0f - 90.0f * intensity); }
};

// Banks of fog that drift across the viewer with the wind, made in runs of
// 10 to 50 either spread along the upwind line or bunched in one cluster;
// each particle lives as long as it takes to cross the area.
class FogSystem : public ParticleWeatherSystem
{
public:
    static constexpr WeatherManager::ShaderChoice kShader{WeatherManager::Simple, true};
    FogSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void SpawnParticle(WeatherParticle& p) override;
    void UpdateParticle(WeatherParticle& p, float secs) override;
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(150.0f - 110.0f * intensity); }
    void ApplyModifier(ParticleModifier const& modifier, int elapsedMs) override;
    void DebugRender() override;

    float GetFogOpacity() const { return m_fogOpacity; }
    bool IsClustered() const { return m_clustered; }
    int GetRunCounter() const { return m_runCounter; }

protected:
    // Turns the particle by `rate` radians a second the way its angle's sign
    // points.
    static void TurnParticle(WeatherParticle& p, float secs, float rate);

    Options::Quality m_quality;
    float m_fogOpacity;
    bool m_clustered = false;
    Vec3 m_clusterCentre;
    float m_clusterRadius = 0.0f;
    int m_runCounter = 0;
};

// Fog patches lying on the floor around the viewer, drifting slowly, faded
// in and out over a second.
class GroundFogSystem : public FogSystem
{
public:
    GroundFogSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void SpawnParticle(WeatherParticle& p) override;
    void UpdateParticle(WeatherParticle& p, float secs) override;
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(100.0f - 80.0f * intensity); }
    void DebugRender() override;
};

// Specks blown along the wind, faded in and out over half a second.
class WindParticleSystem : public ParticleWeatherSystem
{
public:
    static constexpr WeatherManager::ShaderChoice kShader{WeatherManager::Simple, false};
    WindParticleSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void SpawnParticle(WeatherParticle& p) override;
    void UpdateParticle(WeatherParticle& p, float secs) override;
    int GetSpawnInterval(float intensity) const override { return static_cast<int>(150.0f - 110.0f * intensity); }
    void ApplyModifier(ParticleModifier const& modifier, int elapsedMs) override;

protected:
    // Where the kinds differ: the vertical draw and the height.
    void Spawn(WeatherParticle& p, bool falling);
};

// Falling leaves carried by the wind, spinning as they go.
class LeavesSystem : public WindParticleSystem
{
public:
    LeavesSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    void SpawnParticle(WeatherParticle& p) override;
    void UpdateParticle(WeatherParticle& p, float secs) override;
};

// Draws nothing: lights the scene with strikes of two or three short flashes
// at random times, more often the stronger it is.
class LightningSystem : public WeatherSystem
{
public:
    static constexpr float kLightRadius = 100.0f;

    LightningSystem(WeatherManager& manager, int id, float intensity);
    void Initialize() override;
    void Update(int elapsedMs) override;
    unsigned AddToScene(GraphicsScene& scene, Region* region) override;

    bool IsFlashOn() const { return m_flashOn; }
    bool IsInStrike() const { return m_inStrike; }
    int GetStrikeTimer() const { return m_strikeTimer; }
    int GetFlashesLeft() const { return m_flashesLeft; }
    Vec3 const& GetLightOffset() const { return m_lightOffset; }
    bool GetShadows() const { return m_shadows; }

private:
    void ScheduleStrike();

    bool m_flashOn = false;
    bool m_inStrike = false;
    int m_flashTimer = 0;
    Vec3 m_lightOffset;
    int m_strikeTimer = 0;
    int m_flashesLeft = 0;
    bool m_shadows;
};

} // namespace GAME
