#include "tests/support/EngineStart.h"

#include "engine/Engine.h"
#include "graphics/GraphicsEngineSettings.h"
#include "tests/support/RecordingGateway.h"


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
                      std::string const& deviceName, std::string const& soundPluginName)
{
    // The option UPnPEnable is on by default: an engine started here looks
    // for a gateway only through the fake a test put in, never the network.
    KeepRouterServicesOffTheNetwork();
    GraphicsEngineSettings settings;
    settings.deviceName = deviceName;
    // A host that knows its size; without one the device's option defaults
    // replace the user's video options.
    settings.width = 1024;
    settings.height = 768;
    engine.Initialize(window, settings, editorMode, fileSystem, std::string(), false, true, soundPluginName, false,
                      false);
}

} // namespace GAME::Test
