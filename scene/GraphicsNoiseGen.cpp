#include "scene/GraphicsNoiseGen.h"

namespace GAME {

void GraphicsNoiseGen::Destroy()
{
    if (HasInstantiated())
        Get()->Shutdown();
    Singleton<GraphicsNoiseGen>::Destroy();
}

void GraphicsNoiseGen::Update(GraphicsCanvas* canvas)
{
    if (!canvas)
        return;
    ++m_updates;
    // Textures join the registry when water types acquire them; until then
    // no layer can have moved, and there is nothing to redraw.
}

void GraphicsNoiseGen::Shutdown()
{
    m_registry.clear();
    m_registry.shrink_to_fit();
}

} // namespace GAME
