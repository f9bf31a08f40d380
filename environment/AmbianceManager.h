#pragma once

#include "core/Color.h"
#include "core/Vec3.h"

#include <array>
#include <cstdint>

namespace GAME {

// The time of day and the environment values a frame is lit with, held once
// for each environment (indoor, a level built from a grid, and outdoor). The
// renderer reads the light, bloom and colour adjustment through the getters.
// This form holds the values the host or the sector data set; the engine
// root owns it. Main thread only.
class AmbianceManager
{
public:
    enum Environment : int32_t
    {
        Indoor = 0,
        Outdoor = 1,
    };
    // Three offsets (neutral 0) and three factors (neutral 1).
    struct AdjustmentParams
    {
        float values[6] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    };

    AmbianceManager() { Reset(); }

    // The light direction back to (0, -1, 1) and the night light scale to 1
    // in both environments; the time of day to 9.
    void Reset();

    // With environment effects on, the light colour times its modifier
    // (alpha 1); off, the colour as stored. Out-of-range environments read
    // as outdoor.
    Color GetLightColor(Environment environment) const;
    void SetLightColor(Environment environment, Color const& color) { Block(environment).lightColor = color; }
    void SetLightModifier(Environment environment, Color const& modifier)
    {
        Block(environment).lightModifier = modifier;
    }
    // From the ground towards the sun or moon.
    Vec3 const& GetLightDirection(Environment environment) const { return Block(environment).lightDirection; }
    void SetLightDirection(Environment environment, Vec3 const& direction)
    {
        Block(environment).lightDirection = direction;
    }
    // (0, 0, 0) with environment effects off.
    Vec3 GetBloomParameters(Environment environment) const;
    void SetBloomParameters(Environment environment, Vec3 const& bloom) { Block(environment).bloom = bloom; }
    // Neutral with environment effects off.
    AdjustmentParams GetAdjustmentParameters(Environment environment) const;
    void SetAdjustmentParameters(Environment environment, AdjustmentParams const& adjustment)
    {
        Block(environment).adjustment = adjustment;
    }

    bool GetIsDay() const { return m_isDay; }
    void SetIsDay(bool isDay) { m_isDay = isDay; }
    bool GetEnvironmentEffects() const { return m_environmentEffects; }
    void EnableEnvironmentEffects(bool enable) { m_environmentEffects = enable; }
    float GetTime() const { return m_time; }
    // Wrapped into [0, 24).
    void SetTime(float hours);
    float GetShadowIntensity() const { return m_shadowIntensity; }

private:
    struct EnvironmentBlock
    {
        Color lightColor{0.0f, 0.0f, 0.0f, 0.0f};
        Color lightModifier{0.0f, 0.0f, 0.0f, 0.0f};
        Vec3 lightDirection{0.0f, -1.0f, 1.0f};
        Vec3 bloom;
        float nightLightScale = 1.0f;
        AdjustmentParams adjustment;
    };
    EnvironmentBlock& Block(Environment environment) { return m_blocks[environment == Indoor ? 0 : 1]; }
    EnvironmentBlock const& Block(Environment environment) const { return m_blocks[environment == Indoor ? 0 : 1]; }

    std::array<EnvironmentBlock, 2> m_blocks;
    bool m_isDay = false;
    bool m_environmentEffects = true;
    float m_time = 9.0f;
    float m_shadowIntensity = 1.0f;
};

} // namespace GAME
