#pragma once

#include <cstddef>
#include <cstdint>

namespace GAME {

// SHA-1 (FIPS 180-1) context. Final writes the standard 20-byte digest and
// leaves the context ready for a new message. One thread at a time.
class SHA1
{
public:
    static constexpr size_t kDigestSize = 20;
    static constexpr size_t kBlockSize = 64;

    SHA1() { Reset(); }

    void Update(void const* bytes, size_t count);
    void Final(uint8_t out[kDigestSize]);

private:
    void Reset();
    void Transform(uint8_t const* block);

    uint32_t m_state[5];
    uint64_t m_bitCount;
    uint32_t m_bufferCount;
    uint8_t m_buffer[kBlockSize];
};

// HMAC (RFC 2104) over SHA-1, the signature of network packets.
void ComputeHMACSHA1(void const* key, size_t keyLength, void const* message, size_t messageLength,
                     uint8_t out[SHA1::kDigestSize]);

} // namespace GAME
