// A plug-in module that hands out one fixed device and cannot destroy it.
// The pointer is only ever compared, never used as a device. Declared with
// the interface's own types: a call through a pointer of another function
// type is undefined.

namespace GAME {
class Engine;
class RenderDevice;
} // namespace GAME

namespace {
int gDevice = 0;
}

extern "C" __attribute__((visibility("default"))) GAME::RenderDevice* CreateRenderDevice(GAME::Engine*, int)
{
    return reinterpret_cast<GAME::RenderDevice*>(&gDevice);
}
