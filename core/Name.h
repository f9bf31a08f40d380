#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// 32-bit FNV-1a in which every byte is sign-extended before the XOR. Equals
// the standard FNV-1a only for bytes below 0x80; stored digests (bone names,
// style names, object-name maps) depend on the sign extension.
constexpr uint32_t HashBytes(char const* data, size_t length)
{
    uint32_t h = 0x811c9dc5u;
    for (size_t i = 0; i < length; ++i)
    {
        int32_t const widened = static_cast<int8_t>(static_cast<uint8_t>(data[i]));
        h ^= static_cast<uint32_t>(widened);
        h *= 16777619u;
    }
    return h;
}

// Digest of every byte of the string; its length decides, not a zero byte.
uint32_t HashString(std::string const& text);

// A 4-byte digest of an identifier's text (bones, attach points, render
// styles, shader parameters). Case-sensitive; there is no way back to text.
class Name
{
public:
    static Name const noName;

    constexpr Name() = default;

    // `text` must not be null.
    static Name Create(char const* text);

    constexpr uint32_t GetDigest() const { return m_digest; }
    constexpr void SetDigest(uint32_t digest) { m_digest = digest; }
    constexpr operator unsigned int() const { return m_digest; }

    constexpr bool operator==(Name const& other) const { return m_digest == other.m_digest; }
    constexpr bool operator!=(Name const& other) const { return m_digest != other.m_digest; }
    constexpr bool operator<(Name const& other) const { return m_digest < other.m_digest; }

private:
    uint32_t m_digest = 0;
};

namespace Names {
// The digest of the empty string, 0x811c9dc5.
extern Name const empty;
} // namespace Names

} // namespace GAME
