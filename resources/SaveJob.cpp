/*
 * Copies the bytes into the job at construction and later stores that copy, either by an atomic
 * disk write or by starting an asynchronous Steam call, with Write returning the outcome.
 */
#include "resources/SaveJob.h"

#include "platform/ISteamRemoteStorage.h"
#include "platform/SteamAPI.h"
#include "resources/AtomicFile.h"

#include <cstring>

namespace GAME {

SaveJob::SaveJob(char const* fileName, void const* data, uint32_t length, int queuedTime)
    : m_fileName(fileName != nullptr ? fileName : ""), m_data(length > 0 ? new uint8_t[length] : nullptr),
      m_length(length), m_queuedTime(queuedTime)
{
    // A zero-length job has no block, and memcpy must not be given null pointers even for zero
    // bytes.
    if (length > 0)
        std::memcpy(m_data.get(), data, length);
}

DiskSaveJob::DiskSaveJob(char const* fileName, void const* data, uint32_t length, int queuedTime, bool commit)
    : SaveJob(fileName, data, length, queuedTime), m_commit(commit)
{}

bool DiskSaveJob::Write()
{
    return WriteFileAtomic(m_fileName.c_str(), m_data.get(), m_length, m_commit);
}

bool CloudSaveJob::Write()
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage != nullptr &&
           storage->FileWriteAsync(m_fileName.c_str(), m_data.get(), m_length) != k_uAPICallInvalid;
}

} // namespace GAME
