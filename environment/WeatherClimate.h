#pragma once

#include "core/Color.h"

#include <array>
#include <string>

namespace GAME {

class RandomUniform;

// One weather a climate may have: up to three weather templates with their
// intensity ranges, and the darkness, wind and fog that go with them. Plain
// value; main thread only.
struct ClimateChoice
{
    static constexpr unsigned kMaxSystems = 3;

    enum Time : int32_t
    {
        TIME_ANY = 0,
        TIME_DAY = 1,
        TIME_NIGHT = 2,
    };

    struct System
    {
        std::string name;
        float minimum = 0.0f;
        float maximum = 0.0f;
        // The one in use, drawn from [minimum, maximum).
        float intensity = 0.0f;
    };

    std::array<System, kMaxSystems> systems;
    int chance = 0;
    float darknessAdjustment = 0.0f;
    float windIntensity = 0.0f;
    float fogDensityAdjustment = 0.0f;
    float fogDistanceAdjustment = 0.0f;
    Color fogColorAdjustment = Color(0.0f, 0.0f, 0.0f, 1.0f);
    bool noSystems = true;
    int time = TIME_ANY;

    // Reads a choice record; a missing record reads as an empty one.
    void Read(std::string const& recordName);
    void RandomizeIntensities(RandomUniform& rng);
    // 1 without systems, else the mean of the intensities above 0 (0 when
    // none is).
    float GetWeight() const;
};

// The climate of the sector the viewer stands in: up to five weather choices,
// the one drawn and the time until the next draw. Plain value; main thread
// only.
class WeatherClimate
{
public:
    static constexpr unsigned kMaxChoices = 5;
    // Until the next draw after a random one, a chosen one and a clearing.
    static constexpr int kMinRandomTimerMs = 30000;
    static constexpr int kMaxRandomTimerMs = 90000;
    static constexpr int kSelectedTimerMs = 180000;
    static constexpr int kClearedTimerMs = 90000;

    WeatherClimate() = default;
    // Reads a climate record; a missing record reads as one without choices.
    explicit WeatherClimate(std::string const& recordName);

    // Draws a choice among those that suit the ambiance's time of day and
    // gives it fresh intensities; nothing while cleared. Sets the timer in
    // every case.
    void ChooseRandomly(RandomUniform& rng);
    void ChooseRandomly(RandomUniform& rng, bool isDay);
    // Makes choice `index` with intensities at `t` of their ranges.
    void Select(int index, float t);
    // Where the viewer stands without climate data.
    void Clear();

    std::string const& GetName() const { return m_name; }
    ClimateChoice const& GetChoice(unsigned i) const { return m_choices[i]; }
    // Null without a choice.
    ClimateChoice const* GetChosenChoice() const;
    int GetChosen() const { return m_chosen; }
    // 0 without a choice.
    float GetWeight() const;
    float GetWindIntensity() const;
    // (0, 0, 0, 0) without a choice.
    Color GetFogColorAdjustment() const;
    bool IsCleared() const { return m_cleared; }
    int GetTimer() const { return m_timer; }
    void SetTimer(int ms) { m_timer = ms; }

private:
    std::string m_name;
    std::array<ClimateChoice, kMaxChoices> m_choices;
    int m_chosen = -1;
    int m_timer = 0;
    bool m_cleared = false;
};

} // namespace GAME
