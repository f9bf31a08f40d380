#include "resources/ResourceEngineLink.h"

#include "engine/Engine.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace GAME {
namespace {

// Each hook is its own atomic so that a reader on the loader thread never
// sees a half-written set.
std::atomic<uint32_t (*)()> s_getFrameCount{nullptr};
std::atomic<void (*)(char const*)> s_addStatisticText{nullptr};
std::atomic<bool (*)()> s_areStatsEnabled{nullptr};
std::atomic<void (*)(std::vector<BaseResourceManager*>&)> s_getStatisticManagers{nullptr};

} // namespace

void SetResourceEngineHooks(ResourceEngineHooks const& hooks)
{
    s_getFrameCount = hooks.getFrameCount;
    s_addStatisticText = hooks.addStatisticText;
    s_areStatsEnabled = hooks.areStatsEnabled;
    s_getStatisticManagers = hooks.getStatisticManagers;
}

uint32_t GetResourceFrameCount()
{
    if (auto const hook = s_getFrameCount.load())
        return hook();
    return gEngine ? gEngine->GetFrameCount() : 0;
}

FileSystem* GetResourceFileSystem()
{
    return gEngine ? gEngine->GetFileSystem() : nullptr;
}

void AddResourceStatisticText(char const* format, ...)
{
    auto const hook = s_addStatisticText.load();
    if (!hook)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    hook(text);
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
