// A plug-in module without "CreateRenderDevice"; only its destroyer exists.

extern "C" __attribute__((visibility("default"))) void DestroyRenderDevice(void*) {}
