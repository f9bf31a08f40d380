/*
 * Reads raw bytes and length-prefixed strings from one contiguous block with bounds checks.
 * m_start, m_cursor and m_size describe that block whether it is borrowed, moved in or loaded from
 * a file. Take does the check and the advance for ReadBytes and Skip, while ReadString builds on
 * PeekString so that both accept the same lengths.
 */
#include "core/BinaryReader.h"

#include "core/FileUtils.h"
#include "core/WideText.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace GAME {

static_assert(std::endian::native == std::endian::little, "values are read in their in-memory byte order");

BinaryReader::BinaryReader(void const* data, size_t size)
    : m_start(static_cast<uint8_t const*>(data)), m_cursor(m_start), m_size(data ? size : 0)
{}

BinaryReader::BinaryReader(std::vector<uint8_t>&& block)
    : m_owned(std::move(block)), m_start(m_owned.data()), m_cursor(m_start), m_size(m_owned.size())
{}

BinaryReader::BinaryReader(std::string const& path)
{
    ReadWholeFile(path, m_owned);
    m_start = m_owned.data();
    m_cursor = m_start;
    m_size = m_owned.size();
}

bool BinaryReader::Take(size_t size, uint8_t const*& at)
{
    if (!Has(size))
        return Overrun();
    at = m_cursor;
    m_cursor += size;
    return true;
}

bool BinaryReader::ReadBytes(void* out, size_t size)
{
    uint8_t const* at = nullptr;
    if (!Take(size, at))
        return false;
    // An empty reader may hold a null cursor, and memcpy needs valid pointers even for zero bytes.
    if (size)
        std::memcpy(out, at, size);
    return true;
}

bool BinaryReader::Skip(size_t size)
{
    uint8_t const* at = nullptr;
    return Take(size, at);
}

bool BinaryReader::ReadString(std::string& text)
{
    if (!Has(4))
        return Overrun();
    std::string_view view;
    // Peek before moving, because PeekString expects the cursor on the length field. With a length
    // of 10 and 6 bytes after it, the call returns false, 4 bytes further on, with no overrun
    // marked.
    bool const fits = PeekString(view);
    m_cursor += 4;
    if (!fits)
        return false;
    text.assign(view);
    m_cursor += view.size();
    return true;
}

bool BinaryReader::PeekString(std::string_view& text) const
{
    if (!Has(4))
        return false;
    uint32_t length;
    std::memcpy(&length, m_cursor, sizeof(length));
    if (length > kMaxStringLength || !Has(size_t(length) + 4))
        return false;
    text = std::string_view(reinterpret_cast<char const*>(m_cursor) + 4, length);
    return true;
}

bool BinaryReader::ReadWideString(std::wstring& text, uint32_t maxLength)
{
    if (!Has(4))
        return Overrun();
    uint32_t const length = ReadUInt32();
    // The bytes left are divided by two: 9 bytes hold 4 units, so a length of 5 is refused.
    if (length > maxLength || !HasRecords(length, 2))
        return false;
    text = FromUTF16LE(m_cursor, length);
    m_cursor += size_t(length) * 2;
    return true;
}

bool BinaryReader::SetPosition(size_t position)
{
    if (position > m_size)
        return false;
    m_cursor = m_start + position;
    return true;
}

} // namespace GAME
