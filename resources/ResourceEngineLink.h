#pragma once

#include <cstdint>
#include <vector>

namespace GAME {

class BaseResourceManager;
class FileSystem;

// What the resource system reads from the engine: its frame count (resource
// ages count engine frames), its file system and its statistics display.
// Frames and files come from gEngine; statistics need hooks until the engine
// and the graphics engine offer them. A test installs a frame hook to move
// frames by hand. A null hook means: the engine's frame count, statistics
// dropped, graphics statistics off, no managers to report. Install hooks
// before other threads use resources; reading them is safe from any thread.
struct ResourceEngineHooks
{
    uint32_t (*getFrameCount)() = nullptr;
    // One finished statistics line.
    void (*addStatisticText)(char const* text) = nullptr;
    // Whether the graphics engine shows its statistics.
    bool (*areStatsEnabled)() = nullptr;
    // The managers whose statistics the loader shows, in display order.
    void (*getStatisticManagers)(std::vector<BaseResourceManager*>& managers) = nullptr;
};

void SetResourceEngineHooks(ResourceEngineHooks const& hooks);

// The engine's frame count (0 without an engine).
uint32_t GetResourceFrameCount();
// The engine's file system (null without an engine or file system).
FileSystem* GetResourceFileSystem();
void AddResourceStatisticText(char const* format, ...) __attribute__((format(printf, 1, 2)));
bool AreResourceStatsEnabled();
void GetResourceStatisticManagers(std::vector<BaseResourceManager*>& managers);

} // namespace GAME
