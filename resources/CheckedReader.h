#pragma once

#include "resources/CheckedTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// Reads back what a CheckedWriter set up with the same table and starting
// state stored, value by value in the same order. The bytes are outside data
// (saved games): a read that does not fit the bytes left fails and marks the
// reader failed, and every later read fails too, since the running state no
// longer matches the writer's. One thread uses a reader at a time.
class CheckedReader
{
public:
    // Over the caller's `size` bytes, which must outlive the reader.
    CheckedReader(CheckedTable const& table, uint32_t state, void const* data, size_t size);

    // False (`value` unchanged) when four bytes are not left.
    bool ReadUInt32(uint32_t& value);
    // A length of 0 gives an empty string. False, with `text` empty, when
    // the length or the bytes it announces are not all there.
    bool ReadString(std::string& text);

    size_t GetPosition() const { return static_cast<size_t>(m_cursor - m_start); }
    uint32_t GetState() const { return m_state; }
    bool HasFailed() const { return m_failed; }

private:
    uint8_t Take();
    bool Fail();

    CheckedTable m_table;
    uint8_t const* m_start;
    uint8_t const* m_cursor;
    uint32_t m_state;
    uint8_t const* m_end;
    bool m_failed = false;
};

} // namespace GAME
