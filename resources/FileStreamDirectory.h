#pragma once

#include "core/Thread.h"
#include "platform/ReadOnlyFile.h"
#include "resources/FileStream.h"

#include <atomic>
#include <cstddef>
#include <string>

namespace GAME {

class FileSourceDirectory;

// The FileStream of a folder source: reads whole pages of the file into one
// page-aligned buffer on a reader thread ("FileStreamRead", on every
// processor of the process) while the caller polls Read. A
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
    // The reader's run: m_readCount bytes from m_readPosition.
    void ReadPages();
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

    // Set before the reader starts, read by it.
    uint32_t m_readPosition = 0;
    uint32_t m_readCount = 0;
    std::atomic<bool> m_readDone{false};
    std::atomic<bool> m_cancel{false};
    // Written by the reader before m_readDone, read after it.
    uint32_t m_transferred = 0;
    bool m_readError = false;
    // Last, so that it is joined before any member its run uses goes.
    FunctionThread m_reader{[this] { ReadPages(); }};
};

} // namespace GAME
