#pragma once

#include "core/CriticalSection.h"
#include "platform/MappedFile.h"
#include "platform/ReadOnlyFile.h"
#include "resources/FileTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class BinaryReader;

// One ".arc" resource archive opened for reading: its tables in memory, a
// name lookup through a hash table, and reads of any byte range of an entry,
// decompressing LZ4 parts on the way. The file is outside data: every table
// offset, count and size is checked when the archive is opened, and a part
// that does not decode to its recorded size fails the read.
//
// Any thread may look up and read; reads on the file handle are serialised by
// the archive's own lock and decompression runs outside it. OpenRead, Close
// and Reopen are called by the owning source while no entry is being read.
class Archive
{
public:
    static constexpr uint32_t kPartSize = 0x40000;
    static constexpr uint32_t kHeaderSize = 2048;
    static constexpr uint32_t kVersion = 3;

    enum EntryFlags : uint32_t
    {
        ENTRY_IN_USE = 1,
        ENTRY_IN_PARTS = 2,
    };

    struct Part
    {
        uint32_t position = 0;
        uint32_t storedSize = 0;
        uint32_t unpackedSize = 0;
    };

    struct FileEntry
    {
        uint32_t flags = 0;
        uint32_t dataPosition = 0;
        uint32_t storedSize = 0;
        uint32_t unpackedSize = 0;
        uint32_t partCount = 0;
        uint32_t reserved = 0;
        FileTime time;
        // Index of the first part record; meaningful with ENTRY_IN_PARTS.
        uint32_t firstPart = 0;
        uint32_t nameLength = 0;
        // Into the string table (zero-terminated there); null when not in use.
        char const* name = nullptr;
        // Next entry index in the same hash bucket, -1 at the end.
        int32_t next = -1;

        std::string_view GetName() const { return name ? std::string_view(name, nameLength) : std::string_view(); }
    };

    // The last part a reader decoded, so that reading a file front to back
    // in pieces decodes each part once, and the room a part's stored bytes
    // are read into. Both buffers hold a whole part once used and are kept
    // for the next read. One reader at a time.
    struct PartCache
    {
        int64_t part = -1;
        std::unique_ptr<uint8_t[]> stored;
        std::unique_ptr<uint8_t[]> unpacked;
    };

    Archive();
    ~Archive();
    Archive(Archive const&) = delete;
    Archive& operator=(Archive const&) = delete;

    // Opens the file and reads its tables; an empty file is an archive
    // without entries. False for a missing, short or damaged archive.
    bool OpenRead(char const* path);
    // Closes the file handle. With `keepTables` lookups go on working and
    // Reopen opens the handle again; without, the archive finds nothing.
    void Close(bool keepTables);
    // Opens the handle again after Close(true), reading the tables anew when
    // the file changed since; true when the handle is open afterwards.
    bool Reopen();
    bool IsOpen() const;
    // With `mapped`, an open archive is mapped into memory whole and parts
    // are unpacked from the mapping, saving the copy a read makes; for an
    // archive that stays open. Takes effect at the next open. Off by default.
    void SetReadsMapped(bool mapped) { m_mapReads = mapped; }

    // The index of the in-use entry of that name (backslashes, letter case
    // and one leading "." and "/" do not matter), or -1.
    int FindFile(char const* name) const;
    // Copies `count` bytes of the entry from `offset` into `buffer`. False,
    // with a logged message for damaged data, when the range is not wholly in
    // the entry or its bytes cannot be read. `cache` may be null.
    bool ReadFileData(int index, void* buffer, uint32_t offset, uint32_t count, PartCache* cache);
    // Appends in entry order the in-use entries whose names end with
    // `suffix`, ignoring ASCII case; returns how many.
    int FindMatchingFiles(std::vector<int>& indices, std::string_view suffix) const;

    int GetNumFiles() const { return static_cast<int>(m_entries.size()); }
    FileEntry const* GetFileEntry(int index) const;
    FileTime GetFileTime() const { return m_fileTime; }
    std::string const& GetPath() const { return m_path; }
    // How many LZ4 parts were decoded since the archive was created.
    uint64_t GetNumPartsDecoded() const { return m_partsDecoded.load(std::memory_order_relaxed); }

    static uint32_t HashName(char const* name, size_t length);

private:
    bool OpenHandle();
    bool ReadTables(uint64_t fileSize);
    bool ReadEntries(BinaryReader& reader, uint32_t count, uint64_t fileSize);
    void BuildHashTable();
    void FreeTables();
    // `mapped` is MappedBytes() of the read, or null to read through the handle.
    bool ReadParts(FileEntry const& entry, uint8_t const* mapped, uint8_t* buffer, uint32_t offset, uint32_t count,
                   PartCache& cache);
    // Writes the whole unpacked part to `out`.
    bool DecodePart(FileEntry const& entry, uint32_t part, uint8_t const* mapped, uint8_t* out, PartCache& cache);
    // The whole archive as mapped, or null when it is not mapped or the file
    // is no longer as long as the mapping.
    uint8_t const* MappedBytes() const;
    bool CopyStored(uint8_t const* mapped, uint64_t position, void* out, size_t count);
    // Reads under the archive's lock; the number of bytes read.
    size_t ReadAt(uint64_t position, void* buffer, size_t count);
    void LogCorrupt(FileEntry const& entry) const;

    bool m_reopen = false;
    FileTime m_fileTime;
    ReadOnlyFile m_file;
    bool m_mapReads = false;
    MappedView m_map;
    int m_mode = 0;
    std::string m_path;
    std::vector<FileEntry> m_entries;
    std::vector<int> m_freeEntries;
    uint32_t m_partSize = kPartSize;
    std::vector<Part> m_parts;
    // The string table with one zero byte added, so every name ends inside it.
    std::vector<char> m_strings;
    std::vector<int32_t> m_buckets;
    mutable CriticalSection m_lock;
    std::atomic<uint64_t> m_partsDecoded{0};
};

} // namespace GAME
