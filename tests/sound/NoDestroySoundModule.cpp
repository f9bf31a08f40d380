// A sound module that can make systems but not destroy them. It counts the
// calls of its factory so the test sees the engine never asked it for one.

namespace GAME {
class SoundSystem;
}

namespace {
int gCreateCount = 0;
} // namespace

extern "C" __attribute__((visibility("default"))) GAME::SoundSystem* CreateSoundSystem()
{
    ++gCreateCount;
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) int NoDestroySoundCreateCount()
{
    return gCreateCount;
}
