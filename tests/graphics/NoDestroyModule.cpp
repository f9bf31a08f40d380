// A plug-in module that hands out one fixed device and cannot destroy it.
// The pointer is only ever compared, never used as a device.

namespace {
int gDevice = 0;
}

extern "C" __attribute__((visibility("default"))) void* CreateRenderDevice(void*, int)
{
    return &gDevice;
}
