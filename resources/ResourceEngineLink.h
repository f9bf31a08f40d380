#pragma once

#include <cstdint>
#include <vector>

namespace GAME {

class BaseResourceManager;
class FileSystem;

// What the resource system reads from the engine: its frame count (resource
// ages count engine frames), its file system, and its statistics display.
// The engine installs these at start-up; tests install their own to drive
// frames by hand. A null hook means: frame 0, no file system (every file is
// missing), statistics dropped, no managers to report. Install hooks before
// any other thread uses resources; reading them is safe from any thread.
struct ResourceEngineHooks
{
    uint32_t (*getFrameCount)() = nullptr;
    FileSystem* (*getFileSystem)() = nullptr;
    // One finished statistics line.
    void (*addStatisticText)(char const* text) = nullptr;
    // Whether the graphics engine shows its statistics.
    bool (*areStatsEnabled)() = nullptr;
    // The managers whose statistics the loader shows, in display order.
    void (*getStatisticManagers)(std::vector<BaseResourceManager*>& managers) = nullptr;
};

void SetResourceEngineHooks(ResourceEngineHooks const& hooks);

uint32_t GetResourceFrameCount();
FileSystem* GetResourceFileSystem();
void AddResourceStatisticText(char const* format, ...) __attribute__((format(printf, 1, 2)));
bool AreResourceStatsEnabled();
void GetResourceStatisticManagers(std::vector<BaseResourceManager*>& managers);

} // namespace GAME
