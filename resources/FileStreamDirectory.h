#pragma once

#include "platform/ReadOnlyFile.h"
#include "resources/FileStream.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

namespace GAME {

class FileSourceDirectory;

// The FileStream of a folder source: reads whole pages of the file into one
// page-aligned buffer on a reader thread while the caller polls Read. A
// stream destroyed while a read is in flight cancels it and waits for it,
// so the buffer is never freed under the reader. One thread at a time.
class FileStreamDirectory : public FileStream
{
public:
    explicit FileStreamDirectory(FileSourceDirectory* source);
    ~FileStreamDirectory() override;
    FileStreamDirectory(FileStreamDirectory const&) = delete;
    FileStreamDirectory& operator=(FileStreamDirectory const&) = delete;

    // False when the file cannot be opened or holds 4 GiB or more.
    bool Open(std::string const& fullPath);

    FileSource* GetSource() const override;
    uint32_t GetFileSize() const override { return m_fileSize; }
    ReadStatus Read(uint32_t bytesWanted) override;
    uint32_t GetBytesRead() const override { return m_position; }
    void const* GetBuffer() const override { return m_buffer; }

private:
    void ReadPages(uint32_t position, uint32_t count);
    void FinishRead();

    FileSourceDirectory* m_source;
    ReadOnlyFile m_file;
    uint32_t m_fileSize = 0;
    uint8_t* m_buffer = nullptr;
    size_t m_bufferSize = 0;
    uint32_t m_position = 0;
    uint32_t m_pageSize = 0;
    bool m_noReadInFlight = true;
    bool m_failed = false;

    std::thread m_reader;
    std::atomic<bool> m_readDone{false};
    std::atomic<bool> m_cancel{false};
    // Written by the reader before m_readDone, read after it.
    uint32_t m_transferred = 0;
    bool m_readError = false;
};

} // namespace GAME
