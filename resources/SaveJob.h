#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

// One queued save of the SaveManager: the file name and its own copy of the
// bytes, so the caller's buffer is free as soon as the job exists. Made on
// the caller's thread, written and deleted on the writer thread.
class SaveJob
{
public:
    SaveJob(char const* fileName, void const* data, uint32_t length, int queuedTime);
    virtual ~SaveJob() = default;
    SaveJob(SaveJob const&) = delete;
    SaveJob& operator=(SaveJob const&) = delete;

    // Stores the bytes; true when they were stored.
    virtual bool Write() = 0;

    std::string const& GetFileName() const { return m_fileName; }
    uint32_t GetLength() const { return m_length; }
    int GetQueuedTime() const { return m_queuedTime; }

protected:
    std::string m_fileName;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_length;
    int m_queuedTime;
};

// A save to disk through the atomic file writer.
class DiskSaveJob final : public SaveJob
{
public:
    DiskSaveJob(char const* fileName, void const* data, uint32_t length, int queuedTime, bool commit);
    bool Write() override;

private:
    bool m_commit;
};

// A save to the user's Steam remote storage, written asynchronously.
class CloudSaveJob final : public SaveJob
{
public:
    using SaveJob::SaveJob;
    bool Write() override;
};

} // namespace GAME
