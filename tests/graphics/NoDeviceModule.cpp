// A plug-in module without "CreateRenderDevice"; only its destroyer exists.

namespace GAME {
class RenderDevice;
}

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(GAME::RenderDevice*) {}
