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
// a (headless) window.
void SetEnginePaths(Engine& engine, std::string const& folder, std::string const& dataRoot);
void InitializeEngine(Engine& engine, FileSystem* fileSystem, EWindow* window = nullptr, bool editorMode = false,
                      std::string const& deviceName = "headless");

} // namespace GAME::Test
