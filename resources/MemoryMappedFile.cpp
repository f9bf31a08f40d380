#include "resources/MemoryMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {

MemoryMappedFile::MemoryMappedFile() = default;

MemoryMappedFile::~MemoryMappedFile()
{
    Close();
}

uint64_t MemoryMappedFile::Granularity()
{
    static uint64_t const granularity = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return granularity;
}

bool MemoryMappedFile::Open(char const* path)
{
    if (path == nullptr)
        return false;
    int const file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat info = {};
    // An empty file cannot be mapped, and only regular files have a fixed size.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(file);
        return false;
    }
    Close();
    m_file = file;
    m_size = static_cast<uint64_t>(info.st_size);
    m_length = static_cast<uint32_t>(m_size);
    return true;
}

void MemoryMappedFile::Close()
{
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
    m_size = 0;
    m_length = 0;
}

void const* MemoryMappedFile::MapView(uint64_t offset, uint64_t length)
{
    if (m_file < 0 || offset >= m_size)
        return nullptr;
    if (length == 0)
        length = m_size - offset;
    // Touching a page past the end of the file raises SIGBUS, so the view must
    // lie inside the file.
    if (length > m_size - offset)
        return nullptr;
    uint64_t const remainder = offset % Granularity();
    size_t const mappedSize = static_cast<size_t>(remainder + length);
    void* base = ::mmap(nullptr, mappedSize, PROT_READ, MAP_PRIVATE, m_file, static_cast<off_t>(offset - remainder));
    if (base == MAP_FAILED)
        return nullptr;
    m_views[reinterpret_cast<uintptr_t>(base)] = mappedSize;
    return static_cast<char const*>(base) + remainder;
}

void MemoryMappedFile::UnmapView(void const* view, uint64_t offset)
{
    if (view == nullptr)
        return;
    uintptr_t const base = reinterpret_cast<uintptr_t>(view) - offset % Granularity();
    auto found = m_views.find(base);
    if (found == m_views.end())
        return;
    ::munmap(reinterpret_cast<void*>(base), found->second);
    m_views.erase(found);
}

} // namespace GAME
