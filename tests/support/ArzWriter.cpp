/*
 * Encodes records of typed fields into one database image: header, record data, record table,
 * string table and an optional trailer of checksums. Build gives field names, string values and
 * record names their ids from one StringPool, so the string table can be written only after the
 * records are encoded. Each section grows in its own buffer, because the header in front needs
 * their offsets and sizes. Build changes neither the writer nor its records, so it can be called
 * again.
 */
#include "tests/support/ArzWriter.h"

#include "core/BinaryWriter.h"
#include "tests/support/FileContents.h"

#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <unordered_map>

namespace GAME::Test {

namespace {

constexpr uint32_t kVersion = 3;
constexpr uint32_t kHeaderSize = 24;

// Numbers texts by first appearance, and an id is the text's index in m_texts: "mesh", "sounds",
// "mesh" give 0, 1, 0.
class StringPool
{
public:
    uint32_t Id(std::string const& text)
    {
        // The current count is offered as the new id; emplace ignores it when the text is already
        // known. Appending only after an insertion keeps ids and indices equal.
        auto [entry, inserted] = m_ids.emplace(text, static_cast<uint32_t>(m_texts.size()));
        if (inserted)
            m_texts.push_back(text);
        return entry->second;
    }
    std::vector<std::string> const& Texts() const { return m_texts; }

private:
    std::unordered_map<std::string, uint32_t> m_ids;
    std::vector<std::string> m_texts;
};

uint32_t Adler(uint8_t const* bytes, size_t size)
{
    // The inner call returns Adler-32's starting value, 1, which is also the result for an empty
    // range.
    return static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
}

} // namespace

ArzRecord& ArzRecord::Int(std::string const& field, std::vector<int32_t> const& values)
{
    // Negative values keep their bit pattern: -1 becomes 0xFFFFFFFF.
    std::vector<uint32_t> words(values.begin(), values.end());
    return Raw(kInt, field, words);
}

ArzRecord& ArzRecord::Float(std::string const& field, std::vector<float> const& values)
{
    std::vector<uint32_t> words(values.size());
    // Copies the bits, since converting element by element would turn 2.5 into 2; 2.5f is stored
    // as 0x40200000.
    std::memcpy(words.data(), values.data(), values.size() * sizeof(float));
    return Raw(kFloat, field, words);
}

ArzRecord& ArzRecord::String(std::string const& field, std::vector<std::string> const& values)
{
    // The texts are kept as they are, because ids exist only once Build has its pool.
    m_fields.push_back({kString, field, {}, values});
    return *this;
}

ArzRecord& ArzRecord::Bool(std::string const& field, std::vector<bool> const& values)
{
    std::vector<uint32_t> words(values.begin(), values.end());
    return Raw(kBool, field, words);
}

ArzRecord& ArzRecord::Raw(uint16_t type, std::string const& field, std::vector<uint32_t> const& words)
{
    m_fields.push_back({type, field, words, {}});
    return *this;
}

ArzRecord& ArzRecord::Bytes(std::vector<uint8_t> bytes)
{
    m_bytes = std::move(bytes);
    // From here on Build ignores the typed fields, including ones added later, but still writes
    // the record's name and class in the table.
    m_raw = true;
    return *this;
}

void ArzWriter::AddStrings(std::vector<std::string> const& texts)
{
    m_strings.insert(m_strings.end(), texts.begin(), texts.end());
}

ArzRecord& ArzWriter::AddRecord(std::string const& name, std::string const& className)
{
    return m_records.emplace_back(name, className);
}

std::vector<uint8_t> ArzWriter::Build(Layout* layoutOut) const
{
    StringPool pool;
    // Runs before any record is encoded, so these texts take the lowest ids. A repeated text gets
    // no second id.
    for (std::string const& text : m_strings)
        pool.Id(text);

    struct Entry
    {
        uint32_t name;
        std::string const* className;
        uint32_t offset;
        uint32_t stored;
        uint32_t unpacked;
    };
    std::vector<Entry> entries;
    BinaryWriter data(1024);
    for (ArzRecord const& record : m_records) {
        BinaryWriter encoded(1024);
        if (record.m_raw) {
            encoded.WriteBytes(record.m_bytes.data(), record.m_bytes.size());
        } else {
            for (ArzRecord::Field const& field : record.m_fields) {
                // The typed methods fill only one of the two lists, so the sum is the number of
                // values.
                size_t const count = field.strings.size() + field.words.size();
                // The type sits in the low 16 bits and the count in the high 16, so a field can
                // hold at most 65535 values. Two strings give 0x00020002.
                encoded.WriteUInt32(field.type | static_cast<uint32_t>(count) << 16);
                encoded.WriteUInt32(pool.Id(field.name));
                for (std::string const& text : field.strings)
                    encoded.WriteUInt32(pool.Id(text));
                for (uint32_t word : field.words)
                    encoded.WriteUInt32(word);
            }
        }
        // The offset is the length of the data before this record is appended, so it is relative
        // to the record data, not to the file. The record's name is numbered after its fields; the
        // stored size is filled in below.
        Entry entry{pool.Id(record.m_name), &record.m_className, static_cast<uint32_t>(data.GetLength()), 0,
                    static_cast<uint32_t>(encoded.GetLength())};
        if (m_compressed) {
            int const bound = LZ4_compressBound(static_cast<int>(encoded.GetLength()));
            std::vector<char> block(static_cast<size_t>(bound));
            int const packed = LZ4_compress_default(reinterpret_cast<char const*>(encoded.GetBuffer()), block.data(),
                                                    static_cast<int>(encoded.GetLength()), bound);
            // The block is stored even if it came out larger than the record; a buffer of
            // LZ4_compressBound bytes leaves room for that.
            data.WriteBytes(block.data(), static_cast<size_t>(packed));
            entry.stored = static_cast<uint32_t>(packed);
        } else {
            data.WriteBytes(encoded.GetBuffer(), encoded.GetLength());
            entry.stored = entry.unpacked;
        }
        entries.push_back(entry);
    }

    BinaryWriter file(1024);
    Layout layout;
    layout.tableOffset = kHeaderSize + static_cast<uint32_t>(data.GetLength());
    BinaryWriter records(1024);
    for (Entry const& entry : entries) {
        records.WriteUInt32(entry.name);
        // The class name is written out in the table itself, while the record name is only an id.
        records.WriteString(*entry.className);
        records.WriteUInt32(entry.offset);
        records.WriteUInt32(entry.stored);
        records.WriteUInt32(entry.unpacked);
        records.WriteUInt32(0);
        records.WriteUInt32(0);
    }
    layout.tableSize = static_cast<uint32_t>(records.GetLength());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Layout gives file positions, so the header size is added: the first record, at data
        // offset 0, lies at 24.
        layout.records.push_back(
            {m_records[i].m_name, kHeaderSize + entries[i].offset, entries[i].stored, entries[i].unpacked});
    }
    layout.stringOffset = layout.tableOffset + layout.tableSize;
    BinaryWriter strings(1024);
    strings.WriteUInt32(static_cast<uint32_t>(pool.Texts().size()));
    for (std::string const& text : pool.Texts())
        strings.WriteString(text);
    layout.stringSize = static_cast<uint32_t>(strings.GetLength());

    // The version takes the low bits, bit 16 marks compression and bit 17 the trailer; with both
    // set the word is 0x00030003.
    uint32_t flags = kVersion;
    if (m_compressed)
        flags |= 1u << 16;
    if (m_trailer)
        flags |= 1u << 17;
    file.WriteUInt32(flags);
    file.WriteUInt32(layout.tableOffset);
    file.WriteUInt32(layout.tableSize);
    file.WriteUInt32(static_cast<uint32_t>(entries.size()));
    file.WriteUInt32(layout.stringOffset);
    file.WriteUInt32(layout.stringSize);
    // The sections must follow in this order directly after the six header words, because the
    // offsets above were computed that way.
    file.WriteBytes(data.GetBuffer(), data.GetLength());
    file.WriteBytes(records.GetBuffer(), records.GetLength());
    file.WriteBytes(strings.GetBuffer(), strings.GetLength());
    std::vector<uint8_t> bytes(file.GetBuffer(), file.GetBuffer() + file.GetLength());
    if (m_trailer) {
        uint32_t words[4];
        // Computed before the trailer is appended, so the whole-file checksum does not cover the
        // trailer itself.
        TrailerWords(bytes, layout, words);
        BinaryWriter trailer(16);
        trailer.WriteUInt32x4(words[0], words[1], words[2], words[3]);
        bytes.insert(bytes.end(), trailer.GetBuffer(), trailer.GetBuffer() + trailer.GetLength());
    }
    if (layoutOut)
        *layoutOut = layout;
    return bytes;
}

void ArzWriter::TrailerWords(std::vector<uint8_t> const& file, Layout const& layout, uint32_t words[4])
{
    words[0] = Adler(file.data(), file.size());
    words[1] = Adler(file.data() + layout.stringOffset, layout.stringSize);
    words[2] = Adler(file.data() + kHeaderSize, layout.tableOffset - kHeaderSize);
    words[3] = Adler(file.data() + layout.tableOffset, layout.tableSize);
}

bool ArzWriter::WriteFile(std::string const& path) const
{
    std::vector<uint8_t> const bytes = Build();
    return WriteFileContents(path, bytes);
}

std::vector<uint8_t> MakeSampleMainDatabase(bool compressed, ArzWriter::Layout* layout)
{
    ArzWriter writer(compressed);
    // With no texts listed first, ids follow the encoding order: "health" is 0, "speed" 1 and
    // "mesh" 2.
    writer.AddRecord("records/creature/wolf.dbr", "Monster")
        .Int("health", {100})
        .Float("speed", {2.5f})
        .String("mesh", {"meshes/wolf.msh"})
        .String("sounds", {"growl.wav", "bark.wav"})
        .Bool("hostile", {true});
    writer.AddRecord("records/item/sword.dbr", "Weapon").Int("damage", {7}).String("mesh", {"meshes/sword.msh"});
    return writer.Build(layout);
}

std::vector<uint8_t> MakeSampleModDatabase(bool compressed, ArzWriter::Layout* layout)
{
    ArzWriter writer(compressed);
    // These take ids 0 to 4, so "mesh" is 4 here but 2 in the main database, and "health" is 5
    // instead of 0. A reader that mixes up the two files' ids gets wrong texts.
    writer.AddStrings({"mods/readme", "meshes/dire_wolf.msh", "howl.wav", "sounds", "mesh"});
    writer.AddRecord("records/creature/wolf.dbr", "Monster")
        .Int("health", {250})
        .String("mesh", {"meshes/dire_wolf.msh"})
        .String("sounds", {"howl.wav"})
        .Int("packsize", {5});
    writer.AddRecord("records/mod/totem.dbr", "Item").String("mesh", {"meshes/wolf.msh"}).Bool("hostile", {false});
    return writer.Build(layout);
}

} // namespace GAME::Test
