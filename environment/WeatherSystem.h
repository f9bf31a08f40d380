#pragma once

namespace GAME {

class GraphicsScene;
class Region;
class WeatherManager;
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
    // For the statistics lines.
    virtual int GetNumParticles() const { return 0; }
    virtual int GetCapacity() const { return 0; }

    // The index of the template the system was made from.
    int GetId() const { return m_id; }
    float GetIntensity() const { return m_intensity; }
    float GetTargetIntensity() const { return m_targetIntensity; }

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

} // namespace GAME
