#pragma once

// What the texture and shader fuzz targets share: an engine whose graphics
// engine runs the headless render device (loaded by name as the engine loads
// any device), made once and kept for the whole run.

#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"

#include <cstdlib>

namespace GAME::Fuzz {

class FuzzEngine : public Engine
{
public:
    using Engine::SetGraphicsEngine;
};

// The graphics engine, with the DirectX11 generation chosen; aborts when the
// headless device cannot be made. The engine, which owns it, is deleted at
// exit, before the library's globals go: its writer thread must end first.
inline GraphicsEngine& GetGraphics()
{
    static FuzzEngine* engine = nullptr;
    static GraphicsEngine* graphics = [] {
        engine = new FuzzEngine;
        gEngine = engine;
        auto* made = new GraphicsEngine;
        if (!made->CreateDevice("headless", false))
            std::abort();
        made->SetGeneration(RGI_DIRECTX11);
        engine->SetGraphicsEngine(made);
        std::atexit([] {
            delete engine;
            gEngine = nullptr;
        });
        return made;
    }();
    return *graphics;
}

} // namespace GAME::Fuzz
