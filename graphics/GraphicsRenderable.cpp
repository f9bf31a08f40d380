/*
 * Defaults for renderables that override nothing: fully opaque, casting no shadows, in light group
 * 0.
 */
#include "graphics/GraphicsRenderable.h"

namespace GAME {

float GraphicsRenderable::GetOpacity(int, Name const&) const
{
    return 1.0f;
}

bool GraphicsRenderable::GetCastsShadows(unsigned) const
{
    return false;
}

unsigned GraphicsRenderable::GetLightGroup() const
{
    return 0;
}

} // namespace GAME
