#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class BaseResourceManager;
class FileSystem;

// The kinds of resource a record field can name (LoadTable's resource getters).
enum class RecordResourceKind
{
    Effect,
    Mesh,
    Shader,
    Texture,
    Animation,
};

// What the engine itself offers the resource system: its frame count
// (resource ages count engine frames), its file system and the managers that
// load the resources records name. The engine installs these when it is made;
// without them there is frame 0, no file system and no such resource.
// Install before other threads use resources; reading is safe from any thread.
struct ResourceEngineServices
{
    uint32_t (*getFrameCount)() = nullptr;
    FileSystem* (*getFileSystem)() = nullptr;
    // The resource of that kind, loaded through its manager and already cast
    // to its class (EffectResource, GraphicsMesh, GraphicsShader2,
    // GraphicsTexture, GraphicsAnim); null without a manager.
    void const* (*loadRecordResource)(RecordResourceKind kind, std::string const& fileName) = nullptr;
    // Whether expansion 1 or 2 is enabled (their content takes precedence).
    bool (*isExpansionEnabled)(uint32_t expansion) = nullptr;
};

void SetResourceEngineServices(ResourceEngineServices const& services);

// What the engine's start-up adds, and what tests replace: a test installs a
// frame hook to move frames by hand. A null hook means: the engine's frame
// count, graphics statistics off, no managers to report. Statistics lines go
// through AddStatisticLine (core/Log.h). Install hooks before other threads
// use resources; reading them is safe from any thread.
struct ResourceEngineHooks
{
    uint32_t (*getFrameCount)() = nullptr;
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
// The resource of that kind named `fileName`, holding one reference; null for
// an empty name or without its manager.
void const* LoadRecordResource(RecordResourceKind kind, std::string const& fileName);
// Whether the engine enabled expansion 1 or 2; false without an engine.
bool IsResourceExpansionEnabled(uint32_t expansion);
bool AreResourceStatsEnabled();
void GetResourceStatisticManagers(std::vector<BaseResourceManager*>& managers);

} // namespace GAME
