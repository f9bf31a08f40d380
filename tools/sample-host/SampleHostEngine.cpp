/*
 * Turns what the library logs into counters, kept lines and listener calls, and takes the engine
 * from construction to started. Both Log overloads and AddStatisticText format into a local
 * buffer, then give the finished text to the base class as an argument of "%s", so a percent sign
 * in it is not read as a format again. Log may run on any thread, hence the atomic counters and a
 * mutex each for the script lines and the listener. StartSampleEngine sets gEngine first and
 * starts the engine last, once paths, options, file system and window are in place.
 */
#include "tools/sample-host/SampleHostEngine.h"

#include "tools/sample-host/SampleArguments.h"

#include "core/MainThread.h"
#include "engine/Options.h"
#include "engine/WinWindow.h"
#include "platform/FileIO.h"
#include "resources/FileSystem.h"
#include "tests/support/EngineStart.h"
#include "tests/support/SoundControl.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

void SampleHostEngine::Log(GAME::LogPriority priority, char const* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ++m_messages;
    // Loads and unloads are known only by how the text starts, so these literals and the world's
    // wording must change together. The lengths 20 and 16 include the trailing space.
    if (std::strncmp(text, "Begin Loading Level ", 20) == 0)
        ++(GAME::IsMainThread() ? m_mainLoads : m_threadLoads);
    else if (std::strncmp(text, "Unloading level ", 16) == 0)
        ++m_unloads;
    if (priority == GAME::LOG_SCRIPT) {
        std::lock_guard<std::mutex> guard(m_scriptLinesLock);
        m_scriptLines.emplace_back(text);
    }
    {
        // The listener runs with the lock held, so it must not log through this engine or replace
        // itself: the mutex is not recursive.
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener)
            m_listener(text);
    }
    // The qualified call goes straight to the base class, so the overload below does not tell the
    // listener the same message twice.
    Engine::Log(priority, GAME::gLogRelease, "%s", text);
    if (m_echo)
        std::printf("log: %s\n", text);
}

void SampleHostEngine::Log(GAME::LogPriority priority, uint32_t category, char const* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // Other categories go to the log without reaching the listener. Nothing is counted or echoed
    // here.
    if (category == GAME::gLogRelease) {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        if (m_listener)
            m_listener(text);
    }
    Engine::Log(priority, category, "%s", text);
}

void SampleHostEngine::SetMessageListener(std::function<void(std::string const&)> listener)
{
    // Waits for a running listener call to end, so after a null is set the old listener's owner
    // can be destroyed.
    std::lock_guard<std::mutex> guard(m_listenerLock);
    m_listener = std::move(listener);
}

void SampleHostEngine::AddStatisticText(char const* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (std::strstr(text, "ms Update Time") != nullptr)
        m_physicsTimeLine = text;
    // Still the overlay's line: the host only listens in.
    Engine::AddStatisticText("%s", text);
}

std::vector<std::string> SampleHostEngine::GetScriptLines() const
{
    std::lock_guard<std::mutex> guard(m_scriptLinesLock);
    return m_scriptLines;
}

SampleHostEngine* StartSampleEngine(GAME::Arguments const& arguments, GAME::FileSystem& fileSystem,
                                    std::unique_ptr<GAME::WinWindow>& window, GAME::Test::SoundControl& soundControl)
{
    using namespace GAME;
    auto* engine = new SampleHostEngine(arguments.echo);
    gEngine = engine;
    Test::SetEnginePaths(*engine, arguments.workFolder, arguments.dataFolder);

    // The host's first GetOptions creates the options; on a first run they
    // get the window's size.
    Options* options = engine->GetOptions();
    Options::Int2 const resolution = options->GetInt2(Options::resolution);
    // One bad side replaces both: 0 by 900 becomes 1024 by 768.
    if (resolution.x <= 0 || resolution.y <= 0)
        options->SetInt2(Options::resolution, {1024, 768});

    if (!fileSystem.AddSource(0, arguments.dataFolder.c_str(), nullptr, false, false, false)) {
        std::fprintf(stderr, "sample-host: cannot read the data folder %s: %s\n", arguments.dataFolder.c_str(),
                     DescribeOpenError(errno));
        delete engine;
        gEngine = nullptr;
        return nullptr;
    }
    fileSystem.AddSource(0, arguments.dataFolder.c_str(), nullptr, false, true, false);
    if (arguments.window) {
        window = std::make_unique<WinWindow>();
        if (!window->Initialize("Sample Host", 0, 0, 1024, 768, nullptr, EWindow::StyleFixed, nullptr)) {
            std::fprintf(stderr, "sample-host: cannot make the window\n");
            return nullptr;
        }
    }
    if (!arguments.soundWav.empty())
        soundControl.SetWavOutput(arguments.soundWav);
    Test::InitializeEngine(*engine, &fileSystem, window.get(), false, "headless",
                           arguments.window ? SampleSoundPlugin(arguments) : std::string());
    // A game cannot run without its database; the log says why it failed.
    if (!engine->IsMainDatabaseLoaded()) {
        std::fprintf(stderr,
                     "sample-host: the game database %s/database/database.arz could not be loaded (see %s/log.html)\n",
                     arguments.dataFolder.c_str(), arguments.workFolder.c_str());
        // The engine has been initialised by now, so it is shut down before deletion, unlike after
        // the data folder failure above.
        engine->Shutdown();
        delete engine;
        gEngine = nullptr;
        return nullptr;
    }
    return engine;
}
