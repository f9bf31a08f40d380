#include "platform/MappedFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {

ReadOnlyFile::~ReadOnlyFile()
{
    Close();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_openedSize(std::exchange(other.m_openedSize, 0))
{}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
        m_openedSize = std::exchange(other.m_openedSize, 0);
    }
    return *this;
}

bool ReadOnlyFile::Open(char const* path)
{
    Close();
    if (path == nullptr || *path == '\0')
        return false;
    int const handle = ::open(path, O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    // Only a regular file has a size that reads and mappings can trust.
    struct stat info;
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(handle);
        return false;
    }
    m_handle = handle;
    m_openedSize = static_cast<uint64_t>(info.st_size);
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_openedSize = 0;
}

bool ReadOnlyFile::GetSize(uint64_t& size) const
{
    struct stat info;
    if (m_handle < 0 || ::fstat(m_handle, &info) != 0 || info.st_size < 0)
        return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ReadOnlyFile::GetModifiedTime(timespec& time) const
{
    struct stat info;
    if (m_handle < 0 || ::fstat(m_handle, &info) != 0)
        return false;
    time = info.st_mtim;
    return true;
}

size_t ReadOnlyFile::ReadAt(uint64_t offset, void* buffer, size_t count) const
{
    size_t done = 0;
    while (m_handle >= 0 && done < count) {
        ssize_t const got =
            ::pread(m_handle, static_cast<uint8_t*>(buffer) + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

MappedView::~MappedView()
{
    Unmap();
}

MappedView::MappedView(MappedView&& other) noexcept
    : m_base(std::exchange(other.m_base, nullptr)), m_mappedSize(std::exchange(other.m_mappedSize, 0)),
      m_data(std::exchange(other.m_data, nullptr)), m_length(std::exchange(other.m_length, 0))
{}

MappedView& MappedView::operator=(MappedView&& other) noexcept
{
    if (this != &other) {
        Unmap();
        m_base = std::exchange(other.m_base, nullptr);
        m_mappedSize = std::exchange(other.m_mappedSize, 0);
        m_data = std::exchange(other.m_data, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

uint64_t MappedView::GetGranularity()
{
    static uint64_t const granularity = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return granularity;
}

bool MappedView::Map(ReadOnlyFile const& file, uint64_t offset, size_t length, Access access)
{
    Unmap();
    uint64_t const remainder = offset % GetGranularity();
    if (file.m_handle < 0 || length == 0 || length > SIZE_MAX - remainder)
        return false;
    size_t const mappedSize = static_cast<size_t>(remainder) + length;
    int const protection = access == COPY_ON_WRITE ? PROT_READ | PROT_WRITE : PROT_READ;
    void* const base =
        ::mmap(nullptr, mappedSize, protection, MAP_PRIVATE, file.m_handle, static_cast<off_t>(offset - remainder));
    if (base == MAP_FAILED)
        return false;
    m_base = base;
    m_mappedSize = mappedSize;
    m_data = static_cast<uint8_t*>(base) + remainder;
    m_length = length;
    return true;
}

void MappedView::Unmap()
{
    if (m_base != nullptr)
        ::munmap(m_base, m_mappedSize);
    Release();
}

void MappedView::Release()
{
    m_base = nullptr;
    m_mappedSize = 0;
    m_data = nullptr;
    m_length = 0;
}

} // namespace GAME
