#include "graphics/GraphicsSceneHooks.h"

namespace GAME {

namespace {

// Constant-initialised, so that installing from another source's static
// initialiser finds it ready.
constinit GraphicsSceneHooks s_hooks{};

} // namespace

void SetGraphicsSceneHooks(GraphicsSceneHooks const& hooks)
{
    s_hooks = hooks;
}

GraphicsSceneHooks const& GetGraphicsSceneHooks()
{
    return s_hooks;
}

} // namespace GAME
