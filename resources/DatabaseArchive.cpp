/*
 * Merges one or more record archives into a single table looked up by record name. Load checks a
 * whole file through Parse, appends its record data to one block, merges its strings and then
 * enters its records, where a later file replaces a record of the same name. String ids inside the
 * data stay as each file wrote them; GetRecordData translates them when a record is asked for.
 * Decompressed or translated records share one buffer, so each such lookup overwrites the one
 * before.
 */
#include "resources/DatabaseArchive.h"

#include "core/BinaryReader.h"
#include "core/Log.h"
#include "resources/RecordFields.h"

#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace GAME {

namespace {

constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kTrailerSize = 16;
// The first header word holds the version in its low 16 bits and flags above them.
constexpr uint32_t kCompressedBit = 1u << 16;
constexpr uint32_t kTrailerBit = 1u << 17;
constexpr uint32_t kMaxClassNameLength = 0x100000;
// The smallest record table entry: name, class name length, data offset,
// stored size, unpacked size and two further words.
constexpr uint32_t kMinRecordEntrySize = 28;
// No LZ4 block unpacks to more than 255 times its size.
constexpr uint64_t kMaxLz4Ratio = 255;
constexpr size_t kInitialBufferSize = 10240;

void LogRefusal(char const* reason)
{
    Log(LOG_ERROR, "DatabaseArchive::Load refused the archive: %s", reason);
}

} // namespace

// What Parse learned about one file, held only while Load runs. The offsets of strings and class
// names count from the start of the file, while a record's dataOffset counts from the end of the
// header.
struct DatabaseArchive::ParsedFile
{
    struct Record
    {
        // An index into this file's own string table, not a merged id.
        uint32_t name;
        uint32_t classOffset;
        uint32_t classLength;
        uint32_t dataOffset;
        uint32_t storedSize;
        uint32_t unpackedSize;
        uint32_t extra[2];
    };
    struct String
    {
        uint32_t offset;
        uint32_t length;
    };

    uint32_t header[6] = {};
    std::vector<String> strings;
    std::vector<Record> records;

    uint32_t TableOffset() const { return header[1]; }
    uint32_t TableSize() const { return header[2]; }
    uint32_t RecordCount() const { return header[3]; }
    uint32_t StringOffset() const { return header[4]; }
    uint32_t StringSize() const { return header[5]; }
    // The record data lies between the header and the record table: a table at offset 1024 leaves
    // 1000 bytes. Meaningful only once Parse has refused table offsets below 24, which would wrap.
    uint32_t RegionSize() const { return header[1] - kHeaderSize; }
};

DatabaseArchive::DatabaseArchive()
    : m_buffer(std::make_unique_for_overwrite<uint8_t[]>(kInitialBufferSize)), m_bufferCapacity(kInitialBufferSize)
{}

DatabaseArchive::~DatabaseArchive() = default;

bool DatabaseArchive::IsCompressed() const
{
    return (m_firstHeader[0] & kCompressedBit) != 0;
}

bool DatabaseArchive::Load(void const* data, uint32_t size)
{
    if (data == nullptr || size < kHeaderSize) {
        LogRefusal("shorter than its header");
        return false;
    }
    uint8_t const* bytes = static_cast<uint8_t const*>(data);
    uint32_t const version = RecordFields::LoadWord(bytes) & 0xffffu;
    bool const compressed = (RecordFields::LoadWord(bytes) & kCompressedBit) != 0;
    if (version < kMinimumVersion) {
        LogRefusal("format version below 2");
        return false;
    }
    // GetRecordData decides by the first header alone whether to decompress, so one archive of the
    // other kind would be misread.
    if (!m_files.empty() && compressed != IsCompressed()) {
        LogRefusal("its compression differs from the first archive's");
        return false;
    }
    // Everything is checked into a local first, so a refused archive leaves the ones already
    // loaded as they were.
    ParsedFile parsed;
    if (!Parse(bytes, size, parsed))
        return false;

    bool const first = m_files.empty();
    if (first)
        std::memcpy(m_firstHeader, parsed.header, sizeof(m_firstHeader));
    // A remapBase of -1 marks the first file, whose ids are the merged ids. The 0 of a later file
    // is replaced in MergeStrings.
    LoadedFile file{m_recordData.size(), first ? -1 : 0, 0};
    m_recordData.insert(m_recordData.end(), bytes + kHeaderSize, bytes + parsed.TableOffset());
    if (parsed.RegionSize() == 0) {
        m_files.push_back(file);
        return true;
    }

    MergeStrings(bytes, parsed, file);
    for (ParsedFile::Record const& record : parsed.records) {
        RecordEntry entry;
        // Needs MergeStrings to have run, since that fills the remap entries of this file.
        entry.nameId = first ? record.name : static_cast<uint32_t>(m_stringRemap[file.remapBase + record.name]);
        char const* const name = m_strings.GetString(static_cast<int>(entry.nameId));
        if (name == nullptr)
            continue;
        entry.className.assign(reinterpret_cast<char const*>(bytes) + record.classOffset, record.classLength);
        // The block holds the regions end to end without their headers: a file whose region starts
        // at 1000 in the block finds its dataOffset 200 at 1200.
        entry.dataOffset = file.dataStart + record.dataOffset;
        entry.storedSize = record.storedSize;
        entry.unpackedSize = record.unpackedSize;
        entry.extra[0] = record.extra[0];
        entry.extra[1] = record.extra[1];
        // The index the file gets when it is pushed below, after all its records are entered.
        entry.file = static_cast<uint32_t>(m_files.size());
        // The last archive loaded wins. The replaced record's bytes stay in the block, but no
        // entry points to them.
        m_records.insert_or_assign(name, std::move(entry));
    }
    UpdateChecksums(bytes, size, parsed);
    m_files.push_back(file);
    return true;
}

// Checks each offset, count and length before it is used and fills `parsed`, changing no member.
// The strings come before the records because record names are checked against their number.
bool DatabaseArchive::Parse(uint8_t const* bytes, uint32_t size, ParsedFile& parsed) const
{
    BinaryReader header(bytes, kHeaderSize);
    for (uint32_t& word : parsed.header)
        word = header.ReadUInt32();
    if (parsed.TableOffset() < kHeaderSize) {
        LogRefusal("the record table begins inside the header");
        return false;
    }
    if (parsed.TableOffset() > size) {
        LogRefusal("the record data runs past the end of the file");
        return false;
    }
    // Load stops at the same condition, so the unchecked string and record tables of such a file
    // are not read.
    if (parsed.RegionSize() == 0)
        return true;

    if (parsed.StringSize() != 0) {
        // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass for a range
        // inside the file.
        if (parsed.StringOffset() < kHeaderSize || uint64_t(parsed.StringOffset()) + parsed.StringSize() > size) {
            LogRefusal("the string table lies outside the file");
            return false;
        }
        BinaryReader strings(bytes + parsed.StringOffset(), parsed.StringSize());
        uint32_t const count = strings.ReadUInt32();
        // Each string takes at least its four-byte length, so the count is held to that before
        // memory is reserved for it.
        if (strings.HasOverrun() || !strings.HasRecords(count, 4)) {
            LogRefusal("the string count does not fit its table");
            return false;
        }
        parsed.strings.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t const length = strings.ReadUInt32();
            // Taken after the length word and before the skip, so it points at the first
            // character, counted from the start of the file.
            uint32_t const offset = parsed.StringOffset() + static_cast<uint32_t>(strings.GetPosition());
            if (strings.HasOverrun() || length > BinaryReader::kMaxStringLength || !strings.Skip(length)) {
                LogRefusal("a string runs past its table");
                return false;
            }
            parsed.strings.push_back({offset, length});
        }
    }

    if (parsed.TableSize() != 0) {
        if (uint64_t(parsed.TableOffset()) + parsed.TableSize() > size) {
            LogRefusal("the record table runs past the end of the file");
            return false;
        }
        // A table of 100 bytes has room for at most 3 entries of 28, so a larger count is refused
        // before the reserve.
        if (parsed.RecordCount() > parsed.TableSize() / kMinRecordEntrySize) {
            LogRefusal("the record count does not fit its table");
            return false;
        }
        bool const compressed = (parsed.header[0] & kCompressedBit) != 0;
        BinaryReader table(bytes + parsed.TableOffset(), parsed.TableSize());
        parsed.records.reserve(parsed.RecordCount());
        for (uint32_t i = 0; i < parsed.RecordCount(); ++i) {
            ParsedFile::Record record;
            record.name = table.ReadUInt32();
            record.classLength = table.ReadUInt32();
            record.classOffset = parsed.TableOffset() + static_cast<uint32_t>(table.GetPosition());
            if (table.HasOverrun() || record.classLength > kMaxClassNameLength || !table.Skip(record.classLength)) {
                LogRefusal("a class name runs past the record table");
                return false;
            }
            record.dataOffset = table.ReadUInt32();
            record.storedSize = table.ReadUInt32();
            record.unpackedSize = table.ReadUInt32();
            record.extra[0] = table.ReadUInt32();
            record.extra[1] = table.ReadUInt32();
            if (table.HasOverrun()) {
                LogRefusal("a record entry runs past the record table");
                return false;
            }
            if (record.name >= parsed.strings.size()) {
                LogRefusal("a record name is not in the string table");
                return false;
            }
            // GetRecordData reads the stored bytes without another range check and relies on this
            // one.
            if (uint64_t(record.dataOffset) + record.storedSize > parsed.RegionSize()) {
                LogRefusal("a record's data lies outside the record data region");
                return false;
            }
            // The LZ4 limit also keeps both sizes within an int, as the decompression call needs.
            // By the ratio, 100 stored bytes can claim at most 25500 unpacked.
            if (compressed && (record.storedSize > LZ4_MAX_INPUT_SIZE || record.unpackedSize > LZ4_MAX_INPUT_SIZE ||
                               record.unpackedSize > kMaxLz4Ratio * record.storedSize)) {
                LogRefusal("a record's unpacked size cannot come from its stored size");
                return false;
            }
            parsed.records.push_back(record);
        }
    }

    // The first file's table becomes the merged one as it stands, so a text
    // listed twice would shift the ids of the strings after it.
    if (m_files.empty()) {
        std::unordered_set<std::string_view> seen;
        seen.reserve(parsed.strings.size());
        for (ParsedFile::String const& text : parsed.strings) {
            if (!seen.emplace(reinterpret_cast<char const*>(bytes) + text.offset, text.length).second) {
                LogRefusal("its string table lists a text twice");
                return false;
            }
        }
    }
    return true;
}

// Brings one file's strings into the merged table. For a later file it appends one remap entry per
// string, in file order, so the entry at remapBase + id is the merged id. If the table holds 10
// strings with "b" at 4, a file listing "a" (new) and "b" appends 10 and 4.
void DatabaseArchive::MergeStrings(uint8_t const* bytes, ParsedFile const& parsed, LoadedFile& file)
{
    file.stringCount = static_cast<uint32_t>(parsed.strings.size());
    if (file.remapBase < 0) {
        if (parsed.StringSize() != 0) {
            BinaryReader reader(bytes + parsed.StringOffset(), parsed.StringSize());
            m_strings.Read(reader);
        }
    } else {
        file.remapBase = static_cast<int64_t>(m_stringRemap.size());
        m_stringRemap.reserve(m_stringRemap.size() + parsed.strings.size());
        for (ParsedFile::String const& string : parsed.strings) {
            std::string const text(reinterpret_cast<char const*>(bytes) + string.offset, string.length);
            int index = m_strings.IndexOf(text);
            if (index < 0) {
                index = m_strings.GetNumStrings();
                m_strings.Add(text);
            }
            m_stringRemap.push_back(index);
        }
    }
    // Added after the file's own strings, so the first file's ids are not shifted.
    if (m_strings.IndexOf(std::string()) < 0)
        m_strings.Add(std::string());
}

void DatabaseArchive::UpdateChecksums(uint8_t const* bytes, uint32_t size, ParsedFile const& parsed)
{
    if (size < kTrailerSize || (parsed.header[0] & kTrailerBit) == 0)
        return;
    // A first word of 0 means no trailer has been taken over yet. The first file with a trailer
    // supplies all four words; later ones are folded in by continuing each Adler-32 from its
    // present value.
    if (m_checksums[0] == 0) {
        BinaryReader trailer(bytes + size - kTrailerSize, kTrailerSize);
        for (uint32_t& word : m_checksums)
            word = trailer.ReadUInt32();
        return;
    }
    m_checksums[0] = static_cast<uint32_t>(adler32(m_checksums[0], bytes, size));
    m_checksums[1] = static_cast<uint32_t>(adler32(m_checksums[1], bytes + parsed.StringOffset(), parsed.StringSize()));
    m_checksums[2] = static_cast<uint32_t>(adler32(m_checksums[2], bytes + kHeaderSize, parsed.RegionSize()));
    m_checksums[3] = static_cast<uint32_t>(adler32(m_checksums[3], bytes + parsed.TableOffset(), parsed.TableSize()));
}

// Returns room for `size` bytes. Growing drops the old contents and frees the memory behind
// pointers handed out earlier. A request for 20000 bytes asks for 60000 and rounds up to 60416, a
// multiple of 1024.
uint8_t* DatabaseArchive::ReserveBuffer(uint32_t size)
{
    if (m_bufferCapacity < size) {
        // Headroom for larger records to come; the buffer is never shrunk.
        size_t const wanted = std::max<size_t>(size_t(size) * 3, 1024);
        size_t const capacity = (wanted + 1023) / 1024 * 1024;
        m_buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        m_bufferCapacity = capacity;
    }
    return m_buffer.get();
}

// Rewrites ids in place, so it must run on the buffer copy and just once per copy: a second pass
// would take merged ids for the file's own.
bool DatabaseArchive::TranslateStringIds(uint8_t* record, uint32_t size, LoadedFile const& file) const
{
    // An id outside the file's own table has no merged counterpart: -1 names
    // no field and reads as an empty text.
    auto translate = [&](size_t offset) {
        uint32_t const id = RecordFields::LoadWord(record + offset);
        int32_t const merged = id < file.stringCount ? m_stringRemap[file.remapBase + id] : -1;
        RecordFields::StoreWord(record + offset, static_cast<uint32_t>(merged));
    };
    return RecordFields::ForEach(record, size, [&](RecordFields::Field const& field) {
        translate(field.nameOffset);
        // Every field's name is an id, but only string fields hold ids as values; words of other
        // types must stay as they are.
        if (field.type == RecordFields::kString) {
            for (size_t i = 0; i < field.count; ++i)
                translate(field.valuesOffset + 4 * i);
        }
    });
}

// Finds a record by name and gives its bytes with merged string ids. An empty name returns false
// with `data` and `size` untouched; any other failure leaves them null and 0.
bool DatabaseArchive::GetRecordData(std::string const& recordName, void const*& data, uint32_t& size)
{
    if (recordName.empty())
        return false;
    data = nullptr;
    size = 0;
    // A name that is not in the string table has no record either.
    auto found = m_records.find(recordName);
    if (found == m_records.end() || m_recordData.empty())
        return false;
    RecordEntry const& entry = found->second;
    LoadedFile const& file = m_files[entry.file];
    uint8_t const* stored = m_recordData.data() + entry.dataOffset;
    bool const translate = file.remapBase >= 0;
    // The first file's uncompressed records need no change and are handed out straight from the
    // block. A later Load appends to that block and may move it, so the pointer should not be kept
    // across one.
    if (!IsCompressed() && !translate) {
        data = stored;
        size = entry.storedSize;
        return true;
    }

    // Uncompressed records are measured by their stored size; their unpacked size is not
    // consulted.
    uint32_t const decodedSize = IsCompressed() ? entry.unpackedSize : entry.storedSize;
    uint8_t* buffer = ReserveBuffer(decodedSize);
    if (IsCompressed()) {
        int const decoded = LZ4_decompress_safe(reinterpret_cast<char const*>(stored), reinterpret_cast<char*>(buffer),
                                                static_cast<int>(entry.storedSize), static_cast<int>(decodedSize));
        // LZ4 returns a negative number for malformed input; a shorter result than announced is
        // refused as well, as the rest of the buffer would hold old bytes.
        if (decoded != static_cast<int>(decodedSize)) {
            Log(LOG_ERROR, "DatabaseArchive: record '%s' does not decompress", recordName.c_str());
            return false;
        }
    } else if (decodedSize != 0) {
        std::memcpy(buffer, stored, decodedSize);
    }
    m_bufferSize = decodedSize;
    // Records of later files carry their own file's string ids; uncompressed
    // ones are copied out first so the block keeps the file's bytes.
    if (translate && !TranslateStringIds(buffer, decodedSize, file)) {
        Log(LOG_ERROR, "DatabaseArchive: record '%s' has fields past its end", recordName.c_str());
        return false;
    }
    // Set only after decoding and translation have succeeded. The bytes last until the next lookup
    // that uses the buffer.
    data = buffer;
    size = decodedSize;
    return true;
}

char const* DatabaseArchive::GetString(int index) const
{
    return m_strings.GetString(index);
}

} // namespace GAME
