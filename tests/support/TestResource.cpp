/*
 * Provides a resource that counts the calls made on it, and a scope that links the engine's hooks
 * to state kept in this file. The hooks capture nothing and read the statics below, so that state
 * is shared by the whole process and outlives each scope. Atomics hold the frame and the
 * statistics switch; the lists have mutexes, one for deleted names and one for statistics.
 */
#include "tests/support/TestResource.h"

#include "resources/ResourceEngineLink.h"

namespace GAME::Test {
namespace {

std::mutex s_deletedMutex;
std::vector<std::string> s_deleted;

std::atomic<uint32_t> s_frame{0};
std::atomic<bool> s_statsEnabled{false};
std::mutex s_statisticsMutex;
std::vector<std::string> s_statisticLines;
std::vector<BaseResourceManager*> s_statisticManagers;

} // namespace

TestResource::TestResource(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_IMAGE)
{}

// The base part still exists while this body runs, so the file name can be read.
TestResource::~TestResource()
{
    std::lock_guard<std::mutex> lock(s_deletedMutex);
    s_deleted.push_back(GetFileNameString());
}

Resource::InitResult TestResource::Initialize(std::string const&, void const* bytes, int length)
{
    ++initializeCalls;
    // A test that blocks in the hook sees the call counted while the content is still the old one.
    if (m_hook)
        m_hook();
    m_content.assign(static_cast<char const*>(bytes), static_cast<size_t>(length));
    // Set after the copy, so a thread that sees true knows the bytes were stored. Destroy does not
    // set it back.
    initializeDone = true;
    return static_cast<InitResult>(m_result.load());
}

void TestResource::InitializeDefault()
{
    ++defaultCalls;
    m_content = "default";
}

void TestResource::Destroy()
{
    ++destroyCalls;
    m_content.clear();
}

void TestResource::PreLoadDependentResources()
{
    ++preloadCalls;
}

unsigned TestResource::GetDataLength(File* file)
{
    unsigned const length = Resource::GetDataLength(file);
    // A length of 0 stays 0 whatever the extra: with 100 extra, 20 gives 120 but 0 gives 0.
    return length > 0 ? length + m_extraLength : 0;
}

std::vector<std::string> TestResource::DeletedNames()
{
    std::lock_guard<std::mutex> lock(s_deletedMutex);
    return s_deleted;
}

void TestResource::ClearDeletedNames()
{
    std::lock_guard<std::mutex> lock(s_deletedMutex);
    s_deleted.clear();
}

ResourceHooksScope::ResourceHooksScope()
{
    // Values left by an earlier scope would otherwise carry over.
    s_frame = 0;
    s_statsEnabled = false;
    ClearStatisticLines();
    SetStatisticManagers({});
    ResourceEngineHooks hooks;
    hooks.getFrameCount = [] { return s_frame.load(); };
    hooks.areStatsEnabled = [] { return s_statsEnabled.load(); };
    hooks.getStatisticManagers = [](std::vector<BaseResourceManager*>& managers) {
        std::lock_guard<std::mutex> lock(s_statisticsMutex);
        managers = s_statisticManagers;
    };
    SetResourceEngineHooks(hooks);
    m_previousSink = GetLogSink();
    // Starting from a copy keeps the earlier sink's other callbacks.
    LogSink sink = m_previousSink;
    sink.statistic = [](char const* text) {
        std::lock_guard<std::mutex> lock(s_statisticsMutex);
        s_statisticLines.push_back(text);
    };
    SetLogSink(sink);
}

ResourceHooksScope::~ResourceHooksScope()
{
    SetLogSink(m_previousSink);
    // Hooks return to the defaults, not to those set before the scope, so scopes must not be
    // nested.
    SetResourceEngineHooks(ResourceEngineHooks());
}

void ResourceHooksScope::SetFrame(uint32_t frame)
{
    s_frame = frame;
}

void ResourceHooksScope::AdvanceFrames(uint32_t frames)
{
    s_frame += frames;
}

uint32_t ResourceHooksScope::GetFrame()
{
    return s_frame.load();
}

void ResourceHooksScope::SetStatisticManagers(std::vector<BaseResourceManager*> managers)
{
    std::lock_guard<std::mutex> lock(s_statisticsMutex);
    s_statisticManagers = std::move(managers);
}

void ResourceHooksScope::SetStatsEnabled(bool enabled)
{
    s_statsEnabled = enabled;
}

std::vector<std::string> ResourceHooksScope::StatisticLines()
{
    std::lock_guard<std::mutex> lock(s_statisticsMutex);
    return s_statisticLines;
}

void ResourceHooksScope::ClearStatisticLines()
{
    std::lock_guard<std::mutex> lock(s_statisticsMutex);
    s_statisticLines.clear();
}

} // namespace GAME::Test
