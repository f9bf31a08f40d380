/*
 * Builds ZIP archives in memory from a list of entries, storing sizes, methods and extra fields as
 * given, so that an archive may also contradict itself. Adding an entry appends to the list, and
 * the extra-field setters then act on the entry added last. Build writes the local headers with
 * their data, then the directory, then the end record, noting offsets on the way because the later
 * parts refer back to the earlier ones.
 */
#include "tests/support/ZipWriter.h"

#include "core/BinaryWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/WrittenBytes.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <zlib.h>

namespace GAME::Test {

namespace {

uint32_t ZipCrc(std::string_view data)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size())));
}

} // namespace

// The fields local and directory headers share, from the method to the
// extra field's length.
void ZipWriter::WriteSharedFields(BinaryWriter& out, Entry const& entry, size_t extraSize)
{
    out.WriteUInt16(entry.method);
    // The modification time and date, two 16-bit fields, written together as zero.
    out.WriteUInt32(0);
    out.WriteUInt32(entry.crc);
    out.WriteUInt32(static_cast<uint32_t>(entry.stored.size()));
    out.WriteUInt32(entry.uncompressedSize);
    // Only the lengths go here; the directory header has more fixed fields before the name, so
    // callers write the name and extra bytes themselves.
    out.WriteUInt16(static_cast<uint16_t>(entry.name.size()));
    out.WriteUInt16(static_cast<uint16_t>(extraSize));
}

ZipWriter& ZipWriter::AddStored(std::string const& name, std::string_view data)
{
    AddRaw(name, 0, std::vector<uint8_t>(data.begin(), data.end()), static_cast<uint32_t>(data.size()));
    // AddRaw sets no checksum, so it is filled in on the entry just appended.
    m_entries.back().crc = ZipCrc(data);
    return *this;
}

ZipWriter& ZipWriter::AddDeflated(std::string const& name, std::string_view data)
{
    AddRaw(name, 8, Deflate(data), static_cast<uint32_t>(data.size()));
    // The checksum and uncompressed size describe the original data, not the deflated bytes.
    m_entries.back().crc = ZipCrc(data);
    return *this;
}

ZipWriter& ZipWriter::AddRaw(std::string const& name, uint16_t method, std::vector<uint8_t> stored,
                             uint32_t uncompressedSize)
{
    Entry entry;
    entry.name = name;
    entry.method = method;
    entry.stored = std::move(stored);
    entry.uncompressedSize = uncompressedSize;
    m_entries.push_back(std::move(entry));
    return *this;
}

ZipWriter& ZipWriter::AddClaiming(std::string const& name, uint32_t claimedSize)
{
    // Stored deflate blocks: a header byte (the last block's says so), the
    // length and its complement, then the bytes as they are.
    size_t remaining = claimedSize / 1032 + 1;
    std::vector<uint8_t> stream;
    stream.reserve(remaining + remaining / 0xFFFF * 5 + 5);
    while (remaining > 0) {
        // A stored block's length has 16 bits, so 70000 bytes split into 65535 and 4465.
        uint16_t const length = static_cast<uint16_t>(std::min<size_t>(remaining, 0xFFFF));
        remaining -= length;
        stream.push_back(remaining == 0 ? 1 : 0);
        // Length 1001 (0x03E9) is written as E9 03 and its complement as 16 FC. The cast is needed
        // because ~ yields an int.
        for (uint16_t half : {length, static_cast<uint16_t>(~length)}) {
            stream.push_back(static_cast<uint8_t>(half));
            stream.push_back(static_cast<uint8_t>(half >> 8));
        }
        stream.insert(stream.end(), length, 'x');
    }
    return AddRaw(name, 8, std::move(stream), claimedSize);
}

ZipWriter& ZipWriter::LocalExtra(std::vector<uint8_t> extra)
{
    // Needs an entry to act on: back() on an empty list is undefined.
    m_entries.back().localExtra = std::move(extra);
    return *this;
}

ZipWriter& ZipWriter::DirectoryExtra(std::vector<uint8_t> extra)
{
    m_entries.back().directoryExtra = std::move(extra);
    return *this;
}

ZipWriter& ZipWriter::Comment(std::string comment)
{
    m_comment = std::move(comment);
    return *this;
}

std::vector<uint8_t> ZipWriter::Build(Layout* layout) const
{
    BinaryWriter out(0);
    Layout where;
    for (Entry const& entry : m_entries) {
        where.localHeaders.push_back(out.GetLength());
        out.WriteUInt32(0x04034b50);
        // Version 2.0 is what deflate needs. The zero flags after it mean that the sizes are in
        // this header, not behind the data.
        out.WriteUInt16(20);
        out.WriteUInt16(0);
        WriteSharedFields(out, entry, entry.localExtra.size());
        out.WriteBytes(entry.name.data(), entry.name.size());
        out.WriteBytes(entry.localExtra.data(), entry.localExtra.size());
        out.WriteBytes(entry.stored.data(), entry.stored.size());
    }
    where.directory = out.GetLength();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry const& entry = m_entries[i];
        where.directoryHeaders.push_back(out.GetLength());
        out.WriteUInt32(0x02014b50);
        out.WriteUInt16(20);
        out.WriteUInt16(20);
        out.WriteUInt16(0);
        // The directory's extra field may differ in length from the local one, so an entry's data
        // can be located only from its local header.
        WriteSharedFields(out, entry, entry.directoryExtra.size());
        // Comment length, disk, internal and external attributes.
        out.WriteUInt16(0);
        out.WriteUInt16(0);
        out.WriteUInt16(0);
        out.WriteUInt32(0);
        // Both loops walk the entries in the same order, so index i is this entry's local header.
        out.WriteUInt32(static_cast<uint32_t>(where.localHeaders[i]));
        out.WriteBytes(entry.name.data(), entry.name.size());
        out.WriteBytes(entry.directoryExtra.data(), entry.directoryExtra.size());
    }
    where.endRecord = out.GetLength();
    out.WriteUInt32(0x06054b50);
    // Two zero disk numbers, then the entry count twice: for this disk and in total. The counts
    // are 16-bit, so they reach 65535 at most.
    out.WriteUInt16(0);
    out.WriteUInt16(0);
    out.WriteUInt16(static_cast<uint16_t>(m_entries.size()));
    out.WriteUInt16(static_cast<uint16_t>(m_entries.size()));
    out.WriteUInt32(static_cast<uint32_t>(where.endRecord - where.directory));
    out.WriteUInt32(static_cast<uint32_t>(where.directory));
    out.WriteUInt16(static_cast<uint16_t>(m_comment.size()));
    out.WriteBytes(m_comment.data(), m_comment.size());
    // Moved only now, as the offsets are needed up to the end record; callers without use for them
    // pass null.
    if (layout != nullptr)
        *layout = std::move(where);
    return WrittenBytes(out);
}

bool ZipWriter::Write(std::string const& path, Layout* layout) const
{
    // Build runs before the file is written, so the layout is filled in even when writing fails.
    return WriteFileContents(path, Build(layout));
}

std::vector<uint8_t> ZipWriter::Deflate(std::string_view data)
{
    z_stream stream{};
    // Negative window bits give raw deflate data without zlib's header and trailer, the form ZIP
    // entries hold.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case size, which lets one Z_FINISH call complete with no output
    // loop.
    std::vector<uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    // zlib's input pointer is not const by default, but deflate does not write through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int const result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Freed before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    return out;
}

void ZipWriter::PutUInt16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    // at() throws std::out_of_range past the end instead of growing the vector.
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void ZipWriter::PutUInt32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Low half first: 0x04034b50 is stored as 50 4B 03 04.
    PutUInt16(bytes, offset, static_cast<uint16_t>(value));
    PutUInt16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

ZipWriter MakeSampleLanguagePack()
{
    ZipWriter pack;
    pack.AddStored("language.def", "language=Deutsch\r\nversion=v1.1.9.3\r\nfonts=DE\r\nseparators=.!\r\n");
    // Begins with a UTF-8 byte order mark and has a mixed-case file name; its last two tags differ
    // by one final letter.
    pack.AddDeflated("Tags_A.TXT", "\xEF\xBB\xBFtagWord=Wort\ntagSecond=Sekunde\ntagSeconds=Sekunden\n");
    // The same file name and tag occur at the root and in two folders, each value naming its
    // place, so a lookup shows which file it came from.
    pack.AddStored("tags_b.txt", "tagB=B root\n");
    pack.AddDeflated("drisk/tags_b.txt", "tagB=B drisk\n");
    pack.AddDeflated("yelt/tags_b.txt", "tagB=B yelt\n");
    pack.AddStored("tags_console.txt", "tagConsole=Konsole\n");
    // The last line ends in a two-byte UTF-8 character, so its byte count and character count
    // differ.
    pack.AddDeflated("intro.txt", "Erste Zeile\nZweite Zeile\ndritte \xC3\xA4\n");
    return pack;
}

} // namespace GAME::Test
