#pragma once

#include "graphics/GraphicsCanvas.h"
#include "tests/support/HeadlessControl.h"

#include <memory>

namespace GAME::Bench {

// A 640 x 480 headless device with a canvas of its own and no graphics
// engine (so no shader: batches are filled and dropped), made on first use.
// The program's main resets the canvas before it returns, while the device
// still exists.
struct HeadlessCanvas
{
    Test::ScopedHeadlessDevice device{640, 480};
    std::unique_ptr<GraphicsCanvas> canvas;

    static HeadlessCanvas& Get()
    {
        static HeadlessCanvas fixture;
        if (!fixture.canvas)
            fixture.canvas = std::make_unique<GraphicsCanvas>(fixture.device.Get(), fixture.device.GetPrimarySurface());
        return fixture;
    }
};

} // namespace GAME::Bench
