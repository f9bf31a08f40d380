#pragma once

#include "platform/MappedFile.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace GAME {

// A file on disk mapped read-only, handing out views of any byte range. Works
// on a path, not through the FileSystem. One thread at a time per object.
// Views stay valid after Close until they are unmapped.
class MemoryMappedFile
{
public:
    MemoryMappedFile();
    virtual ~MemoryMappedFile();
    MemoryMappedFile(MemoryMappedFile const&) = delete;
    MemoryMappedFile& operator=(MemoryMappedFile const&) = delete;

    // False for a missing, unreadable or empty file; the object stays closed.
    bool Open(char const* path);
    void Close();
    // The low 32 bits of the file size; 0 when closed.
    uint32_t GetLength() const { return m_length; }

    // The address of the byte at `offset`, valid for `length` bytes (0: to the
    // end of the file); null when the range is not inside the file.
    void const* MapView(uint64_t offset, uint64_t length);
    // Takes the pointer and the offset given to MapView.
    void UnmapView(void const* view, uint64_t offset);

private:
    ReadOnlyFile m_file;
    uint64_t m_size = 0;
    uint32_t m_length = 0;
    // Every view handed out, by the address MapView returned.
    std::map<uintptr_t, MappedView> m_views;
};

} // namespace GAME
