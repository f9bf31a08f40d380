#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {
class BinaryWriter;
}

namespace GAME::Test {

// Writes ZIP files for tests, benchmarks and fuzz seeds: stored and deflated
// entries, entries of any method with bytes given as they are stored, local
// extra fields that differ from the directory's, duplicate names and a
// comment after the end record. Not part of the library. Single-threaded.
class ZipWriter
{
public:
    // Where the parts of a built file start, for tests that damage them.
    struct Layout
    {
        std::vector<size_t> localHeaders;
        std::vector<size_t> directoryHeaders;
        size_t directory = 0;
        size_t endRecord = 0;
    };

    ZipWriter& AddStored(std::string const& name, std::string_view data);
    ZipWriter& AddDeflated(std::string const& name, std::string_view data);
    // An entry whose stored bytes, method and recorded uncompressed size are
    // given as they are, for damaged and unknown entries.
    ZipWriter& AddRaw(std::string const& name, uint16_t method, std::vector<uint8_t> stored, uint32_t uncompressedSize);
    // A deflated entry that claims `claimedSize` bytes over a valid stream
    // just long enough for the claim to look plausible (no stream grows its
    // data more than 1,032 times), which inflates to about 1/1032 of it:
    // what a hostile pack gives a reader that allocates the claim.
    ZipWriter& AddClaiming(std::string const& name, uint32_t claimedSize);
    // Extra fields of the last entry added: in its local header, and in its
    // directory header.
    ZipWriter& LocalExtra(std::vector<uint8_t> extra);
    ZipWriter& DirectoryExtra(std::vector<uint8_t> extra);
    // A comment after the end record (its length in the end record).
    ZipWriter& Comment(std::string comment);

    std::vector<uint8_t> Build(Layout* layout = nullptr) const;
    bool Write(std::string const& path, Layout* layout = nullptr) const;

    // The data as a raw deflate stream, as a deflated entry stores it.
    static std::vector<uint8_t> Deflate(std::string_view data);
    // Little-endian values into built bytes.
    static void PutUInt16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
    static void PutUInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

    // Offsets of the fields that tests damage.
    static constexpr size_t kDirectoryMethod = 10;
    static constexpr size_t kDirectoryCompressedSize = 20;
    static constexpr size_t kDirectoryUncompressedSize = 24;
    static constexpr size_t kDirectoryNameLength = 28;
    static constexpr size_t kDirectoryLocalOffset = 42;
    static constexpr size_t kEndCount = 10;
    static constexpr size_t kEndDirectorySize = 12;
    static constexpr size_t kEndDirectoryOffset = 16;
    static constexpr size_t kLocalExtraLength = 28;

private:
    struct Entry
    {
        std::string name;
        uint16_t method = 0;
        std::vector<uint8_t> stored;
        uint32_t uncompressedSize = 0;
        uint32_t crc = 0;
        std::vector<uint8_t> localExtra;
        std::vector<uint8_t> directoryExtra;
    };

    static void WriteSharedFields(BinaryWriter& out, Entry const& entry, size_t extraSize);

    std::vector<Entry> m_entries;
    std::string m_comment;
};

// A community language pack ("Deutsch", made for v1.1.9.3, fonts "DE")
// translating the sample tag files: "tags_a.txt" (with a byte-order mark)
// at the root, "tags_b.txt" at the root and under "drisk/" and "yelt/"
// (each with its own "tagB"), a "tags_console.txt" and a text file
// "intro.txt" of three lines.
ZipWriter MakeSampleLanguagePack();

} // namespace GAME::Test
