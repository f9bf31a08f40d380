#pragma once

#include "core/ValueWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace GAME {

// Appends typed values in little-endian layout to a growable memory buffer
// (or an open C stream) with no header, padding or type tags, and frames
// nested chunks whose length is written back when they close (ValueWriter
// holds both). One thread uses a writer at a time.
//
// A write that cannot be stored (the buffer cannot grow, the stream fails)
// stores nothing, is logged, and makes the writer refuse every later write,
// so a caller that checks HasFailed once at the end never ships a buffer
// with a hole in it.
class BinaryWriter : public ValueWriter<BinaryWriter>
{
public:
    // Memory mode over an owned buffer of `capacity` bytes (1024 when 0).
    explicit BinaryWriter(size_t capacity);
    // Memory mode over a caller's buffer of `capacity` bytes, which stays the
    // caller's; when it must grow, the writer moves the data into a buffer of
    // its own (read it back through GetBuffer). A null buffer gets an owned
    // one of `capacity` bytes, 1024 when 0.
    BinaryWriter(void* buffer, size_t capacity);
    // An open C stream to write straight to; the writer closes it when
    // destroyed. (A wrapper, so that BinaryWriter(0) stays a capacity.)
    struct Stream
    {
        std::FILE* file;
    };
    explicit BinaryWriter(Stream stream);
    virtual ~BinaryWriter();
    BinaryWriter(BinaryWriter const&) = delete;
    BinaryWriter& operator=(BinaryWriter const&) = delete;

    static constexpr char const* kWriterName = "BinaryWriter";

    // Raw bytes, no length.
    void WriteBytes(void const* data, size_t size) { Write(data, size); }

    // The next byte to write; stream mode asks the stream.
    size_t GetPosition() const;
    // Moves the write position back to an earlier byte.
    void Seek(size_t position);

    // The data written so far is the first GetLength bytes of GetBuffer.
    uint8_t* GetBuffer() const { return m_buffer; }
    size_t GetLength() const { return m_length; }
    size_t GetCapacity() const { return m_capacity; }
    bool HasFailed() const { return m_failed; }

    // Makes room for `size` bytes at the position; false when the buffer
    // cannot grow (nothing changes then).
    bool Reserve(size_t size);

private:
    friend class ValueWriter<BinaryWriter>;

    void Write(void const* data, size_t size);
    void Fail(char const* what, size_t size);

    std::FILE* m_stream = nullptr;
    uint8_t* m_buffer = nullptr;
    bool m_ownsBuffer = false;
    size_t m_position = 0;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_failed = false;
};

} // namespace GAME
