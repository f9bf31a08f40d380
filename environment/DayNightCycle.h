#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Vec3.h"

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
    // Indices must be below GetNumLightSetups; they are not checked.
    void RemoveLightSetup(unsigned index);
    // Stores the time as given and moves the set-up when it no longer sorts
    // between its neighbours. Returns its index afterwards.
    unsigned SetLightSetupTime(unsigned index, float time);
    void SetLightSetupLightColor(unsigned index, Color const& color) { m_lightSetups[index].light = color; }
    void SetLightSetupSkyColor(unsigned index, Color const& color) { m_lightSetups[index].sky = color; }
    void SetLightSetupGroundColor(unsigned index, Color const& color) { m_lightSetups[index].ground = color; }
    unsigned GetNumLightSetups() const { return static_cast<unsigned>(m_lightSetups.size()); }
    LightSetup const& GetLightSetup(unsigned index) const { return m_lightSetups[index]; }
    LightSetup& GetLightSetup(unsigned index) { return m_lightSetups[index]; }

    // Whether the time lies in the window from the day time to the night
    // time (wrapping at midnight); a window of no length is never day.
    bool GetIsDay(float time) const;
    // The three colours at that time: a Catmull-Rom spline through the
    // set-ups, the light fading to black within an hour of sunrise and
    // sunset, every channel clamped to [0, 1]. Black with alpha 1 without
    // set-ups.
    void GetLighting(float time, Color& light, Color& sky, Color& ground) const;
    // Unit vector towards the sun between sunrise and sunset, towards the
    // moon otherwise; y is up. The flag does not change the result.
    Vec3 GetLightDirection(float time, bool forShadows = false) const;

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
    // fewer than three fields. Twelve o'clock counts as 0 before the word:
    // "12:30 AM" is 0.5 and "12:30 PM" is 12.5.
    static float ParseClockText(char const* text);
    // Hours wrapped into [0, 24): -1 gives 23, 24 gives 0, 49 gives 1.
    static float WrapHours(float time);
    // How far t lies into the window from a to b, both wrapping at midnight;
    // t lies in the window when the result is in [0, 1]. A window from a to
    // a holds nothing.
    static float WindowFraction(float t, float a, float b);
    static bool InWindow(float t, float a, float b)
    {
        float const f = WindowFraction(t, a, b);
        return f >= 0.0f && f <= 1.0f;
    }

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
