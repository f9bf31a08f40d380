#pragma once

#include "core/ABBox.h"
#include "core/Color.h"
#include "core/RandomUniform.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "engine/Options.h"
#include "environment/WeatherClimate.h"
#include "graphics/ResetObject.h"

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class ClimateSectorData;
class GraphicsCanvas;
class GraphicsScene;
class GraphicsShader2;
class GraphicsTexture;
class LoadTable;
class Region;
class RenderDevice;
class RenderIndexBuffer;
class RenderVertexDeclaration;
class SoundPak;
class WeatherSystem;

// One kind of weather the game can show, read from its record.
struct WeatherTemplate
{
    enum Blending : int32_t
    {
        Combine = 0,
        Additive = 1,
    };

    std::string type;
    std::string name;
    std::string texture;
    Blending blending = Combine;
    std::string sound;
    float particleSize = 0.0f;
    float particleSpeed = 0.0f;
    int particleLife = 0;
    float spawnRadius = 0.0f;
    float spawnHeight = 0.0f;

    void Read(LoadTable const& table);
};

// A push on weather particles near a point.
struct ParticleModifier
{
    int kind = 0;
    // World position: the region's offset plus the local position.
    Vec3 position;
    Vec3 direction;
    float radius = 0.0f;
    float innerDistance = 0.0f;
    // World units per second per second.
    float strength = 0.0f;
    // 0 means kDefaultModifierLifeMs.
    int life = 0;
};

// The weather around the viewer: the climate of the viewer's sector and a
// weather choice drawn from it, the weather systems of that choice, the wind
// (direction, strength, gusts that bend the grass, a wind sound) and the
// darkness and fog adjustments ramped into the ambiance. The engine owns one
// and initialises it at start-up; the host calls Update once a frame and the
// scene renderer AddToScene for each scene. Main thread only.
class WeatherManager : public ResetObject
{
public:
    enum Shader : int32_t
    {
        Simple = 0,
        Directional = 1,
    };
    // The shader a kind of weather draws its particles with, and whether it
    // draws it soft where the device allows.
    struct ShaderChoice
    {
        Shader shader;
        bool softWhenPossible;
    };

    struct WindGust
    {
        WorldVec3 position;
        int remainingLife = 0;
        int totalLife = 0;
        float strength = 0.0f;
        float baseStrength = 0.0f;
        float speed = 0.0f;
        float radius = 0.0f;
        float baseRadius = 0.0f;
        Vec3 direction;
        int emitTimer = 0;
        // 0 one swell, 1 two swells.
        int envelopeKind = 0;
    };

    // Makes the system of a template's kind, or null for a kind it does not
    // know; the manager initialises, starts and owns what it returns.
    using SystemMaker = std::function<std::unique_ptr<WeatherSystem>(
        WeatherManager& manager, WeatherTemplate const& weatherTemplate, int index, float intensity)>;

    static constexpr float kCalmWind = 1.0f;
    static constexpr int maxParticles = 1024;
    static constexpr unsigned kQuads = 1024;
    static constexpr unsigned kIndexCount = kQuads * 6;
    static constexpr unsigned kShaderCount = 8;
    static constexpr int kMaxGusts = 3;
    static constexpr int kMaxStepMs = 100;
    static constexpr int kGustEmitMs = 50;
    static constexpr int kWindSoundFadeMs = 3000;
    static constexpr int kResetClimateTimerMs = 5000;
    static constexpr int kDefaultModifierLifeMs = 5000;
    static constexpr float kBoundsHalfExtent = 25.0f;
    static constexpr float kWindSoundThreshold = 1.25f;
    static constexpr char const* kConfigRecord = "records/game/weathermanager.dbr";

    WeatherManager();
    ~WeatherManager() override;
    WeatherManager(WeatherManager const&) = delete;
    WeatherManager& operator=(WeatherManager const&) = delete;

    void Initialize();
    // Frees what the manager made; a second call finds nothing left.
    void Shutdown();
    void Update(WorldVec3 const& viewer, int elapsedMs);
    // With the scene's weather bit and a region, each running weather system
    // adds itself. Returns the number added.
    unsigned AddToScene(GraphicsScene& scene, Region* region);
    void SetStates(GraphicsCanvas& canvas) const;

    void ChangeClimate(ClimateSectorData const* data);
    void UpdateWeatherSystemsForCurrentClimate();
    // Choices 1 to 5; others are ignored. t is clamped to [0, 1].
    void SelectClimateChoice(int choice, float t);
    void UpdateAmbience(int elapsedMs);
    void UpdateModifiers(int elapsedMs);
    void RegisterParticleModifier(unsigned id, ParticleModifier const& modifier);

    void SetEnabled(bool on);
    bool IsEnabled() const { return m_enabled; }
    void SetDebug(bool on) { m_debug = on; }
    void Reset();

    Vec3 GetWind() const;
    Vec3 const& GetWindDirection() const { return m_windDirection; }
    float GetWindStrength() const { return m_windStrength; }
    float GetNormalizedWindStrength() const { return (m_windStrength - 1.0f) * 0.5f; }
    Vec3 const& GetMovementAdjustment() const { return m_movementAdjustment; }
    ABBox const& GetBounds() const { return m_bounds; }
    ABBox const& GetBoundsInRegion() const { return m_boundsInRegion; }
    Region* GetRegion() const { return m_region; }
    RandomUniform& GetRandomGen() { return m_random; }
    WeatherTemplate const& GetTemplate(unsigned i) const { return m_templates[i]; }
    unsigned GetNumTemplates() const { return static_cast<unsigned>(m_templates.size()); }
    GraphicsTexture const* GetTexture(int i) const;
    SoundPak* GetSound(int i) const;
    SoundPak* GetWindSound() const { return m_windSound; }
    GraphicsShader2 const* GetShader(Shader s, WeatherTemplate::Blending b, bool wantSoft, bool& isSoft) const;
    // The file of shader i: the four plain ones, then the four soft ones.
    static char const* GetShaderFileName(unsigned i);
    // The i of GetShaderFileName that draws `s` with blending `b`, soft or not.
    static unsigned GetShaderIndex(Shader s, WeatherTemplate::Blending b, bool soft);
    int GetSpawnDeltaMultiplier() const;
    // The "weatherQuality" option; medium without options.
    Options::Quality GetQuality() const;

    void PreDeviceReset() override;
    void PostDeviceReset() override;
    void CreateSharedResources();
    void DestroySharedResources();

    // What the systems, the modifiers, the gusts and the ambiance see.
    WeatherClimate const& GetClimate() const { return m_climate; }
    unsigned GetNumSystems() const { return static_cast<unsigned>(m_systems.size()); }
    WeatherSystem* GetSystem(unsigned i) const;
    unsigned GetNumModifiers() const { return static_cast<unsigned>(m_modifiers.size()); }
    ParticleModifier const* GetModifier(unsigned id) const;
    std::list<WindGust> const& GetGusts() const { return m_gusts; }
    bool GetAdvancedWind() const { return m_advancedWind; }
    int GetWindDirectionTimer() const { return m_windDirectionTimer; }
    int GetWindStrengthTimer() const { return m_windStrengthTimer; }
    float GetTargetWindStrength() const { return m_windTargetStrength; }
    int GetGustTimer() const { return m_gustTimer; }
    float GetDarkness() const { return m_darkness; }
    float GetTargetDarkness() const { return m_targetDarkness; }
    float GetFogDensityAdjustment() const { return m_fogDensity; }
    float GetTargetFogDensityAdjustment() const { return m_targetFogDensity; }
    float GetFogDistanceAdjustment() const { return m_fogDistance; }
    float GetTargetFogDistanceAdjustment() const { return m_targetFogDistance; }
    Color const& GetFogColorAdjustment() const { return m_fogColor; }
    Color const& GetTargetFogColorAdjustment() const { return m_targetFogColor; }
    RenderIndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    bool HasSharedResources() const { return m_sharedResourcesMade; }

    // The kinds of weather system this manager can make: the eight kinds of
    // the templates' "type" until set otherwise.
    void SetSystemMaker(SystemMaker maker) { m_systemMaker = std::move(maker); }
    // Values below calm are taken as calm.
    void SetWindStrength(float strength) { m_windStrength = strength < kCalmWind ? kCalmWind : strength; }

private:
    WeatherSystem* FindSystem(int id) const;
    void SetWeather(std::string const& name, float intensity);
    void StopAllSystems(bool immediately);
    void DeleteAllSystems();
    void RandomizeWind(bool immediately);
    void UpdateAdvancedWind();
    void RefreshIntensities();
    void UpdateGusts(WorldVec3 const& viewer, int step, float g);
    void StartGust(WorldVec3 const& viewer, float g);
    void TurnWind(float secs);
    void UpdateWindSound(float g);
    void FollowSector(WorldVec3 const& viewer);
    void WriteStatistics(int elapsedMs) const;
    void DrawDebug(WorldVec3 const& viewer) const;
    SoundPak* CreateSound(std::string const& recordName) const;
    void DestroySound(SoundPak*& sound) const;

    std::vector<WeatherTemplate> m_templates;
    std::list<std::unique_ptr<WeatherSystem>> m_systems;
    // Ordered, so every run applies the modifiers in the same order.
    std::map<unsigned, ParticleModifier> m_modifiers;
    RenderDevice* m_device = nullptr;
    RenderIndexBuffer* m_indexBuffer = nullptr;
    RenderVertexDeclaration* m_vertexDeclaration = nullptr;
    ABBox m_bounds;
    ABBox m_boundsInRegion;
    Region* m_region = nullptr;
    WeatherClimate m_climate;
    RandomUniform m_random;
    Vec3 m_windDirection;
    Vec3 m_windTargetDirection;
    int m_windDirectionTimer = 0;
    int m_windStrengthTimer = 0;
    float m_windStrength = kCalmWind;
    float m_windTargetStrength = kCalmWind;
    std::list<WindGust> m_gusts;
    int m_gustTimer = 0;
    GraphicsShader2 const* m_shaders[kShaderCount] = {};
    std::vector<GraphicsTexture const*> m_textures;
    std::vector<SoundPak*> m_sounds;
    SoundPak* m_windSound = nullptr;
    WorldVec3 m_previousViewer;
    Vec3 m_movementAdjustment;
    bool m_debug = false;
    bool m_enabled = true;
    bool m_advancedWind = false;
    bool m_sharedResourcesMade = false;
    bool m_registered = false;
    float m_darkness = 0.0f;
    float m_fogDensity = 0.0f;
    float m_fogDistance = 0.0f;
    Color m_fogColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float m_targetDarkness = 0.0f;
    float m_targetFogDensity = 0.0f;
    float m_targetFogDistance = 0.0f;
    Color m_targetFogColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    SystemMaker m_systemMaker;
};

} // namespace GAME
