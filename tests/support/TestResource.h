#pragma once

#include "core/Log.h"
#include "resources/Resource.h"
#include "resources/ResourceManager.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace GAME::Test {

// A resource whose content is a copy of its file's bytes, counting every call
// the resource machinery makes, for the resource, manager and loader tests and
// the loader benchmark.
class TestResource : public Resource
{
public:
    TestResource(BaseResourceManager* manager, std::string const& fileName);
    ~TestResource() override;

    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void InitializeDefault() override;
    void Destroy() override;
    void PreLoadDependentResources() override;
    unsigned GetDataLength(File* file) override;
    unsigned GetVideoMemoryUsage() const override { return m_videoMemory; }

    // The bytes Initialize got; "default" after InitializeDefault. Read it
    // under the resource's lock when another thread may unload meanwhile.
    std::string const& GetContent() const { return m_content; }

    // What Initialize returns from now on (it still copies the bytes).
    void SetResult(uint32_t result) { m_result = result; }
    // Bytes added to the file's length by GetDataLength.
    void SetExtraLength(unsigned extra) { m_extraLength = extra; }
    void SetVideoMemory(unsigned bytes) { m_videoMemory = bytes; }
    // Called inside Initialize before it copies, on the loading thread.
    void SetInitializeHook(std::function<void()> hook) { m_hook = std::move(hook); }

    std::atomic<int> initializeCalls{0};
    std::atomic<int> defaultCalls{0};
    std::atomic<int> destroyCalls{0};
    std::atomic<int> preloadCalls{0};
    // Set as Initialize returns.
    std::atomic<bool> initializeDone{false};

    // Names of destroyed objects in destruction order, for every TestResource.
    static std::vector<std::string> DeletedNames();
    static void ClearDeletedNames();

private:
    std::string m_content;
    std::atomic<uint32_t> m_result{INIT_SUCCESS};
    std::atomic<unsigned> m_extraLength{0};
    std::atomic<unsigned> m_videoMemory{0};
    std::function<void()> m_hook;
};

using TestResourceManager = ResourceManager<TestResource>;

// Installs the resource engine hooks for one test or benchmark: a frame count
// moved by hand and collected statistics lines (the log sink's statistics,
// while messages still reach the engine). Removes them at destruction and
// puts the earlier log sink back.
class ResourceHooksScope
{
public:
    ResourceHooksScope();
    ~ResourceHooksScope();
    ResourceHooksScope(ResourceHooksScope const&) = delete;
    ResourceHooksScope& operator=(ResourceHooksScope const&) = delete;

    static void SetFrame(uint32_t frame);
    static void AdvanceFrames(uint32_t frames);
    static uint32_t GetFrame();
    static void SetStatisticManagers(std::vector<BaseResourceManager*> managers);
    static void SetStatsEnabled(bool enabled);
    static std::vector<std::string> StatisticLines();
    static void ClearStatisticLines();

private:
    LogSink m_previousSink;
};

} // namespace GAME::Test
