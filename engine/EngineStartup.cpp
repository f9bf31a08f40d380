#include "engine/Engine.h"

#include "core/CPUCoreDetector.h"
#include "core/Clock.h"
#include "core/Thread.h"
#include "effects/EffectResource.h"
#include "engine/InputDevice.h"
#include "engine/LuaApi.h"
#include "engine/LuaGlue.h"
#include "engine/LuaManager.h"
#include "engine/Options.h"
#include "engine/NetworkDisplay.h"
#include "engine/ProfilerDisplay.h"
#include "engine/RenderDebugger.h"
#include "engine/StatisticsWidget.h"
#include "environment/WeatherManager.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/StyleManager.h"
#include "network/RouterServices.h"
#include "physics/PhysicsEngine2.h"
#include "sound/SoundManager.h"
#include "platform/Dialogs.h"
#include "resources/ConversationResource.h"
#include "resources/ImageResource.h"
#include "resources/LocalizationManager.h"
#include "resources/ResourceEngineLink.h"
#include "resources/ResourceLoader.h"
#include "resources/ResourceManager.h"
#include "world/World.h"

#include <algorithm>
#include <cstdlib>

namespace GAME {
namespace {

// Without a render device there is no game: the user is told, in the
// chosen language, and the process ends at once. _Exit, because the engine's
// threads are still running and must not meet the static destructors.
[[noreturn]] void EndWithoutRenderDevice()
{
    LocalizationManager& localization = LocalizationManager::Instance();
    std::string const text = LocalizationManager::ToChar(localization.Localize("tagMenuError33"));
    ShowMessageBox("Fatal Error", text.c_str(), DialogIcon::Error);
    std::_Exit(-1);
}

} // namespace

void Engine::Initialize(EWindow* window, GraphicsEngineSettings const& settings, bool editorMode,
                        FileSystem* fileSystem, std::string const&, bool modActive, bool atomicCommit,
                        std::string const& soundPluginName, bool expansion1, bool expansion2)
{
    m_fileSystem = fileSystem;
    m_editorMode = editorMode;
    m_modActive = modActive;
    m_atomicCommit = atomicCommit;
    m_expansion1 = expansion1;
    m_expansion2 = expansion2;

    SetCurrentThreadName("Main Thread");
    // Processor 0 as ever where the process may use it; a process given
    // other processors keeps its main thread on the first of them.
    BindCurrentThreadToFirstProcessor();
    OpenLogFiles();

    std::string vendor, brand;
    int physicalCores = 1, logicalCores = 1;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physicalCores, logicalCores);
    Log(LOG_NORMAL, "%s - %s, %i physical cores, %i logical cores", brand.c_str(), vendor.c_str(), physicalCores,
        logicalCores);
    int workingCores = logicalCores;
    Options* options = GetOptions();
    m_singleProcessorMode = options->GetBool(Options::forceSingleProcessorMode);
    if (m_singleProcessorMode) {
        Log(LOG_WARNING, "WARNING: Forcing single processor mode. This may lead to performance degradation!");
        workingCores = 1;
    }

    LocalizationManager::Instance().Load(options->GetString(Options::language).c_str());

    m_createdGraphicsEngine = std::make_unique<GraphicsEngine>();
    m_graphicsEngine = m_createdGraphicsEngine.get();
    if (!m_graphicsEngine->CreateDevice(window, settings))
        EndWithoutRenderDevice();

    gLogNoCategory = CreateLogCategory("NoCategory");
    gLogEngine = CreateLogCategory("Engine");
    gLogGraphics = CreateLogCategory("Graphics");
    gLogRelease = CreateLogCategory("Release");
    WriteEarlyLogMessages();

    LoadMainDatabase();

    int const loaderThreads = std::min(std::max(workingCores - 1, 1), options->GetInt(Options::maxResourceThreads));
    m_resourceLoader = std::make_unique<ResourceLoader>(loaderThreads);
    m_resourceLoader->EnableSingleProcessorMode(m_singleProcessorMode);
    InstallClockAndResourceHooks();
    m_resourceLoader->StartThreads();

    m_effectResourceManager =
        std::make_unique<ResourceManager<EffectResource>>("- EffectResourceManager", m_resourceLoader.get());
    m_imageResourceManager =
        std::make_unique<ResourceManager<ImageResource>>("- ImageResourceManager", m_resourceLoader.get());
    m_conversationResourceManager = std::make_unique<ResourceManager<ConversationResource>>(
        "- ConversationResourceManager", m_resourceLoader.get());
    m_graphicsEngine->Initialize(window, settings, m_resourceLoader.get());
    CreatePhysicsEngine(!editorMode);

    if (!editorMode && window != nullptr) {
        m_inputDevice.reset(InputDevice::Create());
        if (m_inputDevice != nullptr && m_inputDevice->Initialize(window, 256, 256))
            Log(LOG_NORMAL, "Input Device initialized successfully.");
        else
            Log(LOG_ERROR, "Couldn't initialize Input Device.");
    }

    m_soundManager = std::make_unique<SoundManager>(m_resourceLoader.get());
    if (m_soundManager->Initialize(window, soundPluginName))
        Log(LOG_NORMAL, "Sound initialized successfully.");
    else
        Log(LOG_ERROR, "Couldn't initialize DirectSound!");

    // After the ambiance it hands its adjustments to, over the sound manager
    // and the device its packs and buffers need.
    m_weatherManager->Initialize();

    CreateLuaManager();

    SetFxQualityModifier(options->GetQuality(Options::fxQuality));

    // Input reaches the widgets in this order and the first is drawn on top:
    // the render debugger takes its switch keys before the profiler display
    // sees them, and its panels stay over the statistics.
    if (window != nullptr) {
        if (!editorMode) {
            m_renderDebugger = std::make_unique<RenderDebugger>(*this);
            m_display.AddWidget(m_renderDebugger.get());
        }
        m_profilerDisplay = std::make_unique<ProfilerDisplay>(*this);
        m_display.AddWidget(m_profilerDisplay.get());
        m_statisticsWidget = std::make_unique<StatisticsWidget>(*this);
        m_display.AddWidget(m_statisticsWidget.get());
        m_networkDisplay = std::make_unique<NetworkDisplay>(*this);
        m_display.AddWidget(m_networkDisplay.get());
    }

    CreateNetwork();
    // After the connection managers: it maps ports to their local address.
    Singleton<RouterServices>::Get();

    if (m_graphicsEngine != nullptr) {
        m_graphicsEngine->SetDisplay(&m_display);
        FontStyle const* utilityStyle = StyleManager::GetStyle(m_utilityFontStyleName);
        Singleton<DebugRenderManager>::Get()->SetFont(utilityStyle ? utilityStyle->font : nullptr);
    }

    CreateWorld();
    UnpauseGameTime();
}

void Engine::CreateWorld()
{
    m_world = std::make_unique<World>();
}

void Engine::CreatePhysicsEngine(bool threaded)
{
    m_physicsEngine = std::make_unique<PhysicsEngine2>(PhysicsEngine2Impl::Bullet, threaded);
    if (!m_physicsEngine->Initialize())
        Log(LOG_ERROR, "Couldn't initialize physics engine.");
}

void Engine::CreateLuaManager()
{
    // Without a runtime the manager still exists; it just makes no state.
    LUAGLUE::BindLuaApi();
    m_luaManager = std::make_unique<LuaManager>();
}

void Engine::SetLuaGlueLogging(bool enabled)
{
    LUAGLUE::LuaGlue::SetLogging(enabled ? 7u : 0u);
}

void Engine::InstallClockAndResourceHooks()
{
    // Through gEngine: the hooks are plain functions and there is one engine.
    GameClockHooks clockHooks;
    clockHooks.setPhysicsPaused = [](bool paused) {
        if (gEngine != nullptr && gEngine->GetPhysicsEngine() != nullptr)
            gEngine->GetPhysicsEngine()->SetPaused(paused);
    };
    clockHooks.resetGameTimer = [] {
        if (gEngine != nullptr)
            gEngine->ResetGameTimer();
    };
    SetGameClockHooks(clockHooks);

    // The statistics switch the resource system reads from the graphics engine.
    ResourceEngineHooks resourceHooks;
    resourceHooks.areStatsEnabled = [] {
        return gEngine != nullptr && gEngine->GetGraphicsEngine() != nullptr &&
               gEngine->GetGraphicsEngine()->AreStatsEnabled();
    };
    SetResourceEngineHooks(resourceHooks);
    m_hooksInstalled = true;
}

void Engine::RemoveClockAndResourceHooks()
{
    if (!m_hooksInstalled)
        return;
    SetGameClockHooks(GameClockHooks());
    SetResourceEngineHooks(ResourceEngineHooks());
    m_hooksInstalled = false;
}

} // namespace GAME
