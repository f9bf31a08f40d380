/*
 * Turns a Windows module name into an ordered list of Linux names and tries them with the system
 * loader until one succeeds. Load and GetLoaded walk the same list from GetCandidates, the first
 * mapping modules in and the second finding those already present. A handle from either holds a
 * reference that the caller gives back through Free.
 */
#include "platform/DynamicLibrary.h"

#include "core/AsciiCase.h"
#include "core/Log.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace GAME {

namespace {

struct RuntimeName
{
    char const* windowsName;
    char const* linuxName;
};

// Debian ships the Lua runtimes under their own sonames.
RuntimeName const kRuntimeNames[] = {
    {"lua51", "libluajit-5.1.so.2"},
    {"lua5.1", "liblua5.1.so.0"},
    {"lua52", "liblua5.2.so.0"},
};

// The name without a trailing ".dll" (any case).
std::string StemOf(char const* windowsName)
{
    // "Headless.DLL" becomes "Headless": the suffix matches in any case, but the stem keeps its
    // own, which matters on a case-sensitive file system.
    std::string stem(windowsName);
    if (EndsWithIgnoringCase(stem, ".dll"))
        stem.resize(stem.size() - 4);
    return stem;
}

void LogLoaderError(char const* what, char const* name)
{
    // dlerror clears its message when read, so it is called once, right after the failed dlopen.
    char const* reason = dlerror();
    Log(LOG_WARNING, "%s '%s': %s", what, name, reason ? reason : "unknown error");
}

} // namespace

std::string DynamicLibrary::GetEngineFolder()
{
    // Asks the loader which file contains this very function, so the answer doesn't depend on the
    // working directory.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DynamicLibrary::GetEngineFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    return std::filesystem::path(info.dli_fname).parent_path().string();
}

std::vector<std::string> DynamicLibrary::GetCandidates(char const* windowsName)
{
    std::vector<std::string> candidates;
    if (!windowsName || !*windowsName)
        return candidates;
    std::string const stem = StemOf(windowsName);
    for (RuntimeName const& runtime : kRuntimeNames) {
        // A runtime name yields just the library's soname, leaving the search to the system
        // loader; the engine and plug-in folders are not tried.
        if (EqualsIgnoringCase(stem, runtime.windowsName)) {
            candidates.emplace_back(runtime.linuxName);
            return candidates;
        }
    }
    std::string const fileName = stem + ".so";
    // A name with a folder in it is taken as it stands.
    if (fileName.find('/') != std::string::npos) {
        candidates.push_back(fileName);
        return candidates;
    }
    std::string const engineFolder = GetEngineFolder();
    if (!engineFolder.empty())
        candidates.push_back((std::filesystem::path(engineFolder) / fileName).string());
    if (char const* pluginPath = std::getenv("ENGINE_PLUGIN_PATH")) {
        std::string const folders(pluginPath);
        size_t start = 0;
        // Empty entries are skipped: "a::b" adds a, finds nothing between the colons, adds b, then
        // stops as start passes the end.
        while (start <= folders.size()) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos)
                end = folders.size();
            if (end > start)
                candidates.push_back((std::filesystem::path(folders.substr(start, end - start)) / fileName).string());
            start = end + 1;
        }
    }
    // Without a slash, dlopen searches the system's library paths, so this comes after the
    // explicit folders.
    candidates.push_back(fileName);
    return candidates;
}

DynamicLibrary::Handle DynamicLibrary::Load(char const* windowsName)
{
    for (std::string const& candidate : GetCandidates(windowsName)) {
        bool const isPath = candidate.find('/') != std::string::npos;
        // Absent files are passed over silently, so a logged path is one that exists but failed to
        // load. A bare name can't be checked this way and goes straight to dlopen.
        if (isPath && !std::filesystem::exists(candidate))
            continue;
        // Local binding keeps two builds of one module (a device and its
        // fallback) from resolving into each other.
        if (Handle library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
        LogLoaderError("Couldn't load library", candidate.c_str());
    }
    return nullptr;
}

DynamicLibrary::Handle DynamicLibrary::GetLoaded(char const* windowsName)
{
    for (std::string const& candidate : GetCandidates(windowsName)) {
        // RTLD_NOLOAD never maps a file in, but a handle it returns still adds a reference.
        if (Handle library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_NOLOAD))
            return library;
    }
    return nullptr;
}

bool DynamicLibrary::IsLoaded(char const* windowsName)
{
    Handle const library = GetLoaded(windowsName);
    // Drops the reference GetLoaded took, so asking doesn't keep the module loaded; afterwards the
    // handle is just compared with null.
    Free(library);
    return library != nullptr;
}

void* DynamicLibrary::GetSymbol(Handle library, char const* symbol)
{
    if (!library || !symbol)
        return nullptr;
    return dlsym(library, symbol);
}

void DynamicLibrary::Free(Handle library)
{
    if (library)
        dlclose(library);
}

} // namespace GAME
