#include "resources/MemoryMappedFile.h"

namespace GAME {

MemoryMappedFile::MemoryMappedFile() = default;

MemoryMappedFile::~MemoryMappedFile()
{
    Close();
    // As after Close, views not unmapped stay valid: nobody can unmap them
    // any more, so they are kept for the life of the process.
    for (auto& [address, view] : m_views)
        view.Release();
}

bool MemoryMappedFile::Open(char const* path)
{
    ReadOnlyFile file;
    // An empty file cannot be mapped.
    if (!file.Open(path) || file.GetStatus().size == 0)
        return false;
    Close();
    m_file = std::move(file);
    m_size = m_file.GetStatus().size;
    m_length = static_cast<uint32_t>(m_size);
    return true;
}

void MemoryMappedFile::Close()
{
    m_file.Close();
    m_size = 0;
    m_length = 0;
}

void const* MemoryMappedFile::MapView(uint64_t offset, uint64_t length)
{
    if (!m_file.IsOpen() || offset >= m_size)
        return nullptr;
    if (length == 0)
        length = m_size - offset;
    // Touching a page past the end of the file kills the process, so the view
    // must lie inside the file.
    if (length > m_size - offset || length > SIZE_MAX)
        return nullptr;
    MappedView view;
    if (!view.Map(m_file, offset, static_cast<size_t>(length), MappedView::READ_ONLY))
        return nullptr;
    void const* const data = view.GetData();
    m_views[reinterpret_cast<uintptr_t>(data)] = std::move(view);
    return data;
}

void MemoryMappedFile::UnmapView(void const* view, uint64_t)
{
    // The address alone names the view; the offset the caller also passes is
    // the one the address was mapped for.
    auto found = m_views.find(reinterpret_cast<uintptr_t>(view));
    if (found != m_views.end())
        m_views.erase(found);
}

} // namespace GAME
