#include "plugins/headlesssound/HeadlessSoundControl.h"
#include "sound/SoundSystem.h"
#include "tests/support/ModuleSymbol.h"
#include "tests/support/SoundControl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace GAME {
namespace {

using CreateHeadlessSoundSystem = SoundSystem* (*)();
using DestroyHeadlessSoundSystem = void (*)(SoundSystem**);

// The stand-in's log grows with every call only while a test records: a
// host's long windowed run keeps tallies by name and per sound instead.
TEST(HeadlessSound, CallsAreKeptOnlyWhileRecordedAndTalliedAlways)
{
    GAME::Test::SoundControl control("headlesssound", false);
    ASSERT_TRUE(control.IsValid());
    void* const module = DynamicLibrary::Load("headlesssound.dll");
    CreateHeadlessSoundSystem create = nullptr;
    DestroyHeadlessSoundSystem destroy = nullptr;
    ASSERT_TRUE(GAME::Test::ResolveModuleSymbol(module, "CreateSoundSystem", create));
    ASSERT_TRUE(GAME::Test::ResolveModuleSymbol(module, "DestroySoundSystem", destroy));
    SoundSystem* system = create();
    Sound* const sound = system->CreateSample(false);
    // The newest serial: serials count every sound the module made.
    int const serial = static_cast<int>(control.Sounds().size());

    struct Phase
    {
        bool record;
        int volumes;
        size_t logged;
    };
    // Unrecorded, recorded, unrecorded again: the log holds the middle only.
    Phase const phases[] = {{false, 20000, 0}, {true, 3, 3}, {false, 500, 3}};
    int volumes = 0;
    for (Phase const& phase : phases) {
        control.SetCallRecording(phase.record);
        for (int i = 0; i < phase.volumes; ++i)
            sound->SetVolume(0.5f);
        volumes += phase.volumes;
        EXPECT_EQ(control.Calls().size(), phase.logged) << phase.volumes;
        EXPECT_EQ(control.CountCalls("SetVolume"), volumes) << phase.volumes;
        EXPECT_EQ(control.GetSoundInfo(serial).volumeCount, volumes) << phase.volumes;
    }
    sound->Play();
    system->DestroySound(sound);
    destroy(&system);
    // A destroyed sound keeps its counts; the tallies name every operation.
    HeadlessSoundInfo const info = control.GetSoundInfo(serial);
    EXPECT_EQ(info.alive, 0);
    EXPECT_EQ(info.playCount, 1);
    EXPECT_EQ(info.volumeCount, volumes);
    EXPECT_EQ(control.Tallies(), (std::map<std::string, int>{{"CreateSample", 1},
                                                             {"CreateSoundSystem", 1},
                                                             {"DestroySound", 1},
                                                             {"DestroySoundSystem", 1},
                                                             {"Play", 1},
                                                             {"SetVolume", volumes}}));
    EXPECT_EQ(control.Calls().size(), 3u);
    control.ClearCalls();
    EXPECT_TRUE(control.Tallies().empty());
    DynamicLibrary::Free(module);
}

} // namespace
} // namespace GAME
