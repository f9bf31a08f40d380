/*
 * Holds one private mmap range at a time. Map turns the asked offset into a page-aligned one and
 * keeps two pairs: the real mapping, which Unmap needs for munmap, and the asked bytes inside it.
 * Moves empty the source, so one view alone unmaps a range.
 */
#include "platform/MappedFile.h"

#include "platform/SystemInfo.h"

#include <utility>

#include <sys/mman.h>

namespace GAME {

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
    return GetMemoryPageSize();
}

bool MappedView::Map(ReadOnlyFile const& file, uint64_t offset, size_t length, Access access)
{
    // Dropping the old range first means a refused Map leaves the view empty.
    Unmap();
    uint64_t const remainder = offset % GetGranularity();
    // With 4096-byte pages, offset 10000 and length 100 give remainder 1808: 1908 bytes are mapped
    // from 8192, and m_data is base + 1808. The last test keeps that sum from wrapping.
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
