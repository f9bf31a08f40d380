/*
 * Holds the function pointers through which resource code reaches the engine, and forwards each
 * query to the one installed. SetResourceEngineServices fills one set and SetResourceEngineHooks
 * the other; the two meet only in GetResourceFrameCount, since both offer a frame count. They may
 * be installed in either order, and until a pointer is set its query gives 0, null or false, or
 * leaves the list as it is.
 */
#include "resources/ResourceEngineLink.h"

#include <atomic>

namespace GAME {
namespace {

// Each hook is its own atomic so that a reader on the loader thread never
// sees a half-written set.
std::atomic<uint32_t (*)()> s_engineFrameCount{nullptr};
std::atomic<FileSystem* (*)()> s_getFileSystem{nullptr};
std::atomic<void const* (*)(RecordResourceKind, std::string const&)> s_loadRecordResource{nullptr};
std::atomic<bool (*)(uint32_t)> s_isExpansionEnabled{nullptr};

std::atomic<uint32_t (*)()> s_getFrameCount{nullptr};
std::atomic<bool (*)()> s_areStatsEnabled{nullptr};
std::atomic<void (*)(std::vector<BaseResourceManager*>&)> s_getStatisticManagers{nullptr};

} // namespace

void SetResourceEngineServices(ResourceEngineServices const& services)
{
    // Null pointers are stored too, so a set with gaps turns those services off instead of keeping
    // the earlier ones.
    s_engineFrameCount = services.getFrameCount;
    s_getFileSystem = services.getFileSystem;
    s_loadRecordResource = services.loadRecordResource;
    s_isExpansionEnabled = services.isExpansionEnabled;
}

void SetResourceEngineHooks(ResourceEngineHooks const& hooks)
{
    s_getFrameCount = hooks.getFrameCount;
    s_areStatsEnabled = hooks.areStatsEnabled;
    s_getStatisticManagers = hooks.getStatisticManagers;
}

uint32_t GetResourceFrameCount()
{
    // The hook wins over the engine's count even when it returns 0.
    if (auto const hook = s_getFrameCount.load())
        return hook();
    auto const engine = s_engineFrameCount.load();
    return engine ? engine() : 0;
}

FileSystem* GetResourceFileSystem()
{
    auto const service = s_getFileSystem.load();
    return service ? service() : nullptr;
}

void const* LoadRecordResource(RecordResourceKind kind, std::string const& fileName)
{
    // Loaded once, so the pointer tested is the pointer called.
    auto const service = s_loadRecordResource.load();
    if (service == nullptr || fileName.empty())
        return nullptr;
    return service(kind, fileName);
}

bool IsResourceExpansionEnabled(uint32_t expansion)
{
    auto const service = s_isExpansionEnabled.load();
    return service ? service(expansion) : false;
}

bool AreResourceStatsEnabled()
{
    auto const hook = s_areStatsEnabled.load();
    return hook ? hook() : false;
}

void GetResourceStatisticManagers(std::vector<BaseResourceManager*>& managers)
{
    if (auto const hook = s_getStatisticManagers.load())
        hook(managers);
}

} // namespace GAME
