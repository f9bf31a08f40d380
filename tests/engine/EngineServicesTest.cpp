/*
 * Tests the engine's public calls in two states. EngineServices uses an engine that is constructed
 * but not started, so values and options are set and read back with no device behind them.
 * StartedEngine runs InitializeEngine in the test body, with or without a window, then drives
 * Update and Render by hand and reads the widgets, files and log lines that result. Paths are set
 * to a temporary folder before start-up, so the engine's files land there. Pointers to widgets are
 * stale after Shutdown, which is why the getters are asked again.
 */
#include "engine/Engine.h"

#include "core/CPUCoreDetector.h"
#include "core/SingletonManager.h"
#include "core/TestClock.h"
#include "core/WorldFrustum.h"
#include "engine/Display.h"
#include "engine/NetworkDisplay.h"
#include "engine/Options.h"
#include "engine/ProfilerDisplay.h"
#include "engine/RenderDebugger.h"
#include "engine/StatisticsWidget.h"
#include "engine/WinWindow.h"
#include "network/ConnectionManager.h"
#include "platform/Dialogs.h"
#include "platform/ThreadControl.h"
#include "resources/BaseResourceManager.h"
#include "resources/LocalizationManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>

namespace GAME {
namespace {

// The services of an engine that was never started: they read and write the
// engine's own values and options.
class EngineServices : public testing::Test
{
protected:
    // The options are read from the folder given here on first use, so the paths have to be set
    // before a test touches GetOptions.
    void SetUp() override { GAME::Test::SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string()); }

    // Declared before the engine and so destroyed after it: the folder is still there while the
    // engine's destructor runs.
    GAME::Test::TempDir m_dir;
    GAME::Test::RecordingEngine m_engine;
};

TEST_F(EngineServices, RenderOptionsStartAtTheirDefaultsAndKeepWhatIsSet)
{
    // Zero is neither of the expected defaults, so a call that left its output parameters alone
    // would fail.
    float nearDistance = 0, farDistance = 0;
    m_engine.GetDepthOfFieldRange(nearDistance, farDistance);
    EXPECT_FLOAT_EQ(nearDistance, 8.0f);
    EXPECT_FLOAT_EQ(farDistance, 20.0f);
    EXPECT_FLOAT_EQ(m_engine.GetDefaultShadowBias(), -0.003f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOBlur(), 1.0f);
    EXPECT_TRUE(m_engine.AllowLightrigSpec());

    // The strength is the complement of the first parameter.
    m_engine.SetSSAOParams(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOStrength(), 0.75f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOScale(), 0.5f);
    // SetSSAOParams takes no blur, so the default has to survive the call.
    EXPECT_FLOAT_EQ(m_engine.GetSSAOBlur(), 1.0f);
    m_engine.SetDefaultShadowBias(-0.01f);
    EXPECT_FLOAT_EQ(m_engine.GetDefaultShadowBias(), -0.01f);
    m_engine.SetLightrigSpec(false);
    EXPECT_FALSE(m_engine.AllowLightrigSpec());
    // Without a graphics engine there is no canvas to switch and no shader
    // version that asks for the precise depth buffer.
    m_engine.SetDeferredRenderer(true);
    EXPECT_FALSE(m_engine.GetDeferredRenderer());
    m_engine.SetMultithreadedRendering(true);
    EXPECT_FALSE(m_engine.GetUseHighPrecisionDepthBuffer());
}

TEST_F(EngineServices, AlphaToCoverageFollowsItsOption)
{
    // Both values are tried because an answer that ignored the option would still match one of
    // them.
    for (bool on : {false, true}) {
        m_engine.GetOptions()->SetBool(Options::alphatocoverage, on);
        EXPECT_EQ(m_engine.AllowAlphaToCoverage(), on);
    }
}

TEST_F(EngineServices, SwitchesKeepWhatIsSet)
{
    // Each row pairs a setter with its getter. std::function lets a member function pointer be
    // called with the engine as its first argument, so a further switch of this shape needs only a
    // row.
    struct Switch
    {
        char const* name;
        std::function<void(Engine&, bool)> set;
        std::function<bool(Engine const&)> get;
    };
    Switch const switches[] = {
        {"trail", &Engine::SetTrailDebugging, &Engine::GetTrailDebugging},
        {"simulation", &Engine::SetRunningGameSimulation, &Engine::IsRunningGameSimulation},
        {"import", &Engine::SetRunningCharacterImport, &Engine::IsRunningCharacterImport},
        {"teleport", &Engine::SetTeleportMode, &Engine::IsInTeleportMode},
        {"map", &Engine::SetMapRendering, &Engine::IsMapRendering},
        {"font", &Engine::SetFontDebugging, &Engine::GetFontDebugging},
        {"controller", &Engine::SetControllerDebugging, &Engine::GetControllerDebugging},
        {"command log", &Engine::CharacterCommandLogEnable, &Engine::IsCharacterCommandLogEnabled},
        {"data log", &Engine::CharacterDataLogEnable, &Engine::IsCharacterDataLogEnabled},
    };
    // The round is off, on, off: the first check pins the default, and the last shows that the
    // setter obeys its argument instead of only turning the switch on.
    for (Switch const& s : switches) {
        EXPECT_FALSE(s.get(m_engine)) << s.name;
        s.set(m_engine, true);
        EXPECT_TRUE(s.get(m_engine)) << s.name;
        s.set(m_engine, false);
        EXPECT_FALSE(s.get(m_engine)) << s.name;
    }
    // From zero the counter goes to -1, then 0, then 1. One that stopped at zero would read 0 here
    // and 2 at the end.
    m_engine.DecrementPathingCounter();
    EXPECT_EQ(m_engine.GetPathingCounter(), -1) << "a signed counter";
    m_engine.IncrementPathingCounter();
    m_engine.IncrementPathingCounter();
    EXPECT_EQ(m_engine.GetPathingCounter(), 1);
    EXPECT_FLOAT_EQ(Engine::GetLevelUpdateInflation(), 10.0f);
    EXPECT_FLOAT_EQ(Engine::GetRenderDataLoadInflation(), 20.0f);
    EXPECT_FLOAT_EQ(Engine::GetLevelLoadInflation(), 30.0f);
    EXPECT_FLOAT_EQ(Engine::GetLoadSphereInflation(), 75.0f);
}

TEST_F(EngineServices, CinematicTextsAndTheAreaNameAreKeptForTheHost)
{
    EXPECT_TRUE(m_engine.GetCinematicTextEvents().empty());
    // The Roman numeral lies outside Latin-1, so a title narrowed to one byte per character on the
    // way would not compare equal.
    m_engine.ShowCinematicText(L"Chapter \u2160", L"The road", CinematicTextType(2), Color(1, 0, 0, 1));
    // An empty title does not drop the event: both calls are counted below.
    m_engine.ShowCinematicText(L"", L"second", CinematicTextType(0), Color());
    ASSERT_EQ(m_engine.GetCinematicTextEvents().size(), 2u);
    // This refers into the engine's list, so everything read through it comes before
    // ClearCinematicText empties that list.
    CinematicText const& first = m_engine.GetCinematicTextEvents()[0];
    EXPECT_EQ(first.title, L"Chapter \u2160");
    EXPECT_EQ(first.text, L"The road");
    EXPECT_EQ(first.type, CinematicTextType(2));
    EXPECT_EQ(first.color.g, 0.0f);
    m_engine.ClearCinematicText();
    EXPECT_TRUE(m_engine.GetCinematicTextEvents().empty());
    m_engine.SetAreaNameTag("tagAreaRiver");
    EXPECT_EQ(m_engine.GetAreaNameTag(), "tagAreaRiver");
}

TEST_F(EngineServices, PrintCoreInfoShowsTheDetectedProcessor)
{
    std::string vendor, brand;
    int physical = 0, logical = 0;
    // The expected text is built from the detector's own answer, so the test holds on whatever
    // processor it runs.
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physical, logical);
    std::string caption, text;
    {
        // The handler stands in for the user while this object is in scope: it copies what the
        // dialog would show into the outer strings and answers with OK, so no real message box
        // waits for a click.
        GAME::Test::DialogAnswers const answers([&](DialogRequest const& request) {
            caption = request.caption;
            text = request.text;
            return kMessageBoxOk;
        });
        m_engine.PrintCoreInfo();
    }
    // The detector was made by the Get above, and this fixture has no TearDown to remove it.
    Singleton<CPUCoreDetector>::Destroy();
    EXPECT_EQ(caption, "Core Info");
    EXPECT_EQ(text, brand + "\n" + vendor + ", " + std::to_string(physical) + " physical cores, " +
                        std::to_string(logical) + " logical cores");
}

// A started engine, with or without a window.
class StartedEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        // Start-up binds the calling thread to one processor. The set is saved first of all,
        // because TearDown runs even when the assertion below fails and would otherwise restore a
        // set that was never read.
        m_affinity = GetCurrentThreadProcessors();
        // The window is made for every test, but the engine is windowed only in those that hand it
        // to InitializeEngine.
        ASSERT_TRUE(m_window.Initialize("Stats", 0, 0, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
        GAME::Test::SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string());
    }
    void TearDown() override
    {
        // Several tests have already shut the engine down by now, so Shutdown has to bear a second
        // call.
        m_engine.Shutdown();
        // Without this the test thread would stay bound, and the next SetUp would save the
        // narrowed set as if it were the full one.
        SetCurrentThreadProcessors(m_affinity);
        LocalizationManager::DestroyInstance();
    }

    GAME::Test::TempDir m_dir;
    WinWindow m_window;
    // Members are destroyed in reverse order, so the engine goes before the window it may have
    // been given and before the folder its paths name.
    GAME::Test::RecordingEngine m_engine;
    ProcessorSet m_affinity;
};

TEST_F(StartedEngine, WindowlessWidgetOperationsDoNothing)
{
    GAME::Test::InitializeEngine(m_engine, nullptr);
    EXPECT_EQ(m_engine.GetStatisticsWidget(), nullptr);
    // The request is dropped, not remembered: the getter still says hidden afterwards.
    m_engine.ShowProfiler(true);
    EXPECT_FALSE(m_engine.IsProfilerShown());
    m_engine.ShowRenderDebugger(true);
    EXPECT_FALSE(m_engine.IsRenderDebuggerShown());
    m_engine.ShowNetworkDisplay(true);
    m_engine.DumpProfiler();
    // The engine's own statistics path, past the recording override.
    m_engine.Engine::AddStatisticText("%s", "unseen");
    m_engine.AddStatisticGraph("unseen", 3.0f, Color());
    // None of the calls above may have made a widget as a side effect. For the network display,
    // the dump and the statistics this is the one check.
    EXPECT_EQ(m_engine.GetDisplay().GetNumWidgets(), 0u);
}

TEST_F(StartedEngine, TheRenderDebuggerComesWithAWindowOutsideTheEditor)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    ASSERT_NE(m_engine.GetRenderDebugger(), nullptr);
    EXPECT_FALSE(m_engine.IsRenderDebuggerShown());
    m_engine.ShowRenderDebugger(true);
    EXPECT_TRUE(m_engine.IsRenderDebuggerShown());
    // The engine's answer and the widget's own flag are read separately, so the two cannot drift
    // apart unnoticed.
    EXPECT_TRUE(m_engine.GetRenderDebugger()->IsShown());
    m_engine.ShowRenderDebugger(false);
    EXPECT_FALSE(m_engine.IsRenderDebuggerShown());
    m_engine.Shutdown();
    EXPECT_EQ(m_engine.GetRenderDebugger(), nullptr);
}

// The render debugger comes first among the widgets: with the profiler
// display shown too, A flips the debugger's alpha switch and not the
// profiler's sort order; a key the debugger leaves goes on to the profiler.
TEST_F(StartedEngine, WithTheProfilerShownTheSwitchKeysReachTheRenderDebuggerOnly)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    RenderDebugger* debugger = m_engine.GetRenderDebugger();
    ProfilerDisplay* profiler = m_engine.GetProfilerDisplay();
    ASSERT_NE(debugger, nullptr);
    ASSERT_NE(profiler, nullptr);
    // Both are shown through the widgets themselves, so the test depends on the order of the
    // display's widgets and not on the engine's switches.
    debugger->Show(true);
    profiler->Show(true);
    InputDevice::ButtonEvent press;
    press.button = InputDevice::ButtonA;
    EXPECT_TRUE(m_engine.GetDisplay().HandleKeyEvent(press));
    EXPECT_TRUE(debugger->GetSwitch(RenderDebugger::SwitchAlpha));
    EXPECT_FALSE(profiler->IsSortedByName());
    // The profiler freezes on this key, yet the display reports it as not handled. False therefore
    // does not mean that no widget acted.
    press.button = InputDevice::ButtonSpace;
    EXPECT_FALSE(m_engine.GetDisplay().HandleKeyEvent(press));
    EXPECT_TRUE(profiler->IsFrozen());
}

TEST_F(StartedEngine, TheEditorHasNoRenderDebugger)
{
    // The last argument selects editor mode. The window is given as before, so the mode alone
    // accounts for the missing debugger.
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window, true);
    EXPECT_EQ(m_engine.GetRenderDebugger(), nullptr);
    m_engine.ShowRenderDebugger(true);
    EXPECT_FALSE(m_engine.IsRenderDebuggerShown());
}

TEST_F(StartedEngine, TheStatisticsWidgetComesWithTheWindowAndGoesAtShutdown)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    StatisticsWidget* widget = m_engine.GetStatisticsWidget();
    ASSERT_NE(widget, nullptr);
    // With the profiler display, the render debugger and the network display.
    EXPECT_EQ(m_engine.GetDisplay().GetNumWidgets(), 4u);

    // Of the 2000 characters 1023 are kept, which with the terminating null fill the buffer.
    m_engine.Engine::AddStatisticText("%s", std::string(2000, 'x').c_str());
    m_engine.Engine::AddStatisticText("fps %d", 60);
    // A graph's label joins the same pending list as the plain texts, in call order, hence three
    // entries below.
    m_engine.AddStatisticGraph("bar", 12.0f, Color(0, 1, 0, 1));
    std::vector<std::string> const texts = widget->GetPendingTexts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], std::string(1023, 'x')) << "cut to the 1024-byte buffer";
    EXPECT_EQ(texts[1], "fps 60");
    EXPECT_EQ(texts[2], "bar");

    m_engine.Shutdown();
    EXPECT_EQ(m_engine.GetStatisticsWidget(), nullptr);
    EXPECT_EQ(m_engine.GetDisplay().GetNumWidgets(), 0u);
}

// The counterpart of the window-less engine: with a window the profiler
// switches act.
TEST_F(StartedEngine, WindowedProfilerSwitchesAct)
{
    // Made before start-up so that the profiler's times follow this clock and not the speed of the
    // machine.
    TestClock clock;
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    ProfilerDisplay* display = m_engine.GetProfilerDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(m_engine.IsProfilerShown());
    // A hidden display has to draw nothing, which gives the later count of bars its meaning.
    m_engine.Render();
    EXPECT_EQ(display->GetLastDrawnBars(), 0u);

    m_engine.ShowProfiler(true);
    EXPECT_TRUE(m_engine.IsProfilerShown());
    // The scope below has to lie between two updates: the display takes its sample in an update,
    // and the second one finds the scope finished.
    m_engine.Update(nullptr, nullptr, false, nullptr);
    {
        // The inner block ends the scope before the clock moves on, so 3 of the 23 milliseconds
        // between the updates fall inside it.
        Profile scope("WindowedScope");
        clock.AdvanceMilliseconds(3);
    }
    clock.AdvanceMilliseconds(20);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    m_engine.Render();
    EXPECT_GE(display->GetLastDrawnBars(), ProfilerDisplay::kNumSamples) << "the frame graph at least";
    EXPECT_EQ(display->GetSample(display->GetHead()).times.size(), 1u);

    std::string const dump = m_dir.File("Profile.xml");
    // The call takes no path: the file name is fixed and the folder is the one given to
    // SetEnginePaths.
    m_engine.DumpProfiler();
    auto const written = GAME::Test::ReadFileContents(dump);
    ASSERT_TRUE(written.has_value());
    EXPECT_NE(written->find("<call name=\"WindowedScope\""), std::string::npos);

    m_engine.ShowProfiler(false);
    EXPECT_FALSE(m_engine.IsProfilerShown());
    m_engine.Shutdown();
    EXPECT_EQ(m_engine.GetProfilerDisplay(), nullptr);
    // TearDown has no call for the profile data, so the test that gathered it drops it.
    Profile::Destroy();
}

// The network display: made with the window, sampled by each frame's update
// while shown, drawn, and gone at shut-down.
TEST_F(StartedEngine, WindowedNetworkDisplayFollowsItsSwitch)
{
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    NetworkDisplay* display = m_engine.GetNetworkDisplay();
    ASSERT_NE(display, nullptr);
    ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
    ASSERT_NE(manager, nullptr);
    // An update while hidden must neither advance the sample index nor start the gathering of
    // statistics.
    m_engine.Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(display->GetNewestSample(), 0u);
    EXPECT_FALSE(manager->GetNetworkStatisticsGathering());

    m_engine.ShowNetworkDisplay(true);
    EXPECT_TRUE(display->IsEnabled());
    EXPECT_EQ(display->GetMode(), 1);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(display->GetNewestSample(), 1u);
    // This was the second update, so the count is now 2 and the sample, taken before the
    // increment, carries 1.
    EXPECT_EQ(display->GetSample(1).frameNumber, m_engine.GetFrameCount() - 1) << "sampled before the count";
    EXPECT_TRUE(manager->GetNetworkStatisticsGathering());
    m_engine.Render();
    EXPECT_GE(display->GetLastDrawnRects(), 2u) << "the panel and the strip at least";

    m_engine.ShowNetworkDisplay(false);
    EXPECT_EQ(display->GetMode(), 0);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(display->GetNewestSample(), 1u);
    EXPECT_TRUE(manager->GetNetworkStatisticsGathering()) << "the display never switches them off";
    m_engine.Render();
    // The count is that of the latest Render, so a hidden display brings it back to zero instead
    // of leaving the old figure.
    EXPECT_EQ(display->GetLastDrawnRects(), 0u);
    m_engine.Shutdown();
    EXPECT_EQ(m_engine.GetNetworkDisplay(), nullptr);
}

// In a folder every account may write, what another account put at a
// screenshot's name or on the way to it is never written, followed, made
// into or waited on: the picture is refused, said in one line, and the
// player's file and folder are as they were.
TEST_F(StartedEngine, AScreenshotLeavesWhatAnotherAccountPutThereAlone)
{
    GAME::Test::InitializeEngine(m_engine, nullptr);
    GAME::Test::ForEachFilePlant(
        m_dir.Path().string(), [&](GAME::Test::FilePlant const& plant, GAME::Test::StrangersFolder& folder, bool made) {
            SCOPED_TRACE(plant.what);
            // A failed assertion leaves only this callback, so the remaining plants are still
            // tried.
            ASSERT_TRUE(made);
            // A path beginning with d leads through the planted entry d; any other plant is the
            // entry x itself.
            std::string const theirs = folder.File(plant.path[0] == 'd' ? "d" : "x");
            struct stat before;
            // lstat describes a link itself where stat would describe its target, so a replaced
            // link shows up in the comparison below.
            ASSERT_EQ(lstat(theirs.c_str(), &before), 0);
            m_engine.ClearMessages();
            // Starts as true so that a call which never stored its result fails the check for a
            // refusal.
            bool saved = true;
            // Opening a pipe for writing can block until somebody reads from it; the time limit
            // turns such a wait into a failure instead of a hung run.
            GAME::Test::RunWithTimeOut("a screenshot", [&] {
                saved = m_engine.SaveScreenShot(folder.File(plant.path).c_str(), Image::FileFormat_TGA);
            });
            EXPECT_FALSE(saved);
            EXPECT_TRUE(folder.PlayersFilesAreAsTheyWere());
            EXPECT_FALSE(folder.PipeGotBytes());
            struct stat after;
            ASSERT_EQ(lstat(theirs.c_str(), &after), 0);
            // An unchanged inode shows that the entry was not deleted and made anew, the mode and
            // size that it was not altered in place.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            // The messages were cleared for this plant, so lines about earlier ones cannot add to
            // the count.
            EXPECT_EQ(m_engine.CountLogged(folder.Path()), 1u);
        });
}

TEST_F(StartedEngine, TheFrameSamplesTheThreadMonitorWhenItIsOn)
{
    TestClock clock;
    GAME::Test::InitializeEngine(m_engine, nullptr, &m_window);
    StatisticsWidget* widget = m_engine.GetStatisticsWidget();
    ASSERT_NE(widget, nullptr);
    // The same 20 millisecond step is used with the monitor off and on, so only the switch can
    // explain the difference.
    clock.AdvanceMilliseconds(20);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    mem::vector<ThreadMonitor::ThreadInfo> infos;
    m_engine.GetThreadMonitor().GetThreadInfos(infos);
    EXPECT_TRUE(infos.empty()) << "off by default";

    m_engine.ShowThreadMonitor(true);
    // The process may have used no time in the span; then there is no list
    // yet and the next span is tried.
    for (int frame = 0; frame < 100 && infos.empty(); ++frame) {
        clock.AdvanceMilliseconds(20);
        m_engine.Update(nullptr, nullptr, false, nullptr);
        m_engine.GetThreadMonitor().GetThreadInfos(infos);
    }
    ASSERT_FALSE(infos.empty());
    std::vector<std::string> const texts = widget->GetPendingTexts();
    // rfind with position 0 can match only at the start, so this asks whether a text begins with
    // the prefix.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](std::string const& text) { return text.rfind("Thread 0x", 0) == 0; }));
}

TEST_F(StartedEngine, ResourceHousekeepingAndScreenshots)
{
    GAME::Test::InitializeEngine(m_engine, nullptr);
    BaseResourceManager* conversations = m_engine.GetConversationResourceManager();
    ASSERT_NE(conversations, nullptr);
    EXPECT_EQ(conversations->GetName(), "- ConversationResourceManager");
    m_engine.EvictOldResources();

    // A null name and a folder that does not exist have to be survived; the good path afterwards
    // shows that logging still works.
    m_engine.WriteResourceLog(nullptr);
    m_engine.WriteResourceLog(m_dir.File("missing/folder/resources.txt").c_str());
    std::string const path = m_dir.File("resources.txt");
    m_engine.WriteResourceLog(path.c_str());
    auto const log = GAME::Test::ReadFileContents(path);
    ASSERT_TRUE(log.has_value());
    {
        // In a folder every account may write, another account's link at
        // the name, leading to a file of the player's, is not followed.
        GAME::Test::StrangersFolder shared(m_dir.Path().string());
        ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("resources.txt")));
        m_engine.ClearMessages();
        m_engine.WriteResourceLog(shared.File("resources.txt").c_str());
        EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
        // Refused in one line, the file calls' own with the reason.
        EXPECT_EQ(m_engine.CountLogged(shared.File("resources.txt")), 1u);
    }

    // Screenshots are of the primary surface.
    std::string const shot = m_dir.File("shot.tga");
    EXPECT_TRUE(m_engine.SaveScreenShot(shot.c_str(), Image::FileFormat_TGA));
    EXPECT_TRUE(GAME::Test::ReadFileContents(shot).has_value());
    // A file where the folder should be.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("file"), "x"));
    EXPECT_FALSE(m_engine.SaveScreenShot(m_dir.File("file/shot.tga").c_str(), Image::FileFormat_TGA));
    EXPECT_FALSE(m_engine.SaveScreenShot(nullptr, Image::FileFormat_TGA));

    // The latest viewer frustum is kept.
    Region* const region = reinterpret_cast<Region*>(uintptr_t(0x1000));
    WorldFrustum const frustum(region, Frustum());
    m_engine.Update(nullptr, &frustum, false, nullptr);
    EXPECT_EQ(m_engine.GetPriorFrameFrustum().GetRegion(), region);
    m_engine.Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(m_engine.GetPriorFrameFrustum().GetRegion(), region) << "a frame without a viewer keeps it";

    m_engine.Shutdown();
    EXPECT_EQ(m_engine.GetConversationResourceManager(), nullptr);
}

} // namespace
} // namespace GAME
