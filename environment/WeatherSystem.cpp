#include "environment/WeatherSystem.h"

#include <algorithm>

namespace GAME {

void WeatherSystem::SetIntensity(float value, bool immediately)
{
    if (immediately)
        ApplyIntensity(value, immediately);
    else
        m_targetIntensity = value;
}

void WeatherSystem::ApplyIntensity(float value, bool)
{
    m_intensity = value;
    m_running = m_targetIntensity > 0.0f || value > 0.0f;
}

void WeatherSystem::Update(int elapsedMs)
{
    if (m_intensity == m_targetIntensity)
        return;
    float const step = static_cast<float>(elapsedMs) * kRampPerMs;
    float const next = m_intensity < m_targetIntensity ? std::min(m_intensity + step, m_targetIntensity)
                                                       : std::max(m_intensity - step, m_targetIntensity);
    ApplyIntensity(next, false);
}

} // namespace GAME
