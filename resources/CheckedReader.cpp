/*
 * Undoes the writer's scrambling byte by byte. Take is where the cursor moves and the state
 * changes, with the stored byte rather than the decoded one. ReadString gets its length through
 * ReadUInt32, so one failed flag covers both.
 */
#include "resources/CheckedReader.h"

namespace GAME {

CheckedReader::CheckedReader(CheckedTable const& table, uint32_t state, void const* data, size_t size)
    : m_table(table), m_start(static_cast<uint8_t const*>(data)), m_cursor(m_start), m_state(state),
      m_end(m_start != nullptr ? m_start + size : m_start)
{}

bool CheckedReader::Fail()
{
    m_failed = true;
    return false;
}

uint8_t CheckedReader::Take()
{
    uint8_t const stored = *m_cursor++;
    m_state = NextCheckedState(m_state, m_table, stored);
    return stored;
}

bool CheckedReader::ReadUInt32(uint32_t& value)
{
    if (m_failed || m_end - m_cursor < 4)
        return Fail();
    // The word was scrambled with the state before its first byte, so that state is kept aside
    // while Take changes m_state.
    uint32_t const state = m_state;
    uint32_t stored = 0;
    for (int shift = 0; shift < 32; shift += 8)
        stored |= uint32_t(Take()) << shift;
    value = stored ^ state;
    return true;
}

bool CheckedReader::ReadString(std::string& text)
{
    text.clear();
    uint32_t length = 0;
    if (!ReadUInt32(length))
        return false;
    if (size_t(m_end - m_cursor) < length)
        return Fail();
    text.resize(length);
    for (char& c : text) {
        uint8_t const mask = static_cast<uint8_t>(m_state);
        c = static_cast<char>(Take() ^ mask);
    }
    return true;
}

} // namespace GAME
