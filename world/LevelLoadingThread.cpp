#include "world/LevelLoadingThread.h"

#include "platform/FileIO.h"
#include "world/Region.h"

#include <chrono>
#include <thread>

namespace GAME {

LevelLoadingThread::LevelLoadingThread()
{
    Start("Level Loading Thread");
}

LevelLoadingThread::~LevelLoadingThread()
{
    m_quitEvent.SetSignaled();
    Join();
    // Requests the thread never took: their regions must not stay queued, or
    // whoever deletes them would wait for ever.
    for (LevelLoadRequest const& request : m_queue)
        request.region->m_queued.store(false, std::memory_order_release);
}

void LevelLoadingThread::QueueLevelLoad(LevelLoadRequest const& request)
{
    if (request.region == nullptr)
        return;
    CriticalSectionLock hold(m_queueLock);
    if (request.region->IsLevelLoading())
        return;
    m_queue.push_back(request);
    Region& region = *request.region;
    region.m_queued.store(true, std::memory_order_release);
    // The request stands for a marked load (as BackgroundLoadLevel marks
    // it): the thread takes an unmarked one as done already.
    if (!region.IsLoadingMarked() && !region.IsRenderDataLoadingMarked())
        (region.GetLevelPtr() != nullptr ? region.m_renderDataLoadingMark : region.m_loadingMark)
            .store(true, std::memory_order_release);
    m_workEvent.SetSignaled();
}

void LevelLoadingThread::WaitForIdle()
{
    // The work event stays set from a request until the thread finds the
    // queue empty, so a wait that times out saw no load in progress.
    while (IsRunning() && m_workEvent.Wait(100))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LevelLoadingThread::Run()
{
    SetCurrentThreadName("LevelLoadingThread");
    Event* const events[] = {&m_quitEvent, &m_workEvent};
    for (;;) {
        Event::WaitForAny(events, 2);
        if (m_quitEvent.GetSignaled())
            return;
        LevelLoadRequest request;
        {
            CriticalSectionLock hold(m_queueLock);
            if (m_queue.empty()) {
                // Only here: reset after the last load, WaitForIdle cannot
                // return while that load is still running. Idle, the thread
                // keeps no folder its loads reached open.
                m_workEvent.Reset();
                ReleaseKeptFolders();
                continue;
            }
            request = m_queue.front();
            m_queue.pop_front();
        }
        request.region->InternalLoadLevel(request.renderData, false);
        request.region->m_queued.store(false, std::memory_order_release);
    }
}

} // namespace GAME
