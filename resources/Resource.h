#pragma once

#include "core/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace GAME {

class BaseResourceManager;
class File;
class ResourceLoader;
struct ResourceRequest;

// The kind a concrete resource passes to the Resource constructor.
enum ResourceType
{
    RESOURCE_TYPE_ANIM = 0,
    RESOURCE_TYPE_EFFECT = 1,
    RESOURCE_TYPE_FONT = 2,
    RESOURCE_TYPE_MESH = 3,
    RESOURCE_TYPE_SHADER = 4,
    RESOURCE_TYPE_SOUND = 5,
    RESOURCE_TYPE_TEXTURE = 6,
    RESOURCE_TYPE_IMAGE = 7,
    RESOURCE_TYPE_CONVERSATION = 8,
};

// Base of every asset loaded from a file and shared by name. Its manager
// creates and deletes it; it is loaded on the loader thread or at once on the
// calling thread by EnsureAvailable, and may be unloaded and loaded again any
// number of times. A concrete class supplies Initialize (build the asset from
// the file's bytes) and Destroy (free it).
//
// Any thread may query it and call EnsureAvailable while holding a reference
// from its manager; loads and unloads hold the resource's own lock.
class Resource
{
public:
    enum LoadState : uint32_t
    {
        LOAD_STATE_NOT_LOADED = 0,
        LOAD_STATE_LOADING = 1,
        LOAD_STATE_LOADED = 2,
    };

    enum InitResult : uint32_t
    {
        INIT_SUCCESS = 0,
        // The resource keeps what it built; no default content.
        INIT_PARTIAL = 1,
        INIT_OUT_OF_MEMORY = 2,
        INIT_FAILED = 3,
        // Also the value before the first load and after an unload; any value
        // above 4 counts as 4.
        INIT_NOT_INITIALIZED = 4,
    };

    // A failed resource is reloaded by EnsureAvailable at most once in this
    // many frames plus one.
    static constexpr uint32_t kRetryFrames = 60;

    Resource(BaseResourceManager* manager, std::string const& fileName, ResourceType type);
    virtual ~Resource();
    Resource(Resource const&) = delete;
    Resource& operator=(Resource const&) = delete;

    // Queues what this resource refers to; the loader calls it after loading
    // a request marked for preloading.
    virtual void PreLoadDependentResources();
    // How many bytes of the open file Initialize gets: the whole file by
    // default, 0 for a null file.
    virtual unsigned GetDataLength(File* file);
    // The bytes are valid only during the call.
    virtual InitResult Initialize(std::string const& fileName, void const* bytes, int length) = 0;
    // Usable content for a missing file or a failed initialisation.
    virtual void InitializeDefault();
    // Frees the content, leaving the object reusable.
    virtual void Destroy() = 0;
    virtual unsigned GetLastFrameUsed() const;
    virtual std::string GetDebugInfo() const;
    virtual void LogInfo() const;
    virtual unsigned GetSystemMemoryUsage() const;
    virtual unsigned GetVideoMemoryUsage() const;

    char const* GetFileName() const { return m_fileName.c_str(); }
    std::string const& GetFileNameString() const { return m_fileName; }
    ResourceType GetResourceType() const { return m_type; }
    ResourceLoader* GetResourceLoader() const { return m_loader.load(); }
    void SetResourceLoader(ResourceLoader* loader) { m_loader = loader; }
    BaseResourceManager* GetResourceManager() const { return m_manager; }
    LoadState GetLoadedState() const { return static_cast<LoadState>(m_loadState.load()); }
    InitResult GetInitResult() const { return static_cast<InitResult>(m_initResult.load()); }
    void SetInitResult(InitResult result) { m_initResult = result; }
    bool GetInLoadingQueue() const { return m_queueEntry.load() != nullptr; }
    unsigned GetLastTouchedFrame() const { return m_lastTouchedFrame.load(std::memory_order_relaxed); }
    uint64_t GetLastAccessCounter() const { return m_lastAccessCounter.load(std::memory_order_relaxed); }
    unsigned GetReloadFrame() const { return m_reloadFrame.load(std::memory_order_relaxed); }
    bool GetIsNotUnloaded() const { return GetLoadedState() != LOAD_STATE_NOT_LOADED; }
    // True while the loader thread, or a caller helping it, has taken a
    // request for this resource and not finished it.
    bool GetIsHeldByLoader() const { return m_loaderHolds.load() > 0; }

    // With `wait`, a load in progress is waited for first.
    bool GetIsLoaded(bool wait) const;
    // Loaded and initialised without fault.
    bool IsAvailable() const;
    void SetLoadedState(LoadState state);
    void MarkAsUsed() const;
    void MarkAsTouched() const;
    void Lock() const { m_lock.Enter(); }
    void Unlock() const { m_lock.Exit(); }
    // False while another thread holds the lock (a load or an unload).
    bool TryLock() const { return m_lock.TryToEnter(); }
    // Waits for a load in progress by taking and releasing the lock.
    void WaitForLoad() const;

    // Frees the content when loaded (after any load in progress) and stores
    // the frame before which the loader will not queue the resource again.
    void Unload(uint32_t reloadFrame);
    // Called before every use of the content: loads on the calling thread
    // when needed and retries a failed load at most once in 61 frames.
    void EnsureAvailable() const;

private:
    friend class ResourceLoader;

    std::string m_fileName;
    std::atomic<ResourceLoader*> m_loader{nullptr};
    ResourceType m_type;
    BaseResourceManager* m_manager;
    std::atomic<uint32_t> m_loadState{LOAD_STATE_NOT_LOADED};
    // Frame stamps are written by any thread; a stale value only shifts
    // eviction by a frame.
    std::atomic<uint32_t> m_reloadFrame{0};
    mutable std::atomic<uint32_t> m_lastFrameUsed{0};
    mutable std::atomic<uint32_t> m_lastTouchedFrame{0};
    std::atomic<uint64_t> m_lastAccessCounter{0};
    mutable CriticalSection m_lock;
    mutable std::atomic<uint32_t> m_lastRetryFrame{0};
    std::atomic<uint32_t> m_initResult{INIT_NOT_INITIALIZED};
    // Written by the loader under its queue lock.
    std::atomic<ResourceRequest*> m_queueEntry{nullptr};
    // Requests for this resource the loader's thread or a helping caller has
    // taken and not finished (a resource queued again while one is in hand
    // may be taken by the other); the manager never deletes it meanwhile.
    std::atomic<uint32_t> m_loaderHolds{0};
};

} // namespace GAME
