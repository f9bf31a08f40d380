/*
 * Appends scrambled values to a buffer that grows on demand. A write asks MakeRoom for all the
 * bytes it needs before it passes them to Store, which alone appends and moves the state on. A
 * failure sets a flag that MakeRoom tests, so later writes stop there.
 */
#include "resources/CheckedWriter.h"

#include "core/Log.h"

#include <cstring>
#include <limits>
#include <new>

namespace GAME {
namespace {

// Where a buffer that starts empty starts doubling from.
constexpr size_t kMinCapacity = 64;

} // namespace

CheckedWriter::CheckedWriter(CheckedTable const& table, uint32_t state, size_t capacity)
    : m_table(table), m_state(state), m_capacity(0)
{
    if (capacity > 0) {
        m_buffer.reset(new (std::nothrow) uint8_t[capacity]);
        // A failed allocation here does not fail the writer: the capacity stays 0 and the first
        // write tries again from kMinCapacity.
        if (m_buffer)
            m_capacity = capacity;
    }
}

void CheckedWriter::Fail(char const* what, size_t size)
{
    Log(LOG_ERROR, "CheckedWriter: %s (%zu bytes); nothing more is written", what, size);
    m_failed = true;
}

bool CheckedWriter::MakeRoom(size_t size)
{
    if (m_failed)
        return false;
    if (size <= m_capacity - m_length)
        return true;
    // With capacity 64, 60 bytes stored and 100 more to fit, 64 leaves 4, 128 leaves 68 and 256
    // leaves 196, so the buffer becomes 256 bytes.
    size_t capacity = m_capacity > 0 ? m_capacity : kMinCapacity;
    while (capacity - m_length < size) {
        if (capacity > std::numeric_limits<size_t>::max() / 2) {
            Fail("no buffer can grow that far", size);
            return false;
        }
        capacity *= 2;
    }
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (!grown) {
        Fail("out of memory growing the buffer", capacity);
        return false;
    }
    if (m_length > 0)
        std::memcpy(grown.get(), m_buffer.get(), m_length);
    m_buffer = std::move(grown);
    m_capacity = capacity;
    return true;
}

void CheckedWriter::Store(uint8_t stored)
{
    m_buffer[m_length++] = stored;
    m_state = NextCheckedState(m_state, m_table, stored);
}

void CheckedWriter::WriteUInt32(uint32_t value)
{
    if (!MakeRoom(4))
        return;
    // Taken once for the whole word, because Store changes m_state after each byte.
    uint32_t const stored = value ^ m_state;
    for (int shift = 0; shift < 32; shift += 8)
        Store(static_cast<uint8_t>(stored >> shift));
}

void CheckedWriter::WriteString(std::string const& text)
{
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
        Fail("string too long for its u32 length", text.size());
        return;
    }
    // Room for the length and the bytes at once, so a string is stored whole
    // or not at all.
    if (!MakeRoom(4 + text.size()))
        return;
    WriteUInt32(static_cast<uint32_t>(text.size()));
    for (char c : text)
        Store(static_cast<uint8_t>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(m_state)));
}

} // namespace GAME
