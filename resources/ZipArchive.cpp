/*
 * Opens a ZIP file, keeps its central directory in memory and extracts entries by name. Open runs
 * ReadDirectory, which checks the end record and fills m_entries; nothing is extracted until
 * ReadFile or ReadEntry asks for it. Both take the same path: Find the entry, test its recorded
 * sizes with IsPlausible, let LocateData get past the local header, then copy stored bytes or run
 * Inflate. The extracting methods keep their working state in locals and read at explicit offsets,
 * so they share only m_file and m_entries, which they do not change.
 */
#include "resources/ZipArchive.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"

#include <algorithm>
#include <utility>

#include <zlib.h>

namespace GAME {

namespace {

constexpr uint32_t kEndRecordSignature = 0x06054b50;
constexpr uint32_t kDirectoryHeaderSignature = 0x02014b50;
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kDirectoryHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// Puts the value together byte by byte, low byte first, so neither the machine's byte order nor
// the alignment of `bytes` matters.
uint16_t UInt16At(uint8_t const* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t UInt32At(uint8_t const* bytes)
{
    return static_cast<uint32_t>(UInt16At(bytes)) | static_cast<uint32_t>(UInt16At(bytes + 2)) << 16;
}

// Compressed bytes read from the file at a time, and the first room a
// growing output gets; it doubles from there as the stream fills it.
constexpr size_t kInflateInputPiece = 64 * 1024;
constexpr size_t kFirstOutputRoom = 64 * 1024;

} // namespace

bool ZipArchive::Open(std::string const& path, bool readOnly)
{
    Close();
    // The file must be open before its status or directory can be read. A failure in any of the
    // three closes it again, so IsOpen is true only with a complete directory.
    if (!m_file.Open(path.c_str()) || (!readOnly && !m_file.GetStatus().writable) || !ReadDirectory()) {
        Close();
        return false;
    }
    return true;
}

void ZipArchive::Close()
{
    m_file.Close();
    m_entries.clear();
}

bool ZipArchive::ReadDirectory()
{
    uint64_t const fileSize = m_file.GetStatus().size;
    if (fileSize < kEndRecordSize)
        return false;
    uint64_t const endOffset = fileSize - kEndRecordSize;
    uint8_t end[kEndRecordSize];
    if (m_file.ReadAt(endOffset, end, sizeof(end)) != sizeof(end) || UInt32At(end) != kEndRecordSignature)
        return false;
    uint16_t const count = UInt16At(end + 10);
    uint32_t const directorySize = UInt32At(end + 12);
    uint32_t const directoryOffset = UInt32At(end + 16);
    // The directory lies between the entries' data and the end record.
    if (directoryOffset > endOffset || directorySize > endOffset - directoryOffset ||
        count > directorySize / kDirectoryHeaderSize)
        return false;
    std::vector<uint8_t> bytes(directorySize);
    if (m_file.ReadAt(directoryOffset, bytes.data(), bytes.size()) != bytes.size())
        return false;
    BinaryReader directory(std::move(bytes));
    // Collected in a local list and moved to m_entries only when every header has been read, so a
    // damaged one leaves no partial directory.
    std::vector<Entry> entries;
    entries.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t header[kDirectoryHeaderSize];
        if (!directory.ReadBytes(header, sizeof(header)) || UInt32At(header) != kDirectoryHeaderSignature)
            return false;
        Entry entry;
        entry.method = UInt16At(header + 10);
        entry.compressedSize = UInt32At(header + 20);
        entry.uncompressedSize = UInt32At(header + 24);
        uint16_t const nameLength = UInt16At(header + 28);
        // The extra field and the entry's comment follow the name. Skipping both puts the reader
        // on the next header, whose signature the next round checks.
        size_t const skipped = size_t{UInt16At(header + 30)} + UInt16At(header + 32);
        entry.localHeaderOffset = UInt32At(header + 42);
        entry.name.resize(nameLength);
        if (!directory.ReadBytes(entry.name.data(), nameLength) || !directory.Skip(skipped))
            return false;
        entries.push_back(std::move(entry));
    }
    m_entries = std::move(entries);
    return true;
}

ZipArchive::Entry const* ZipArchive::Find(std::string_view name) const
{
    // Searched from the back, so that the later of two equal names is found first.
    for (auto entry = m_entries.rbegin(); entry != m_entries.rend(); ++entry) {
        if (EqualsIgnoringCase(entry->name, name))
            return &*entry;
    }
    return nullptr;
}

bool ZipArchive::Contains(std::string_view name) const
{
    return Find(name) != nullptr;
}

uint32_t ZipArchive::GetFileSize(std::string_view name) const
{
    Entry const* entry = Find(name);
    // This is the size the directory records, not yet tested against the data: extraction can
    // still fail for an entry with a size here.
    return entry ? entry->uncompressedSize : 0;
}

bool ZipArchive::LocateData(Entry const& entry, uint64_t& dataOffset) const
{
    uint64_t const fileSize = m_file.GetStatus().size;
    uint8_t header[kLocalHeaderSize];
    // The offset is compared first, so that the subtraction cannot wrap. With 64-bit offsets,
    // adding the header size and two 16-bit lengths below cannot overflow either.
    if (entry.localHeaderOffset > fileSize || fileSize - entry.localHeaderOffset < kLocalHeaderSize ||
        m_file.ReadAt(entry.localHeaderOffset, header, sizeof(header)) != sizeof(header) ||
        UInt32At(header) != kLocalHeaderSignature)
        return false;
    // The local header's name and extra field may differ from the
    // directory's; only their lengths matter here.
    dataOffset = entry.localHeaderOffset + kLocalHeaderSize + UInt16At(header + 26) + UInt16At(header + 28);
    return dataOffset <= fileSize && entry.compressedSize <= fileSize - dataOffset;
}

bool ZipArchive::IsPlausible(Entry const& entry) const
{
    // Empty entries are refused here, which leaves 0 from ReadFile to mean that nothing was
    // extracted.
    if (entry.uncompressedSize == 0 || entry.compressedSize > m_file.GetStatus().size)
        return false;
    if (entry.method == kMethodStored)
        return entry.compressedSize == entry.uncompressedSize;
    // No deflate stream grows its data by more than 1,032 times.
    return entry.method == kMethodDeflated && entry.uncompressedSize / 1032 <= entry.compressedSize;
}

bool ZipArchive::Inflate(Entry const& entry, uint64_t dataOffset, uint8_t* fixed, std::string* grown) const
{
    uint32_t const size = entry.uncompressedSize;
    z_stream stream{};
    // Negative window bits select raw deflate data, as ZIP entries hold it, without zlib's header
    // and checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    std::vector<uint8_t> input(std::min<size_t>(entry.compressedSize, kInflateInputPiece));
    uint64_t read = 0;
    // Room for one byte past the recorded size: a stream that writes it runs
    // longer than its entry, while one that ends there is whole.
    uint8_t past = 0;
    if (fixed != nullptr) {
        stream.next_out = fixed;
        stream.avail_out = size;
    }
    bool whole = false;
    for (;;) {
        // New input is read only when inflate has used up the last piece, since next_in points
        // into the same buffer.
        if (stream.avail_in == 0 && read < entry.compressedSize) {
            size_t const piece = static_cast<size_t>(std::min<uint64_t>(input.size(), entry.compressedSize - read));
            if (m_file.ReadAt(dataOffset + read, input.data(), piece) != piece)
                break;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(piece);
            read += piece;
        }
        // Output room has run out. For a growing output of 100,000 bytes the room is first 65,536,
        // then 100,000, and then the single byte `past`. A total above the size means that byte
        // was written, so the stream is too long.
        if (stream.avail_out == 0) {
            if (stream.total_out > size)
                break;
            if (stream.total_out == size) {
                stream.next_out = &past;
                stream.avail_out = 1;
            } else if (grown != nullptr) {
                size_t const room = std::min<size_t>(size, std::max(kFirstOutputRoom, grown->size() * 2));
                grown->resize(room);
                // The resize may have moved the characters, so the output pointer is worked out
                // anew from the bytes written so far.
                stream.next_out = reinterpret_cast<Bytef*>(grown->data()) + stream.total_out;
                stream.avail_out = static_cast<uInt>(room - stream.total_out);
            } else {
                break;
            }
        }
        int const result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // A stream that ends early fails here as well as one that ended by writing the extra
            // byte.
            whole = stream.total_out == size;
            break;
        }
        // Z_OK always made progress; anything else is damage, or a stream
        // that wants more than the entry holds.
        if (result != Z_OK)
            break;
    }
    // Every way out of the loop is a break, so that zlib's state is freed here on failure too.
    inflateEnd(&stream);
    return whole;
}

uint32_t ZipArchive::ReadFile(std::string_view name, void* buffer, uint32_t capacity) const
{
    Entry const* entry = Find(name);
    if (entry == nullptr || buffer == nullptr || entry->uncompressedSize > capacity || !IsPlausible(*entry))
        return 0;
    uint64_t dataOffset = 0;
    if (!LocateData(*entry, dataOffset))
        return 0;
    uint32_t const size = entry->uncompressedSize;
    // The capacity was checked above, so neither way writes past the buffer. On failure the buffer
    // may already hold part of the entry, and only the result tells.
    if (entry->method == kMethodStored)
        return m_file.ReadAt(dataOffset, buffer, size) == size ? size : 0;
    return Inflate(*entry, dataOffset, static_cast<uint8_t*>(buffer), nullptr) ? size : 0;
}

bool ZipArchive::ReadEntry(std::string_view name, std::string& out, uint32_t limit) const
{
    // Cleared before any test, so that the early return leaves it empty. The address of the data
    // is worked out last, as that reads from the file.
    out.clear();
    Entry const* entry = Find(name);
    uint64_t dataOffset = 0;
    // The recorded size is checked against the use and the file before
    // anything is allocated for it.
    if (entry == nullptr || entry->uncompressedSize > limit || !IsPlausible(*entry) || !LocateData(*entry, dataOffset))
        return false;
    uint32_t const size = entry->uncompressedSize;
    bool read = false;
    if (entry->method == kMethodStored) {
        // Its bytes lie within the file.
        out.resize(size);
        read = m_file.ReadAt(dataOffset, out.data(), size) == size;
    } else {
        read = Inflate(*entry, dataOffset, nullptr, &out);
    }
    // A failed read or a broken stream may have left partial data in `out`, which is dropped.
    if (!read) {
        out.clear();
        return false;
    }
    out.resize(size);
    return true;
}

} // namespace GAME
