#include "tests/support/EngineStart.h"

#include "engine/Engine.h"
#include "graphics/GraphicsEngineSettings.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace GAME::Test {

void SetEnginePaths(Engine& engine, std::string const& folder, std::string const& dataRoot)
{
    engine.SetBaseUserPath(dataRoot);
    engine.SetLogPath(folder + "/log");
    engine.SetDumpPath(folder + "/dumps");
    engine.SetDefaultSettingsPath(folder + "/default_settings.txt");
    engine.SetNormalSettingsPath(folder + "/settings.txt");
    engine.SetKeymapPath(folder + "/keymap.txt");
    engine.SetSavePath(folder + "/save");
    engine.SetAssertHandlerLogPath(folder + "/assert.txt");
}

void InitializeEngine(Engine& engine, FileSystem* fileSystem, EWindow* window, bool editorMode,
                      std::string const& deviceName)
{
    GraphicsEngineSettings settings;
    settings.deviceName = deviceName;
    // A host that knows its size; without one the device's option defaults
    // replace the user's video options.
    settings.width = 1024;
    settings.height = 768;
    engine.Initialize(window, settings, editorMode, fileSystem, std::string(), false, true, std::string(), false,
                      false);
}

int CountProcessThreads()
{
    int count = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        (void)entry;
        ++count;
    }
    return count;
}

int CountProcessThreadsSettled(int expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = CountProcessThreads();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        count = CountProcessThreads();
    }
    return count;
}

} // namespace GAME::Test
