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
    uint32_t const length = ReadUInt32();
    if (length > kMaxStringLength || !Has(length))
        return false;
    text.assign(reinterpret_cast<char const*>(m_cursor), length);
    m_cursor += length;
    return true;
}

bool BinaryReader::ReadWideString(std::wstring& text)
{
    if (!Has(4))
        return Overrun();
    uint32_t const length = ReadUInt32();
    if (length > kMaxStringLength || !Has(size_t(length) * 2))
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
