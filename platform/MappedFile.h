#pragma once

#include "platform/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>

namespace GAME {

// A byte range of a ReadOnlyFile mapped into memory, unmapped when the view
// is. The mapping begins on the granularity boundary at or below the asked
// offset; GetData addresses exactly the asked byte. Touching mapped bytes that
// lie past the file's end kills the process, so a caller checks the range
// against ReadOnlyFile::GetCurrentStatus first. One thread at a time per view.
class MappedView
{
public:
    enum Access
    {
        READ_ONLY,
        // Writable, with the writes private to this view: the file keeps its
        // bytes.
        COPY_ON_WRITE,
    };

    MappedView() = default;
    ~MappedView();
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(MappedView const&) = delete;
    MappedView& operator=(MappedView const&) = delete;

    // Replaces any view held before. False for an empty range or when the
    // system refuses the mapping.
    bool Map(ReadOnlyFile const& file, uint64_t offset, size_t length, Access access);
    void Unmap();
    // Forgets the mapping without unmapping it: its bytes stay readable for
    // the life of the process.
    void Release();

    bool IsMapped() const { return m_base != nullptr; }
    void* GetData() const { return m_data; }
    size_t GetLength() const { return m_length; }

    // The boundary every mapping starts on (the page size here).
    static uint64_t GetGranularity();

private:
    void* m_base = nullptr;
    size_t m_mappedSize = 0;
    void* m_data = nullptr;
    size_t m_length = 0;
};

} // namespace GAME
