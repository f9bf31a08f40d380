// An input module that can make devices but not destroy them. It counts the
// calls of its factory so the test sees the engine never asked it for one.

namespace GAME {
class InputDevice;
}

namespace {
int gCreateCount = 0;
int gDevice = 0;
} // namespace

extern "C" __attribute__((visibility("default"))) GAME::InputDevice* CreateInputDevice()
{
    ++gCreateCount;
    return reinterpret_cast<GAME::InputDevice*>(&gDevice);
}

extern "C" __attribute__((visibility("default"))) int NoDestroyInputCreateCount()
{
    return gCreateCount;
}
