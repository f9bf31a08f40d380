#pragma once

#include <cstddef>
#include <cstdint>

namespace GAME {

// SHA-1 (FIPS 180-1) context. Final writes the standard 20-byte digest and
// leaves the context ready for a new message. The blocks are transformed with
// the processor's SHA instructions when it reports them (decided once per
// process), else by the portable code, whose message schedule runs in SSE2
// vectors, or AVX ones with BMI2 when the processor has them; all give the
// same digests. One thread at a time per context.
class SHA1
{
public:
    static constexpr size_t kDigestSize = 20;
    static constexpr size_t kBlockSize = 64;

    enum Implementation
    {
        // The SHA instructions when the processor has them, else portable.
        IMPLEMENTATION_BEST,
        IMPLEMENTATION_PORTABLE,
        // Falls back to the portable code on a processor without them.
        IMPLEMENTATION_CPU_INSTRUCTIONS,
        // The portable code as a processor without AVX and BMI2 runs it.
        IMPLEMENTATION_PORTABLE_SSE2,
    };

    explicit SHA1(Implementation implementation = IMPLEMENTATION_BEST);

    void Update(void const* bytes, size_t count);
    void Final(uint8_t out[kDigestSize]);

    // True when the processor reports the SHA instructions (and the SSSE3 and
    // SSE4.1 ones their use needs).
    static bool HasCpuInstructions();

    // Transforms `count` consecutive 64-byte blocks into the five state words.
    using BlockFunction = void (*)(uint32_t state[5], uint8_t const* blocks, size_t count);

private:
    void Reset();

    uint32_t m_state[5];
    uint64_t m_bitCount;
    uint32_t m_bufferCount;
    uint8_t m_buffer[kBlockSize];
    BlockFunction m_transform;
};

// An HMAC-SHA1 key made ready once: the padded key blocks are hashed here,
// so each message costs only its own blocks and the outer block. One thread
// at a time per object.
class HMACSHA1Key
{
public:
    HMACSHA1Key(void const* key, size_t keyLength);

    void Compute(void const* message, size_t messageLength, uint8_t out[SHA1::kDigestSize]) const;

private:
    SHA1 m_inner;
    SHA1 m_outer;
};

// HMAC (RFC 2104) over SHA-1, the signature of network packets.
void ComputeHMACSHA1(void const* key, size_t keyLength, void const* message, size_t messageLength,
                     uint8_t out[SHA1::kDigestSize]);

} // namespace GAME
