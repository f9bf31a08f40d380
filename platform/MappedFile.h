#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace GAME {

// A file on disk opened for reading: positioned reads of any byte range and
// the size the file has now. Reads keep no position, so any number of threads
// may read through one object at once; Open and Close belong to its owner.
class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(ReadOnlyFile const&) = delete;
    ReadOnlyFile& operator=(ReadOnlyFile const&) = delete;

    // Regular files only: false, leaving the object closed, for a missing or
    // unreadable path or a folder. Closes a file opened before.
    bool Open(char const* path);
    void Close();
    bool IsOpen() const { return m_handle >= 0; }
    // The size the file had when it was opened; 0 when closed.
    uint64_t GetOpenedSize() const { return m_openedSize; }

    // The file's size at this moment (another process may have changed it
    // since Open); false when it cannot be read.
    bool GetSize(uint64_t& size) const;
    // The file's last write time at this moment; false when it cannot be read.
    bool GetModifiedTime(timespec& time) const;
    // Reads at most `count` bytes from `offset` into `buffer`: the number
    // read, fewer at the end of the file and on a failure.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) const;

private:
    friend class MappedView;

    int m_handle = -1;
    uint64_t m_openedSize = 0;
};

// A byte range of a ReadOnlyFile mapped into memory, unmapped when the view
// is. The mapping begins on the granularity boundary at or below the asked
// offset; GetData addresses exactly the asked byte. Touching mapped bytes that
// lie past the file's end kills the process, so a caller checks the range
// against ReadOnlyFile::GetSize first. One thread at a time per view.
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
