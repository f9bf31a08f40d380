/*
 * Runs an engine with a headless sound module through start-up, a frame and shut-down, and reads
 * back what the module was asked to do. The fixture gives each test a window, a temporary folder
 * with one sound file and a fresh engine. Each test initializes the engine itself, because the
 * sound plugin's name is part of what is tested.
 */
#include "engine/Engine.h"

#include "engine/WinWindow.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "sound/SoundManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SoundControl.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

using StringList = std::vector<std::string>;

// The engine's own start-up, frame and shut-down steps around its sound
// manager, over the headless sound module.
class EngineSound : public testing::Test
{
protected:
    void SetUp() override
    {
        // Thread affinity outlives the test, so it is saved before any engine work and put back
        // once the engine is gone.
        m_affinity = GetCurrentThreadProcessors();
        ASSERT_TRUE(m_window.Initialize("Sound", 0, 0, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
        NewEngine();
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("beep.wav"), GAME::Test::WavFileBytes(44100, 1, 16, 441)));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
    }
    void TearDown() override
    {
        // Null when SetUp stopped at the window, since TearDown still runs then. Otherwise the
        // test may have shut the engine down already, so Shutdown has to bear a second call.
        if (m_engine != nullptr)
            m_engine->Shutdown();
        m_engine.reset();
        SetCurrentThreadProcessors(m_affinity);
        LocalizationManager::DestroyInstance();
    }

    void NewEngine()
    {
        // The old engine is shut down and destroyed before the next is built, so the fixture never
        // holds two at once.
        if (m_engine != nullptr)
            m_engine->Shutdown();
        m_engine.reset();
        m_engine = std::make_unique<GAME::Test::RecordingEngine>();
        GAME::Test::SetEnginePaths(*m_engine, m_dir.Path().string(), m_dir.Path().string());
    }

    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    WinWindow m_window;
    GAME::Test::SoundControl m_control;
    std::unique_ptr<GAME::Test::RecordingEngine> m_engine;
    ProcessorSet m_affinity;
};

TEST_F(EngineSound, StartUpReportsEitherWay)
{
    struct Case
    {
        char const* plugin;
        char const* message;
    };
    for (Case const c : {Case{"headlesssound", "Sound initialized successfully."},
                         Case{"nosuchsoundplugin", "Couldn't initialize DirectSound!"}}) {
        SCOPED_TRACE(c.plugin);
        NewEngine();
        GAME::Test::InitializeEngine(*m_engine, &m_fileSystem, &m_window, false, "headless", c.plugin);
        EXPECT_TRUE(m_engine->Logged(c.message));
        // A plugin that can't be used still leaves a sound manager in place, so the pointer is
        // non-null in both cases.
        ASSERT_NE(m_engine->GetSoundManager(), nullptr);
        m_engine->Shutdown();
        EXPECT_EQ(m_engine->GetSoundManager(), nullptr);
    }
}

TEST_F(EngineSound, ShutdownReturnsPlayingSoundsThroughTheDestructor)
{
    GAME::Test::InitializeEngine(*m_engine, &m_fileSystem, &m_window, false, "headless", "headlesssound");
    SoundManager* sounds = m_engine->GetSoundManager();
    ASSERT_NE(sounds, nullptr);
    ASSERT_EQ(sounds->GetState(), SoundManager::STATE_RUNNING);
    SoundDescriptor d;
    ASSERT_TRUE(sounds->Load("beep.wav", d));
    ASSERT_TRUE(sounds->Play2D(d, true));
    ASSERT_TRUE(sounds->Play2D(d, true));
    m_engine->Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(sounds->GetNumPlaying(), 2);

    // Drops the start-up and play calls, so the names below come from Shutdown alone.
    m_control.ClearCalls();
    m_engine->Shutdown();
    EXPECT_EQ(m_engine->GetSoundManager(), nullptr);
    // Keeps just the listed names, in call order: one DestroySound for each of the two playing
    // sounds, both before Close.
    StringList const names =
        m_control.CallNames({"SetListenerPosition", "DestroySound", "Close", "DestroySoundSystem"});
    EXPECT_EQ(names,
              (StringList{"SetListenerPosition", "DestroySound", "DestroySound", "Close", "DestroySoundSystem"}));
    EXPECT_EQ(m_control.GetSystemInfo().liveSounds, 0);
    EXPECT_EQ(m_control.GetSystemInfo().liveSystems, 0);
}

} // namespace
} // namespace GAME
