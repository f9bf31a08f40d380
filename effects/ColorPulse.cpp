/*
 * Swings a colour from A to B and back, each way taking one pulse time, and counts the swings
 * towards B. The owner calls Update with the elapsed time and watches IsPulsing, since Update goes
 * on swinging if it is called after the last cycle.
 */
#include "effects/ColorPulse.h"

#include "core/ObjectManager.h"
#include "resources/LoadTable.h"

#include <algorithm>

namespace GAME {

namespace {

Color ColorPulseMix(Color const& from, Color const& to, float f)
{
    return Color(from.r + (to.r - from.r) * f, from.g + (to.g - from.g) * f, from.b + (to.b - from.b) * f,
                 from.a + (to.a - from.a) * f);
}

Color ColorPulseRead(LoadTable const& record, char const* prefix, float fallback)
{
    std::string const base(prefix);
    return Color(record.GetFloat(base + "Red", fallback), record.GetFloat(base + "Green", fallback),
                 record.GetFloat(base + "Blue", fallback), record.GetFloat(base + "Alpha", fallback));
}

} // namespace

ColorPulse::ColorPulse(std::string const& recordName)
{
    LoadFromDatabase(recordName);
}

ColorPulse::ColorPulse(int32_t pulseTime, Color const& colorA, Color const& colorB)
    : m_pulseTime(pulseTime), m_colorA(colorA), m_colorB(colorB)
{}

void ColorPulse::LoadFromDatabase(std::string const& recordName)
{
    ObjectManager* objects = ObjectManager::Get();
    LoadTable const* record = objects != nullptr ? objects->LoadTableFile(recordName) : nullptr;
    if (record == nullptr)
        return;
    m_pulseTime = record->GetInt("pulseTime", 0);
    m_remainingTime = m_pulseTime;
    m_numberOfCycles = record->GetInt("numberOfCycles", -1);
    m_colorA = ColorPulseRead(*record, "pulseColorA", 0.0f);
    m_colorB = ColorPulseRead(*record, "pulseColorB", 0.0f);
    // The fallback of -1 leaves red negative when the record lacks the key, which HasDefaultColor
    // reads as no default colour.
    m_defaultColor = ColorPulseRead(*record, "defaultPulseColor", -1.0f);
}

Color const& ColorPulse::Update(int32_t elapsedMs)
{
    m_delay -= elapsedMs;
    if (m_delay > 0) {
        m_currentColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
        return m_currentColor;
    }
    // The step that ends the delay counts in full towards the pulse: with 10 ms of delay left, a
    // step of 30 ms takes 30 ms off the remaining time.
    m_delay = 0;
    m_remainingTime -= elapsedMs;
    float f = m_pulseTime != 0 ? static_cast<float>(m_remainingTime) / static_cast<float>(m_pulseTime) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    // The remaining time falls, so a forward swing turns it round: 750 of 1000 ms left gives 0.25
    // of the way to B.
    if (m_forward)
        f = 1.0f - f;
    // With 2 cycles the pulse runs A-B-A twice; the next forward swing finds the count at 2 and
    // goes from A to the default colour. Without one, the count passes the limit at once and
    // IsPulsing turns false.
    if (m_cycleCount == m_numberOfCycles && m_forward) {
        if (!HasDefaultColor())
            ++m_cycleCount;
        else
            m_currentColor = ColorPulseMix(m_colorA, m_defaultColor, f);
    } else {
        m_currentColor = ColorPulseMix(m_colorA, m_colorB, f);
    }
    if (m_remainingTime <= 0) {
        m_remainingTime = m_pulseTime;
        if (m_forward)
            ++m_cycleCount;
        m_forward = !m_forward;
    }
    return m_currentColor;
}

bool ColorPulse::IsPulsing() const
{
    return m_numberOfCycles != 0 && (m_numberOfCycles < 0 || m_numberOfCycles >= m_cycleCount);
}

void ColorPulse::Reset()
{
    m_cycleCount = 0;
    m_remainingTime = m_pulseTime;
}

void ColorPulse::SyncToColorPulse(ColorPulse const& other)
{
    m_remainingTime = std::clamp(other.m_remainingTime, 0, std::max(m_pulseTime, 0));
    if (m_cycleCount > 0)
        --m_cycleCount;
    m_forward = other.m_forward;
}

} // namespace GAME
