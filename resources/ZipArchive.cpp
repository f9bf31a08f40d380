#include "resources/ZipArchive.h"

#include "core/AsciiCase.h"
#include "core/BinaryReader.h"

#include <memory>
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

uint16_t UInt16At(uint8_t const* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t UInt32At(uint8_t const* bytes)
{
    return static_cast<uint32_t>(UInt16At(bytes)) | static_cast<uint32_t>(UInt16At(bytes + 2)) << 16;
}

// Inflates a raw deflate stream that must end exactly after `size` bytes.
bool InflateExactly(uint8_t const* in, uint32_t inSize, void* out, uint32_t size)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = inSize;
    stream.next_out = static_cast<Bytef*>(out);
    stream.avail_out = size;
    int const result = inflate(&stream, Z_FINISH);
    bool const whole = result == Z_STREAM_END && stream.total_out == size;
    inflateEnd(&stream);
    return whole;
}

} // namespace

bool ZipArchive::Open(std::string const& path, bool readOnly)
{
    Close();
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
    return entry ? entry->uncompressedSize : 0;
}

bool ZipArchive::LocateData(Entry const& entry, uint64_t& dataOffset) const
{
    uint64_t const fileSize = m_file.GetStatus().size;
    uint8_t header[kLocalHeaderSize];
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
    if (entry.uncompressedSize == 0 || entry.compressedSize > m_file.GetStatus().size)
        return false;
    if (entry.method == kMethodStored)
        return entry.compressedSize == entry.uncompressedSize;
    // No deflate stream grows its data by more than 1,032 times.
    return entry.method == kMethodDeflated && entry.uncompressedSize / 1032 <= entry.compressedSize;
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
    if (entry->method == kMethodStored)
        return m_file.ReadAt(dataOffset, buffer, size) == size ? size : 0;
    // Allocated only now that the data is known to lie within the file.
    std::unique_ptr<uint8_t[]> compressed(new uint8_t[entry->compressedSize > 0 ? entry->compressedSize : 1]);
    if (m_file.ReadAt(dataOffset, compressed.get(), entry->compressedSize) != entry->compressedSize ||
        !InflateExactly(compressed.get(), entry->compressedSize, buffer, size))
        return 0;
    return size;
}

bool ZipArchive::ReadEntry(std::string_view name, std::string& out) const
{
    out.clear();
    Entry const* entry = Find(name);
    // The recorded size is checked before it is allocated.
    if (entry == nullptr || !IsPlausible(*entry))
        return false;
    uint32_t const size = entry->uncompressedSize;
    out.resize(size);
    if (ReadFile(name, out.data(), size) != size) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace GAME
