#pragma once

#include <string>
#include <vector>

namespace GAME {

// Loads plug-in modules by the names the engine gives them on Windows. A name
// such as "headless.dll" is looked up as "headless.so" beside libEngine.so,
// then in each folder of ENGINE_PLUGIN_PATH (separated by ':'), then by the
// system loader; the Lua runtime names map to the Debian libraries that stand
// in for them. Any thread may call it; handles are reference-counted by the
// system loader, so loading a name twice gives the same handle.
class DynamicLibrary
{
public:
    using Handle = void*;

    // Null when no candidate could be loaded (the loader's reasons are logged).
    static Handle Load(char const* windowsName);
    // Null when the library has no such export.
    static void* GetSymbol(Handle library, char const* symbol);
    static void Free(Handle library);
    // True when the module for `windowsName` is already in the process;
    // does not load it.
    static bool IsLoaded(char const* windowsName);
    // A handle of the module for `windowsName` when it is already in the
    // process, else null; never loads. Give it back with Free.
    static Handle GetLoaded(char const* windowsName);

    // The file names tried for `windowsName`, in order.
    static std::vector<std::string> GetCandidates(char const* windowsName);
    // The folder that holds libEngine.so.
    static std::string GetEngineFolder();
};

} // namespace GAME
