#include "resources/FileStreamDirectory.h"

#include "core/Thread.h"
#include "platform/SystemInfo.h"
#include "resources/FileSourceDirectory.h"

#include <algorithm>
#include <cstdlib>

namespace GAME {
namespace {

// A read checks for cancellation between slices of this size.
constexpr uint32_t kSliceSize = 1u << 20;

size_t RoundUp(size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

FileStreamDirectory::FileStreamDirectory(FileSourceDirectory* source) : m_source(source) {}

FileStreamDirectory::~FileStreamDirectory()
{
    m_cancel.store(true);
    FinishRead();
    std::free(m_buffer);
}

bool FileStreamDirectory::Open(std::string const& fullPath)
{
    m_pageSize = static_cast<uint32_t>(GetMemoryPageSize());
    char const* const root = m_source != nullptr ? m_source->GetFullPath().c_str() : nullptr;
    if (!m_file.Open(fullPath.c_str(), root) || m_file.GetStatus().size >= 0xFFFFFFFFull)
        return false;
    m_fileSize = static_cast<uint32_t>(m_file.GetStatus().size);
    // At least one page, so that an empty file has a buffer too.
    m_bufferSize = std::max<size_t>(RoundUp(m_fileSize, m_pageSize), m_pageSize);
    m_buffer = static_cast<uint8_t*>(std::aligned_alloc(m_pageSize, m_bufferSize));
    m_position = 0;
    m_noReadInFlight = true;
    return m_buffer != nullptr;
}

FileSource* FileStreamDirectory::GetSource() const
{
    return m_source;
}

FileStream::ReadStatus FileStreamDirectory::Read(uint32_t bytesWanted)
{
    if (m_failed)
        return READ_FAILED;
    if (!m_noReadInFlight) {
        if (!m_readDone.load(std::memory_order_acquire))
            return READ_IN_FLIGHT;
        FinishRead();
        if (m_readError) {
            m_failed = true;
            return READ_FAILED;
        }
        if (m_transferred == 0)
            return READ_DONE; // the file ended early
        m_position += m_transferred;
    }
    if (m_position >= m_fileSize)
        return READ_DONE;
    // Whole pages from a page multiple, within the buffer; asking for nothing
    // still reads a page, so polling always makes progress.
    size_t const wanted = RoundUp(std::max<uint32_t>(bytesWanted, 1), m_pageSize);
    uint32_t const count = static_cast<uint32_t>(std::min(wanted, m_bufferSize - m_position));
    m_readDone.store(false);
    m_noReadInFlight = false;
    m_readPosition = m_position;
    m_readCount = count;
    m_reader.Start("FileStreamRead");
    return READ_STARTED;
}

void FileStreamDirectory::FinishRead()
{
    m_reader.Join();
    m_noReadInFlight = true;
}

void FileStreamDirectory::ReadPages()
{
    uint32_t const position = m_readPosition;
    uint32_t const count = m_readCount;
    uint32_t done = 0;
    bool error = false;
    while (done < count && !m_cancel.load(std::memory_order_relaxed)) {
        uint32_t const slice = std::min(count - done, kSliceSize);
        size_t const got = m_file.ReadAt(uint64_t(position) + done, m_buffer + position + done, slice, &error);
        done += static_cast<uint32_t>(got);
        if (got < slice)
            break;
    }
    // Reading whole pages goes past the end of the file; only its bytes count.
    m_transferred = std::min(done, m_fileSize - position);
    m_readError = error;
    m_readDone.store(true, std::memory_order_release);
}

} // namespace GAME
