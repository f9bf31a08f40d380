#include "tests/support/EngineStart.h"

#include "engine/Engine.h"

#include <filesystem>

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

void InitializeEngine(Engine& engine, FileSystem* fileSystem, EWindow* window, bool editorMode)
{
    // The graphics settings record arrives with the graphics engine; until
    // then start-up reads nothing of it, and this is the one place that hands
    // it over.
    alignas(std::max_align_t) static unsigned char const settings[256] = {};
    engine.Initialize(window, *reinterpret_cast<GraphicsEngineSettings const*>(settings), editorMode, fileSystem,
                      std::string(), false, true, std::string(), false, false);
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

} // namespace GAME::Test
