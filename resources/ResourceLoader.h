#pragma once

#include "core/CriticalSection.h"
#include "core/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace GAME {

class Resource;
class File;
class ResourceLoaderThread;

// The index of the loader's queue a request goes to.
enum ResourcePriority
{
    RESOURCE_PRIORITY_LOW = 0,
    RESOURCE_PRIORITY_HIGH = 1,
};

// One queued load.
struct ResourceRequest
{
    // Machine time of queueing, ms.
    int queueTime = 0;
    bool preloadDependents = false;
    Resource* resource = nullptr;
};

// Loads resources in the background so that the main thread does not stall
// on files. Callers queue a resource with a priority and go on; the
// "ResourceLoaderThread [1]" thread takes the requests, high priority first,
// reads each file through the engine's file system and initialises the
// resource. LoadResource loads on the calling thread instead. Markers let a
// caller wait until everything queued with high priority before a moment has
// been loaded; a caller waiting in WaitForMarker loads queued requests beside
// the thread.
//
// Any thread may queue, purge, load synchronously, ask about markers and wait
// for one; StartThreads, StopThreads, Pause/Resume and Update belong to the
// main thread. Lock order: a manager's lock before its resources' locks and the
// loader's locks; the marker lock before the queue lock; the statistics lock
// alone. A load holds its resource's lock throughout and takes the loader's
// locks (and, to preload dependents, other managers' locks) inside it.
// Pause holds no lock: a device reset unloads everything (manager, resource,
// marker and queue locks, in that order) while the loader is paused.
class ResourceLoader
{
public:
    enum WorkLoad : uint32_t
    {
        WORK_LOAD_NONE = 0,
        WORK_LOAD_LOW = 1,
        WORK_LOAD_HIGH = 2,
    };

    // More high-priority requests than this make the work load high.
    static constexpr uint32_t kHighWorkLoadRequests = 20;
    // Queued names shown by the debug statistics, both queues together.
    static constexpr int kMaxListedRequests = 30;

    // Exactly one loader thread is made, whatever the count.
    explicit ResourceLoader(int threadCount);
    // Stops the thread if it still runs.
    virtual ~ResourceLoader();
    ResourceLoader(ResourceLoader const&) = delete;
    ResourceLoader& operator=(ResourceLoader const&) = delete;

    void StartThreads();
    // Ends and joins the threads; what is queued stays queued.
    void StopThreads();

    // A not-loaded resource is queued (once; again only from its reload
    // frame on); a loaded one is touched, and with `markUsed` marked used.
    void EnqueueResource(Resource const* resource, ResourcePriority priority, bool preloadDependents, bool markUsed);
    // Loads on the calling thread, or waits for the load in progress.
    void LoadResource(Resource* resource);
    void UnloadResource(Resource* resource, uint32_t reloadFrame);
    void PurgeResource(Resource* resource);
    // Empties both queues; markers are left as they are.
    void PurgeAllResources();
    // Waits while the loader thread has taken a request for `resource` and not
    // finished it, so that the caller may delete the resource. The caller has
    // purged it first, so no new request can come.
    void WaitUntilReleased(Resource const* resource);

    uint32_t CreateMarker();
    bool GetHasMarkerPast(uint32_t marker);
    uint32_t GetMarkerCount(uint32_t marker);
    // Returns once the marker is past. Meanwhile the calling thread does not
    // idle: it takes the high-priority requests still queued ahead of the
    // marker, in queue order, and loads them itself as the loader thread
    // would (preloading dependents where asked), and only waits for the loads
    // the thread has in hand. Takes nothing while the loader is paused. Any
    // thread but the loader's, holding none of the loader's, a manager's or a
    // resource's locks.
    void WaitForMarker(uint32_t marker);

    bool IsIdle() const;
    void WaitForIdle();
    // Stops the loader thread from taking requests until the matching Resume
    // (pauses nest); a load in hand is finished. Requests may still be queued
    // and purged meanwhile; they wait. Holding the queue lock instead, as a
    // reset once did, made the reset's unloading take the manager, resource
    // and marker locks inside the queue lock: the reverse of their order
    // everywhere else, and a deadlock with any thread loading meanwhile.
    void Pause();
    void Resume();

    void EnableDebugging(bool enable) { m_debugging = enable; }
    bool IsDebugging() const { return m_debugging; }
    void EnableMainThreadDebugging(bool enable) { m_mainThreadDebugging = enable; }
    bool IsMainThreadDebugging() const { return m_mainThreadDebugging; }
    void EnableSingleProcessorMode(bool enable) { m_singleProcessorMode = enable; }

    // Per-frame statistics lines.
    void Update();

    uint32_t GetQueueCount(ResourcePriority priority);
    WorkLoad GetWorkLoad();
    size_t GetNumThreads() const { return m_threads.size(); }
    ResourceLoaderThread* GetThread(size_t index) const { return m_threads[index].get(); }

private:
    friend class ResourceLoaderThread;

    using Queue = std::list<ResourceRequest>;

    // The loader thread's loop.
    void ThreadMain(ResourceLoaderThread& thread);
    // The caller holds the resource's lock.
    void PerformLoad(Resource* resource, int queueTime, int threadNumber);
    void InitializeResource(Resource* resource, File* file);
    // The caller holds the queue lock.
    void UpdateWorkLoad();
    // The caller holds the marker lock.
    void AdvanceMarkers(uint32_t position);
    // Publishes the markers' range for GetHasMarkerPast; after every change
    // of the markers, under the marker lock.
    void PublishMarkers();
    void WakeMarkerWaiters();
    // Takes the next request, high priority first, or resets the work event.
    bool TakeRequest(ResourceRequest& request, ResourcePriority& priority);
    // Takes the first high-priority request when it is still ahead of the
    // marker and the loader is not paused.
    bool TakeRequestAhead(uint32_t marker, ResourceRequest& request);
    // Loads a taken request's resource unless it is loaded by now.
    void ServeRequest(ResourceRequest const& request, int threadNumber);
    void FinishRequest(Resource* resource, ResourcePriority priority);

    std::atomic<bool> m_singleProcessorMode{false};
    Queue m_queues[2];
    uint32_t m_queueCounts[2] = {0, 0};
    // High-priority requests the loader thread has taken and not finished;
    // markers count them as still ahead.
    uint32_t m_highInFlight = 0;
    // Pauses not yet resumed; guarded by the queue lock.
    uint32_t m_pauseDepth = 0;
    std::atomic<bool> m_debugging{false};
    std::atomic<bool> m_mainThreadDebugging{false};
    CriticalSection m_markerLock;
    CriticalSection m_queueLock;
    // Guards the load statistics. Not the queue lock: a load would then wait
    // for the queue while holding its resource's lock, and a main thread that
    // holds the queue (Pause) and loads that resource would never get it.
    CriticalSection m_statisticsLock;
    std::vector<std::unique_ptr<ResourceLoaderThread>> m_threads;
    uint32_t m_totalLoadTime = 0;
    uint32_t m_longestLoadTime = 0;
    uint32_t m_numLoads = 0;
    uint32_t m_markerCounter = 0;
    std::map<uint32_t, uint32_t> m_markers;
    // The first marker number in m_markers in the high word, the last in the
    // low word; 0 when there is none. A marker's count never exceeds that of
    // a later one, so markers pass in the order they were made and those
    // still recorded are every number from the first to the last: a poll
    // needs this word only, not the marker lock the loader thread takes.
    std::atomic<uint64_t> m_pendingMarkers{0};
    // WaitForMarker sleeps until the generation moves: at every change of
    // the markers and at the last Resume. The mutex is a leaf, taken under
    // the marker or queue lock with nothing taken under it.
    std::mutex m_markerWaitMutex;
    std::condition_variable m_markersChanged;
    uint64_t m_markerWaitGeneration = 0;
    Event m_workEvent;
    Event m_stopEvent;
    WorkLoad m_workLoad = WORK_LOAD_NONE;
};

} // namespace GAME
