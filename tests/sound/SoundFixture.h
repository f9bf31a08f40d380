#pragma once

#include "engine/Options.h"
#include "engine/WinWindow.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "sound/SoundManager.h"
#include "tests/support/FileContents.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/SoundControl.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestResource.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME::Test {

// A sound manager over the stand-in module "headlesssound": an engine with
// two regions and options, a folder of sound files mounted in its file
// system, a loader whose thread is not started (loads run on the test's
// thread), a window that is never shown, and the module's control interface
// (reset for each test).
class SoundManagerFixture : public testing::Test, protected TwoRegionWorld
{
protected:
    SoundManagerFixture() : m_loader(1)
    {
        engine.SetFileSystem(&m_fileSystem);
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
        Options* options = engine.GetOptions();
        for (auto name : {Options::masterVolume, Options::musicVolume, Options::effectsVolume, Options::ambientVolume,
                          Options::dialogVolume, Options::voiceVolume})
            options->SetFloat(name, 1.0f);
        options->SetInt(Options::speakerType, 1);
        options->SetInt(Options::soundDevice, 0);
        options->SetInt(Options::captureDevice, 0);
        m_control.SetClock(0);
        m_manager = std::make_unique<SoundManager>(&m_loader);
    }
    ~SoundManagerFixture() override
    {
        m_manager.reset();
        m_loader.StopThreads();
        engine.SetFileSystem(nullptr);
    }

    Options& GetOptions() { return *engine.GetOptions(); }

    // Starts the manager over the headless module; the test sound is left
    // out unless a test writes it.
    bool Start(std::string const& plugin = "headlesssound")
    {
        m_manager->SetTestSoundPath(std::string());
        return m_manager->Initialize(&m_window, plugin);
    }

    // The module's clock stands still unless a test moves it, so sounds
    // end only when a test ends them.
    // Writes a WAV of `ms` milliseconds at 44100 Hz, 16-bit mono, and loads
    // it into a descriptor.
    SoundDescriptor LoadWav(std::string const& name, int ms = 1000)
    {
        EXPECT_TRUE(
            WriteFileContents(m_dir.File(name), WavFileBytes(44100, 1, 16, uint32_t(int64_t(44100) * ms / 1000))));
        SoundDescriptor d;
        EXPECT_TRUE(m_manager->Load(name.c_str(), d));
        return d;
    }

    // The serial of the sound object the last CreateSample or
    // CreateFileStream made.
    int LastCreated() const
    {
        int sample = m_control.LastSound("CreateSample");
        int stream = m_control.LastSound("CreateFileStream");
        return std::max(sample, stream);
    }

    float LastVolume(int sound) const
    {
        float volume = -1.0f;
        for (HeadlessSoundCall const& call : m_control.CallsOn(sound)) {
            if (std::string(call.name) == "SetVolume")
                volume = call.floats[0];
        }
        return volume;
    }

    void Frames(int count, int elapsedMs = 16)
    {
        for (int i = 0; i < count; ++i)
            m_manager->Update(elapsedMs, nullptr);
    }

    TempDir m_dir;
    FileSystem m_fileSystem;
    ResourceHooksScope m_hooks;
    SoundControl m_control;
    ResourceLoader m_loader;
    WinWindow m_window;
    std::unique_ptr<SoundManager> m_manager;
};

} // namespace GAME::Test
