/*
 * Stores raw bytes either in a memory buffer that grows on demand or straight into a C stream, a
 * choice fixed by the constructor. In memory mode Write asks Reserve for room, copies at
 * m_position and then advances it. m_length marks the furthest extent, so seeking back to patch
 * earlier bytes does not shorten the data. The first failure sets m_failed, and Write does nothing
 * from then on.
 */
#include "core/BinaryWriter.h"

#include "core/Log.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace GAME {

static_assert(std::endian::native == std::endian::little, "values are stored in their in-memory byte order");

namespace {

constexpr size_t kDefaultCapacity = 1024;

} // namespace

BinaryWriter::BinaryWriter(size_t capacity) : BinaryWriter(nullptr, capacity) {}

BinaryWriter::BinaryWriter(void* buffer, size_t capacity)
{
    if (buffer) {
        m_buffer = static_cast<uint8_t*>(buffer);
        m_capacity = capacity;
        return;
    }
    if (capacity == 0)
        capacity = kDefaultCapacity;
    m_buffer = static_cast<uint8_t*>(std::malloc(capacity));
    // When malloc fails, m_buffer stays null and the first memory write reports it.
    if (m_buffer) {
        m_ownsBuffer = true;
        m_capacity = capacity;
    }
}

BinaryWriter::BinaryWriter(Stream stream) : m_stream(stream.file) {}

BinaryWriter::~BinaryWriter()
{
    if (m_ownsBuffer)
        std::free(m_buffer);
    if (m_stream)
        std::fclose(m_stream);
}

size_t BinaryWriter::GetPosition() const
{
    if (m_stream) {
        long const position = std::ftell(m_stream);
        return position < 0 ? 0 : static_cast<size_t>(position);
    }
    return m_position;
}

void BinaryWriter::Seek(size_t position)
{
    if (m_stream)
        std::fseek(m_stream, static_cast<long>(position), SEEK_SET);
    else
        m_position = position;
}

bool BinaryWriter::Reserve(size_t size)
{
    // Compared by subtraction so that m_position + size cannot wrap to a small value.
    if (size > std::numeric_limits<size_t>::max() - m_position)
        return false;
    size_t const needed = m_position + size;
    if (needed < m_length)
        return true;
    if (m_capacity < needed) {
        // Growing by ten times the write keeps a run of small writes from
        // reallocating on every value.
        size_t growth = size <= std::numeric_limits<size_t>::max() / 10 ? size * 10 : needed;
        // With capacity 1024 and position 1020, an 8-byte write needs 1028 and gets 1024 + 80 =
        // 1104. If the sum would wrap, exactly the needed size is used.
        size_t capacity = growth <= std::numeric_limits<size_t>::max() - m_capacity ? m_capacity + growth : needed;
        if (capacity < needed)
            capacity = needed;
        uint8_t* grown = nullptr;
        if (m_ownsBuffer) {
            // realloc keeps the old block valid on failure, so m_buffer is replaced only once the
            // result is known to be non-null.
            grown = static_cast<uint8_t*>(std::realloc(m_buffer, capacity));
        } else {
            // A caller's buffer may live anywhere: copy out of it instead of
            // handing it to realloc.
            grown = static_cast<uint8_t*>(std::malloc(capacity));
            // Copies m_length bytes, not m_position, since a seek back leaves data beyond the
            // position.
            if (grown && m_length)
                std::memcpy(grown, m_buffer, m_length);
        }
        if (!grown)
            return false;
        m_buffer = grown;
        // From here the destructor frees the new block; a caller's original buffer is left to the
        // caller.
        m_ownsBuffer = true;
        m_capacity = capacity;
    }
    m_length = needed;
    return true;
}

void BinaryWriter::Write(void const* data, size_t size)
{
    if (m_failed)
        return;
    if (m_stream) {
        if (size && std::fwrite(data, 1, size, m_stream) != size)
            Fail("stream write failed", size);
        return;
    }
    if (!m_buffer) {
        Fail("no buffer", size);
        return;
    }
    if (!Reserve(size)) {
        Fail("out of memory", size);
        return;
    }
    if (size)
        std::memcpy(m_buffer + m_position, data, size);
    m_position += size;
}

void BinaryWriter::Fail(char const* what, size_t size)
{
    m_failed = true;
    Log(LOG_ERROR, "BinaryWriter: %s writing %zu bytes at %zu; further writes are refused", what, size, GetPosition());
}

} // namespace GAME
