#pragma once

#include <string>

namespace GAME {
class EWindow;
class Engine;
class FileSystem;
} // namespace GAME

namespace GAME::Test {

// The host's side of starting an engine, shared by the engine tests and the
// sample host: paths under `folder` (logs "<folder>/log", settings files
// beside it, the data root `dataRoot`), then Engine::Initialize with the
// headless render device named in the graphics settings and with or without
// a (headless) window, and the sound plug-in named (none by default).
void SetEnginePaths(Engine& engine, std::string const& folder, std::string const& dataRoot);
void InitializeEngine(Engine& engine, FileSystem* fileSystem, EWindow* window = nullptr, bool editorMode = false,
                      std::string const& deviceName = "headless", std::string const& soundPluginName = "");

} // namespace GAME::Test
