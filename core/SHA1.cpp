#include "core/SHA1.h"

#include "core/DigestBlocks.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstring>
#include <utility>

namespace GAME {

namespace {

constexpr uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadBigEndian(uint8_t const* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBigEndian(uint32_t value, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

void TransformPortable(uint32_t state[5], uint8_t const* blocks, size_t count)
{
    for (; count > 0; --count, blocks += SHA1::kBlockSize) {
        // The schedule is kept as a ring of 16 words, each extended as its
        // round needs it; one loop per round function, each unrolled.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBigEndian(blocks + 4 * i);
        auto word = [&w](int i) {
            if (i < 16)
                return w[i];
            uint32_t const next = RotateLeft(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
            w[i & 15] = next;
            return next;
        };

        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        auto step = [&](int i, uint32_t f, uint32_t k) {
            uint32_t const next = RotateLeft(a, 5) + f + e + k + word(i);
            e = d;
            d = c;
            c = RotateLeft(b, 30);
            b = a;
            a = next;
        };
#pragma GCC unroll 20
        for (int i = 0; i < 20; ++i)
            step(i, d ^ (b & (c ^ d)), 0x5a827999);
#pragma GCC unroll 20
        for (int i = 20; i < 40; ++i)
            step(i, b ^ c ^ d, 0x6ed9eba1);
#pragma GCC unroll 20
        for (int i = 40; i < 60; ++i)
            step(i, (b & c) | (d & (b | c)), 0x8f1bbcdc);
#pragma GCC unroll 20
        for (int i = 60; i < 80; ++i)
            step(i, b ^ c ^ d, 0xca62c1d6);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

#define GAME_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// The same 80 rounds with the processor's SHA instructions, four rounds per
// instruction. Group g (rounds 4g to 4g+3) takes its four schedule words
// from message[g % 4]; the three schedule instructions extend the words of
// later groups as soon as their inputs exist.
template <int... Groups>
GAME_SHA_TARGET inline void ShaRounds(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&message)[4],
                                      std::integer_sequence<int, Groups...>)
{
    auto group = [&]<int g>(std::integral_constant<int, g>) GAME_SHA_TARGET {
        if constexpr (g == 0) {
            e0 = _mm_add_epi32(e0, message[0]);
            e1 = abcd;
            abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        } else if constexpr (g % 2 == 1) {
            e1 = _mm_sha1nexte_epu32(e1, message[g % 4]);
            e0 = abcd;
            abcd = _mm_sha1rnds4_epu32(abcd, e1, g / 5);
        } else {
            e0 = _mm_sha1nexte_epu32(e0, message[g % 4]);
            e1 = abcd;
            abcd = _mm_sha1rnds4_epu32(abcd, e0, g / 5);
        }
        if constexpr (g >= 3 && g <= 18)
            message[(g + 1) % 4] = _mm_sha1msg2_epu32(message[(g + 1) % 4], message[g % 4]);
        if constexpr (g >= 1 && g <= 16)
            message[(g + 3) % 4] = _mm_sha1msg1_epu32(message[(g + 3) % 4], message[g % 4]);
        if constexpr (g >= 2 && g <= 17)
            message[(g + 2) % 4] = _mm_xor_si128(message[(g + 2) % 4], message[g % 4]);
    };
    (group(std::integral_constant<int, Groups>()), ...);
}

GAME_SHA_TARGET void TransformCpuInstructions(uint32_t state[5], uint8_t const* blocks, size_t count)
{
    // Message bytes are big-endian words; the state sits as DCBA in a register.
    __m128i const byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<__m128i const*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += SHA1::kBlockSize) {
        __m128i const abcdSaved = abcd;
        __m128i const eSaved = e0;
        __m128i message[4];
        for (int i = 0; i < 4; ++i)
            message[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(blocks + 16 * i)), byteSwap);
        __m128i e1;
        ShaRounds(abcd, e0, e1, message, std::make_integer_sequence<int, 20>());
        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#undef GAME_SHA_TARGET

bool DetectCpuInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    bool const ssse3 = (ecx & bit_SSSE3) != 0;
    bool const sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

SHA1::BlockFunction ChooseTransform(SHA1::Implementation implementation)
{
    if (implementation != SHA1::IMPLEMENTATION_PORTABLE && SHA1::HasCpuInstructions())
        return TransformCpuInstructions;
    return TransformPortable;
}

} // namespace

bool SHA1::HasCpuInstructions()
{
    static bool const available = DetectCpuInstructions();
    return available;
}

SHA1::SHA1(Implementation implementation)
{
    static BlockFunction const best = ChooseTransform(IMPLEMENTATION_BEST);
    m_transform = implementation == IMPLEMENTATION_BEST ? best : ChooseTransform(implementation);
    Reset();
}

void SHA1::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_state[4] = 0xc3d2e1f0;
    m_bitCount = 0;
    m_bufferCount = 0;
}

void SHA1::Update(void const* bytes, size_t count)
{
    m_bitCount += uint64_t(count) * 8;
    FeedDigestBlocks(m_buffer, m_bufferCount, bytes, count,
                     [this](uint8_t const* blocks, size_t blockCount) { m_transform(m_state, blocks, blockCount); });
}

void SHA1::Final(uint8_t out[kDigestSize])
{
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(m_bitCount >> (56 - 8 * i));

    FinishDigestBlocks(m_buffer, m_bufferCount, length,
                       [this](uint8_t const* blocks, size_t blockCount) { m_transform(m_state, blocks, blockCount); });

    for (int i = 0; i < 5; ++i)
        StoreBigEndian(m_state[i], out + 4 * i);
    Reset();
}

HMACSHA1Key::HMACSHA1Key(void const* key, size_t keyLength)
{
    // A key longer than a block is replaced by its digest.
    uint8_t block[SHA1::kBlockSize] = {};
    if (keyLength > SHA1::kBlockSize) {
        SHA1 digest;
        digest.Update(key, keyLength);
        digest.Final(block);
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    uint8_t pad[SHA1::kBlockSize];
    for (size_t i = 0; i < SHA1::kBlockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    m_inner.Update(pad, sizeof(pad));
    for (size_t i = 0; i < SHA1::kBlockSize; ++i)
        pad[i] = block[i] ^ 0x5c;
    m_outer.Update(pad, sizeof(pad));
}

void HMACSHA1Key::Compute(void const* message, size_t messageLength, uint8_t out[SHA1::kDigestSize]) const
{
    SHA1 context = m_inner;
    uint8_t inner[SHA1::kDigestSize];
    context.Update(message, messageLength);
    context.Final(inner);
    context = m_outer;
    context.Update(inner, sizeof(inner));
    context.Final(out);
}

void ComputeHMACSHA1(void const* key, size_t keyLength, void const* message, size_t messageLength,
                     uint8_t out[SHA1::kDigestSize])
{
    HMACSHA1Key(key, keyLength).Compute(message, messageLength, out);
}

} // namespace GAME
