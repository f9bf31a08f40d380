/*
 * Builds the engine's managers, loads its settings on demand and passes statistics to an overlay
 * widget. The constructor sets up the hooks and the main thread's id before it makes the managers
 * created in its body. GetOptions creates and loads the settings on first use, and the base data
 * path is read through it. The statistics calls do nothing while there is no widget to show them.
 */
#include "engine/Engine.h"

#include "core/AssertReport.h"
#include "core/MainThread.h"
#include "core/PathUtils.h"
#include "core/SingletonManager.h"
#include "core/WorldFrustum.h"
#include "environment/AmbianceManager.h"
#include "environment/WeatherManager.h"
#include "engine/LuaManager.h"
#include "engine/Options.h"
#include "engine/PerfTracker.h"
#include "engine/NetworkDisplay.h"
#include "engine/ProfilerDisplay.h"
#include "engine/RenderDebugger.h"
#include "engine/StatisticsWidget.h"
#include "graphics/GraphicsEngine.h"
#include "network/ConnectionManager.h"
#include "network/NetworkShim.h"
#include "physics/PhysicsEngine2.h"
#include "platform/Debugger.h"
#include "platform/FileIO.h"
#include "resources/BaseResourceManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/ResourceLoader.h"
#include "sound/SoundManager.h"
#include "world/SectorDataManager.h"
#include "world/World.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace GAME {

Engine* gEngine = nullptr;

// The weather and ambiance managers are built before this body runs, so their constructors cannot
// count on the hooks or the thread id set here.
Engine::Engine()
    : m_utilityFontStyleName("records/default/defaultfontstyle.dbr"),
      m_weatherManager(std::make_unique<WeatherManager>()), m_ambianceManager(std::make_unique<AmbianceManager>())
{
    InstallLibraryHooks();
    // Whichever thread constructs the engine becomes the main thread.
    SetMainThreadId(std::this_thread::get_id());
    m_singletonManager = std::make_unique<SingletonManager>();
    m_sectorDataManager = std::make_unique<SectorDataManager>();
    m_priorFrameFrustum = std::make_unique<WorldFrustum>();
    m_perfTracker = std::make_unique<PerfTracker>();
}

Engine::~Engine()
{
    // Runs while the members still exist; they are destroyed only after this body returns.
    Shutdown();
}

void Engine::Log(LogPriority, char const*, ...) const {}

void Engine::LogSeparator(LogPriority, char) const {}

void Engine::SetAssertHandlerLogPath(std::string const& path)
{
    SetAssertLogPath(path);
}

void Engine::InitializeAssertHandler(void (*callback)(char const* text), bool showDialog)
{
    SetAssertHandler(callback, showDialog);
}

Options* Engine::GetOptions()
{
    // Both settings paths must be set before the first call, since later calls return the held
    // options without reading them again.
    if (m_options != nullptr)
        return m_options.get();
    m_options = std::make_unique<Options>();
    m_options->LoadDefaults(m_defaultSettingsPath.c_str());
    // Must exist before Load so that it can observe the notices given during it.
    FileNoticeWatch const notices;
    bool const loaded = m_options->Load(m_normalSettingsPath.c_str());
    // A way the load found refused, and said why, would only be refused
    // again, and said again: the settings are then not saved.
    bool const refused = !loaded && errno == EACCES && !notices.NoneSaid();
    // `errno` is read straight after Load, before another call can change it. When the load fails
    // without being refused, Save writes the defaults out; when refused, the short circuit skips
    // Save.
    if (!loaded && (refused || !m_options->Save(m_normalSettingsPath.c_str())) && !m_normalSettingsPath.empty()) {
        // The log says why; the user, who may never read it, learns that the
        // settings will not be there next time. A host that names no settings
        // file keeps none, and hears nothing of it.
        std::string const line = "Engine: could not write the settings file " + m_normalSettingsPath +
                                 "; the settings are not kept (see the log)\n";
        OutputDebugText(line.c_str());
    }
    return m_options.get();
}

void Engine::GetBaseDataPathFromOptions(std::string& path, bool)
{
    std::string dataPath = GetOptions()->GetString(Options::datapath);
    if (!dataPath.empty()) {
        // One trailing separator is dropped for the directory test and a slash put back after it,
        // so "data/" and "data" both give "data/". A path that is not a directory gives an empty
        // result.
        if (IsPathSeparator(dataPath.back()))
            dataPath.pop_back();
        if (!IsDirectory(dataPath))
            dataPath.clear();
        if (!dataPath.empty())
            dataPath += '/';
    }
    path = dataPath;
}

void Engine::AddStatisticText(char const* format, ...)
{
    if (m_statisticsWidget == nullptr || format == nullptr)
        return;
    // A longer line is cut to the buffer.
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    m_statisticsWidget->AddText(text);
}

void Engine::AddStatisticTextV(char const* format, va_list arguments)
{
    if (format == nullptr)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, arguments);
    // The finished text goes in as an argument, not as the format: a "%" left in it, as in "100%",
    // would otherwise be read as a conversion.
    AddStatisticText("%s", text);
}

void Engine::AddStatisticGraph(char const* name, float value, Color const& color)
{
    if (m_statisticsWidget != nullptr && name != nullptr)
        m_statisticsWidget->AddGraph(name, value, color);
}

} // namespace GAME
