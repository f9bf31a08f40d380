/*
 * Passes save jobs from the calling threads to one writer thread through a queue guarded by
 * m_queueLock. The work event ties the two sides together: AddJob signals it with the push,
 * WriterLoop resets it once the queue is found empty after a write, and WaitForCompletion polls
 * it. The quit event lets the destructor end the loop after the queue has drained. The direct
 * calls bypass the queue and touch neither the lock nor the events.
 */
#include "resources/SaveManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Thread.h"
#include "platform/FileIO.h"
#include "platform/ISteamRemoteStorage.h"
#include "platform/SteamAPI.h"
#include "resources/AtomicFile.h"
#include "resources/SaveJob.h"

#include <thread>

namespace GAME {
namespace {

void ReportFailedWrite(char const* fileName)
{
    Log(LOG_ERROR, "SaveManager:: Failed to write file '%s' to disk", fileName);
}

} // namespace

class SaveManager::WriterThread : public Thread
{
public:
    explicit WriterThread(SaveManager& manager) : m_manager(manager) {}
    // Joins before this object's derived part is gone, since Run still uses m_manager.
    ~WriterThread() override { Join(); }

protected:
    void Run() override { m_manager.WriterLoop(); }

private:
    SaveManager& m_manager;
};

SaveManager::SaveManager() : m_thread(std::make_unique<WriterThread>(*this))
{
    // Started in the body, not the initialiser list: m_jobs and the flags are declared after
    // m_thread, so they do not exist yet when it is made.
    m_thread->Start("SaveManager");
}

SaveManager::~SaveManager()
{
    m_quitEvent.SetSignaled();
    // Blocks until WriterLoop has drained the queue. Left to the implicit member destruction,
    // m_jobs would go before m_thread, while the loop could still be using it.
    m_thread->Join();
    m_thread.reset();
    m_jobs.clear();
}

void SaveManager::SetEnabled(bool enabled)
{
    m_enabled = enabled;
}

void SaveManager::SetVerbose(bool verbose)
{
    m_verbose = verbose;
}

void SaveManager::AddJob(char const* fileName, void const* data, uint32_t length, bool toCloud, bool commit)
{
    // Tested only when adding: jobs queued before a SetEnabled(false) are still written.
    if (!m_enabled)
        return;
    // Null data is accepted with length 0, which makes an empty save.
    if (fileName == nullptr || (data == nullptr && length > 0)) {
        ReportFailedWrite(fileName != nullptr ? fileName : "");
        return;
    }
    int const now = GetMachineTime();
    std::unique_ptr<SaveJob> job;
    if (toCloud)
        job = std::make_unique<CloudSaveJob>(fileName, data, length, now);
    else
        job = std::make_unique<DiskSaveJob>(fileName, data, length, now, commit);
    {
        CriticalSectionLock lock(m_queueLock);
        m_jobs.push_back(std::move(job));
        m_workEvent.SetSignaled();
    }
    if (m_verbose)
        Log(LOG_DEBUG, "SaveManager:: Added job, %u bytes at t=%u", length, static_cast<unsigned>(now));
}

void SaveManager::WaitForCompletion()
{
    // The event stands for "busy", so there is no signal for "idle" to wait on; hence the poll
    // every 10 ms.
    while (m_workEvent.GetSignaled())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void SaveManager::WriterLoop()
{
    Event* const events[] = {&m_workEvent, &m_quitEvent};
    for (;;) {
        Event::WaitForAny(events, 2);
        // Quit ends the thread only once nothing is left to write.
        if (!m_workEvent.GetSignaled())
            return;

        // Declared outside the locked block so that the write runs with the queue unlocked and
        // AddJob never waits for the disk.
        std::unique_ptr<SaveJob> job;
        {
            CriticalSectionLock lock(m_queueLock);
            if (!m_jobs.empty()) {
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
        }

        if (job != nullptr) {
            FileNoticeWatch const notices;
            bool const written = job->Write();
            if (!written) {
                // A refusal the file calls said why is not said again.
                if (notices.NoneSaid())
                    ReportFailedWrite(job->GetFileName().c_str());
            } else if (m_verbose) {
                Log(LOG_DEBUG, "SaveManager:: Wrote file '%s' to disk (time in queue = %ums)",
                    job->GetFileName().c_str(),
                    static_cast<unsigned>(MachineTimeElapsed(job->GetQueuedTime(), GetMachineTime())));
            }
            // Frees the copy before the event can be reset, so it is gone when WaitForCompletion
            // returns.
            job.reset();
        }

        // The empty test and the reset share the lock with AddJob's push and signal. Without it, a
        // job added between them would lose its signal and stay queued until another one arrived.
        CriticalSectionLock lock(m_queueLock);
        if (m_jobs.empty())
            m_workEvent.Reset();
    }
}

bool SaveManager::DirectWrite(char const* fileName, void const* data, uint32_t length, bool atomic, bool toCloud,
                              bool commit)
{
    if (!m_enabled)
        return true;
    bool written = false;
    FileNoticeWatch const notices;
    if (fileName == nullptr || (data == nullptr && length > 0))
        written = false;
    else if (toCloud) {
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        // FileWrite takes a signed length, so anything above 2147483647 is refused before the cast
        // could turn it negative.
        written = storage != nullptr && length <= static_cast<uint32_t>(INT32_MAX) &&
                  storage->FileWrite(fileName, data, static_cast<int32_t>(length));
    } else if (atomic)
        written = WriteFileAtomic(fileName, data, length, commit);
    else
        written = WriteWholeFile(fileName, data, length, commit);
    // A refusal the file calls said why is not said again.
    if (!written && notices.NoneSaid())
        ReportFailedWrite(fileName != nullptr ? fileName : "");
    return written;
}

bool SaveManager::DirectRead(char const* fileName, std::unique_ptr<uint8_t[]>& data, uint32_t& length, bool atomic,
                             bool fromCloud)
{
    data.reset();
    length = 0;
    if (fileName == nullptr)
        return false;
    if (fromCloud) {
        ISteamRemoteStorage* storage = SteamRemoteStorage();
        int32_t const size = storage != nullptr ? storage->GetFileSize(fileName) : 0;
        if (size <= 0)
            return false;
        // Read into a local block and handed over only when complete, so a short read leaves the
        // caller with null and 0.
        std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(size)]);
        if (storage->FileRead(fileName, block.get(), size) != size)
            return false;
        data = std::move(block);
        length = static_cast<uint32_t>(size);
        return true;
    }
    if (atomic)
        PrepareAtomicRead(fileName);
    size_t size = 0;
    if (!ReadWholeFile(fileName, data, size, UINT32_MAX))
        return false;
    length = static_cast<uint32_t>(size);
    return true;
}

} // namespace GAME
