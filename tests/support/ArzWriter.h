#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace GAME::Test {

// One record of an ".arz" database under construction: typed fields in the
// order they are added, or raw bytes for tests that damage a record.
class ArzRecord
{
public:
    enum Type : uint16_t
    {
        kInt = 0,
        kFloat = 1,
        kString = 2,
        kBool = 3,
    };

    ArzRecord(std::string name, std::string className) : m_name(std::move(name)), m_className(std::move(className)) {}

    ArzRecord& Int(std::string const& field, std::vector<int32_t> const& values);
    ArzRecord& Float(std::string const& field, std::vector<float> const& values);
    ArzRecord& String(std::string const& field, std::vector<std::string> const& values);
    ArzRecord& Bool(std::string const& field, std::vector<bool> const& values);
    // A field of any type code with raw value words (string values are not
    // string ids here).
    ArzRecord& Raw(uint16_t type, std::string const& field, std::vector<uint32_t> const& words);
    // Replaces the encoded fields by these bytes as they stand.
    ArzRecord& Bytes(std::vector<uint8_t> bytes);

    std::string const& GetName() const { return m_name; }

private:
    friend class ArzWriter;
    struct Field
    {
        uint16_t type;
        std::string name;
        std::vector<uint32_t> words;
        std::vector<std::string> strings;
    };

    std::string m_name;
    std::string m_className;
    std::vector<Field> m_fields;
    std::vector<uint8_t> m_bytes;
    bool m_raw = false;
};

// Writes ".arz" database archives for tests, benchmarks and fuzz seeds: the
// 24-byte header, the record data (one LZ4 block per record when compressed),
// the record table, the file's string table and the checksum trailer.
class ArzWriter
{
public:
    struct Layout
    {
        // Where each record's stored bytes lie in the file, in writing order.
        struct Record
        {
            std::string name;
            uint32_t fileOffset;
            uint32_t storedSize;
            uint32_t unpackedSize;
        };
        std::vector<Record> records;
        uint32_t tableOffset = 0;
        uint32_t tableSize = 0;
        uint32_t stringOffset = 0;
        uint32_t stringSize = 0;
    };

    explicit ArzWriter(bool compressed, bool trailer = true) : m_compressed(compressed), m_trailer(trailer) {}

    // Puts texts into the string table first, in this order, so a test can
    // give two files different ids for the same text.
    void AddStrings(std::vector<std::string> const& texts);
    // The reference stays valid while the writer lives.
    ArzRecord& AddRecord(std::string const& name, std::string const& className = "Record");

    std::vector<uint8_t> Build(Layout* layout = nullptr) const;
    bool WriteFile(std::string const& path) const;

    // The trailer words the writer stores: Adler-32 from 1 over the whole file
    // before the trailer, the string table, the record data and the record
    // table.
    static void TrailerWords(std::vector<uint8_t> const& file, Layout const& layout, uint32_t words[4]);

private:
    bool m_compressed;
    bool m_trailer;
    std::vector<std::string> m_strings;
    // A deque, so the references AddRecord hands out stay valid.
    std::deque<ArzRecord> m_records;
};

// The databases the tests read and the fuzz corpus starts from. The main one
// has "records/creature/wolf.dbr" (Monster: health 100, speed 2.5, mesh
// "meshes/wolf.msh", sounds "growl.wav" and "bark.wav", hostile true) and
// "records/item/sword.dbr" (Weapon: damage 7, mesh "meshes/sword.msh"). The
// mod lists texts of its own first, so its ids differ from the main file's,
// and replaces the wolf (health 250, mesh "meshes/dire_wolf.msh", sounds
// "howl.wav", packsize 5) and adds "records/mod/totem.dbr" (Item: mesh
// "meshes/wolf.msh", hostile false).
std::vector<uint8_t> MakeSampleMainDatabase(bool compressed, ArzWriter::Layout* layout = nullptr);
std::vector<uint8_t> MakeSampleModDatabase(bool compressed, ArzWriter::Layout* layout = nullptr);

} // namespace GAME::Test
