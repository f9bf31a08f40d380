#include "environment/AmbianceManager.h"

#include <cmath>

namespace GAME {

void AmbianceManager::Reset()
{
    for (EnvironmentBlock& block : m_blocks) {
        block.lightDirection = Vec3(0.0f, -1.0f, 1.0f);
        block.nightLightScale = 1.0f;
    }
    m_time = 9.0f;
}

Color AmbianceManager::GetLightColor(Environment environment) const
{
    EnvironmentBlock const& block = Block(environment);
    if (!m_environmentEffects)
        return block.lightColor;
    return Color(block.lightColor.r * block.lightModifier.r, block.lightColor.g * block.lightModifier.g,
                 block.lightColor.b * block.lightModifier.b, 1.0f);
}

Vec3 AmbianceManager::GetBloomParameters(Environment environment) const
{
    return m_environmentEffects ? Block(environment).bloom : Vec3();
}

AmbianceManager::AdjustmentParams AmbianceManager::GetAdjustmentParameters(Environment environment) const
{
    return m_environmentEffects ? Block(environment).adjustment : AdjustmentParams();
}

void AmbianceManager::SetTime(float hours)
{
    float wrapped = std::fmod(hours, 24.0f);
    if (wrapped < 0.0f)
        wrapped += 24.0f;
    // fmod of a tiny negative value can round up to 24 itself.
    m_time = wrapped >= 24.0f ? 0.0f : wrapped;
}

} // namespace GAME
