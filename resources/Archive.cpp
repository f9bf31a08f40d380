/*
 * Opens a packed archive, loads its tables into memory and copies out the bytes of single files.
 * OpenRead checks the tables and builds a hash index, FindFile turns a name into an entry index,
 * and ReadFileData takes that index. File data is either one raw run or a row of parts, each raw
 * or LZ4-packed. Bytes come from a memory mapping when there is one, else through the handle under
 * m_lock. The read path relies on the bounds checked while loading.
 */
#include "resources/Archive.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/PathUtils.h"
#include "platform/FileIO.h"

#include <lz4.h>

#include <algorithm>
#include <cstring>

namespace GAME {
namespace {

// Record sizes on disk: three and eleven 32-bit fields. They must match the reads in ReadTables
// and ReadEntries.
constexpr uint32_t kPartRecordSize = 12;
constexpr uint32_t kEntryRecordSize = 44;
constexpr int kMaxChainWalk = 1000;
// Must stay ascending: BuildHashTable takes the first count that is large enough.
constexpr uint32_t kBucketCounts[] = {31,   73,   127,  283,  419,  739,  1019, 1453, 2063,
                                      3001, 4001, 5009, 6067, 7001, 8009, 9011, 10007};

// Allocated on first use and left uninitialised. ReadTables refuses parts larger than kPartSize,
// so stored or unpacked bytes always fit.
uint8_t* PartBuffer(std::unique_ptr<uint8_t[]>& buffer)
{
    if (!buffer)
        buffer = std::make_unique_for_overwrite<uint8_t[]>(Archive::kPartSize);
    return buffer.get();
}

} // namespace

Archive::Archive() = default;

Archive::~Archive()
{
    Close(false);
}

// Any archive already open is dropped first, even if the new path fails. A file of zero bytes
// opens as an archive without entries.
bool Archive::OpenRead(char const* path)
{
    Close(false);
    if (!path || !*path)
        return false;
    m_path = path;
    m_mode = 1;
    if (!OpenHandle()) {
        Close(false);
        return false;
    }
    uint64_t const fileSize = m_file.GetStatus().size;
    if (fileSize > 0 && !ReadTables(fileSize)) {
        Close(false);
        return false;
    }
    BuildHashTable();
    return true;
}

bool Archive::OpenHandle()
{
    CriticalSectionLock hold(m_lock);
    if (!m_file.Open(m_path.c_str()))
        return false;
    m_fileTime = FileTimeOf(m_file.GetStatus());
    // Without a mapping every read goes through the handle.
    if (m_mapReads && m_file.GetStatus().size > 0)
        m_map.Map(m_file, 0, static_cast<size_t>(m_file.GetStatus().size), MappedView::READ_ONLY);
    return true;
}

// With keepTables the entries, path and file time survive, so lookups still work and Reopen can
// carry on without parsing again.
void Archive::Close(bool keepTables)
{
    CriticalSectionLock hold(m_lock);
    m_map.Unmap();
    m_file.Close();
    if (keepTables) {
        m_reopen = true;
        return;
    }
    m_reopen = false;
    FreeTables();
    m_path.clear();
}

// An unchanged file time means only the handle is opened again and entry indices stay valid;
// otherwise everything is reloaded and old indices may name other files.
bool Archive::Reopen()
{
    if (IsOpen())
        return true;
    if (!m_reopen || m_mode != 1)
        return false;
    // Cleared before the attempt, so after a failure Reopen returns false until Close(true) sets
    // it again.
    m_reopen = false;
    FileStatus status;
    if (GetFileStatus(m_path.c_str(), status) && CompareFileTime(FileTimeOf(status), m_fileTime) == 0)
        return OpenHandle();
    // The archive was rebuilt while closed: its tables are stale.
    std::string const path = m_path;
    // The local copy is needed because OpenRead closes first, which clears m_path before the
    // argument is read.
    return OpenRead(path.c_str());
}

bool Archive::IsOpen() const
{
    CriticalSectionLock hold(m_lock);
    return m_file.IsOpen();
}

// Entry names point into m_strings, so both are dropped together.
void Archive::FreeTables()
{
    m_entries.clear();
    m_freeEntries.clear();
    m_parts.clear();
    m_strings.clear();
    m_buckets.clear();
}

// The tables lie back to back: parts, strings, entries. A false return can leave them half filled;
// OpenRead then discards them through Close(false).
bool Archive::ReadTables(uint64_t fileSize)
{
    uint8_t header[kHeaderSize];
    if (fileSize < kHeaderSize || ReadAt(0, header, kHeaderSize) != kHeaderSize)
        return false;
    BinaryReader reader(header, sizeof(header));
    uint8_t magic[4] = {};
    reader.ReadBytes(magic, sizeof(magic));
    uint32_t const version = reader.ReadUInt32();
    uint32_t const entryCount = reader.ReadUInt32();
    uint32_t const partCount = reader.ReadUInt32();
    reader.Skip(4);
    uint32_t const stringSize = reader.ReadUInt32();
    uint64_t const tableOffset = reader.ReadUInt32();
    // Four bytes are compared, so the terminating zero of "ARC" is part of the magic.
    if (std::memcmp(magic, "ARC", 4) != 0 || version != kVersion)
        return false;

    // Every table must lie inside the file before anything is allocated for
    // it, so a hostile count cannot ask for more memory than the file holds.
    uint64_t const tableSize =
        uint64_t(partCount) * kPartRecordSize + stringSize + uint64_t(entryCount) * kEntryRecordSize;
    // Subtracting avoids a sum that could wrap. With a file of 1000 bytes and tables at 900, a
    // table size of 120 exceeds the 100 left and is refused.
    if (tableOffset > fileSize || tableSize > fileSize - tableOffset)
        return false;
    std::vector<uint8_t> tables(tableSize);
    if (ReadAt(tableOffset, tables.data(), tables.size()) != tables.size())
        return false;
    BinaryReader tableReader(tables.data(), tables.size());

    m_parts.resize(partCount);
    for (Part& part : m_parts) {
        part.position = tableReader.ReadUInt32();
        part.storedSize = tableReader.ReadUInt32();
        part.unpackedSize = tableReader.ReadUInt32();
        if (part.storedSize > kPartSize || part.unpackedSize > kPartSize ||
            uint64_t(part.position) + part.storedSize > fileSize)
            return false;
    }
    // The extra zero ends the last name and keeps an offset equal to stringSize inside the buffer.
    // The vector must not grow afterwards, as entries keep pointers into it.
    m_strings.assign(size_t(stringSize) + 1, '\0');
    tableReader.ReadBytes(m_strings.data(), stringSize);
    return ReadEntries(tableReader, entryCount, fileSize) && !tableReader.HasOverrun();
}

bool Archive::ReadEntries(BinaryReader& reader, uint32_t count, uint64_t fileSize)
{
    uint64_t const stringSize = m_strings.size() - 1;
    m_entries.resize(count);
    for (FileEntry& entry : m_entries) {
        entry.flags = reader.ReadUInt32();
        entry.dataPosition = reader.ReadUInt32();
        entry.storedSize = reader.ReadUInt32();
        entry.unpackedSize = reader.ReadUInt32();
        entry.reserved = reader.ReadUInt32();
        entry.time.low = reader.ReadUInt32();
        entry.time.high = reader.ReadUInt32();
        entry.partCount = reader.ReadUInt32();
        entry.firstPart = reader.ReadUInt32();
        entry.nameLength = reader.ReadUInt32();
        uint32_t const nameOffset = reader.ReadUInt32();
        // The whole record has been consumed by now, so skipping leaves the reader at the next
        // one. Unused entries keep their slot, since indices are table positions.
        if (!(entry.flags & ENTRY_IN_USE)) {
            entry.nameLength = 0;
            continue;
        }
        if (nameOffset > stringSize || entry.nameLength > stringSize - nameOffset)
            return false;
        entry.name = m_strings.data() + nameOffset;
        if (entry.flags & ENTRY_IN_PARTS) {
            // Part k holds the unpacked bytes from k * kPartSize; the reader
            // needs every one of them to be in the part table.
            uint64_t const partsNeeded = (uint64_t(entry.unpackedSize) + kPartSize - 1) / kPartSize;
            // The division rounds up: kPartSize + 1 bytes need two parts, an empty file none.
            if (entry.partCount < partsNeeded || uint64_t(entry.firstPart) + entry.partCount > m_parts.size())
                return false;
        } else if (uint64_t(entry.dataPosition) + entry.unpackedSize > fileSize) {
            return false;
        }
    }
    return true;
}

// Samples a few characters plus the length, so different names can collide. For "ab" the short
// form gives (98 * 256 + 97) * 256 + 2 = 6447362, which is bucket 13 of 31.
uint32_t Archive::HashName(char const* name, size_t length)
{
    if (!name || length == 0)
        return 0;
    // The bytes count as signed, as the archive builder hashed them.
    auto at = [name](size_t i) {
        return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
    };
    uint32_t const n = static_cast<uint32_t>(length);
    if (length < 6)
        return (at(length - 1) * 256u + at(0)) * 256u + n;
    uint32_t h = at(length - 6);
    h = h * 16u + at(length - 5);
    h = h * 16u + at(length - 1);
    h = h * 16u + at(length - length / 8 - 1);
    h = h * 16u + at(length / 2);
    h = h * 16u + at(0);
    return h * 16u + n;
}

// Aims at about four entries per bucket: 400 entries want 100 buckets and get 127. Beyond the
// largest count the chains just grow longer.
void Archive::BuildHashTable()
{
    size_t const wanted = m_entries.size() / 4;
    uint32_t bucketCount = kBucketCounts[std::size(kBucketCounts) - 1];
    for (uint32_t candidate : kBucketCounts) {
        if (candidate >= wanted) {
            bucketCount = candidate;
            break;
        }
    }
    m_buckets.assign(bucketCount, -1);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        FileEntry& entry = m_entries[i];
        if (!(entry.flags & ENTRY_IN_USE))
            continue;
        uint32_t const bucket = HashName(entry.name, entry.nameLength) % bucketCount;
        // Each entry goes to the head of its chain and -1 ends it, so of two entries with the same
        // name the later one is found.
        entry.next = m_buckets[bucket];
        m_buckets[bucket] = static_cast<int32_t>(i);
    }
}

int Archive::FindFile(char const* name) const
{
    if (!name || m_buckets.empty())
        return -1;
    std::string key(name);
    NormalizeFileName(key);
    std::string_view wanted(key);
    // One leading dot and then one slash are dropped, so "./a/b" and "/a/b" both look up "a/b".
    if (!wanted.empty() && wanted.front() == '.')
        wanted.remove_prefix(1);
    if (!wanted.empty() && wanted.front() == '/')
        wanted.remove_prefix(1);
    if (wanted.empty())
        return -1;
    int32_t index = m_buckets[HashName(wanted.data(), wanted.size()) % m_buckets.size()];
    for (int walked = 0; index >= 0 && walked < kMaxChainWalk; ++walked) {
        FileEntry const& entry = m_entries[index];
        if (entry.GetName() == wanted)
            return index;
        index = entry.next;
    }
    return -1;
}

Archive::FileEntry const* Archive::GetFileEntry(int index) const
{
    return (index >= 0 && index < GetNumFiles()) ? &m_entries[index] : nullptr;
}

// Appends to the indices without clearing them; the result counts only those added by this call.
int Archive::FindMatchingFiles(std::vector<int>& indices, std::string_view suffix) const
{
    int found = 0;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        FileEntry const& entry = m_entries[i];
        if ((entry.flags & ENTRY_IN_USE) && EndsWithIgnoringCase(entry.GetName(), suffix)) {
            indices.push_back(static_cast<int>(i));
            ++found;
        }
    }
    return found;
}

// The range must lie wholly inside the file; nothing is shortened to fit. A caller's cache keeps
// the last part unpacked into it, which spares small sequential reads from decoding it again. Hits
// are matched by part number alone, so a cache must not be carried from one file to another.
bool Archive::ReadFileData(int index, void* buffer, uint32_t offset, uint32_t count, PartCache* cache)
{
    FileEntry const* entry = GetFileEntry(index);
    if (!buffer || !entry || !(entry->flags & ENTRY_IN_USE) || uint64_t(offset) + count > entry->unpackedSize)
        return false;
    if (count == 0)
        return true;
    uint8_t const* const mapped = MappedBytes();
    if (entry->flags & ENTRY_IN_PARTS) {
        if (cache)
            return ReadParts(*entry, mapped, static_cast<uint8_t*>(buffer), offset, count, *cache);
        PartCache temporary;
        return ReadParts(*entry, mapped, static_cast<uint8_t*>(buffer), offset, count, temporary);
    }
    if (!CopyStored(mapped, uint64_t(entry->dataPosition) + offset, buffer, count)) {
        LogCorrupt(*entry);
        return false;
    }
    return true;
}

// If parts held 100 bytes, reading 100 bytes at offset 150 of a 250-byte file would take 50 from
// part 1 through the cache, then all 50 of the short last part 2 straight into the buffer. After a
// failure the buffer may be partly written.
bool Archive::ReadParts(FileEntry const& entry, uint8_t const* mapped, uint8_t* buffer, uint32_t offset, uint32_t count,
                        PartCache& cache)
{
    while (count > 0) {
        uint32_t const part = offset / m_partSize;
        uint32_t const inPart = offset % m_partSize;
        uint32_t const piece = std::min(m_partSize - inPart, count);
        uint32_t const partLength = std::min(m_partSize, entry.unpackedSize - part * m_partSize);
        if (cache.part == part) {
            std::memcpy(buffer, cache.unpacked.get() + inPart, piece);
        } else if (inPart == 0 && piece == partLength) {
            // A whole part is unpacked straight into the caller's buffer: no
            // second copy through the cache, which keeps the part it holds.
            if (!DecodePart(entry, part, mapped, buffer, cache))
                return false;
        } else {
            // Marked empty before decoding, because a failed decode may have overwritten the old
            // part, which a later read would otherwise take for valid.
            cache.part = -1;
            if (!DecodePart(entry, part, mapped, PartBuffer(cache.unpacked), cache))
                return false;
            cache.part = part;
            std::memcpy(buffer, cache.unpacked.get() + inPart, piece);
        }
        buffer += piece;
        offset += piece;
        count -= piece;
    }
    return true;
}

// Needs room at out for the part's full unpacked length, which is m_partSize except for a shorter
// last part.
bool Archive::DecodePart(FileEntry const& entry, uint32_t part, uint8_t const* mapped, uint8_t* out, PartCache& cache)
{
    Part const& record = m_parts[entry.firstPart + part];
    uint32_t const expected = std::min(m_partSize, entry.unpackedSize - part * m_partSize);
    if (record.unpackedSize != expected) {
        LogCorrupt(entry);
        return false;
    }
    // No flag marks raw parts: a stored size not below the unpacked one says so.
    if (record.storedSize >= expected) {
        // Stored raw: copied straight into place.
        if (!CopyStored(mapped, record.position, out, expected)) {
            LogCorrupt(entry);
            return false;
        }
        return true;
    }
    // Mapped parts are unpacked from the mapping itself; others are read into
    // the cache's room for stored bytes first.
    uint8_t const* stored = mapped ? mapped + record.position : PartBuffer(cache.stored);
    if (!mapped && ReadAt(record.position, PartBuffer(cache.stored), record.storedSize) != record.storedSize) {
        LogCorrupt(entry);
        return false;
    }
    // A plain counter that orders no other memory, hence relaxed; raw parts are not counted.
    m_partsDecoded.fetch_add(1, std::memory_order_relaxed);
    int const decoded = LZ4_decompress_safe(reinterpret_cast<char const*>(stored), reinterpret_cast<char*>(out),
                                            static_cast<int>(record.storedSize), static_cast<int>(expected));
    // LZ4 returns a negative value for malformed input and never writes past the given capacity; a
    // short result is refused too.
    if (decoded != static_cast<int>(expected)) {
        LogCorrupt(entry);
        return false;
    }
    return true;
}

// Null sends callers to ReadAt. ReadFileData asks once per call and uses the answer for all its
// parts.
uint8_t const* Archive::MappedBytes() const
{
    if (!m_map.IsMapped())
        return nullptr;
    // Touching pages of a file cut short since it was mapped would kill the
    // process: such a file is read through the handle, which sees the loss.
    FileStatus now;
    if (!m_file.GetCurrentStatus(now) || now.size < m_map.GetLength())
        return nullptr;
    return static_cast<uint8_t const*>(m_map.GetData());
}

// The mapped copy does no bounds check of its own; positions and sizes were held against the file
// size when the tables were loaded.
bool Archive::CopyStored(uint8_t const* mapped, uint64_t position, void* out, size_t count)
{
    if (!mapped)
        return ReadAt(position, out, count) == count;
    std::memcpy(out, mapped + position, count);
    return true;
}

// May return fewer bytes than asked, so callers compare the count.
size_t Archive::ReadAt(uint64_t position, void* buffer, size_t count)
{
    CriticalSectionLock hold(m_lock);
    return m_file.ReadAt(position, buffer, count);
}

void Archive::LogCorrupt(FileEntry const& entry) const
{
    // The name is printed by length because the string table need not hold a zero after each one.
    Log(LOG_ERROR, "Error reading file '%.*s' from archive file '%s', archive file is corrupt and must be re-built.",
        static_cast<int>(entry.nameLength), entry.name ? entry.name : "", m_path.c_str());
}

} // namespace GAME
