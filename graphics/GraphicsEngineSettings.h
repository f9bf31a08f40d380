#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// What the host asks of the graphics engine at start-up: the render-device
// plug-in, the back-buffer size (0: take it from the options) and the first
// device flags. A plain value; any thread may copy it.
struct GraphicsEngineSettings
{
    std::string deviceName = "direct3d11";
    int32_t width = 0;
    int32_t height = 0;
    bool fullScreen = false;
    bool syncToRefresh = false;
    bool forceFullScreen = false;
    bool forceWindowed = false;
    bool tripleBuffer = false;
    // Copied only; the engine reads neither.
    bool reserved1 = false;
    bool reserved2 = false;
    // Passed to RenderDevice::Create.
    bool deviceFlag = false;
    int32_t refreshNumerator = 0;
    int32_t refreshDenominator = 0;
};

} // namespace GAME
