/*
 * Derives a light's linear colour and shadow flag from plain inputs and keeps the set of
 * renderables it is limited to.
 */
#include "scene/GraphicsLight.h"

#include "engine/EngineAccess.h"
#include "engine/Options.h"

#include <cmath>

namespace GAME {

void GraphicsLight::SetColor(Color const& color)
{
    m_color = color;
    // Alpha is copied unconverted; a channel of 0.5 becomes about 0.22.
    m_linearColor = Color(std::pow(color.r, 2.2f), std::pow(color.g, 2.2f), std::pow(color.b, 2.2f), color.a);
}

// Lower numbers matter more: priority 3 casts at high and above but not at medium, and zero or
// less never casts.
bool GraphicsLight::CastsShadowsAtQuality(int priority, int quality)
{
    if (priority <= 0)
        return false;
    switch (quality) {
    case Options::QUALITY_LOW:
        return priority == 1;
    case Options::QUALITY_MEDIUM:
        return priority <= 2;
    case Options::QUALITY_HIGH:
        return priority <= 3;
    case Options::QUALITY_VERY_HIGH:
    case Options::QUALITY_ULTRA:
        return priority <= 4;
    default:
        return false;
    }
}

void GraphicsLight::SetShadowPriority(int priority)
{
    Options const* options = ExistingOptions();
    int const quality = options != nullptr ? options->GetQuality(Options::shadowQuality) : Options::QUALITY_MEDIUM;
    // A later change of the option leaves this flag as it is until the next call.
    m_castsShadows = CastsShadowsAtQuality(priority, quality);
}

void GraphicsLight::SetTargets(mem::vector<GraphicsRenderable const*> const& renderables, Sphere const& sphere)
{
    // Replaces earlier targets; an empty list makes the light untargeted again.
    m_targets.clear();
    m_targets.insert(renderables.begin(), renderables.end());
    m_targetSphere = sphere;
}

} // namespace GAME
