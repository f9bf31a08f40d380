#pragma once

#include "core/CriticalSection.h"
#include "core/Event.h"
#include "core/Singleton.h"
#include "core/Thread.h"

#include <deque>

namespace GAME {

class Region;

// One region's level to load, with or without its render data.
struct LevelLoadRequest
{
    Region* region = nullptr;
    bool renderData = false;
};

// Where regions queue their background loads: the loading thread, or a
// test's recorder (World::SetLevelLoadQueue).
class LevelLoadQueue
{
public:
    virtual void QueueLevelLoad(LevelLoadRequest const& request) = 0;

protected:
    ~LevelLoadQueue() = default;
};

// The thread that reads region levels in the background, oldest request
// first, one at a time; the main thread collects the loaded levels with
// World::PostLoadPass. Made on the first request (Singleton::Get); the
// engine's shut-down destroys it after World::Unload.
//
// Any thread may queue and wait for idle. Locks: the queue lock is never held
// together with another; a load holds its region's lock.
class LevelLoadingThread final : public Thread, public LevelLoadQueue
{
public:
    // Sets the quit event and joins the thread: a thread left running would
    // go on loading into freed regions and a freed queue.
    ~LevelLoadingThread() override;

    // Drops a request for a region that has one on the queue or in work,
    // whatever its render-data flag; otherwise appends it, marks the region
    // queued and wakes the thread.
    void QueueLevelLoad(LevelLoadRequest const& request) override;
    // Returns once the thread has found its queue empty and stayed so for a
    // wait of 100 ms (before a device reset). At once when the thread has
    // ended.
    void WaitForIdle();

protected:
    void Run() override;

private:
    friend class Singleton<LevelLoadingThread>;
    LevelLoadingThread();

    Event m_workEvent;
    Event m_quitEvent;
    CriticalSection m_queueLock;
    std::deque<LevelLoadRequest> m_queue;
};

} // namespace GAME
