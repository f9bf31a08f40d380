#pragma once

#include "core/Color.h"
#include "core/Containers.h"

#include <cstdint>

namespace GAME {

class BinaryReader;
class BinaryWriter;

// How the light of one area develops over the 24 hours of the game clock:
// light set-ups (a time with a light, a sky ambient and a ground ambient
// colour) kept sorted by time, the hours of sunrise and sunset and of day and
// night, and the arcs of the sun and the moon. Each day and night sector data
// record holds one and stores it as a "DNC" block. A plain value; one thread
// at a time.
class DayNightCycle
{
public:
    struct LightSetup
    {
        float time = 0.0f;
        Color light;
        Color sky;
        Color ground;
    };

    // The eight values stay zero until SetDefault or Read fills them.
    DayNightCycle() = default;

    void SetDefault();
    // Empties the set-ups; the eight values stay.
    void Clear() { m_lightSetups.clear(); }
    // The time wrapped into [0, 24); inserted after every set-up of an equal
    // or earlier time. Returns its index.
    unsigned AddLightSetup(float time, Color const& light, Color const& sky, Color const& ground);
    unsigned GetNumLightSetups() const { return static_cast<unsigned>(m_lightSetups.size()); }
    // The index must be below GetNumLightSetups.
    LightSetup const& GetLightSetup(unsigned index) const { return m_lightSetups[index]; }

    float GetSunSet() const { return m_sunSet; }
    void SetSunSet(float hours) { m_sunSet = hours; }
    float GetSunRise() const { return m_sunRise; }
    void SetSunRise(float hours) { m_sunRise = hours; }
    float GetDayTime() const { return m_dayTime; }
    void SetDayTime(float hours) { m_dayTime = hours; }
    float GetNightTime() const { return m_nightTime; }
    void SetNightTime(float hours) { m_nightTime = hours; }
    float GetSunAzimuth() const { return m_sunAzimuth; }
    void SetSunAzimuth(float radians) { m_sunAzimuth = radians; }
    float GetSunMinAngle() const { return m_sunMinAngle; }
    void SetSunMinAngle(float radians) { m_sunMinAngle = radians; }
    float GetMoonAzimuth() const { return m_moonAzimuth; }
    void SetMoonAzimuth(float radians) { m_moonAzimuth = radians; }
    float GetMoonMinAngle() const { return m_moonMinAngle; }
    void SetMoonMinAngle(float radians) { m_moonMinAngle = radians; }

    // The "DNC" block, version 3.
    void Write(BinaryWriter& writer) const;
    // A block of version 2 or 3. False when it is refused (shorter than its
    // fixed part, another magic, a version below 2, fewer bytes than its
    // set-ups need); the list is then empty and the values read before the
    // refusal stay.
    bool Read(BinaryReader& reader);

    // Hours from a clock text such as " 2:01 AM" ("%d:%d %s"); 0 when it has
    // fewer than three fields.
    static float ParseClockText(char const* text);

private:
    mem::vector<LightSetup> m_lightSetups;
    float m_sunSet = 0.0f;
    float m_sunRise = 0.0f;
    float m_dayTime = 0.0f;
    float m_nightTime = 0.0f;
    float m_sunAzimuth = 0.0f;
    float m_sunMinAngle = 0.0f;
    float m_moonAzimuth = 0.0f;
    float m_moonMinAngle = 0.0f;
};

} // namespace GAME
