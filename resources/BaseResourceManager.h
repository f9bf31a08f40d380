#pragma once

#include "core/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

class Resource;
class ResourceLoader;

// One entry of AppendResourceList.
struct ResourceReference
{
    uint32_t referenceCount;
    Resource const* resource;
};

// The named cache of one kind of resource. Whoever needs an asset asks for it
// by file name (normalised, so every spelling of a name shares one resource)
// and gets it with one more reference; the last reference given back leaves
// it on the unreferenced list for the release delay before it is deleted.
// Resources not used for a while, or over the memory budget, are unloaded a
// slice of the list at a time. Users never delete resources.
//
// Any thread may load and unload references; the periodic operations,
// UnloadAllResources and PreLoadResource belong to the owner's main thread.
// The manager's lock is taken before the loader's locks, never after.
class BaseResourceManager
{
public:
    static constexpr uint32_t kDefaultMemoryBudget = 0x3200000;
    static constexpr uint32_t kReleaseDelay = 30000;
    static constexpr uint32_t kMaxDeletionsPerCall = 10;
    static constexpr uint32_t kEvictionSlices = 5;

    BaseResourceManager(std::string const& name, ResourceLoader* loader);
    virtual ~BaseResourceManager();
    BaseResourceManager(BaseResourceManager const&) = delete;
    BaseResourceManager& operator=(BaseResourceManager const&) = delete;

    // The factory: a new resource of this manager's kind.
    virtual Resource* CreateResource(std::string const& normalizedFileName) = 0;
    // The shared resource of the name with one more reference; nothing is
    // loaded here.
    virtual Resource const* LoadResource(std::string const& fileName);
    virtual void MaintainBudget();

    // Gives one reference back. A pointer this manager does not hold is
    // ignored.
    void UnloadResource(Resource const* resource);
    // Deletes at most 10 resources released more than the release delay ago,
    // oldest release first.
    void UnloadUnreferencedResources();
    void PreLoadResource(Resource const* resource);
    void EnablePreLoading(bool enable) { m_preloadingEnabled = enable; }
    // Unloads every resource's content; entries and references stay.
    bool UnloadAllResources();
    // Deletes every resource; true when some were still referenced. Those
    // are logged and, rather than being deleted under their holders, are
    // unloaded and kept until their holders give them back (or this manager
    // goes away).
    bool DestroyAllResources();
    void ListLoadedResources() const;
    void AppendResourceList(std::vector<ResourceReference>& list) const;
    void WriteResourceLog(char const* caption, FILE* file) const;
    // Ages in frames, `minVideoMemory` in bytes (0: any).
    void EvictOldResources(uint32_t maxTouchAge, uint32_t maxUseAge, uint32_t minVideoMemory, uint32_t reloadDelay);

    void SetMemoryBudget(uint32_t budget);
    uint32_t GetMemoryBudget() const;
    uint32_t GetMemoryUsage() const;
    void IncrementMemoryUsage(uint32_t bytes);
    void DecrementMemoryUsage(uint32_t bytes);

    std::string const& GetName() const { return m_name; }
    uint32_t GetNumResources() const { return m_numEntries.load(); }
    uint32_t GetNumUnreferencedResources() const { return m_numUnreferenced.load(); }
    // The reference count of the resource's entry (0 when it has none).
    uint32_t GetReferenceCount(Resource const* resource) const;
    ResourceLoader* GetResourceLoader() const { return m_loader; }
    // The loader's statistics line for this manager.
    void AddStatistics() const;

private:
    struct Entry
    {
        uint32_t referenceCount = 0;
        // Machine time, ms.
        uint32_t releaseTime = 0;
        std::unique_ptr<Resource> resource;
        uint32_t index = 0;
        std::list<Entry*>::iterator unreferencedPosition;
        bool unreferenced = false;
    };

    Entry* FindEntry(Resource const* resource) const;
    void MarkUnreferenced(Entry* entry);
    void RemoveUnreferenced(Entry* entry);
    // Takes the entry out of the list and the table and deletes its resource.
    void DeleteEntry(Entry* entry);
    void ForgetResource(Resource* resource);
    void UpdateCounts();

    std::string m_name;
    uint32_t m_memoryBudget = kDefaultMemoryBudget;
    uint32_t m_memoryUsage = 0;
    uint32_t m_releaseDelay = kReleaseDelay;
    ResourceLoader* m_loader;
    std::unordered_map<std::string, std::unique_ptr<Entry>> m_table;
    std::vector<Entry*> m_resourceList;
    std::list<Entry*> m_unreferenced;
    // Resources still referenced when DestroyAllResources ran, with their
    // remaining counts.
    std::vector<std::pair<std::unique_ptr<Resource>, uint32_t>> m_orphans;
    std::atomic<bool> m_preloadingEnabled{true};
    mutable CriticalSection m_lock;
    mutable CriticalSection m_usageLock;
    uint32_t m_evictionSlice = 0;
    uint32_t m_evictionSliceCount = kEvictionSlices;
    // Read by the statistics line without the manager's lock, which comes
    // before the loader's queue lock, never inside it.
    std::atomic<uint32_t> m_numEntries{0};
    std::atomic<uint32_t> m_numUnreferenced{0};
};

} // namespace GAME
