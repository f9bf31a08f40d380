#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

// Walks a block of bytes with a cursor, reading the little-endian values a
// BinaryWriter wrote. The block is outside data: every read checks the bytes
// left. A read that does not fit returns 0 (or false), leaves the cursor
// where it was and marks the reader as overrun, so a caller may read a run
// of fields and check HasOverrun once. One thread uses a reader at a time.
class BinaryReader
{
public:
    // Over a caller's block, which must outlive the reader.
    BinaryReader(void const* data, size_t size);
    // Over a block the reader keeps.
    explicit BinaryReader(std::vector<uint8_t>&& block);
    // Reads the whole file; when it cannot be read the block is empty.
    explicit BinaryReader(std::string const& path);
    BinaryReader(BinaryReader const&) = delete;
    BinaryReader& operator=(BinaryReader const&) = delete;

    uint8_t ReadByte() { return ReadValue<uint8_t>(); }
    int16_t ReadInt16() { return ReadValue<int16_t>(); }
    uint16_t ReadUInt16() { return ReadValue<uint16_t>(); }
    int32_t ReadInt32() { return ReadValue<int32_t>(); }
    uint32_t ReadUInt32() { return ReadValue<uint32_t>(); }
    float ReadFloat() { return ReadValue<float>(); }
    // A u32; any value but 0 is true.
    bool ReadBool() { return ReadUInt32() != 0; }
    // Three floats x, y, z into any vector type with those members; all or
    // nothing.
    template <class Vector> bool ReadVec3(Vector& v)
    {
        if (!Has(12))
            return Overrun();
        v.x = ReadFloat();
        v.y = ReadFloat();
        v.z = ReadFloat();
        return true;
    }
    // Copies `size` raw bytes; false (nothing copied) when they are not all
    // there.
    bool ReadBytes(void* out, size_t size);
    bool Skip(size_t size);

    // Longest string ReadString and ReadWideString accept, in bytes or UTF-16
    // units.
    static constexpr uint32_t kMaxStringLength = 0x100000;
    // A u32 byte length, then the bytes. A length above kMaxStringLength or
    // past the end leaves `text` unchanged, the cursor just after the length
    // field, and returns false.
    bool ReadString(std::string& text);
    // The string ReadString would read, as a view into the block, with the
    // cursor left where it is; false when ReadString would refuse it.
    bool PeekString(std::string_view& text) const;
    // A u32 length in UTF-16 units, then the UTF-16LE units; same rules as
    // ReadString, with `maxLength` units the longest accepted (formats that
    // set no limit pass UINT32_MAX: the bytes left still bound the length).
    bool ReadWideString(std::wstring& text, uint32_t maxLength = kMaxStringLength);

    uint8_t const* GetData() const { return m_start; }
    size_t GetSize() const { return m_size; }
    size_t GetPosition() const { return static_cast<size_t>(m_cursor - m_start); }
    size_t GetRemaining() const { return m_size - GetPosition(); }
    // Moves the cursor to `position`; false (cursor kept) past the end.
    bool SetPosition(size_t position);
    bool HasOverrun() const { return m_overrun; }
    // True when `count` records of `recordSize` bytes (not 0) are left to
    // read: the check of every count read from the data, divided rather than
    // multiplied so that no count can wrap past it.
    bool HasRecords(uint64_t count, uint64_t recordSize) const { return count <= GetRemaining() / recordSize; }

private:
    bool Has(size_t size) const { return size <= GetRemaining(); }
    // Moves the cursor past `size` bytes and points `at` to them.
    bool Take(size_t size, uint8_t const*& at);
    bool Overrun()
    {
        m_overrun = true;
        return false;
    }
    // Inline: records read field by field (a level's entities, a database's
    // values) make one of these per field.
    template <class T> T ReadValue()
    {
        T value{};
        if (!Has(sizeof(value))) {
            Overrun();
            return value;
        }
        std::memcpy(&value, m_cursor, sizeof(value));
        m_cursor += sizeof(value);
        return value;
    }

    std::vector<uint8_t> m_owned;
    uint8_t const* m_start = nullptr;
    uint8_t const* m_cursor = nullptr;
    size_t m_size = 0;
    bool m_overrun = false;
};

} // namespace GAME
