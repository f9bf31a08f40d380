/*
 * Exercises an Engine's start and end, its stored paths, its assertion settings, and the loading
 * and saving of its options through files in a temporary folder. Tests that load options name a
 * defaults file and a user settings file first, because the first GetOptions call reads them and
 * may write the user file. Write failures come from InjectFileFault, which is armed just before
 * the call under test and cleared right after it. What the user would be told is read from
 * captured standard error or from a recording engine's log.
 */
#include "engine/Engine.h"

#include "core/AssertReport.h"
#include "core/MainThread.h"
#include "core/Thread.h"
#include "engine/Options.h"
#include "platform/FileIO.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/Threads.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

class EngineTest : public testing::Test
{
protected:
    // Googletest builds a new fixture object for each test, so every test has its own TempDir and
    // names such as options.txt can repeat between tests.
    GAME::Test::TempDir dir;
};

TEST_F(EngineTest, StartsWithEmptyPathsAndDefaults)
{
    // Constructing an Engine changes the main thread id for the whole program. The old id is kept
    // here and put back after the join; otherwise later tests would run with the id of a thread
    // that has ended.
    std::thread::id const previous = GetMainThreadId();
    // A separate thread gives the id check its meaning: on the test's own thread the id could
    // already match before the engine is built.
    std::thread([] {
        Engine engine;
        EXPECT_EQ(GetMainThreadId(), std::this_thread::get_id()) << "the constructing thread becomes the main thread";
        EXPECT_TRUE(engine.GetLogPath().empty());
        EXPECT_TRUE(engine.GetBaseUserPath().empty());
        EXPECT_EQ(engine.GetUtilityFontStyle(), "records/default/defaultfontstyle.dbr");
        EXPECT_EQ(engine.GetFrameCount(), 0u);
        EXPECT_FALSE(engine.IsEditorMode());
        EXPECT_FALSE(engine.IsPSEditorMode());
        EXPECT_NE(engine.GetSingletonManager(), nullptr);
        EXPECT_EQ(engine.GetFileSystem(), nullptr);
        EXPECT_EQ(engine.GetDisplay().GetNumWidgets(), 0u);
    }).join();
    SetMainThreadId(previous);
}

TEST_F(EngineTest, EachEngineStartsAndJoinsTheSaveManagerThread)
{
    using GAME::Test::HasThreadNamed;
    // A thread of this name left from elsewhere would let the wait below succeed without the new
    // engine having started one.
    ASSERT_FALSE(HasThreadNamed("SaveManager"));
    // Later counts are compared with this one, so threads that were already unjoined before the
    // test do not matter.
    int const before = GetUnjoinedThreadCount();
    {
        Engine engine;
        EXPECT_EQ(GetUnjoinedThreadCount(), before + 1);
        // The thread names itself once it runs.
        EXPECT_TRUE(GAME::Test::WaitUntil([] { return HasThreadNamed("SaveManager"); }));
    }
    EXPECT_EQ(GetUnjoinedThreadCount(), before);
    // These rounds do not wait for the thread's name, so an engine may be destroyed before its
    // thread has got going. The count has to return to its old value in that case too.
    for (int i = 0; i < 50; ++i) {
        auto engine = std::make_unique<Engine>();
        ASSERT_EQ(GetUnjoinedThreadCount(), before + 1) << "round " << i;
        engine.reset();
        ASSERT_EQ(GetUnjoinedThreadCount(), before) << "joined in round " << i;
    }
}

TEST_F(EngineTest, PathSettersCopy)
{
    Engine engine;
    std::string path = "a";
    engine.SetBaseUserPath(path);
    // The same string is changed after each use. A setter that kept a reference to it would make
    // the base user path read "changed" instead of "a".
    path = "b";
    engine.SetLogPath(path);
    engine.SetDumpPath("c");
    engine.SetDefaultSettingsPath("d");
    engine.SetNormalSettingsPath("e");
    engine.SetKeymapPath("f");
    engine.SetSavePath("g");
    path = "changed";
    EXPECT_EQ(engine.GetBaseUserPath(), "a");
    EXPECT_EQ(engine.GetLogPath(), "b");
    EXPECT_EQ(engine.GetDumpPath(), "c");
    EXPECT_EQ(engine.GetDefaultSettingsPath(), "d");
    EXPECT_EQ(engine.GetNormalSettingsPath(), "e");
    EXPECT_EQ(engine.GetKeymapPath(), "f");
    EXPECT_EQ(engine.GetSavePath(), "g");
    engine.SetEditorMode(true);
    engine.SetPSEditorMode();
    EXPECT_TRUE(engine.IsEditorMode());
    EXPECT_TRUE(engine.IsPSEditorMode());
}

// The handler in the test below captures nothing, so the reported text leaves it through this
// variable.
std::string g_assertText;

TEST_F(EngineTest, AssertHandlerSettingsReachTheAssertionReport)
{
    Engine engine;
    engine.SetAssertHandlerLogPath("logs/assert.txt");
    EXPECT_EQ(GetAssertLogPath(), "logs/assert.txt");
    engine.InitializeAssertHandler([](char const* text) { g_assertText = text; }, false);
    // The condition is false on purpose. The report quotes its source spelling, so rewriting the
    // expression also changes the text expected below.
    GAME_ASSERT(1 + 1 == 3, "arithmetic");
    // The assert log path is read through a free function, not through the engine, so it can
    // outlast this test. Handler and path are therefore both reset before the test ends.
    engine.InitializeAssertHandler(nullptr, true);
    engine.SetAssertHandlerLogPath("");
    EXPECT_NE(g_assertText.find("[Assert] (1 + 1 == 3) arithmetic"), std::string::npos) << g_assertText;
}

TEST_F(EngineTest, FirstGetOptionsWritesTheDefaultsWhenTheUserHasNoFile)
{
    // The file sets one option only. The quickBuy and language lines expected below must come from
    // the options' own defaults.
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("defaults.txt"), "musicVolume = 0.25\n"));
    Engine engine;
    engine.SetDefaultSettingsPath(dir.File("defaults.txt"));
    // Neither user nor settings exists in the temporary folder yet, so the save has to create both
    // before it can write the file.
    engine.SetNormalSettingsPath(dir.File("user/settings/options.txt"));
    Options* const options = engine.GetOptions();
    ASSERT_NE(options, nullptr);
    EXPECT_FLOAT_EQ(options->GetFloat(Options::musicVolume), 0.25f);
    std::string const written = GAME::Test::ReadFileContents(dir.File("user/settings/options.txt")).value_or("");
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the file begins with the quickBuy line.
    EXPECT_EQ(written.rfind("quickBuy                  = true\n", 0), 0u);
    EXPECT_NE(written.find("musicVolume               = 0.25\n"), std::string::npos);
    EXPECT_NE(written.find("language                  = \"English\"\n"), std::string::npos);

    // Later calls return the same object and read nothing.
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("user/settings/options.txt"), "musicVolume = 0.75\n"));
    EXPECT_EQ(engine.GetOptions(), options);
    EXPECT_FLOAT_EQ(options->GetFloat(Options::musicVolume), 0.25f);
}

TEST_F(EngineTest, AnExistingUserFileIsReadAndLeftAlone)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("options.txt"), "musicVolume = 0.75\n"));
    Engine engine;
    engine.SetDefaultSettingsPath(dir.File("absent.txt"));
    engine.SetNormalSettingsPath(dir.File("options.txt"));
    EXPECT_FLOAT_EQ(engine.GetOptions()->GetFloat(Options::musicVolume), 0.75f);
    // A load that wrote the file back would turn this single line into the full list of options,
    // so equal text shows that nothing was written.
    EXPECT_EQ(GAME::Test::ReadFileContents(dir.File("options.txt")).value_or(""), "musicVolume = 0.75\n");
}

// A settings file that cannot be written (a full disk, a folder in its place,
// a rename the system refuses) is said once on standard error: the run goes
// on with the settings it has, and the user learns they are not kept.
TEST_F(EngineTest, SettingsThatCannotBeWrittenAreReportedOnceOnStandardError)
{
    struct Case
    {
        char const* name;
        FileFault fault;
        // The fault's count: a short write stops at 100 bytes, as a disk
        // that has filled does; the first rename fails.
        size_t count;
        bool folder;
        // A host that names no settings file keeps none and hears nothing.
        bool unnamed = false;
    };
    Case const cases[] = {{"writable", FileFault::None, 0, false},
                          {"full disk", FileFault::ShortWrite, 100, false},
                          {"a folder in its place", FileFault::None, 0, true},
                          {"a failed rename", FileFault::FailedRename, 0, false},
                          {"no settings file named", FileFault::None, 0, false, true}};
    int folder = 0;
    for (Case const& c : cases) {
        // Each case has its own folder, user0, user1 and so on. A settings file written by one
        // case would otherwise be found by the next, which would then read it and have no reason
        // to write.
        std::string const base = dir.File("user" + std::to_string(folder++));
        std::filesystem::create_directories(base);
        std::string const path = c.unnamed ? std::string() : base + "/settings.txt";
        if (c.folder)
            std::filesystem::create_directory(path);
        Engine engine;
        engine.SetDefaultSettingsPath(dir.File("absent.txt"));
        engine.SetNormalSettingsPath(path);
        // The capture spans both GetOptions calls, so a message repeated by the second call would
        // double the text and fail the exact comparison below.
        testing::internal::CaptureStderr();
        InjectFileFault(c.fault, c.count);
        Options* const options = engine.GetOptions();
        // The fault is cleared before any check can leave the test, so it cannot carry over into
        // later ones.
        InjectFileFault(FileFault::None);
        EXPECT_EQ(engine.GetOptions(), options);
        std::string const reported = testing::internal::GetCapturedStderr();
        ASSERT_NE(options, nullptr) << c.name;
        // For "a folder in its place" the fault is None, but the folder flag still makes this
        // true. For the unnamed case it is false, and the expected text is empty.
        bool const fails = (c.fault != FileFault::None || c.folder) && !c.unnamed;
        EXPECT_EQ(reported, fails ? "Engine: could not write the settings file " + path +
                                        "; the settings are not kept (see the log)\n"
                                  : std::string())
            << c.name;
    }
}

// A settings file whose way another account's link, pipe, file or folder
// refuses, in a folder every account may write, is said once, by the load
// that met it: the save, which would only meet it again, is not tried, and
// the user learns that the settings are not kept.
TEST_F(EngineTest, RefusedSettingsAreSaidInOneLine)
{
    GAME::Test::ForEachFilePlant(
        dir.Path().string(), [&](GAME::Test::FilePlant const& plant, GAME::Test::StrangersFolder& folder, bool made) {
            SCOPED_TRACE(plant.what);
            ASSERT_TRUE(made);
            std::string const path = folder.File(plant.path);
            GAME::Test::RecordingEngine engine;
            engine.SetDefaultSettingsPath(dir.File("absent.txt"));
            engine.SetNormalSettingsPath(path);
            testing::internal::CaptureStderr();
            // Opening a pipe that has no peer can block without end, so the load runs under a time
            // limit.
            GAME::Test::RunWithTimeOut("the settings", [&] { EXPECT_NE(engine.GetOptions(), nullptr); });
            std::string const reported = testing::internal::GetCapturedStderr();
            EXPECT_TRUE(folder.PlayersFilesAreAsTheyWere());
            EXPECT_FALSE(folder.PipeGotBytes());
            EXPECT_EQ(engine.CountLogged(folder.Path()), 1u);
            EXPECT_NE(reported.find("the settings are not kept"), std::string::npos) << reported;
        });
}

// A save killed at any of its steps leaves the settings file in place, the
// previous settings or the new ones: each later start reads them back, and
// its own saves keep them.
TEST_F(EngineTest, ASaveKilledAtAnyStepLosesNoSettings)
{
    std::string const path = dir.File("settings.txt");
    auto const start = [&](Engine& engine) {
        engine.SetDefaultSettingsPath(dir.File("absent.txt"));
        engine.SetNormalSettingsPath(path);
        return engine.GetOptions();
    };
    // The number of steps in a save is not written down here. Each round kills the save one step
    // later, until a save reports success because it finished before the chosen step.
    for (size_t step = 0;; ++step) {
        SCOPED_TRACE(step);
        ASSERT_LT(step, 100u) << "the save never ends";
        bool saved;
        {
            Engine engine;
            Options* options = start(engine);
            options->SetFloat(Options::musicVolume, 0.25f);
            options->SetInt(Options::blood, 3);
            // This complete save puts volume 0.25 and blood 3 on disk. Only the volume changes
            // before the killed save, so a later start may read 0.25 or 0.5 but must find blood 3
            // either way.
            ASSERT_TRUE(options->Save(path.c_str()));
            options->SetFloat(Options::musicVolume, 0.5f);
            InjectFileFault(FileFault::KilledAtStep, step);
            saved = options->Save(path.c_str());
            InjectFileFault(FileFault::None);
            ASSERT_TRUE(std::filesystem::exists(path));
        }
        // The first start meets what the killed save left behind; the second meets what the first
        // start's own save wrote.
        for (int round = 0; round < 2; ++round) {
            Engine engine;
            Options* options = start(engine);
            float const volume = options->GetFloat(Options::musicVolume);
            EXPECT_TRUE(volume == 0.25f || volume == 0.5f) << "start " << round << ": " << volume;
            EXPECT_EQ(options->GetInt(Options::blood), 3) << "start " << round;
            EXPECT_TRUE(options->Save(path.c_str()));
        }
        if (saved)
            break;
    }
    // Saves killed one after another within one run, then one that is not:
    // it takes what the killed ones staged, with no start between to do it.
    Engine engine;
    Options* options = start(engine);
    for (size_t step = 1; step < 4; ++step) {
        InjectFileFault(FileFault::KilledAtStep, step);
        EXPECT_FALSE(options->Save(path.c_str()));
        InjectFileFault(FileFault::None);
    }
    // Shows that the killed saves did leave staging files. Without this, the empty list below
    // would prove nothing about clearing them.
    EXPECT_FALSE(GAME::Test::StagingFilesBeside(path).empty());
    ASSERT_TRUE(options->Save(path.c_str()));
    EXPECT_EQ(GAME::Test::StagingFilesBeside(path), std::vector<std::string>{});
}

TEST_F(EngineTest, BaseDataPathComesFromTheDatapathOption)
{
    std::filesystem::create_directory(dir.File("data"));
    std::string const folder = dir.File("data");
    // An existing folder comes back with exactly one forward slash at its end: "data", "data/" and
    // "data\" all give "data/". A missing folder gives an empty result, with or without a slash.
    struct Case
    {
        std::string datapath;
        std::string expected;
    } const cases[] = {
        {"", ""},
        {folder, folder + "/"},
        {folder + "/", folder + "/"},
        {folder + "\\", folder + "/"},
        {dir.File("missing"), ""},
        {dir.File("missing") + "/", ""},
    };
    Engine engine;
    engine.SetDefaultSettingsPath(dir.File("absent.txt"));
    engine.SetNormalSettingsPath(dir.File("options.txt"));
    for (Case const& test : cases) {
        SCOPED_TRACE(test.datapath);
        engine.GetOptions()->SetString(Options::datapath, test.datapath);
        // Starting from other text shows that an empty result is really written to the string and
        // not merely left there.
        std::string result = "stale";
        engine.GetBaseDataPathFromOptions(result, false);
        EXPECT_EQ(result, test.expected);
    }
}

} // namespace
} // namespace GAME
