#pragma once

#include "resources/FileTime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
class BinaryWriter;
}

namespace GAME::Test {

// Writes ".arc" resource archives for tests, benchmarks and fuzz seeds: raw
// entries, entries in parts of 0x40000 bytes (each part raw or LZ4), unused
// slots. Not part of the library. Single-threaded.
class ArchiveWriter
{
public:
    static constexpr uint32_t kPartSize = 0x40000;
    static constexpr uint32_t kHeaderSize = 2048;

    enum PartKind
    {
        PART_RAW,
        PART_LZ4,
    };

    // Where the tables of a built archive start, for tests that damage them.
    struct Layout
    {
        uint32_t partTable = 0;
        uint32_t stringTable = 0;
        uint32_t entries = 0;
        uint32_t size = 0;
        // Where each stored block begins, in entry order (a raw entry is one block).
        std::vector<uint32_t> partPositions;

        uint32_t PartRecord(uint32_t part) const { return partTable + part * 12; }
        uint32_t EntryRecord(uint32_t entry) const { return entries + entry * 44; }
    };

    // An entry stored whole and raw.
    void AddRaw(std::string const& name, std::vector<uint8_t> const& data, FileTime time = FileTime());
    // An entry cut into parts; part k is stored as kinds[k] (LZ4 when the list
    // is shorter). An LZ4 part that would not shrink is stored raw, as the
    // format requires; returns false then.
    bool AddParted(std::string const& name, std::vector<uint8_t> const& data, std::vector<PartKind> const& kinds = {},
                   FileTime time = FileTime());
    // An entry slot that is not in use.
    void AddUnused();

    std::vector<uint8_t> Build(Layout* layout = nullptr) const;
    bool Write(std::string const& path, Layout* layout = nullptr) const;

    // Calls `visit` with the stored bytes and unpacked size of every part of
    // every parted entry, in archive order.
    void
    VisitParts(std::function<void(uint8_t const* stored, size_t storedSize, uint32_t unpackedSize)> const& visit) const;

    // Stores a little-endian u32 into built bytes.
    static void PutUInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

private:
    struct Part
    {
        std::vector<uint8_t> stored;
        uint32_t unpackedSize = 0;
    };
    struct Entry
    {
        uint32_t flags = 0;
        std::string name;
        FileTime time;
        uint32_t unpackedSize = 0;
        // One raw part for a whole entry.
        std::vector<Part> parts;
    };

    Layout Plan() const;
    void WriteTo(BinaryWriter& writer, Layout const& layout) const;

    std::vector<Entry> m_entries;
};

// Bytes that look like text: LZ4 shrinks them to roughly half. The same seed
// gives the same bytes.
std::vector<uint8_t> MakeCompressibleData(size_t size, uint32_t seed);
// Bytes LZ4 cannot shrink.
std::vector<uint8_t> MakeRandomData(size_t size, uint32_t seed);

// The archive the tests read back and the fuzzer starts from: a raw entry
// "textures/a.tex", a parted entry "sounds/long.wav" (one raw part, two LZ4
// parts), an empty entry, an unused slot, a name that ends in "atex" and two
// entries of one name.
ArchiveWriter MakeSampleArchive();

} // namespace GAME::Test
