#pragma once

#include "resources/StringTable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace GAME {

// The game database: the binary records of one or more ".arz" archives held
// in memory, the main archive first and each later one adding records and
// replacing same-named ones. Every name and string value of every record has
// one id in the merged string table. Loaded by one thread before records are
// used; fetches reuse one buffer, so they must not overlap (the record cache
// serialises them), and the bytes of a fetch are valid until the next one.
class DatabaseArchive
{
public:
    DatabaseArchive();
    virtual ~DatabaseArchive();
    DatabaseArchive(DatabaseArchive const&) = delete;
    DatabaseArchive& operator=(DatabaseArchive const&) = delete;

    // Merges one archive held in memory by the caller; everything kept is
    // copied. A file that is refused (wrong version, compression unlike the
    // first file's, or damaged) is logged and changes nothing.
    bool Load(void const* data, uint32_t size);
    // The decoded bytes of a record, with string ids of the merged table. An
    // empty name returns false and leaves the outputs alone; otherwise a missing
    // or damaged record gives false, null and 0.
    bool GetRecordData(std::string const& recordName, void const*& data, uint32_t& size);
    // The characters of a string of the merged table, or null.
    char const* GetString(int index) const;
    StringTable const& GetStringTable() const { return m_strings; }

    // Running Adler-32 words: 0 whole files, 1 string tables, 2 record data
    // regions, 3 record tables. Word 1 is the engine's database checksum.
    uint32_t GetChecksum(unsigned word) const { return word < 4 ? m_checksums[word] : 0; }
    size_t GetNumRecords() const { return m_records.size(); }
    bool IsCompressed() const;
    size_t GetDecompressionBufferCapacity() const { return m_bufferCapacity; }

private:
    struct Header;
    struct ParsedFile;
    struct LoadedFile
    {
        // Where the file's record data region begins in the block.
        size_t dataStart;
        // Start of the file's segment in the string remap, or -1 for the first
        // file, whose ids are the merged ones.
        int64_t remapBase;
        uint32_t stringCount;
    };
    struct RecordEntry
    {
        uint32_t nameId;
        std::string className;
        size_t dataOffset;
        uint32_t storedSize;
        uint32_t unpackedSize;
        uint32_t extra[2];
        uint32_t file;
    };

    bool Parse(uint8_t const* bytes, uint32_t size, ParsedFile& parsed) const;
    void MergeStrings(uint8_t const* bytes, ParsedFile const& parsed, LoadedFile& file);
    void UpdateChecksums(uint8_t const* bytes, uint32_t size, ParsedFile const& parsed);
    uint8_t* ReserveBuffer(uint32_t size);
    bool TranslateStringIds(uint8_t* record, uint32_t size, LoadedFile const& file) const;

    static constexpr uint32_t kMinimumVersion = 2;

    uint32_t m_checksums[4] = {};
    uint32_t m_firstHeader[6] = {};
    std::vector<uint8_t> m_recordData;
    std::vector<LoadedFile> m_files;
    // By record name: a fetch finds its entry in one look-up, without going
    // through the name's id.
    std::unordered_map<std::string, RecordEntry> m_records;
    StringTable m_strings;
    // One segment per later file, mapping its string indexes to merged ids.
    std::vector<int32_t> m_stringRemap;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferCapacity = 0;
    uint32_t m_bufferSize = 0;
};

} // namespace GAME
