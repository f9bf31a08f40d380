/*
 * Keeps one shared resource per normalized file name and counts the references its users hold.
 * LoadResource finds or creates an entry and UnloadResource gives a reference back; at zero the
 * entry joins a queue from which UnloadUnreferencedResources deletes it after a delay, unless a
 * new load takes it out first. Separately, MaintainBudget and EvictOldResources unload the content
 * of resources not used lately while their entries stay. The name table, the flat list, the queue
 * and the orphans share m_lock, and the memory figures have m_usageLock. A resource passes through
 * ForgetResource before it is destroyed, so the loader no longer works on it.
 */
#include "resources/BaseResourceManager.h"

#include "core/AsciiCase.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "resources/Resource.h"
#include "resources/ResourceEngineLink.h"
#include "resources/ResourceLoader.h"

#include <algorithm>
#include <cmath>

namespace GAME {

BaseResourceManager::BaseResourceManager(std::string const& name, ResourceLoader* loader)
    : m_name(name), m_loader(loader)
{}

// DestroyAllResources moves resources that still have references into m_orphans, so the loop after
// it has to forget and free those as well.
BaseResourceManager::~BaseResourceManager()
{
    DestroyAllResources();
    // Holders that outlive their manager cannot give their references back
    // to it anyway; their resources go with it.
    CriticalSectionLock lock(m_lock);
    for (auto& orphan : m_orphans)
        ForgetResource(orphan.first.get());
    m_orphans.clear();
}

// Returns the resource with one reference added, which the caller gives back through
// UnloadResource. Lookup and creation happen under one lock, so two threads asking for the same
// name get the same object. The content need not be loaded yet; null means CreateResource made
// nothing, and then no entry is left behind.
Resource const* BaseResourceManager::LoadResource(std::string const& fileName)
{
    std::string key = fileName;
    NormalizeFileName(key);
    CriticalSectionLock lock(m_lock);
    auto const found = m_table.find(key);
    if (found != m_table.end()) {
        Entry* const entry = found->second.get();
        // An entry waiting for deletion is taken off the queue before its count rises, so the
        // delayed cleanup cannot delete a resource that is in use again.
        if (entry->referenceCount == 0)
            RemoveUnreferenced(entry);
        ++entry->referenceCount;
        return entry->resource.get();
    }
    // The new resource has to report this key as its file name: FindEntry and DeleteEntry look the
    // entry up by the resource's own name.
    Resource* const resource = CreateResource(key);
    if (!resource)
        return nullptr;
    resource->SetResourceLoader(m_loader);
    auto entry = std::make_unique<Entry>();
    entry->referenceCount = 1;
    entry->resource.reset(resource);
    // The entry remembers its slot in the flat list, which lets DeleteEntry remove it without a
    // search.
    entry->index = static_cast<uint32_t>(m_resourceList.size());
    m_resourceList.push_back(entry.get());
    m_table.emplace(std::move(key), std::move(entry));
    UpdateCounts();
    return resource;
}

// Gives one reference back. The last one does not delete the resource but stamps the time and
// queues it, so a load soon afterwards finds it still there.
void BaseResourceManager::UnloadResource(Resource const* resource)
{
    if (!resource)
        return;
    CriticalSectionLock lock(m_lock);
    Entry* const entry = FindEntry(resource);
    if (!entry) {
        // A resource kept for its holders by DestroyAllResources.
        for (auto it = m_orphans.begin(); it != m_orphans.end(); ++it) {
            if (it->first.get() != resource)
                continue;
            if (--it->second == 0) {
                ForgetResource(it->first.get());
                m_orphans.erase(it);
            }
            return;
        }
        Log(LOG_WARNING, "A resource not held by '%s' was released to it", m_name.c_str());
        return;
    }
    // A release beyond the last reference is ignored; the unsigned count would otherwise wrap to a
    // huge value and the entry would never be freed.
    if (entry->referenceCount == 0)
        return;
    if (--entry->referenceCount > 0)
        return;
    // Machine time, like the clock UnloadUnreferencedResources compares with:
    // the system time lags by a frame and stands still when no frame runs.
    entry->releaseTime = static_cast<uint32_t>(GetMachineTime());
    if (m_loader)
        m_loader->PurgeResource(entry->resource.get());
    MarkUnreferenced(entry);
}

// Deletes resources whose last reference went longer ago than m_releaseDelay. With a delay of 500,
// one released at 1000 still stays at 1500 and can go at 1501.
void BaseResourceManager::UnloadUnreferencedResources()
{
    CriticalSectionLock lock(m_lock);
    int const now = GetMachineTime();
    // The limit counts tries, not deletions: an entry that is still loading stays at the front and
    // uses up steps, so the loop ends even if that load does not.
    for (uint32_t step = 0; step < kMaxDeletionsPerCall && !m_unreferenced.empty(); ++step) {
        Entry* const entry = m_unreferenced.front();
        if (static_cast<uint32_t>(MachineTimeElapsed(static_cast<int>(entry->releaseTime), now)) <= m_releaseDelay)
            break;
        // Entries are queued in the order of their release, so once the front one is too young
        // those behind it are too, and the loop stops there.
        Resource* const resource = entry->resource.get();
        // Nobody holds it, so nothing can queue it again once purged.
        if (m_loader)
            m_loader->PurgeResource(resource);
        if (resource->GetLoadedState() == Resource::LOAD_STATE_LOADING || resource->GetIsHeldByLoader())
            continue;
        // Has to leave the queue before DeleteEntry frees the entry, or the queue would keep a
        // dangling pointer.
        RemoveUnreferenced(entry);
        if (entry->referenceCount == 0)
            DeleteEntry(entry);
    }
}

// Queues the content for loading ahead of its use. It adds no reference, so the caller must
// already hold one.
void BaseResourceManager::PreLoadResource(Resource const* resource)
{
    if (!m_preloadingEnabled || !resource || !m_loader)
        return;
    if (!resource->GetIsLoaded(true))
        m_loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
}

// Drops the content of the resources but keeps the entries and their reference counts, so pointers
// held by users remain valid.
bool BaseResourceManager::UnloadAllResources()
{
    if (m_loader)
        m_loader->PurgeAllResources();
    // Only this thread deletes resources, so the pointers stay valid after
    // the lock is left; unloading may wait for loads and runs outside it.
    std::vector<Resource*> resources;
    {
        CriticalSectionLock lock(m_lock);
        resources.reserve(m_table.size());
        for (auto const& [name, entry] : m_table)
            resources.push_back(entry->resource.get());
    }
    for (Resource* resource : resources)
        resource->Unload(0);
    return true;
}

// Empties the manager and returns true when something was still referenced. Unreferenced resources
// die at the end of their loop step; the others move to m_orphans with their counts, where
// UnloadResource and GetReferenceCount still find them.
bool BaseResourceManager::DestroyAllResources()
{
    CriticalSectionLock lock(m_lock);
    bool referenced = false;
    for (auto const& [name, entry] : m_table) {
        if (entry->referenceCount == 0)
            continue;
        referenced = true;
        Log(LOG_WARNING, gLogGraphics, "Resource not unloaded '%s' (%d references)", name.c_str(),
            static_cast<int>(entry->referenceCount));
    }
    for (auto& [name, entry] : m_table) {
        std::unique_ptr<Resource> resource = std::move(entry->resource);
        ForgetResource(resource.get());
        if (entry->referenceCount == 0)
            continue;
        // Deleting it would leave its holders with a dangling pointer: its
        // content goes now, the object when the last holder gives it back.
        resource->Unload(0);
        resource->SetResourceLoader(nullptr);
        m_orphans.emplace_back(std::move(resource), entry->referenceCount);
    }
    // Both lists hold plain pointers to entries the table owns, so they are emptied before the
    // table goes.
    m_resourceList.clear();
    m_unreferenced.clear();
    m_table = decltype(m_table)();
    m_evictionSlice = 0;
    UpdateCounts();
    return referenced;
}

void BaseResourceManager::ListLoadedResources() const
{
    CriticalSectionLock lock(m_lock);
    for (auto const& [name, entry] : m_table)
        Log(LOG_NORMAL, "[rc=%u] '%s' %s", entry->referenceCount, name.c_str(),
            entry->resource->GetDebugInfo().c_str());
}

// Appends to what the list already holds. The pointers carry no reference of their own, so they
// are good only while the resources stay in the manager.
void BaseResourceManager::AppendResourceList(std::vector<ResourceReference>& list) const
{
    CriticalSectionLock lock(m_lock);
    for (auto const& [name, entry] : m_table)
        list.push_back(ResourceReference{entry->referenceCount, entry->resource.get()});
}

void BaseResourceManager::WriteResourceLog(char const* caption, FILE* file) const
{
    if (!file)
        return;
    struct Line
    {
        std::string name;
        uint32_t count;
        std::string info;
    };
    // The lines are copied under the lock, then sorted and written outside it, so slow file output
    // does not hold up loads and releases.
    std::vector<Line> lines;
    {
        CriticalSectionLock lock(m_lock);
        lines.reserve(m_table.size());
        for (auto const& [name, entry] : m_table)
            lines.push_back(Line{name, entry->referenceCount, entry->resource->GetDebugInfo()});
    }
    std::sort(lines.begin(), lines.end(),
              [](Line const& a, Line const& b) { return CompareIgnoringCase(a.name, b.name) < 0; });
    static char const kRule[] = "===========================================================\r\n";
    std::fputs(kRule, file);
    std::fprintf(file, "%s - %u \r\n", caption ? caption : "", static_cast<unsigned>(lines.size()));
    std::fputs(kRule, file);
    for (Line const& line : lines)
        std::fprintf(file, "%2u references - '%s'  %s\r\n", line.count, line.name.c_str(), line.info.c_str());
    std::fputs("\r\n\r\n", file);
}

// Checks one slice of the list per call, spreading a full pass over m_evictionSliceCount calls. A
// loaded resource is unloaded when either age is exceeded and, unless minVideoMemory is 0, it uses
// more video memory than that. Reference counts play no part, since the entry survives.
void BaseResourceManager::EvictOldResources(uint32_t maxTouchAge, uint32_t maxUseAge, uint32_t minVideoMemory,
                                            uint32_t reloadDelay)
{
    // Never waits: a frame's eviction is skipped while another thread holds
    // the table.
    if (!m_lock.TryToEnter())
        return;
    uint32_t const count = static_cast<uint32_t>(m_resourceList.size());
    // Rounded up so that the slices cover the whole list: 10 resources in 4 slices give a length
    // of 3 and the ranges 0-3, 3-6, 6-9 and 9-10. With 5 resources the length is 2 and the last
    // slice would begin at 6; the clamp to 5 makes it empty.
    uint32_t const sliceLength = (count + m_evictionSliceCount - 1) / m_evictionSliceCount;
    uint32_t const begin = std::min(m_evictionSlice * sliceLength, count);
    uint32_t const end = std::min(begin + sliceLength, count);
    uint32_t const frame = GetResourceFrameCount();
    for (uint32_t i = begin; i < end; ++i) {
        Resource* const resource = m_resourceList[i]->resource.get();
        if (resource->GetLoadedState() != Resource::LOAD_STATE_LOADED)
            continue;
        bool const old =
            frame - resource->GetLastFrameUsed() > maxUseAge || frame - resource->GetLastTouchedFrame() > maxTouchAge;
        if (old && (minVideoMemory == 0 || resource->GetVideoMemoryUsage() > minVideoMemory))
            resource->Unload(frame + reloadDelay);
    }
    m_evictionSlice = (m_evictionSlice + 1) % m_evictionSliceCount;
    m_lock.Exit();
}

void BaseResourceManager::MaintainBudget()
{
    // Both figures are read under one lock so that they belong together, and the lock is left
    // before the eviction starts.
    uint32_t usage;
    uint32_t budget;
    {
        CriticalSectionLock lock(m_usageLock);
        usage = m_memoryUsage;
        budget = m_memoryBudget;
    }
    if (usage <= budget)
        return;
    // Negative whenever the usage is over the budget; a zero budget would
    // divide by zero, and the result is the same.
    int touchAge = 1;
    if (budget > 0) {
        float const age = 1.0f - static_cast<float>(usage) / static_cast<float>(budget) * 95.0f + 5.0f;
        if (age >= 1.0f)
            touchAge = static_cast<int>(age);
    }
    // The largest possible use age can never be exceeded, so only the touch age decides here, and
    // the minimum of 0 lets resources of any size go. One call covers one slice, so usage may take
    // several calls to fall.
    EvictOldResources(static_cast<uint32_t>(touchAge), 0xFFFFFFFFu, 0, 0);
}

void BaseResourceManager::SetMemoryBudget(uint32_t budget)
{
    CriticalSectionLock lock(m_usageLock);
    m_memoryBudget = budget;
}

uint32_t BaseResourceManager::GetMemoryBudget() const
{
    CriticalSectionLock lock(m_usageLock);
    return m_memoryBudget;
}

uint32_t BaseResourceManager::GetMemoryUsage() const
{
    CriticalSectionLock lock(m_usageLock);
    return m_memoryUsage;
}

void BaseResourceManager::IncrementMemoryUsage(uint32_t bytes)
{
    CriticalSectionLock lock(m_usageLock);
    m_memoryUsage += bytes;
}

void BaseResourceManager::DecrementMemoryUsage(uint32_t bytes)
{
    CriticalSectionLock lock(m_usageLock);
    // A mismatched decrement must not wrap to a huge usage that evicts
    // everything every frame.
    m_memoryUsage -= std::min(bytes, m_memoryUsage);
}

// Counts kept for orphans are reported too; null or a resource unknown to this manager gives 0.
uint32_t BaseResourceManager::GetReferenceCount(Resource const* resource) const
{
    CriticalSectionLock lock(m_lock);
    if (Entry const* entry = FindEntry(resource))
        return entry->referenceCount;
    for (auto const& orphan : m_orphans) {
        if (orphan.first.get() == resource)
            return orphan.second;
    }
    return 0;
}

// Reads the atomic entry counts without m_lock, so gathering statistics does not wait for a load
// or a deletion. A zero budget shows as 0 percent.
void BaseResourceManager::AddStatistics() const
{
    uint32_t const usage = GetMemoryUsage();
    uint32_t const budget = GetMemoryBudget();
    float const percent = budget > 0 ? static_cast<float>(usage) / static_cast<float>(budget) * 100.0f : 0.0f;
    AddStatisticLine("%s: %u resources, %u dead, (%s, %s)", m_name.c_str(), m_numEntries.load(),
                     m_numUnreferenced.load(), FormatByteSize(usage).c_str(), FormatFixed(percent, 1).c_str());
}

// Reads the name from the resource itself, so the pointer must still be alive. Called with m_lock
// held.
BaseResourceManager::Entry* BaseResourceManager::FindEntry(Resource const* resource) const
{
    if (!resource)
        return nullptr;
    auto const found = m_table.find(resource->GetFileNameString());
    // The name alone could match a newer resource of the same name.
    if (found == m_table.end() || found->second->resource.get() != resource)
        return nullptr;
    return found->second.get();
}

void BaseResourceManager::MarkUnreferenced(Entry* entry)
{
    if (entry->unreferenced)
        return;
    // The position is kept so that RemoveUnreferenced can erase the entry without searching the
    // queue.
    entry->unreferencedPosition = m_unreferenced.insert(m_unreferenced.end(), entry);
    entry->unreferenced = true;
    UpdateCounts();
}

void BaseResourceManager::RemoveUnreferenced(Entry* entry)
{
    if (!entry->unreferenced)
        return;
    m_unreferenced.erase(entry->unreferencedPosition);
    entry->unreferenced = false;
    UpdateCounts();
}

// Expects m_lock to be held and the entry to be off the unreferenced queue already. It frees the
// entry along with the resource.
void BaseResourceManager::DeleteEntry(Entry* entry)
{
    uint32_t const index = entry->index;
    Entry* const last = m_resourceList.back();
    // The last entry fills the gap, so removal costs the same at any length: deleting index 1 of 5
    // moves entry 4 to slot 1 and corrects its index. When the entry is itself the last, this
    // changes nothing before the pop.
    m_resourceList[index] = last;
    last->index = index;
    m_resourceList.pop_back();
    // Taken out first because erasing the table element frees the entry, while the name used for
    // the erase belongs to the resource. The object lives until this method returns, after
    // ForgetResource has waited for its loads.
    std::unique_ptr<Resource> resource = std::move(entry->resource);
    m_table.erase(resource->GetFileNameString());
    UpdateCounts();
    ForgetResource(resource.get());
}

// Must run before a resource is destroyed. The purge comes first so that queued requests are
// dropped, then the waits cover work already under way; waiting may block the calling thread.
void BaseResourceManager::ForgetResource(Resource* resource)
{
    if (!resource)
        return;
    // The manager's loader, not the resource's: a kept resource has none,
    // yet a holder may have queued it.
    if (m_loader) {
        m_loader->PurgeResource(resource);
        m_loader->WaitUntilReleased(resource);
    }
    // Waits for a synchronous load on another thread, too.
    resource->WaitForLoad();
}

// Called under m_lock after the table or the queue changes, to publish their sizes for readers
// that do not take the lock.
void BaseResourceManager::UpdateCounts()
{
    m_numEntries = static_cast<uint32_t>(m_table.size());
    m_numUnreferenced = static_cast<uint32_t>(m_unreferenced.size());
}

} // namespace GAME
