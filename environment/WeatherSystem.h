#pragma once

#include "core/Color.h"
#include "core/Vec3.h"
#include "environment/WeatherManager.h"
#include "graphics/GraphicsRenderable.h"

#include <cstdint>
#include <vector>

namespace GAME {

class GraphicsScene;
class Region;
class SoundPak;
struct ParticleModifier;

// One kind of weather running around the viewer at an intensity from 0 to 1
// that ramps slowly towards its target. Owned by the weather manager's list,
// which deletes it once it reports inactive. Main thread only.
class WeatherSystem
{
public:
    // Intensity per millisecond while ramping: weather comes and goes over
    // about half a minute.
    static constexpr float kRampPerMs = 0.000033f;

    WeatherSystem(WeatherManager& manager, int id, float intensity)
        : m_manager(&manager), m_id(id), m_targetIntensity(intensity)
    {}
    virtual ~WeatherSystem() = default;
    WeatherSystem(WeatherSystem const&) = delete;
    WeatherSystem& operator=(WeatherSystem const&) = delete;

    virtual void Initialize() = 0;
    virtual void Start() { m_running = true; }
    // Fades out.
    virtual void Stop() { m_targetIntensity = 0.0f; }
    virtual bool IsActive() const { return m_running; }
    virtual void SetIntensity(float value, bool immediately);
    virtual void ApplyIntensity(float value, bool immediately);
    virtual void Update(int elapsedMs);
    // Returns the number of renderables added.
    virtual unsigned AddToScene(GraphicsScene& scene, Region* region) = 0;
    virtual void DebugRender() {}
    virtual void ApplyModifier(ParticleModifier const&, int) {}

    // The index of the template the system was made from.
    int GetId() const { return m_id; }
    float GetIntensity() const { return m_intensity; }
    float GetTargetIntensity() const { return m_targetIntensity; }
    bool IsRunning() const { return m_running; }

protected:
    // The system asks its manager for shared resources when it draws, by
    // its template index, so none keeps a pointer across a device reset.
    WeatherManager& GetManager() const { return *m_manager; }

private:
    WeatherManager* m_manager;
    int m_id;
    float m_intensity = 0.0f;
    float m_targetIntensity;
    bool m_running = false;
};

struct WeatherParticle
{
    // World position: the region's offset plus the local position.
    Vec3 position;
    // World units per second at the template's particle size.
    Vec3 velocity;
    Color color = Color(0.0f, 0.0f, 0.0f, 0.0f);
    float size = 0.0f;
    // Milliseconds left.
    int life = 0;
    // Radians, for the kinds that turn their particles.
    float angle = 0.0f;
};

// What the weather shaders read: four per particle, one for each corner.
struct WeatherVertex
{
    // Relative to the drawn region.
    float position[3];
    uint8_t color[4];
    float u;
    float v;
    float size;
    float angle;
    float direction[3];
};
static_assert(sizeof(WeatherVertex) == 44);

// The particle weather every kind but lightning is made of: a fixed array of
// particles made at a rate set by the intensity, aged every update and drawn
// as camera-facing quads in one draw through the manager's index buffer.
class ParticleWeatherSystem : public WeatherSystem, public GraphicsRenderable
{
public:
    static constexpr int kMaxMadePerUpdate = 500;
    static constexpr int kExtraCapacity = 50;
    static constexpr int kSoundFadeMs = 3000;
    static constexpr unsigned kVertexBytes = sizeof(WeatherVertex);

    ParticleWeatherSystem(WeatherManager& manager, WeatherTemplate const& weatherTemplate, int id, float intensity);
    ~ParticleWeatherSystem() override;

    void Initialize() override;
    bool IsActive() const override { return IsRunning() || m_count > 0; }
    void ApplyIntensity(float value, bool immediately) override;
    void Update(int elapsedMs) override;
    unsigned AddToScene(GraphicsScene& scene, Region* region) override;
    void DebugRender() override;

    virtual void SpawnParticle(WeatherParticle& p);
    virtual void UpdateParticle(WeatherParticle& p, float secs);
    virtual void OnParticleExpired(WeatherParticle& p);
    virtual int GetSpawnInterval(float intensity) const = 0;
    virtual float GetVolumeScale() const { return 1.0f; }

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

    int GetNumParticles() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    WeatherParticle const& GetParticle(int i) const { return m_particles[static_cast<size_t>(i)]; }
    // The interval in force, after the quality's multiplier.
    int GetCurrentSpawnInterval() const { return m_spawnInterval; }
    float GetParticleSpeed() const { return m_particleSpeed; }
    float GetParticleSize() const { return m_particleSize; }
    int GetParticleLife() const { return m_particleLife; }
    bool IsSoft() const;
    // Draws made since the system was.
    int GetNumDraws() const { return m_draws; }

protected:
    // The draw: every live particle up to the manager's limit, positions
    // relative to `frame`, the direction the wind's or each particle's
    // velocity, the scene's depth read by soft shaders.
    struct DrawForm
    {
        Region const* frame = nullptr;
        bool velocityAsDirection = false;
        bool readsDepth = true;
    };
    void DrawParticles(DrawForm const& form, GraphicsCanvas& canvas, GraphicsScene const& scene) const;
    // The crosses that show every live particle.
    void DrawParticleCrosses() const;
    // The kind's shader, with the template's blending.
    void ChooseShader(WeatherManager::ShaderChoice choice)
    {
        m_shaderKind = choice.shader;
        m_softWhenPossible = choice.softWhenPossible;
    }
    GraphicsShader2 const* CurrentShader(bool& soft) const;
    // The scale for the next particle; the scale then grows by 0.05 and
    // starts again at `restart` once it reaches `wrapAt`.
    float NextSizeScale(float wrapAt = 1.25f, float restart = 0.75f);

    std::vector<WeatherParticle> m_particles;
    int m_capacity = 0;
    int m_count = 0;
    int m_spawnTimer = 0;
    int m_spawnInterval = 0;
    float m_sizeScale = 1.0f;
    float m_particleSpeed;
    float m_particleSize;
    int m_particleLife;
    float m_spawnRadius;
    float m_spawnHeight;
    WeatherTemplate::Blending m_blending;
    WeatherManager::Shader m_shaderKind = WeatherManager::Simple;
    bool m_softWhenPossible = false;
    SoundPak* m_sound;
    // Drawing runs on the thread that drives the frame.
    mutable int m_draws = 0;
};

} // namespace GAME
