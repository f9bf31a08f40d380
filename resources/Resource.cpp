#include "resources/Resource.h"

#include "core/Log.h"
#include "resources/File.h"
#include "resources/ResourceEngineLink.h"
#include "resources/ResourceLoader.h"

namespace GAME {

Resource::Resource(BaseResourceManager* manager, std::string const& fileName, ResourceType type)
    : m_fileName(fileName), m_type(type), m_manager(manager)
{}

Resource::~Resource() = default;

void Resource::PreLoadDependentResources() {}

unsigned Resource::GetDataLength(File* file)
{
    return file ? file->GetLength() : 0;
}

void Resource::InitializeDefault() {}

unsigned Resource::GetLastFrameUsed() const
{
    return m_lastFrameUsed.load(std::memory_order_relaxed);
}

std::string Resource::GetDebugInfo() const
{
    return std::string();
}

void Resource::LogInfo() const
{
    Log(LOG_NORMAL, "   fileName: %s", m_fileName.c_str());
    Log(LOG_NORMAL, "   loaded: %u", m_loadState.load());
    Log(LOG_NORMAL, "   lastFrameUsed: %u", GetLastFrameUsed());
}

unsigned Resource::GetSystemMemoryUsage() const
{
    return static_cast<unsigned>(m_fileName.size() + sizeof(Resource));
}

unsigned Resource::GetVideoMemoryUsage() const
{
    return 0;
}

bool Resource::GetIsLoaded(bool wait) const
{
    if (wait && GetLoadedState() == LOAD_STATE_LOADING)
        WaitForLoad();
    return GetLoadedState() == LOAD_STATE_LOADED;
}

bool Resource::IsAvailable() const
{
    return GetLoadedState() == LOAD_STATE_LOADED && GetInitResult() == INIT_SUCCESS;
}

void Resource::SetLoadedState(LoadState state)
{
    m_loadState.exchange(state);
    MarkAsTouched();
}

// Used by many threads at once many times a frame (a shader for every pass
// collected): storing only when the frame moved keeps the line shared
// between their caches rather than passed from writer to writer.
void Resource::MarkAsUsed() const
{
    uint32_t const frame = GetResourceFrameCount();
    if (m_lastFrameUsed.load(std::memory_order_relaxed) != frame)
        m_lastFrameUsed.store(frame, std::memory_order_relaxed);
    if (m_lastTouchedFrame.load(std::memory_order_relaxed) != frame)
        m_lastTouchedFrame.store(frame, std::memory_order_relaxed);
}

void Resource::MarkAsTouched() const
{
    uint32_t const frame = GetResourceFrameCount();
    if (m_lastTouchedFrame.load(std::memory_order_relaxed) != frame)
        m_lastTouchedFrame.store(frame, std::memory_order_relaxed);
}

void Resource::WaitForLoad() const
{
    m_lock.Enter();
    m_lock.Exit();
}

void Resource::Unload(uint32_t reloadFrame)
{
    // Held across the whole unload, not only to wait for a load: a load
    // started on another thread meanwhile would otherwise build content that
    // Destroy is freeing.
    CriticalSectionLock lock(m_lock);
    if (GetLoadedState() == LOAD_STATE_LOADED) {
        Destroy();
        m_loadState.store(LOAD_STATE_NOT_LOADED);
        m_initResult = INIT_NOT_INITIALIZED;
        m_lastFrameUsed.store(0, std::memory_order_relaxed);
        m_lastAccessCounter.store(0, std::memory_order_relaxed);
    }
    m_reloadFrame.store(reloadFrame, std::memory_order_relaxed);
}

void Resource::EnsureAvailable() const
{
    MarkAsUsed();
    ResourceLoader* const loader = GetResourceLoader();
    if (!loader)
        return;
    Resource* const self = const_cast<Resource*>(this);
    if (GetLoadedState() == LOAD_STATE_LOADED) {
        InitResult const result = GetInitResult();
        if (result == INIT_SUCCESS || result >= INIT_NOT_INITIALIZED)
            return;
        uint32_t const frame = GetResourceFrameCount();
        uint32_t lastRetry = m_lastRetryFrame.load();
        if (frame - lastRetry <= kRetryFrames)
            return;
        // Only the thread that moves the retry frame retries; others use the
        // default content meanwhile.
        if (!m_lastRetryFrame.compare_exchange_strong(lastRetry, frame))
            return;
        self->Unload(0);
        loader->LoadResource(self);
        return;
    }
    loader->LoadResource(self);
}

} // namespace GAME
