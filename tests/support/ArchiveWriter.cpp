/*
 * Collects entries in memory and lays them out as one archive: a padded header, the stored blocks,
 * the part records, the names and the entry records. Build and Write both call Plan for the
 * offsets and then WriteTo, which stores them. Those two must walk the entries in the same order
 * and count the same sizes, or the offsets point at the wrong bytes. Flag 1 marks an entry with a
 * name, flag 2 one with part records.
 */
#include "tests/support/ArchiveWriter.h"

#include "core/BinaryWriter.h"

#include <lz4.h>

#include <cstdio>
#include <random>

namespace GAME::Test {

void ArchiveWriter::AddRaw(std::string const& name, std::vector<uint8_t> const& data, FileTime time)
{
    Entry entry;
    entry.flags = 1;
    entry.name = name;
    entry.time = time;
    entry.unpackedSize = static_cast<uint32_t>(data.size());
    // The whole data becomes one part, so Plan gives it a position like any other block, but
    // without flag 2 it gets no part record. Empty data still makes a part, of zero bytes.
    entry.parts.push_back(Part{data, entry.unpackedSize});
    m_entries.push_back(std::move(entry));
}

bool ArchiveWriter::AddParted(std::string const& name, std::vector<uint8_t> const& data,
                              std::vector<PartKind> const& kinds, FileTime time)
{
    Entry entry;
    entry.flags = 1 | 2;
    entry.name = name;
    entry.time = time;
    entry.unpackedSize = static_cast<uint32_t>(data.size());
    bool asAsked = true;
    // Cuts the data every kPartSize bytes, and the last part takes the rest: kPartSize + 1000
    // bytes give two parts, the second of 1000 bytes. Empty data gives no parts and the method
    // returns true.
    for (size_t start = 0, k = 0; start < data.size(); start += kPartSize, ++k) {
        size_t const size = std::min<size_t>(kPartSize, data.size() - start);
        Part part;
        part.unpackedSize = static_cast<uint32_t>(size);
        part.stored.assign(data.begin() + start, data.begin() + start + size);
        if (k >= kinds.size() || kinds[k] == PART_LZ4) {
            std::vector<uint8_t> packed(LZ4_compressBound(static_cast<int>(size)));
            int const packedSize = LZ4_compress_default(reinterpret_cast<char const*>(data.data() + start),
                                                        reinterpret_cast<char*>(packed.data()), static_cast<int>(size),
                                                        static_cast<int>(packed.size()));
            // The raw copy is already in place, so a failed compression or one that saves nothing
            // simply leaves it there. A packed size equal to the part's size counts as no gain.
            if (packedSize > 0 && static_cast<size_t>(packedSize) < size) {
                // The buffer was sized for the worst case; it is trimmed because Plan and WriteTo
                // take the stored size from the vector's length.
                packed.resize(packedSize);
                part.stored = std::move(packed);
            } else {
                asAsked = false;
            }
        }
        entry.parts.push_back(std::move(part));
    }
    m_entries.push_back(std::move(entry));
    return asAsked;
}

void ArchiveWriter::AddUnused()
{
    // Flags of 0 and no parts mean that the slot adds no data and no name, but it still takes a
    // 44-byte entry record.
    m_entries.push_back(Entry());
}

// Works out each offset by summing sizes in the order WriteTo writes them. A single raw entry "a"
// of 10 bytes has its block at 2048, the part and string tables both at 2058 (no part records),
// the entries at 2060 (the name and its zero) and a total size of 2104.
ArchiveWriter::Layout ArchiveWriter::Plan() const
{
    Layout layout;
    uint32_t position = kHeaderSize;
    uint32_t strings = 0;
    for (Entry const& entry : m_entries) {
        for (Part const& part : entry.parts) {
            layout.partPositions.push_back(position);
            position += static_cast<uint32_t>(part.stored.size());
        }
        if (entry.flags & 1)
            strings += static_cast<uint32_t>(entry.name.size()) + 1;
    }
    uint32_t partRecords = 0;
    for (Entry const& entry : m_entries)
        partRecords += (entry.flags & 2) ? static_cast<uint32_t>(entry.parts.size()) : 0;
    layout.partTable = position;
    layout.stringTable = layout.partTable + partRecords * 12;
    layout.entries = layout.stringTable + strings;
    layout.size = layout.entries + static_cast<uint32_t>(m_entries.size()) * 44;
    return layout;
}

void ArchiveWriter::WriteTo(BinaryWriter& writer, Layout const& layout) const
{
    // The fourth byte is the literal's terminating zero.
    writer.WriteBytes("ARC", 4);
    writer.WriteUInt32(3);
    writer.WriteUInt32(static_cast<uint32_t>(m_entries.size()));
    // The number of part records is recovered from the space Plan left for them, 12 bytes each.
    writer.WriteUInt32((layout.stringTable - layout.partTable) / 12);
    writer.WriteUInt32(0);
    writer.WriteUInt32(layout.entries - layout.stringTable);
    writer.WriteUInt32(layout.partTable);
    // The seven fields above take 28 bytes; the padding brings the first block to kHeaderSize,
    // where Plan starts counting.
    std::vector<uint8_t> const padding(kHeaderSize - 28, 0);
    writer.WriteBytes(padding.data(), padding.size());

    for (Entry const& entry : m_entries) {
        for (Part const& part : entry.parts)
            writer.WriteBytes(part.stored.data(), part.stored.size());
    }
    size_t part = 0;
    for (Entry const& entry : m_entries) {
        for (Part const& record : entry.parts) {
            if (entry.flags & 2) {
                writer.WriteUInt32(layout.partPositions[part]);
                writer.WriteUInt32(static_cast<uint32_t>(record.stored.size()));
                writer.WriteUInt32(record.unpackedSize);
            }
            // Counts the blocks of raw entries too, since partPositions lists them all. In the
            // sample archive the raw first entry is block 0, so the parts of "sounds/long.wav" are
            // blocks 1 to 3.
            ++part;
        }
    }
    for (Entry const& entry : m_entries) {
        if (entry.flags & 1)
            writer.WriteBytes(entry.name.c_str(), entry.name.size() + 1);
    }

    // Three separate cursors: nameOffset is relative to the string table, partIndex counts all
    // blocks, and partRecord counts only those that have a part record.
    uint32_t nameOffset = 0;
    uint32_t partIndex = 0;
    uint32_t partRecord = 0;
    for (Entry const& entry : m_entries) {
        uint32_t stored = 0;
        for (Part const& record : entry.parts)
            stored += static_cast<uint32_t>(record.stored.size());
        bool const parted = entry.flags & 2;
        writer.WriteUInt32(entry.flags);
        // An entry without parts must not look up a position: at the end of the list partIndex is
        // already one past the last block.
        writer.WriteUInt32(entry.parts.empty() ? 0 : layout.partPositions[partIndex]);
        writer.WriteUInt32(stored);
        writer.WriteUInt32(entry.unpackedSize);
        writer.WriteUInt32(0);
        writer.WriteUInt32(entry.time.low);
        writer.WriteUInt32(entry.time.high);
        writer.WriteUInt32(parted ? static_cast<uint32_t>(entry.parts.size()) : 0);
        writer.WriteUInt32(parted ? partRecord : 0);
        writer.WriteUInt32((entry.flags & 1) ? static_cast<uint32_t>(entry.name.size()) : 0);
        writer.WriteUInt32((entry.flags & 1) ? nameOffset : 0);
        if (entry.flags & 1)
            nameOffset += static_cast<uint32_t>(entry.name.size()) + 1;
        partIndex += static_cast<uint32_t>(entry.parts.size());
        if (parted)
            partRecord += static_cast<uint32_t>(entry.parts.size());
    }
}

std::vector<uint8_t> ArchiveWriter::Build(Layout* layout) const
{
    Layout const planned = Plan();
    BinaryWriter writer(planned.size);
    WriteTo(writer, planned);
    if (layout)
        *layout = planned;
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool ArchiveWriter::Write(std::string const& path, Layout* layout) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    Layout const planned = Plan();
    BinaryWriter writer(BinaryWriter::Stream{file});
    WriteTo(writer, planned);
    // The layout is handed out even if writing failed, so callers must go by the return value.
    // When the file cannot be opened, it is left untouched.
    if (layout)
        *layout = planned;
    return !writer.HasFailed();
}

void ArchiveWriter::VisitParts(
    std::function<void(uint8_t const* stored, size_t storedSize, uint32_t unpackedSize)> const& visit) const
{
    for (Entry const& entry : m_entries) {
        if (!(entry.flags & 2))
            continue;
        for (Part const& part : entry.parts)
            visit(part.stored.data(), part.stored.size(), part.unpackedSize);
    }
}

void ArchiveWriter::PutUInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Bytes that would fall past the end are dropped: 0x01020304 stored two bytes before the end
    // writes only 04 and 03.
    for (int i = 0; i < 4 && offset + i < bytes.size(); ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> MakeCompressibleData(size_t size, uint32_t seed)
{
    static char const* const kWords[] = {"stone ",   "river ", "ember ", "crown ",    "shadow ", "gate ",
                                         "lantern ", "oak ",   "frost ", "merchant ", "tower ",  "ash "};
    // This generator turns a seed of 0 into 1, so without the + 1 the seeds 0 and 1 would give the
    // same data.
    std::minstd_rand random(seed + 1);
    std::vector<uint8_t> data;
    data.reserve(size);
    while (data.size() < size) {
        std::string word = kWords[random() % std::size(kWords)];
        // A number now and then keeps the text from repeating too well.
        if (random() % 4 == 0)
            word += std::to_string(random() % 1000) + ' ';
        for (char c : word) {
            // Cuts the last word short so that the result has exactly the size asked for.
            if (data.size() == size)
                break;
            data.push_back(static_cast<uint8_t>(c));
        }
    }
    return data;
}

std::vector<uint8_t> MakeRandomData(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data)
        byte = static_cast<uint8_t>(random());
    return data;
}

ArchiveWriter MakeSampleArchive()
{
    ArchiveWriter writer;
    writer.AddRaw("textures/a.tex", MakeCompressibleData(5000, 1), FileTime{0x1234, 0x01D9});
    // Starts with raw bytes LZ4 cannot shrink, then text, ending short of a
    // whole part.
    std::vector<uint8_t> sound = MakeRandomData(ArchiveWriter::kPartSize, 2);
    // With the random bytes filling exactly the first part, this text fills the second and leaves
    // 1000 bytes for the third, which matches the three kinds passed below.
    std::vector<uint8_t> const text = MakeCompressibleData(ArchiveWriter::kPartSize + 1000, 3);
    sound.insert(sound.end(), text.begin(), text.end());
    writer.AddParted("sounds/long.wav", sound,
                     {ArchiveWriter::PART_RAW, ArchiveWriter::PART_LZ4, ArchiveWriter::PART_LZ4});
    writer.AddRaw("empty.txt", {});
    writer.AddUnused();
    writer.AddRaw("textures/b.atex", MakeCompressibleData(300, 4));
    // AddRaw does not look for an existing name, so both entries stay in the archive, the older
    // one first.
    writer.AddRaw("twice.txt", {'o', 'l', 'd'});
    writer.AddRaw("twice.txt", {'n', 'e', 'w'});
    return writer;
}

} // namespace GAME::Test
