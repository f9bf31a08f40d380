#include "engine/Engine.h"

#include "core/CPUCoreDetector.h"
#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/Thread.h"
#include "engine/LuaApi.h"
#include "engine/LuaManager.h"
#include "engine/Options.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "graphics/StyleManager.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsEngine2Impl_Bullet.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsNoiseGen.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/PhysicsOwners.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TagFileWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/Threads.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace GAME {
namespace {

// Start-up pins the calling thread to the first processor; the fixture gives
// the test thread its processors back.
class EngineStartup : public testing::Test
{
protected:
    void SetUp() override { m_affinity = GetCurrentThreadProcessors(); }
    void TearDown() override
    {
        SetCurrentThreadProcessors(m_affinity);
        LocalizationManager::DestroyInstance();
    }

    // The English texts of the tests, mounted as the game mounts them.
    void MountTexts(FileSystem& fileSystem)
    {
        ASSERT_TRUE(GAME::Test::MakeSampleTextArchive().Write(m_dir.File("Text_EN.arc")));
        ASSERT_TRUE(fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), "", false, true, false));
    }

    // A settings file with `line` added, so the first GetOptions reads it.
    // Its resolution suits the headless device, so the device's option
    // defaults do not replace the user's choices.
    void WriteSettings(std::string const& line)
    {
        std::ofstream(m_dir.File("settings.txt")) << "resolution = 1024 768\n" << line << "\n";
    }

    std::vector<std::string> Texts(GAME::Test::RecordingEngine const& engine) const
    {
        std::vector<std::string> texts;
        for (auto const& message : engine.Messages())
            texts.push_back(message.text);
        return texts;
    }

    GAME::Test::TempDir m_dir;
    ProcessorSet m_affinity;
};

TEST_F(EngineStartup, HundredFramesWithoutWindowThenShutdownAndDelete)
{
    int const threadsBefore = GetUnjoinedThreadCount();
    WriteSettings("forceSingleProcessorMode = true");
    std::filesystem::create_directories(m_dir.File("database"));
    GAME::Test::ArzWriter database(true);
    database.AddRecord("records/sample/lamp.dbr", "Entity").String("Class", {"Entity"});
    ASSERT_TRUE(database.WriteFile(m_dir.File("database/database.arz")));
    FileSystem fileSystem;
    fileSystem.AddSource(0, m_dir.Path().c_str(), "", false, false, false);

    std::string vendor, brand;
    int physical = 0, logical = 0;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physical, logical);
    std::string const processorLine = brand + " - " + vendor + ", " + std::to_string(physical) + " physical cores, " +
                                      std::to_string(logical) + " logical cores";

    auto* engine = new GAME::Test::RecordingEngine;
    GAME::Test::SetEnginePaths(*engine, m_dir.Path().string(), m_dir.Path().string());
    EXPECT_EQ(engine->GetWorld(), nullptr);
    GAME::Test::InitializeEngine(*engine, &fileSystem);
    EXPECT_FALSE(IsGameTimePaused());
    ASSERT_NE(engine->GetWorld(), nullptr); // the last step, empty
    EXPECT_EQ(engine->GetWorld()->GetNumRegions(), 0);
    GAME::Test::AddRegionRow(*engine->GetWorld(), 2);
    ASSERT_NE(engine->GetResourceLoader(), nullptr);
    EXPECT_EQ(engine->GetResourceLoader()->GetNumThreads(), 1u);
    ASSERT_NE(engine->GetGraphicsEngine(), nullptr);
    EXPECT_EQ(engine->GetGraphicsEngine()->GetDisplay(), &engine->GetDisplay());
    EXPECT_TRUE(engine->GetGraphicsEngine()->HasCanvas());
    EXPECT_EQ(engine->GetFileSystem(), &fileSystem);
    EXPECT_EQ(engine->GetLogCategoryName(gLogRelease), "Release");
    EXPECT_EQ(engine->GetLogCategoryName(gLogNoCategory), "NoCategory");
    // The runtime is bound and the manager made; its state waits for the host.
    LuaManager* const lua = engine->GetLuaManager();
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(lua->GetLuaState(), nullptr);
    EXPECT_EQ(LUAGLUE::LuaApiVersion, 3);
    ASSERT_TRUE(lua->Initialize(false, false));
    ASSERT_TRUE(lua->RunCode("frames = 0 function tick() frames = frames + 1 end"));
    lua->RegisterForUpdates(1, "tick", 0);

    // An entity made from the loaded database lives for part of the run; its
    // deletion is carried out by a frame.
    Object* lamp = nullptr;
    for (int frame = 0; frame < 100; ++frame) {
        if (frame == 10) {
            lamp = ObjectManager::Get()->CreateObjectFromFile("records/sample/lamp.dbr", 0, true);
            ASSERT_NE(lamp, nullptr);
        }
        if (frame == 50)
            ObjectManager::Get()->DestroyObjectEx(lamp, __FILE__, __LINE__);
        engine->Update(nullptr, nullptr, true, nullptr);
        engine->Render();
        engine->PresentSurface();
    }
    EXPECT_EQ(engine->GetFrameCount(), 100u);
    EXPECT_TRUE(lua->RunCode("assert(frames == 100)"));
    EXPECT_EQ(ObjectManager::Get()->GetNumObjects(), 0u);
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 0u);

    // Start-up made the debug drawing queue; shut-down takes it.
    ASSERT_TRUE(Singleton<DebugRenderManager>::HasInstantiated());
    // Every frame's display drawing updated the noise textures first.
    ASSERT_TRUE(GraphicsNoiseGen::HasInstantiated());
    EXPECT_EQ(GraphicsNoiseGen::Get()->GetUpdateCount(), 100u);

    engine->Shutdown();
    EXPECT_FALSE(Singleton<DebugRenderManager>::HasInstantiated());
    EXPECT_FALSE(GraphicsNoiseGen::HasInstantiated());
    EXPECT_EQ(engine->GetResourceLoader(), nullptr);
    EXPECT_EQ(engine->GetLuaManager(), nullptr);
    EXPECT_EQ(engine->GetWorld(), nullptr);
    std::vector<std::string> const expected = {
        processorLine,
        "WARNING: Forcing single processor mode. This may lead to performance degradation!",
        "Renderer Initialized: headless",
        "Loaded database archive: " + m_dir.File("database/database.arz"),
        // Without a window there is no sound, and that is no failure.
        "Sound initialized successfully.",
        // The weather's configuration, which this data does not hold.
        "TableDepot::Unable to open file (records/game/weathermanager.dbr)",
        // The debug drawing queue's font comes from the utility font style,
        // which this data does not hold.
        "TableDepot::Unable to open file (records/default/defaultfontstyle.dbr)",
        // Nor the noise generator's shader, which the first frame looks for.
        "Failed to load shader 'Shaders/NoiseTextureGen.ssh' for noise texture generation.",
        // The world's fog-of-war store empties as the world goes.
        "FOWManager::Reset",
        "Engine shut down successfully.",
    };
    // The post-effect shaders the canvas queues are not in this data; the
    // loader thread reports each when (and whether) it gets to it.
    std::vector<std::string> texts = Texts(*engine);
    std::erase_if(texts, [](std::string const& text) {
        // Nor is the style's default font, which is reported once per process.
        if (text == "Couldn't load resource 'fonts/jura.fnt' (file not found)")
            return true;
        return text.rfind("Couldn't load resource 'shaders/", 0) == 0 &&
               text.find("(file not found)") != std::string::npos;
    });
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(Singleton<CPUCoreDetector>::HasInstantiated()); // destroyed last
    delete engine;

    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore);
    // Both log files were written and closed whole.
    EXPECT_NE(GAME::Test::ReadFileContents(m_dir.File("log.html")).value_or("").find("<html>"), std::string::npos);
    EXPECT_NE(GAME::Test::ReadFileContents(m_dir.File("log.xml")).value_or("").find("</log>"), std::string::npos);
}

TEST_F(EngineStartup, MessagesFromBeforeTheLogFilesOpenReachThemOnce)
{
    gLogRelease = 0;
    FileSystem fileSystem;
    auto* engine = new GAME::Test::RecordingEngine;
    engine->WriteMessagesToLogFiles(true);
    GAME::Test::SetEnginePaths(*engine, m_dir.Path().string(), m_dir.Path().string());
    // Refused before start-up: an archive that is not one, and (at start-up,
    // before the categories exist) the missing database.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("data/broken.arc"), "not an archive"));
    fileSystem.AddSource(0, m_dir.File("data").c_str(), nullptr, false, true, false);
    engine->Log(LOG_DEBUG, "debug is never written");
    GAME::Test::InitializeEngine(*engine, &fileSystem);
    engine->Log(LOG_NORMAL, "after start-up");

    std::string const html = GAME::Test::ReadFileContents(m_dir.File("log.html")).value_or("");
    std::string const xml = GAME::Test::ReadFileContents(m_dir.File("log.xml")).value_or("");
    std::string const refusal = "Unable to open archive file " + m_dir.File("data/broken.arc");
    for (std::string const* file : {&html, &xml}) {
        size_t const at = file->find(refusal);
        ASSERT_NE(at, std::string::npos) << *file;
        EXPECT_EQ(file->find(refusal, at + 1), std::string::npos) << "written once";
        EXPECT_LT(at, file->find("Renderer Initialized: headless"));
        EXPECT_LT(file->find("Renderer Initialized: headless"), file->find("after start-up"));
        EXPECT_NE(file->find("Unable to open database archive"), std::string::npos);
        EXPECT_EQ(file->find("debug is never written"), std::string::npos);
    }
    EXPECT_NE(xml.find("<Release priority=\"error\">0: " + refusal + "</Release>"), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 7), "</log>\n");
    engine->Shutdown();
    delete engine;
    gLogNoCategory = gLogEngine = gLogGraphics = gLogRelease = 0;
}

TEST_F(EngineStartup, NamesAndPinsTheCallingThread)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
    GAME::Test::InitializeEngine(engine, nullptr);

    EXPECT_EQ(GetCurrentThreadKernelName(), "Main Thread");
    // Processor 0 where the tests may run on it, as the engine ever bound it.
    EXPECT_EQ(GetCurrentThreadProcessors(), LowestProcessors(m_affinity, 1));
    // Nothing warns without the single-processor option.
    EXPECT_FALSE(engine.Logged("WARNING"));
}

// The processors a process is started on, and the one start-up binds its
// main thread to.
struct GivenProcessors
{
    char const* what;
    // Whether the process may use processor 0.
    bool withProcessorZero;
};

void PrintTo(GivenProcessors const& given, std::ostream* out)
{
    *out << given.what;
}

// Notes the processors its run may use.
class ProcessorsOfRun : public Thread
{
public:
    ProcessorSet processors;
    ~ProcessorsOfRun() override { Join(); }

protected:
    void Run() override { processors = GetCurrentThreadProcessors(); }
};

class EngineStartupOnGivenProcessors : public EngineStartup, public testing::WithParamInterface<GivenProcessors>
{};

// A process started on some of the machine's processors (as taskset starts
// it) keeps its main thread on them: on processor 0 where it may use it, as
// ever, else on the first it was given; a thread started afterwards has all
// of them. In a process of its own that set its processors before the
// engine began, as the operator's tool would.
TEST_P(EngineStartupOnGivenProcessors, KeepsTheMainThreadOnTheProcessorsOfTheProcess)
{
    ProcessorSet given = m_affinity;
    if (GetParam().withProcessorZero) {
        if (!given.test(0))
            GTEST_SKIP() << "the tests may not run on processor 0";
    } else {
        // Two of them, so that a binding refused (one asking for processor 0
        // again) shows: the main thread would keep both.
        given.reset(0);
        given = LowestProcessors(given, 2);
        if (given.count() < 2)
            GTEST_SKIP() << "the tests may run on fewer than two processors besides 0: on one alone a refused "
                            "binding leaves the main thread where start-up would bind it";
    }
    ProcessorSet const expected = LowestProcessors(given, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes its folder in this test's, and ends without removing it.
    GAME::Test::TempDirsWithin const children(m_dir.Path());
    EXPECT_EXIT(
        {
            if (!SetCurrentThreadProcessors(given)) {
                std::fprintf(stderr, "the processors could not be given\n");
                std::_Exit(2);
            }
            GAME::Test::RecordingEngine engine;
            GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
            GAME::Test::InitializeEngine(engine, nullptr);
            ProcessorSet const mainThread = GetCurrentThreadProcessors();
            ProcessorsOfRun later;
            later.Start("started later");
            later.Join();
            bool const kept = mainThread == expected && later.processors == given;
            std::fprintf(stderr, "main thread on %s (wanted %s), a thread started later on %s (wanted %s)\n",
                         GAME::Test::DescribeProcessors(mainThread).c_str(),
                         GAME::Test::DescribeProcessors(expected).c_str(),
                         GAME::Test::DescribeProcessors(later.processors).c_str(),
                         GAME::Test::DescribeProcessors(given).c_str());
            std::fprintf(stderr, "%s\n", kept ? "kept" : "not kept");
            std::_Exit(kept ? 0 : 1);
        },
        testing::ExitedWithCode(0), "kept");
}

INSTANTIATE_TEST_SUITE_P(, EngineStartupOnGivenProcessors,
                         testing::Values(GivenProcessors{"WithoutProcessorZero", false},
                                         GivenProcessors{"WithProcessorZero", true}),
                         [](testing::TestParamInfo<GivenProcessors> const& info) { return info.param.what; });

// Start-up makes the physics engine (on its own thread unless in editor
// mode); the frame steps it, the game clock's pause holds it, shut-down
// deletes it.
TEST_F(EngineStartup, PhysicsEngineSteppedByTheFrameAndPausedWithTheGameClock)
{
    for (bool const editorMode : {false, true}) {
        GAME::Test::RecordingPhysicsOwner owner;
        GAME::Test::RecordingEngine engine;
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, nullptr, nullptr, editorMode);
        PhysicsEngine2* const physics = engine.GetPhysicsEngine();
        ASSERT_NE(physics, nullptr);
        auto const* impl = static_cast<PhysicsEngine2Impl_Bullet const*>(physics->GetImpl());
        ASSERT_NE(impl->GetWorld(), nullptr);
        EXPECT_EQ(impl->IsThreaded(), !editorMode);

        PauseGameTime();
        physics->AddToSimulation(&owner, true);
        engine.Update(nullptr, nullptr, true, nullptr);
        EXPECT_EQ(owner.setups, 0) << editorMode;
        UnpauseGameTime();
        engine.Update(nullptr, nullptr, true, nullptr);
        EXPECT_EQ(owner.setups, 1) << editorMode;
        EXPECT_EQ(owner.updates, 1);
        engine.Shutdown();
        EXPECT_EQ(engine.GetPhysicsEngine(), nullptr);
    }
}

TEST_F(EngineStartup, EffectsQualityComesFromTheOption)
{
    struct Case
    {
        char const* word;
        float modifier;
    };
    for (Case const& test : {Case{"low", 0.33f}, Case{"medium", 0.66f}, Case{"high", 1.0f}}) {
        WriteSettings(std::string("fxQuality = ") + test.word);
        GAME::Test::RecordingEngine engine;
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, nullptr);
        EXPECT_FLOAT_EQ(engine.GetFxQualityModifier(), test.modifier) << test.word;
    }
}

// A hand-edited or damaged file's values far beyond what the engine uses
// are held to their ranges before start-up and the first frame use them: the
// interface scale sizes the utility font, the volumes reach the sound
// manager, the integers size the loader and the links.
TEST_F(EngineStartup, SettingsBeyondTheirRangesStartTheEngine)
{
    struct Case
    {
        char const* line;
        Options::FloatName name;
        float held;
        int utilityFontSize;
    };
    Case const cases[] = {
        {"uiScale = 1e9", Options::uiScale, 1.0f, 29},
        {"uiScale = 3.4e38", Options::uiScale, 1.0f, 29},
        {"uiScale = -1e9", Options::uiScale, 0.0f, 12},
        {"uiScale = nan", Options::uiScale, 0.5f, 16},
        {"uiScale = -inf", Options::uiScale, 0.5f, 16},
        {"uiScale = 0.75", Options::uiScale, 0.75f, 23},
        {"musicVolume = 1e30", Options::musicVolume, 1.0f, 16},
        {"masterVolume = -1e30", Options::masterVolume, 0.0f, 16},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        WriteSettings(std::string(c.line) +
                      "\nmaxResourceThreads = -99999999999\nnetworkMTU = 99999999999\nrefreshRate = 2147483647 0");
        GAME::Test::RecordingEngine engine;
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, nullptr);
        engine.Update(nullptr, nullptr, true, nullptr);
        engine.Render();
        engine.PresentSurface();
        Options const* options = engine.GetOptions();
        EXPECT_EQ(options->GetFloat(c.name), c.held);
        EXPECT_EQ(options->GetInt(Options::networkMTU), 1500);
        FontStyle const* style = StyleManager::GetStyle(engine.GetUtilityFontStyle());
        ASSERT_NE(style, nullptr);
        EXPECT_EQ(style->size, c.utilityFontSize);
        ASSERT_NE(engine.GetResourceLoader(), nullptr);
        EXPECT_EQ(engine.GetResourceLoader()->GetNumThreads(), 1u);
    }
}

TEST_F(EngineStartup, RenderAddsItsTimesWhileGraphicsStatisticsAreShown)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
    GAME::Test::InitializeEngine(engine, nullptr);
    ASSERT_NE(engine.GetGraphicsEngine(), nullptr);
    engine.Render();
    EXPECT_TRUE(engine.StatisticLines().empty());

    engine.GetGraphicsEngine()->EnableStats(true);
    engine.Render();
    // The graphics engine's own lines come while it renders, the engine's
    // two times after it.
    std::vector<std::string> const lines = engine.StatisticLines();
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 3].rfind(" -Display render ", 0), 0u);
    EXPECT_EQ(lines[lines.size() - 2].rfind("Update time ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("Render time ", 0), 0u);
}

// Start-up chooses the generation (from none): the scene renderer has its
// targets, shadow maps at the option's size, from the first frame; a new
// detail level that changes the generation makes them for that one.
TEST_F(EngineStartup, TheSceneRendererHasTheTargetsOfTheGeneration)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
    GAME::Test::InitializeEngine(engine, nullptr);
    GraphicsEngine* graphics = engine.GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    ASSERT_TRUE(graphics->HasCanvas());
    EXPECT_EQ(graphics->GetGenerationId(), RenderGenerationId(graphics->GetRenderDevice()->GetGPUClass()));
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(graphics->GetCanvas(), false, true);
    ASSERT_NE(renderer, nullptr);
    EXPECT_TRUE(renderer->AreRenderTargetsCreated());
    ASSERT_NE(renderer->GetDirectionalShadowMap(), nullptr);
    EXPECT_EQ(renderer->GetDirectionalShadowMap()->GetTexture()->GetWidth(), int(graphics->GetShadowMapSize()));
    EXPECT_TRUE(engine.GetOptions()->GetBool(Options::shadows));
    EXPECT_TRUE(graphics->AreShadowsEnabled());

    GAME::Test::HeadlessControl control;
    ASSERT_TRUE(control.IsValid());
    HeadlessKnobs knobs = control.GetKnobs(graphics->GetRenderDevice());
    knobs.gpuClass = 5;
    control.SetKnobs(graphics->GetRenderDevice(), knobs);
    engine.GetOptions()->SetQuality(Options::detailLevel, Options::QUALITY_LOW);
    graphics->UpdateFromOptions();
    EXPECT_EQ(graphics->GetGenerationId(), RGI_R200);
    renderer = GraphicsMTRenderer::Of(graphics->GetCanvas(), false, true);
    EXPECT_TRUE(renderer->AreRenderTargetsCreated());
    EXPECT_EQ(renderer->GetShadowColorFormat(), RTF_A8R8G8B8) << "the R200's shadow maps";
    engine.Shutdown();
}

TEST_F(EngineStartup, LoadsTheLanguageOfTheOptions)
{
    struct Case
    {
        char const* language;
        bool failed;
    };
    for (Case const& test : {Case{"English", false}, Case{"Klingon", true}}) {
        WriteSettings(std::string("language = ") + test.language);
        FileSystem fileSystem;
        MountTexts(fileSystem);
        GAME::Test::RecordingEngine engine;
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, &fileSystem);
        LocalizationManager& localization = LocalizationManager::Instance();
        EXPECT_EQ(localization.GetText("tagB"), L"B") << test.language;
        EXPECT_EQ(localization.GetSecondText(), L"second") << test.language;
        EXPECT_EQ(localization.LanguageFailedToLoad(), test.failed) << test.language;
        engine.Shutdown();
    }
}

// Without any render device the start-up shows the fatal message box and
// ends the process with exit code -1. The device-library table is filled
// first, so that neither the named device nor its fallback can be bound.
TEST_F(EngineStartup, NoRenderDeviceEndsTheProcessThroughTheFatalMessageBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child makes its folder in this test's, and ends without removing it.
    GAME::Test::TempDirsWithin const children(m_dir.Path());
    EXPECT_EXIT(
        {
            std::vector<RenderDevice*> fillers;
            while (RenderDevice* device = RenderDevice::Create("headless", false))
                fillers.push_back(device);
            FileSystem fileSystem;
            MountTexts(fileSystem);
            GAME::Test::RecordingEngine engine;
            GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
            GAME::Test::InitializeEngine(engine, &fileSystem, nullptr, false, "nosuchdevice");
            std::exit(0);
        },
        testing::ExitedWithCode(255), "\\[Dialog\\] Fatal Error: No graphics device could be made\\.");
}

} // namespace
} // namespace GAME
