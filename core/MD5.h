#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GAME {

// A 16-byte MD5 result held as the final state words A, B, C, D. On this
// little-endian machine the words' bytes in memory are the digest's bytes in
// standard order.
struct MD5Digest
{
    uint32_t words[4] = {};

    // 32 upper-case hexadecimal digits, the digest's bytes in order.
    std::string ToString() const;
    // The digest's 16 bytes in standard order.
    void GetBytes(uint8_t out[16]) const;

    bool operator==(MD5Digest const&) const = default;
};

// MD5 (RFC 1321) context. Final leaves the context ready for a new message.
// One thread at a time.
class MD5
{
public:
    MD5() { Reset(); }

    void Update(void const* bytes, size_t count);
    void Final(MD5Digest& out);

private:
    void Reset();
    // `count` consecutive 64-byte blocks.
    void Transform(uint8_t const* blocks, size_t count);

    uint32_t m_state[4];
    uint64_t m_bitCount;
    uint32_t m_bufferCount;
    uint8_t m_buffer[64];
};

MD5Digest ComputeMD5(void const* bytes, size_t count);

} // namespace GAME
