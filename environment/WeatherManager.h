#pragma once

namespace GAME {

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

private:
    float m_windStrength = kCalmWind;
};

} // namespace GAME
