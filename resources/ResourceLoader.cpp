/*
 * Loads queued resources on one background thread, high priority before low, and loads at once on
 * the calling thread when LoadResource asks. EnqueueResource files a request, TakeRequest moves it
 * into the thread's hands, ServeRequest loads it under the resource's lock and FinishRequest lets
 * it go. Markers count the high-priority requests ahead of a moment; WaitForMarker waits for them
 * and helps with the work. Where locks nest, the marker lock comes before the queue lock, and this
 * code takes a resource's lock with neither held.
 */
#include "resources/ResourceLoader.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "platform/FileIO.h"
#include "resources/BaseResourceManager.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/Resource.h"
#include "resources/ResourceEngineLink.h"
#include "resources/ResourceLoaderThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

namespace GAME {
namespace {

// How many times an idle loader thread gives up the processor, looking for
// new requests in between, before it sleeps: a few hundred microseconds.
constexpr int kIdleSpins = 500;

void LogError(char const* format, char const* name)
{
    Log(LOG_ERROR, format, name);
}

} // namespace

void ResourceLoaderThread::Run()
{
    m_loader.ThreadMain(*this);
}

ResourceLoader::ResourceLoader(int threadCount)
{
    // The loader has always run one thread, whatever the processor count.
    int const count = std::min(std::max(threadCount, 1), 1);
    for (int i = 0; i < count; ++i)
        m_threads.push_back(std::make_unique<ResourceLoaderThread>(*this, i + 1));
}

ResourceLoader::~ResourceLoader()
{
    // A thread still running would go on using this loader.
    for (auto const& thread : m_threads) {
        if (thread->IsRunning()) {
            StopThreads();
            break;
        }
    }
    m_threads.clear();
}

void ResourceLoader::StartThreads()
{
    for (size_t i = 0; i < m_threads.size(); ++i) {
        ResourceLoaderThread& thread = *m_threads[i];
        // A second loop on one loader would break the in-flight accounting.
        if (thread.IsRunning())
            continue;
        char name[64];
        std::snprintf(name, sizeof(name), "ResourceLoaderThread [%i]", static_cast<int>(i) + 1);
        thread.Join();
        thread.Start(name);
    }
    for (auto const& thread : m_threads)
        thread->SetPriority(2);
}

void ResourceLoader::StopThreads()
{
    m_stopEvent.SetSignaled();
    for (auto const& thread : m_threads)
        thread->Join();
    // Cleared only after the join: sooner, the thread could miss the stop; left set, a restarted
    // loop would return at once. Requests still queued stay queued for the next start.
    m_stopEvent.Reset();
}

void ResourceLoader::EnqueueResource(Resource const* constResource, ResourcePriority priority, bool preloadDependents,
                                     bool markUsed)
{
    if (!constResource)
        return;
    Resource* const resource = const_cast<Resource*>(constResource);
    int const queue = priority == RESOURCE_PRIORITY_HIGH ? RESOURCE_PRIORITY_HIGH : RESOURCE_PRIORITY_LOW;
    switch (resource->GetLoadedState()) {
    case Resource::LOAD_STATE_NOT_LOADED: {
        CriticalSectionLock lock(m_queueLock);
        // A resource has at most one queued request. A second call keeps its place and its queue,
        // even when the new priority is higher, and can only add the wish to preload dependents.
        if (ResourceRequest* entry = resource->m_queueEntry.load()) {
            if (preloadDependents)
                entry->preloadDependents = true;
        } else if (GetResourceFrameCount() >= resource->GetReloadFrame()) {
            // Reached from the reload frame on: after Unload(500) a call at frame 499 is dropped
            // and one at 500 is queued.
            m_queues[queue].push_back(ResourceRequest{GetMachineTime(), preloadDependents, resource});
            ++m_queueCounts[queue];
            // PurgeResource finds the request by this address, so the queue's container must not
            // move its elements.
            resource->m_queueEntry = &m_queues[queue].back();
            m_workEvent.SetSignaled();
        }
        UpdateWorkLoad();
        break;
    }
    case Resource::LOAD_STATE_LOADED:
        if (markUsed)
            resource->MarkAsUsed();
        else
            resource->MarkAsTouched();
        if (preloadDependents)
            resource->PreLoadDependentResources();
        break;
    default:
        break;
    }
}

void ResourceLoader::LoadResource(Resource* resource)
{
    if (!resource)
        return;
    if (resource->GetLoadedState() == Resource::LOAD_STATE_LOADING)
        resource->WaitForLoad();
    if (resource->GetLoadedState() == Resource::LOAD_STATE_LOADED)
        return;
    // Taking out a request still queued also moves the markers on, which then need not wait for
    // it.
    PurgeResource(resource);
    // PerformLoad checks the state again under the lock: the loader thread
    // may have taken the request before the purge and loaded it meanwhile.
    CriticalSectionLock lock(resource->m_lock);
    PerformLoad(resource, 0, -1);
}

void ResourceLoader::UnloadResource(Resource* resource, uint32_t reloadFrame)
{
    if (resource)
        resource->Unload(reloadFrame);
}

void ResourceLoader::PurgeResource(Resource* resource)
{
    if (!resource)
        return;
    // The marker lock first, so that the position found and the markers'
    // counts belong to the same moment.
    CriticalSectionLock markerLock(m_markerLock);
    CriticalSectionLock lock(m_queueLock);
    ResourceRequest* const entry = resource->m_queueEntry.load();
    if (!entry)
        return;
    for (int queue : {RESOURCE_PRIORITY_LOW, RESOURCE_PRIORITY_HIGH}) {
        uint32_t position = 0;
        for (auto it = m_queues[queue].begin(); it != m_queues[queue].end(); ++it, ++position) {
            if (&*it != entry)
                continue;
            m_queues[queue].erase(it);
            --m_queueCounts[queue];
            resource->m_queueEntry = nullptr;
            UpdateWorkLoad();
            // Markers count high requests only: those in hand first, then the queue from its
            // front. With 1 in hand, removing index 2 gives position 3: a marker at 4 had this
            // request ahead and drops to 3, while a marker at 3 was set before it was queued and
            // stays.
            if (queue == RESOURCE_PRIORITY_HIGH)
                AdvanceMarkers(position + m_highInFlight);
            return;
        }
    }
}

void ResourceLoader::PurgeAllResources()
{
    CriticalSectionLock markerLock(m_markerLock);
    CriticalSectionLock lock(m_queueLock);
    for (Queue& queue : m_queues) {
        // The pointers lead into the queue, so they are cleared before its elements go; a stale
        // one would make EnqueueResource write to a freed request.
        for (ResourceRequest& request : queue)
            request.resource->m_queueEntry = nullptr;
        queue.clear();
    }
    m_queueCounts[RESOURCE_PRIORITY_LOW] = 0;
    m_queueCounts[RESOURCE_PRIORITY_HIGH] = 0;
    // A marker waiting for purged requests would otherwise never be past;
    // only a load already in progress stays ahead of it.
    for (auto it = m_markers.begin(); it != m_markers.end();) {
        // With one load in hand a marker at 7 drops to 1; with none it drops to 0 and is erased.
        it->second = std::min(it->second, m_highInFlight);
        it = it->second == 0 ? m_markers.erase(it) : std::next(it);
    }
    PublishMarkers();
    UpdateWorkLoad();
}

void ResourceLoader::WaitUntilReleased(Resource const* resource)
{
    if (!resource)
        return;
    for (;;) {
        {
            // Holds change under this lock, so once 0 is seen here the request's server no longer
            // touches the resource. A queued request is not a hold and is not waited for. The
            // caller must not own the resource's lock, or the serving thread could never finish.
            CriticalSectionLock lock(m_queueLock);
            if (resource->m_loaderHolds.load() == 0)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint32_t ResourceLoader::CreateMarker()
{
    CriticalSectionLock markerLock(m_markerLock);
    CriticalSectionLock lock(m_queueLock);
    ++m_markerCounter;
    // Taking a request moves it from one count to the other under the queue lock, so the sum
    // misses none: 3 queued and 1 in hand give 4. With nothing ahead no entry is made and the
    // marker is past at once.
    uint32_t const ahead = m_queueCounts[RESOURCE_PRIORITY_HIGH] + m_highInFlight;
    if (ahead > 0)
        m_markers[m_markerCounter] = ahead;
    PublishMarkers();
    return m_markerCounter;
}

bool ResourceLoader::GetHasMarkerPast(uint32_t marker)
{
    // Answers without a lock from the oldest and newest marker still waiting. A later marker never
    // has a smaller count than an earlier one, so the waiting numbers form an unbroken range: with
    // 5 to 9 waiting, 4 and 10 are past and 7 is not.
    uint64_t const pending = m_pendingMarkers.load(std::memory_order_acquire);
    if (pending == 0)
        return true;
    return marker < uint32_t(pending >> 32) || marker > uint32_t(pending);
}

void ResourceLoader::PublishMarkers()
{
    // Call with the marker lock held. The oldest number goes in the upper half and the newest in
    // the lower, in one store, so a reader never sees ends from different moments.
    uint64_t pending = 0;
    if (!m_markers.empty())
        pending = uint64_t(m_markers.begin()->first) << 32 | m_markers.rbegin()->first;
    m_pendingMarkers.store(pending, std::memory_order_release);
    WakeMarkerWaiters();
}

void ResourceLoader::WakeMarkerWaiters()
{
    {
        // Counted up under the mutex so that a waiter between its last check and its sleep cannot
        // miss the change.
        std::lock_guard<std::mutex> hold(m_markerWaitMutex);
        ++m_markerWaitGeneration;
    }
    m_markersChanged.notify_all();
}

// Serves the marker's queued requests on the calling thread and sleeps only when none can be
// taken. The caller must hold none of the loader's locks, since each load takes its resource's
// lock and more.
void ResourceLoader::WaitForMarker(uint32_t marker)
{
    while (!GetHasMarkerPast(marker)) {
        ResourceRequest request;
        if (TakeRequestAhead(marker, request)) {
            ServeRequest(request, 0);
            FinishRequest(request.resource, RESOURCE_PRIORITY_HIGH);
            continue;
        }
        // What is left ahead is in the loader thread's hands (or waits for a
        // Resume): sleep until a load finishes, a purge moves the markers or
        // the loader resumes.
        std::unique_lock<std::mutex> hold(m_markerWaitMutex);
        // Read before the second check: a marker published earlier is seen by that check, and one
        // published later changes the generation, which ends the wait.
        uint64_t const seen = m_markerWaitGeneration;
        if (GetHasMarkerPast(marker))
            return;
        m_markersChanged.wait(hold, [&] { return m_markerWaitGeneration != seen; });
    }
}

uint32_t ResourceLoader::GetMarkerCount(uint32_t marker)
{
    CriticalSectionLock markerLock(m_markerLock);
    auto const it = m_markers.find(marker);
    return it == m_markers.end() ? 0 : it->second;
}

// Takes one request out of each marker that has it ahead; the caller holds the marker lock.
// Position 0 is a finished load and lowers every marker; with position 3, counts of 2 and 5 become
// 2 and 4.
void ResourceLoader::AdvanceMarkers(uint32_t position)
{
    for (auto it = m_markers.begin(); it != m_markers.end();) {
        if (it->second > position)
            --it->second;
        it = it->second == 0 ? m_markers.erase(it) : std::next(it);
    }
    PublishMarkers();
}

// The work event is cleared only when TakeRequest finds the queues empty or the loader paused, so
// it stays set through the loader thread's last load. A paused loader therefore counts as idle
// with requests still queued, and a load on a caller's own thread does not show.
bool ResourceLoader::IsIdle() const
{
    return !m_workEvent.GetSignaled();
}

void ResourceLoader::WaitForIdle()
{
    // Needs a running loader thread: nothing else clears the work event, so with the event set and
    // the thread stopped this would not return.
    while (const_cast<Event&>(m_workEvent).Wait(100))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ResourceLoader::Pause()
{
    CriticalSectionLock lock(m_queueLock);
    // Calls nest: two Pauses need two Resumes. A load in hand goes on, and LoadResource works as
    // before.
    ++m_pauseDepth;
}

void ResourceLoader::Resume()
{
    CriticalSectionLock lock(m_queueLock);
    if (m_pauseDepth == 0)
        return;
    --m_pauseDepth;
    // TakeRequest let the work event go while paused.
    if (m_pauseDepth == 0 && !(m_queues[RESOURCE_PRIORITY_HIGH].empty() && m_queues[RESOURCE_PRIORITY_LOW].empty()))
        m_workEvent.SetSignaled();
    // TakeRequestAhead refuses while paused, so callers asleep in WaitForMarker have to try again
    // now.
    if (m_pauseDepth == 0)
        WakeMarkerWaiters();
}

uint32_t ResourceLoader::GetQueueCount(ResourcePriority priority)
{
    CriticalSectionLock lock(m_queueLock);
    return m_queueCounts[priority == RESOURCE_PRIORITY_HIGH ? 1 : 0];
}

ResourceLoader::WorkLoad ResourceLoader::GetWorkLoad()
{
    CriticalSectionLock lock(m_queueLock);
    return m_workLoad;
}

// Call with the queue lock held, after a change to the counts. Only the high queue can raise the
// level to high; a long low queue alone stays low.
void ResourceLoader::UpdateWorkLoad()
{
    WorkLoad load = WORK_LOAD_NONE;
    if (m_queueCounts[RESOURCE_PRIORITY_HIGH] > kHighWorkLoadRequests)
        load = WORK_LOAD_HIGH;
    else if (m_queueCounts[RESOURCE_PRIORITY_HIGH] + m_queueCounts[RESOURCE_PRIORITY_LOW] > 0)
        load = WORK_LOAD_LOW;
    if (load == m_workLoad)
        return;
    m_workLoad = load;
    if (!m_singleProcessorMode)
        return;
    for (auto const& thread : m_threads)
        thread->SetPriority(load == WORK_LOAD_HIGH ? 2 : 1);
}

bool ResourceLoader::TakeRequest(ResourceRequest& request, ResourcePriority& priority)
{
    CriticalSectionLock lock(m_queueLock);
    if (!m_workEvent.GetSignaled())
        return false;
    if (m_pauseDepth > 0) {
        // Idle until Resume signals again.
        m_workEvent.Reset();
        return false;
    }
    for (ResourcePriority queue : {RESOURCE_PRIORITY_HIGH, RESOURCE_PRIORITY_LOW}) {
        if (m_queues[queue].empty())
            continue;
        request = m_queues[queue].front();
        m_queues[queue].pop_front();
        --m_queueCounts[queue];
        // The hold is added under the same lock that ends the queue entry, so a thread holding
        // that lock never finds a taken resource neither queued nor held.
        request.resource->m_queueEntry = nullptr;
        ++request.resource->m_loaderHolds;
        if (queue == RESOURCE_PRIORITY_HIGH)
            ++m_highInFlight;
        priority = queue;
        UpdateWorkLoad();
        return true;
    }
    UpdateWorkLoad();
    // Found empty and cleared under the lock EnqueueResource signals under, so a new request's
    // signal cannot be lost in between.
    m_workEvent.Reset();
    return false;
}

bool ResourceLoader::TakeRequestAhead(uint32_t marker, ResourceRequest& request)
{
    CriticalSectionLock markerLock(m_markerLock);
    CriticalSectionLock lock(m_queueLock);
    auto const it = m_markers.find(marker);
    Queue& queue = m_queues[RESOURCE_PRIORITY_HIGH];
    // The marker counts the loads in hand too; only beyond them is one of
    // its requests still queued, and the queue's front is one of those.
    if (m_pauseDepth > 0 || it == m_markers.end() || it->second <= m_highInFlight || queue.empty())
        return false;
    // With a count of 3 and 1 load in hand, the two front requests are ahead. Once both are taken,
    // 3 are in hand and the next call refuses, leaving later requests to the loader thread.
    request = queue.front();
    queue.pop_front();
    --m_queueCounts[RESOURCE_PRIORITY_HIGH];
    request.resource->m_queueEntry = nullptr;
    ++request.resource->m_loaderHolds;
    ++m_highInFlight;
    UpdateWorkLoad();
    return true;
}

void ResourceLoader::ServeRequest(ResourceRequest const& request, int threadNumber)
{
    Resource* const resource = request.resource;
    // Held through the load and the preloading. Preloading may enqueue, which takes the queue
    // lock, so a thread holding the queue lock must not wait for a resource's lock.
    CriticalSectionLock lock(resource->m_lock);
    if (resource->GetLoadedState() == Resource::LOAD_STATE_LOADED)
        return;
    PerformLoad(resource, request.queueTime, threadNumber);
    if (request.preloadDependents)
        resource->PreLoadDependentResources();
}

void ResourceLoader::FinishRequest(Resource* resource, ResourcePriority priority)
{
    CriticalSectionLock markerLock(m_markerLock);
    CriticalSectionLock lock(m_queueLock);
    // The last touch of the resource: WaitUntilReleased may return, and the resource be deleted,
    // as soon as the queue lock is free.
    --resource->m_loaderHolds;
    if (priority == RESOURCE_PRIORITY_HIGH) {
        // The count in hand and the markers fall together, so the number still queued ahead is
        // unchanged: 3 with 2 in hand becomes 2 with 1.
        --m_highInFlight;
        AdvanceMarkers(0);
    }
}

void ResourceLoader::ThreadMain(ResourceLoaderThread& thread)
{
    SetCurrentThreadName(thread.GetName().c_str());
    Event* const events[2] = {&m_stopEvent, &m_workEvent};
    for (;;) {
        // While requests wait the next one is taken at once. When the queues
        // ran empty the thread stays awake a moment first: requests come in
        // bursts a little apart, and waking a sleeping thread takes far
        // longer than that on a busy machine.
        if (!m_workEvent.GetSignaled()) {
            for (int spin = 0; spin < kIdleSpins && !m_workEvent.GetSignaled() && !m_stopEvent.GetSignaled(); ++spin)
                std::this_thread::yield();
            // Idle, the loader keeps no folder open: a drive it loaded from
            // can be let go.
            if (!m_workEvent.GetSignaled()) {
                ReleaseKeptFolders();
                Event::WaitForAny(events, 2);
            }
        }
        if (m_stopEvent.GetSignaled())
            return;
        ResourceRequest request;
        ResourcePriority priority = RESOURCE_PRIORITY_LOW;
        // False when paused, or when a purge or a helping caller emptied the queues first; the
        // loop then goes back to waiting.
        if (!TakeRequest(request, priority))
            continue;
        ServeRequest(request, thread.GetNumber());
        // Needed even when ServeRequest found the resource loaded, or its hold and the markers
        // would stay up for good.
        FinishRequest(request.resource, priority);
    }
}

// The caller holds the resource's lock, which is what WaitForLoad blocks on while the state reads
// as loading. The state ends as loaded even after a failure; only the init result tells real
// content from default.
void ResourceLoader::PerformLoad(Resource* resource, int queueTime, int threadNumber)
{
    if (resource->GetLoadedState() == Resource::LOAD_STATE_LOADED)
        return;
    resource->SetLoadedState(Resource::LOAD_STATE_LOADING);
    int const startTime = GetMachineTime();

    FileSystem* const fileSystem = GetResourceFileSystem();
    // Preset because an open can fail without setting errno, as when there is no file system; the
    // log then reports a missing file. It is read back at once, before another call can change it.
    errno = ENOENT;
    File* file = fileSystem ? fileSystem->OpenFile(resource->GetFileName(), FILE_MODE_READ) : nullptr;
    int const openError = errno;
    if (file) {
        InitializeResource(resource, file);
        fileSystem->CloseFile(file);
    } else {
        // A file that is there but refused says why ("permission denied").
        Log(LOG_ERROR, "Couldn't load resource '%s' (%s)", resource->GetFileName(), DescribeOpenError(openError));
        // EnsureAvailable retries results 1 to 3 but not this one, so it does not open a missing
        // file again until the resource has been unloaded.
        resource->SetInitResult(Resource::INIT_NOT_INITIALIZED);
        resource->InitializeDefault();
    }

    // Set after the init result, so that a reader who sees the loaded state, as IsAvailable does,
    // then reads the result of this load.
    resource->SetLoadedState(Resource::LOAD_STATE_LOADED);
    resource->MarkAsUsed();

    int const endTime = GetMachineTime();
    uint32_t const loadTime = static_cast<uint32_t>(MachineTimeElapsed(startTime, endTime));
    if (m_debugging) {
        if (queueTime == 0)
            Log(LOG_NORMAL, "[L] Resource '%s' took %d ms to load and initialize", resource->GetFileName(),
                static_cast<int>(loadTime));
        else
            Log(LOG_NORMAL, "[%i] Resource '%s' took %d ms to load and initialize (%dms since entering queue)",
                threadNumber, resource->GetFileName(), static_cast<int>(loadTime),
                MachineTimeElapsed(queueTime, endTime));
    }
    CriticalSectionLock lock(m_statisticsLock);
    if (m_debugging)
        m_longestLoadTime = std::max(m_longestLoadTime, loadTime);
    ++m_numLoads;
    m_totalLoadTime += loadTime;
}

void ResourceLoader::InitializeResource(Resource* resource, File* file)
{
    char const* const name = resource->GetFileName();
    unsigned const length = resource->GetDataLength(file);
    // Stays at this value on each path that does not reach Initialize, an empty file included, and
    // so leads to the default content.
    uint32_t result = Resource::INIT_NOT_INITIALIZED;
    // Initialize takes its length as an int, which a length above 2,147,483,647 would not fit.
    if (length > static_cast<unsigned>(INT_MAX)) {
        LogError("Couldn't read resource '%s' (too large)", name);
    } else if (length > 0) {
        // A file that opens but cannot hand out its bytes (a short or
        // unreadable source, or a length beyond the file) never reaches
        // Initialize as a null pointer with a length.
        if (void const* bytes = file->Lock(0, length)) {
            result = resource->Initialize(resource->GetFileNameString(), bytes, static_cast<int>(length));
            file->Unlock();
        } else {
            LogError("Couldn't read resource '%s'", name);
        }
    }
    if (result > Resource::INIT_NOT_INITIALIZED)
        result = Resource::INIT_NOT_INITIALIZED;
    resource->SetInitResult(static_cast<Resource::InitResult>(result));
    switch (result) {
    case Resource::INIT_SUCCESS:
        break;
    // What was built stays in place, but IsAvailable is false and EnsureAvailable will try the
    // load again.
    case Resource::INIT_PARTIAL:
        LogError("Couldn't fully initialize resource '%s'", name);
        break;
    case Resource::INIT_OUT_OF_MEMORY:
        LogError("Couldn't initialize resource '%s'  (out of memory)", name);
        resource->InitializeDefault();
        break;
    case Resource::INIT_FAILED:
        resource->InitializeDefault();
        break;
    default:
        LogError("Couldn't initialize resource '%s'  (invalid data)", name);
        resource->InitializeDefault();
        break;
    }
}

void ResourceLoader::Update()
{
    if (!m_debugging) {
        if (AreResourceStatsEnabled()) {
            uint32_t queued;
            {
                CriticalSectionLock lock(m_queueLock);
                queued = m_queueCounts[0] + m_queueCounts[1];
            }
            if (queued > 0)
                AddStatisticLine("%d resources in queue", static_cast<int>(queued));
        }
        return;
    }
    uint32_t low;
    uint32_t high;
    WorkLoad load;
    {
        CriticalSectionLock lock(m_queueLock);
        low = m_queueCounts[RESOURCE_PRIORITY_LOW];
        high = m_queueCounts[RESOURCE_PRIORITY_HIGH];
        load = m_workLoad;
    }
    AddStatisticLine("%u Resources in Low Priority Queue", low);
    AddStatisticLine("%u Resources in High Priority Queue", high);
    {
        // Taken and released before the queue lock below, because asking for it while holding the
        // queue lock would reverse the order used elsewhere.
        CriticalSectionLock markerLock(m_markerLock);
        for (auto const& [marker, remaining] : m_markers)
            AddStatisticLine("Resource Marker %u: %u remaining", marker, remaining);
    }
    static char const* const kLoadTexts[] = {"Resource Loader: no work load", "Resource Loader: low work load",
                                             "Resource Loader: high work load"};
    AddStatisticLine("%s", kLoadTexts[std::min<uint32_t>(load, 2)]);
    AddStatisticLine("%i Load Threads", static_cast<int>(m_threads.size()));

    std::vector<BaseResourceManager*> managers;
    GetResourceStatisticManagers(managers);

    // Held to the end, so no request can be taken or purged while the listing walks the queues.
    // AddStatistics runs inside it and must not wait for a thread that needs this lock.
    CriticalSectionLock lock(m_queueLock);
    {
        CriticalSectionLock statisticsLock(m_statisticsLock);
        if (m_numLoads > 0)
            AddStatisticLine("%ums average (%ums max) resource load time (from %u resources loaded)",
                             m_totalLoadTime / m_numLoads, m_longestLoadTime, m_numLoads);
    }
    for (BaseResourceManager* manager : managers) {
        if (manager)
            manager->AddStatistics();
    }
    // Shared by both queues, high first, so a long high queue can leave no room for names from the
    // low one; the low queue's summary line still appears.
    int listed = 0;
    int const now = GetMachineTime();
    for (int queue : {RESOURCE_PRIORITY_HIGH, RESOURCE_PRIORITY_LOW}) {
        if (m_queues[queue].empty())
            continue;
        AddStatisticLine("%d resources in the loading queue %d (%d ms since entering queue)",
                         static_cast<int>(m_queueCounts[queue]), queue,
                         MachineTimeElapsed(m_queues[queue].front().queueTime, now));
        for (ResourceRequest const& request : m_queues[queue]) {
            if (listed >= kMaxListedRequests)
                break;
            AddStatisticLine(queue == RESOURCE_PRIORITY_HIGH ? "+%s" : "-%s", request.resource->GetFileName());
            ++listed;
        }
    }
}

} // namespace GAME
