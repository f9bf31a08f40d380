#pragma once

namespace GAME {

class GraphicsScene;
class Region;

// The world's weather as far as the ground reads it: the wind strength that
// bends the grass, 1 being calm. The host drives it every frame; the engine
// root owns it. Main thread only.
class WeatherManager
{
public:
    static constexpr float kCalmWind = 1.0f;

    float GetWindStrength() const { return m_windStrength; }
    // Values below calm are taken as calm.
    void SetWindStrength(float strength) { m_windStrength = strength < kCalmWind ? kCalmWind : strength; }
    // With the scene's weather bit and a region, each running weather system
    // adds itself; the manager runs no weather systems yet, so none does.
    // Returns the number added.
    unsigned AddToScene(GraphicsScene& scene, Region* region);

private:
    float m_windStrength = kCalmWind;
};

} // namespace GAME
