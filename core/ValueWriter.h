#pragma once

#include "core/Log.h"
#include "core/WideText.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace GAME {

// The typed values and the chunk framing that every binary writer of the
// engine stores the same way, so that one record written through any of them
// is the same bytes: values little-endian with nothing between them, and
// chunks of a u32 id, a u32 content length written back when the chunk
// closes, then the content.
//
// A writer derives from ValueWriter<itself> and provides WriteBytes(data,
// size), GetPosition(), Seek(position), Fail(what, size) (a write that
// cannot be stored) and the name kWriterName for its messages. One thread
// uses a writer at a time.
template <class Writer> class ValueWriter
{
public:
    void WriteByte(uint8_t value) { Put(&value, sizeof(value)); }
    void WriteInt16(int16_t value) { Put(&value, sizeof(value)); }
    void WriteUInt16(uint16_t value) { Put(&value, sizeof(value)); }
    void WriteInt32(int32_t value) { Put(&value, sizeof(value)); }
    void WriteUInt32(uint32_t value) { Put(&value, sizeof(value)); }
    void WriteFloat(float value) { Put(&value, sizeof(value)); }
    // A u32: 1 for true, 0 for false.
    void WriteBool(bool value) { WriteUInt32(value ? 1u : 0u); }
    // Three floats x, y, z of any vector type with those members.
    template <class Vector> void WriteVec3(Vector const& v)
    {
        float const values[3] = {v.x, v.y, v.z};
        Put(values, sizeof(values));
    }
    void WriteUInt32x4(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        uint32_t const values[4] = {a, b, c, d};
        Put(values, sizeof(values));
    }
    // u32 byte length, then the bytes, no terminator.
    void WriteString(std::string const& text)
    {
        if (text.size() > std::numeric_limits<uint32_t>::max()) {
            Self().Fail("string too long for its u32 length", text.size());
            return;
        }
        WriteUInt32(static_cast<uint32_t>(text.size()));
        Put(text.data(), text.size());
    }
    // u32 length in UTF-16 units, then two bytes (UTF-16LE) per unit.
    void WriteWideString(std::wstring const& text)
    {
        std::u16string const units = ToUTF16(text);
        if (units.size() > std::numeric_limits<uint32_t>::max() / 2) {
            Self().Fail("wide string too long for its u32 length", units.size());
            return;
        }
        std::string bytes;
        AppendUTF16LE(units, bytes);
        WriteUInt32(static_cast<uint32_t>(units.size()));
        Put(bytes.data(), bytes.size());
    }

    // Writes the id and a placeholder for the length, and remembers where
    // the placeholder is.
    void BeginChunk(uint32_t id)
    {
        WriteUInt32(id);
        m_chunkStack.push_back(static_cast<uint32_t>(Self().GetPosition()));
        WriteUInt32(0);
    }
    // Closes the innermost open chunk: its length goes over the placeholder.
    // Without an open chunk it logs and changes nothing.
    void EndChunk()
    {
        if (m_chunkStack.empty()) {
            Log(LOG_ERROR, "%s::EndChunk without an open chunk", Writer::kWriterName);
            return;
        }
        size_t const end = Self().GetPosition();
        size_t const start = m_chunkStack.back();
        m_chunkStack.pop_back();
        Self().Seek(start);
        WriteUInt32(static_cast<uint32_t>(end - start - 4));
        Self().Seek(end);
    }
    size_t GetOpenChunkCount() const { return m_chunkStack.size(); }

protected:
    ValueWriter() = default;
    ~ValueWriter() = default;
    void ForgetOpenChunks() { m_chunkStack.clear(); }

private:
    Writer& Self() { return static_cast<Writer&>(*this); }
    void Put(void const* data, size_t size) { Self().WriteBytes(data, size); }

    // The position of each open chunk's length placeholder, innermost last.
    std::deque<uint32_t> m_chunkStack;
};

} // namespace GAME
