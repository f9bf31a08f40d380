#pragma once

#include "platform/ReadOnlyFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

// A reader of ZIP files on disk (language packs, videos' subtitles): reads
// the central directory once, then extracts named entries, stored or
// deflated, into the caller's buffer. Packs are files users drop in, so
// every count, offset and size the file gives is checked against the file
// before it is used; a damaged archive fails to open or gives 0, never a
// read outside the file or the buffer.
//
// Only the simple form is read: the end record must be the file's last 22
// bytes (an archive with a trailing comment does not open), one disk, no
// ZIP64, methods 0 (stored) and 8 (deflated). Names compare ignoring ASCII
// case; of two entries with one name the later in the directory counts.
// Failures are silent: the result is the error. After Open, the const
// members may be called from several threads at once.
class ZipArchive
{
public:
    ZipArchive() = default;
    ~ZipArchive() = default;
    ZipArchive(ZipArchive&&) noexcept = default;
    ZipArchive& operator=(ZipArchive&&) noexcept = default;

    // Reads the directory. With `readOnly` false the file must also be
    // writable by us (the archive itself is never written). False, and
    // closed, when the file cannot be opened or its directory is damaged.
    bool Open(std::string const& path, bool readOnly = true);
    void Close();
    bool IsOpen() const { return m_file.IsOpen(); }

    bool Contains(std::string_view name) const;
    // The entry's uncompressed size; 0 when there is no such entry.
    uint32_t GetFileSize(std::string_view name) const;
    // Extracts the entry into `buffer` and returns its size. 0 when there is
    // no such entry, it is empty or larger than `capacity`, its local header
    // or data lie outside the file, a stored entry's two sizes differ, the
    // method is neither stored nor deflated, or the deflated data is corrupt
    // or does not inflate to exactly the recorded size.
    uint32_t ReadFile(std::string_view name, void* buffer, uint32_t capacity) const;
    // The whole entry into `out` when it records at most `limit` bytes;
    // false (out empty) when it is missing, empty, larger or unreadable. The
    // caller names the most its use can need: a recorded size is only a
    // claim, so `out` grows with what the data really gives, never past the
    // limit.
    bool ReadEntry(std::string_view name, std::string& out, uint32_t limit) const;

    // The entries in directory order, duplicates included.
    size_t GetEntryCount() const { return m_entries.size(); }
    std::string const& GetEntryName(size_t index) const { return m_entries[index].name; }

private:
    struct Entry
    {
        std::string name;
        uint64_t localHeaderOffset = 0;
        uint32_t compressedSize = 0;
        uint32_t uncompressedSize = 0;
        uint16_t method = 0;
    };

    Entry const* Find(std::string_view name) const;
    // Whether the recorded sizes and method can be those of a readable
    // entry of this file.
    bool IsPlausible(Entry const& entry) const;
    bool ReadDirectory();
    // Where the entry's data starts, past its local header; false when the
    // header or the data run past the end of the file.
    bool LocateData(Entry const& entry, uint64_t& dataOffset) const;
    // Inflates the entry's data at `dataOffset`, read from the file a piece
    // at a time, into `fixed` (room for the recorded size) or, when that is
    // null, into `grown`, enlarged as the stream fills it. False unless the
    // stream ends exactly at the recorded size.
    bool Inflate(Entry const& entry, uint64_t dataOffset, uint8_t* fixed, std::string* grown) const;

    ReadOnlyFile m_file;
    std::vector<Entry> m_entries;
};

} // namespace GAME
