#include "environment/WeatherManager.h"

#include "scene/GraphicsScene.h"

namespace GAME {

unsigned WeatherManager::AddToScene(GraphicsScene& scene, Region* region)
{
    if (!scene.IsRenderFlagSet(RENDER_FLAG_WEATHER) || region == nullptr)
        return 0;
    return 0;
}

} // namespace GAME
