/*
 * Picks one weather choice at random from a climate record and reports how strongly it acts on
 * wind and fog colour. The constructor reads the weighted choices; ChooseRandomly or Select then
 * sets m_chosen and the intensities, and the getters scale the chosen settings by the choice's
 * weight, or give zeros while nothing is chosen. Clear empties the climate and stops later random
 * choices, but Select can still set one. Choosing and clearing also set m_timer.
 */
#include "environment/WeatherClimate.h"

#include "core/ObjectManager.h"
#include "core/RandomUniform.h"
#include "engine/EngineAccess.h"
#include "environment/AmbianceManager.h"
#include "resources/LoadTable.h"

#include <cstdio>

namespace GAME {

void ClimateChoice::Read(std::string const& recordName)
{
    LoadTable const& table = *ObjectManager::Get()->LoadTableFile(recordName);
    char key[32];
    for (unsigned i = 0; i < kMaxSystems; ++i) {
        std::snprintf(key, sizeof(key), "system%u", i + 1);
        std::string name = table.GetValue(key, "");
        // A gap ends the list: later slots are not read.
        if (name.empty())
            break;
        System& slot = systems[i];
        slot.name = std::move(name);
        noSystems = false;
        std::snprintf(key, sizeof(key), "minIntensity%u", i + 1);
        // Intensities are stored as whole percents, so 75 is read as 0.75. The fog colour parts
        // below follow the same rule, while the other adjustments are plain floats.
        slot.minimum = static_cast<float>(table.GetInt(key, 0)) * 0.01f;
        std::snprintf(key, sizeof(key), "maxIntensity%u", i + 1);
        slot.maximum = static_cast<float>(table.GetInt(key, 0)) * 0.01f;
    }
    darknessAdjustment = table.GetFloat("darknessAdjustment", 0.0f);
    windIntensity = table.GetFloat("windIntensity", 0.0f);
    fogDensityAdjustment = table.GetFloat("fogDensityAdjustment", 0.0f);
    fogDistanceAdjustment = table.GetFloat("fogDistanceAdjustment", 0.0f);
    fogColorAdjustment.r = static_cast<float>(table.GetInt("fogColorAdjustment.R", 0)) * 0.01f;
    fogColorAdjustment.g = static_cast<float>(table.GetInt("fogColorAdjustment.G", 0)) * 0.01f;
    fogColorAdjustment.b = static_cast<float>(table.GetInt("fogColorAdjustment.B", 0)) * 0.01f;
}

void ClimateChoice::RandomizeIntensities(RandomUniform& rng)
{
    for (System& slot : systems)
        if (!slot.name.empty())
            slot.intensity = rng.FGenerate(slot.minimum, slot.maximum);
}

float ClimateChoice::GetWeight() const
{
    // A choice without systems counts in full, so its wind and fog settings still apply.
    if (noSystems)
        return 1.0f;
    float sum = 0.0f;
    int count = 0;
    // Averages only the systems that are on: 0.4, 0.8 and 0 give 0.6, not 0.4.
    for (System const& slot : systems)
        if (slot.intensity > 0.0f) {
            sum += slot.intensity;
            ++count;
        }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

WeatherClimate::WeatherClimate(std::string const& recordName) : m_name(recordName)
{
    LoadTable const& table = *ObjectManager::Get()->LoadTableFile(recordName);
    char chanceKey[32], dbrKey[32], timeKey[32];
    for (unsigned k = 0; k < kMaxChoices; ++k) {
        std::snprintf(chanceKey, sizeof(chanceKey), "climate%uchance", k + 1);
        std::snprintf(dbrKey, sizeof(dbrKey), "climate%udbr", k + 1);
        std::snprintf(timeKey, sizeof(timeKey), "climate%utime", k + 1);
        int const chance = table.GetInt(chanceKey, 0);
        std::string const dbr = table.GetValue(dbrKey, "");
        // The list ends at the first choice switched off or unnamed.
        if (chance < 1 || dbr.empty())
            break;
        std::string const time = table.GetValue(timeKey, "");
        ClimateChoice& choice = m_choices[k];
        choice.Read(dbr);
        choice.chance = chance;
        // Exact words: "day" is not "Day", so it means night.
        choice.time = time.empty() || time == "Always" ? ClimateChoice::TIME_ANY
                      : time == "Day"                  ? ClimateChoice::TIME_DAY
                                                       : ClimateChoice::TIME_NIGHT;
    }
}

void WeatherClimate::ChooseRandomly(RandomUniform& rng)
{
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    // Without an ambiance manager it counts as day.
    ChooseRandomly(rng, ambiance == nullptr || ambiance->GetIsDay());
}

void WeatherClimate::ChooseRandomly(RandomUniform& rng, bool isDay)
{
    // A cleared climate keeps its choice as it is but still gets a new timer below.
    if (!m_cleared) {
        // Stays -1 when no choice suits the time of day, and the getters then return zeros.
        m_chosen = -1;
        // A timed choice that is not for day is for night, so comparing the day test with isDay
        // covers both.
        auto const suits = [isDay](ClimateChoice const& choice) {
            return choice.chance >= 1 &&
                   (choice.time == ClimateChoice::TIME_ANY || (choice.time == ClimateChoice::TIME_DAY) == isDay);
        };
        int total = 0, candidates = 0, only = -1;
        for (unsigned k = 0; k < kMaxChoices; ++k)
            if (suits(m_choices[k])) {
                total += m_choices[k].chance;
                ++candidates;
                only = static_cast<int>(k);
            }
        if (candidates == 1) {
            m_chosen = only;
        } else if (candidates > 1) {
            // The chances are weights and need not add up to 100. With 30 and 70, a draw of 30
            // stops at the first and 31 at the second. A single candidate is taken without this
            // draw.
            int const c = rng.IGenerate(0, total);
            int sum = 0;
            for (unsigned k = 0; k < kMaxChoices && m_chosen < 0; ++k)
                if (suits(m_choices[k])) {
                    sum += m_choices[k].chance;
                    if (sum >= c)
                        m_chosen = static_cast<int>(k);
                }
        }
        if (m_chosen >= 0)
            m_choices[m_chosen].RandomizeIntensities(rng);
    }
    m_timer = rng.IGenerate(kMinRandomTimerMs, kMaxRandomTimerMs);
}

// Ignores chance and time of day. A t of 0.5 between 0.2 and 0.6 gives 0.4, and t is not held to
// 0..1. An index out of range changes nothing, the timer included.
void WeatherClimate::Select(int index, float t)
{
    if (index < 0 || index >= static_cast<int>(kMaxChoices))
        return;
    m_chosen = index;
    for (ClimateChoice::System& slot : m_choices[index].systems)
        if (!slot.name.empty())
            slot.intensity = slot.minimum + (slot.maximum - slot.minimum) * t;
    m_timer = kSelectedTimerMs;
}

void WeatherClimate::Clear()
{
    m_name.clear();
    m_chosen = -1;
    for (ClimateChoice& choice : m_choices) {
        choice = ClimateChoice();
        choice.fogColorAdjustment = Color(0.0f, 0.0f, 0.0f, 0.0f);
    }
    m_cleared = true;
    m_timer = kClearedTimerMs;
}

// Points into m_choices, so a pointer kept across Clear sees the emptied choice.
ClimateChoice const* WeatherClimate::GetChosenChoice() const
{
    return m_chosen >= 0 ? &m_choices[m_chosen] : nullptr;
}

float WeatherClimate::GetWeight() const
{
    ClimateChoice const* choice = GetChosenChoice();
    return choice != nullptr ? choice->GetWeight() : 0.0f;
}

float WeatherClimate::GetWindIntensity() const
{
    ClimateChoice const* choice = GetChosenChoice();
    return choice != nullptr ? choice->windIntensity * choice->GetWeight() : 0.0f;
}

Color WeatherClimate::GetFogColorAdjustment() const
{
    ClimateChoice const* choice = GetChosenChoice();
    if (choice == nullptr)
        return Color(0.0f, 0.0f, 0.0f, 0.0f);
    float const w = choice->GetWeight();
    Color const& c = choice->fogColorAdjustment;
    // Alpha is 1 here and 0 when nothing is chosen, which tells a zero adjustment from none at
    // all.
    return Color(c.r * w, c.g * w, c.b * w, 1.0f);
}

} // namespace GAME
