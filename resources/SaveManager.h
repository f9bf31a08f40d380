#pragma once

#include "core/CriticalSection.h"
#include "core/Event.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

namespace GAME {

class SaveJob;

// Writes save files without stalling the game. AddJob copies the bytes and
// queues them; the "SaveManager" thread, started by the constructor, writes
// the jobs one at a time in the order added, to disk through the atomic file
// writer or to the user's Steam remote storage. Destruction writes every job
// still queued, then ends the thread. DirectWrite and DirectRead do the same
// work on the caller's thread, unordered against queued jobs. The engine owns
// the one instance; any thread may call it.
class SaveManager
{
public:
    SaveManager();
    ~SaveManager();
    SaveManager(SaveManager const&) = delete;
    SaveManager& operator=(SaveManager const&) = delete;

    // While disabled, AddJob queues nothing and DirectWrite writes nothing
    // and returns true; DirectRead still reads.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled.load(); }
    // Logs every job added and written (debug priority).
    void SetVerbose(bool verbose);
    bool IsVerbose() const { return m_verbose.load(); }

    // Queues a copy of the bytes; the caller may free its buffer on return.
    // A job that then fails to write is logged as an error.
    void AddJob(char const* fileName, void const* data, uint32_t length, bool toCloud, bool commit);
    // Returns once every queued job has been written (or has failed).
    void WaitForCompletion();

    // Writes at once: to the cloud, atomically through ".tmp" and ".bak", or
    // straight into the file. True only when the bytes were stored.
    bool DirectWrite(char const* fileName, void const* data, uint32_t length, bool atomic, bool toCloud, bool commit);
    // Reads a whole file into a new block. An empty file gives true with a
    // null block; on failure the block is null and the length 0.
    bool DirectRead(char const* fileName, std::unique_ptr<uint8_t[]>& data, uint32_t& length, bool atomic,
                    bool fromCloud);

private:
    class WriterThread;

    void WriterLoop();

    CriticalSection m_queueLock;
    // Set while the queue holds jobs or the last one taken is being written.
    Event m_workEvent;
    Event m_quitEvent;
    std::unique_ptr<WriterThread> m_thread;
    std::deque<std::unique_ptr<SaveJob>> m_jobs;
    std::atomic<bool> m_verbose{false};
    std::atomic<bool> m_enabled{true};
};

} // namespace GAME
