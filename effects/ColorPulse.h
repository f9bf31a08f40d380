#pragma once

#include "core/Color.h"

#include <cstdint>
#include <string>

namespace GAME {

// A colour that swings between colour A and colour B over a pulse time, for
// a number of cycles (-1 for endless) after an optional delay, and may settle
// on a default colour in its last cycle. Read from a record or built in code;
// the owner drives it with Update and reads GetCurrentColor. A plain value:
// copies run on independently. Main thread.
class ColorPulse
{
public:
    ColorPulse() = default;
    explicit ColorPulse(std::string const& recordName);
    ColorPulse(int32_t pulseTime, Color const& colorA, Color const& colorB);
    ColorPulse(ColorPulse const&) = default;
    ColorPulse& operator=(ColorPulse const&) = default;
    virtual ~ColorPulse() = default;

    // Reads the record through the object manager's record cache; a missing
    // record leaves the pulse as it is.
    void LoadFromDatabase(std::string const& recordName);
    // Advances by `elapsedMs` and returns the colour now shown.
    Color const& Update(int32_t elapsedMs);
    Color const& GetCurrentColor() const { return m_currentColor; }
    bool IsPulsing() const;
    void Reset();
    // Falls in step with `other`: its place in the pulse and its direction.
    void SyncToColorPulse(ColorPulse const& other);

    void SetColorA(Color const& color) { m_colorA = color; }
    void SetColorB(Color const& color) { m_colorB = color; }
    // A colour whose red is negative means none.
    void SetDefaultColor(Color const& color) { m_defaultColor = color; }
    void SetPulseTime(int32_t ms) { m_pulseTime = ms; }
    void SetDelayTime(int32_t ms) { m_delay = ms; }

    int32_t GetRemainingTime() const { return m_remainingTime; }
    int32_t GetPulseTime() const { return m_pulseTime; }
    int32_t GetDelayTime() const { return m_delay; }
    bool IsForward() const { return m_forward; }
    int32_t GetCycleCount() const { return m_cycleCount; }
    int32_t GetNumberOfCycles() const { return m_numberOfCycles; }
    Color const& GetColorA() const { return m_colorA; }
    Color const& GetColorB() const { return m_colorB; }
    Color const& GetDefaultColor() const { return m_defaultColor; }
    bool HasDefaultColor() const { return m_defaultColor.r >= 0.0f; }

private:
    int32_t m_remainingTime = 0;
    int32_t m_pulseTime = 0;
    int32_t m_delay = 0;
    bool m_forward = true;
    int32_t m_cycleCount = 0;
    int32_t m_numberOfCycles = -1;
    Color m_currentColor{0.0f, 0.0f, 0.0f, 0.0f};
    Color m_colorA{0.0f, 0.0f, 0.0f, 0.0f};
    Color m_colorB{0.0f, 0.0f, 0.0f, 0.0f};
    Color m_defaultColor{-1.0f, -1.0f, -1.0f, -1.0f};
};

} // namespace GAME
