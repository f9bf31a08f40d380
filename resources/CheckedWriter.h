#pragma once

#include "resources/CheckedTable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

// An in-memory binary stream whose bytes are scrambled with a running state,
// so that only a CheckedReader set up with the same table and starting state
// reads them back, value by value in the same order. The buffer doubles as it
// fills. A write that cannot be stored (no memory, a string too long for its
// u32 length) stores nothing, is logged and makes the writer refuse every
// later write, so HasFailed checked once at the end tells whether the bytes
// are whole. One thread uses a writer at a time.
class CheckedWriter
{
public:
    // `capacity` bytes of room to start with; 0 allocates on the first write.
    CheckedWriter(CheckedTable const& table, uint32_t state, size_t capacity);
    CheckedWriter(CheckedWriter const&) = delete;
    CheckedWriter& operator=(CheckedWriter const&) = delete;

    // The value XOR the state, little-endian; the state then takes in each of
    // the four stored bytes.
    void WriteUInt32(uint32_t value);
    // WriteUInt32 of the length in bytes, then each byte XOR the low byte of
    // the state, which takes in each stored byte.
    void WriteString(std::string const& text);

    // The stored bytes are the first GetLength of GetBuffer.
    uint8_t const* GetBuffer() const { return m_buffer.get(); }
    size_t GetLength() const { return m_length; }
    size_t GetCapacity() const { return m_capacity; }
    uint32_t GetState() const { return m_state; }
    bool HasFailed() const { return m_failed; }

private:
    // Doubles the buffer until `size` more bytes fit; false (nothing changed)
    // when it cannot.
    bool MakeRoom(size_t size);
    void Store(uint8_t stored);
    void Fail(char const* what, size_t size);

    CheckedTable m_table;
    std::unique_ptr<uint8_t[]> m_buffer;
    // The cursor: the next byte to write.
    size_t m_length = 0;
    uint32_t m_state;
    size_t m_capacity;
    bool m_failed = false;
};

} // namespace GAME
