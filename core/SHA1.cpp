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

void StoreBigEndian(uint32_t value, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// Without the SHA instructions the rounds are scalar, but the message
// schedule is made four words per vector a block ahead, so that the vector
// unit extends the next block's words while the integer unit does this
// block's rounds, which then only add a stored W+K. The same code is built
// twice: for SSE2, which every x86-64 processor has, and with AVX's three
// operand forms and BMI's rotate and and-not, which cut the copies of
// registers the two operand forms need.
#define GAME_SHA1_INLINE inline __attribute__((always_inline))
#define GAME_SHA1_AVX_TARGET __attribute__((target("avx,bmi,bmi2")))

GAME_SHA1_INLINE __m128i LoadBigEndianWords(uint8_t const* p)
{
    __m128i x = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

template <int n> GAME_SHA1_INLINE __m128i RotateLeftWords(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// Lanes 2 and 3 of `low`, then lanes 0 and 1 of `high`.
GAME_SHA1_INLINE __m128i MiddleWords(__m128i low, __m128i high)
{
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(low), _mm_castsi128_pd(high), 1));
}

constexpr uint32_t kRoundConstants[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// Schedule words 4j to 4j+3 of the block, plus their round constant, into
// wk. `recent` holds this block's last eight vectors, vector j at j % 8.
template <int j> GAME_SHA1_INLINE void ScheduleStep(__m128i (&recent)[8], uint8_t const* block, uint32_t* wk)
{
    __m128i next;
    if constexpr (j < 4) {
        next = LoadBigEndianWords(block + 16 * j);
    } else if constexpr (j < 8) {
        // W[t] = rol1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]). Lane 3's W[t-3]
        // is lane 0 of this very vector: it goes in as zero, and its share,
        // rol2 of lane 0's sum, is added after.
        __m128i const x =
            _mm_xor_si128(_mm_xor_si128(recent[(j - 4) & 7], MiddleWords(recent[(j - 4) & 7], recent[(j - 3) & 7])),
                          _mm_xor_si128(recent[(j - 2) & 7], _mm_srli_si128(recent[(j - 1) & 7], 4)));
        next = _mm_xor_si128(RotateLeftWords<1>(x), RotateLeftWords<2>(_mm_slli_si128(x, 12)));
    } else {
        // From t = 32 the recurrence applied twice, W[t] = rol2(W[t-6] ^
        // W[t-16] ^ W[t-28] ^ W[t-32]), reads no word of this vector.
        __m128i const x =
            _mm_xor_si128(_mm_xor_si128(MiddleWords(recent[(j - 2) & 7], recent[(j - 1) & 7]), recent[(j - 4) & 7]),
                          _mm_xor_si128(recent[(j - 7) & 7], recent[(j - 8) & 7]));
        next = RotateLeftWords<2>(x);
    }
    recent[j & 7] = next;
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 4 * j),
                    _mm_add_epi32(next, _mm_set1_epi32(static_cast<int>(kRoundConstants[j / 5]))));
}

// Round i. The five words stay in place and their names turn instead: the
// word that is a in round i is s[-i mod 5].
template <int i> GAME_SHA1_INLINE void Round(uint32_t (&s)[5], uint32_t const* wk)
{
    uint32_t const a = s[(5 - i % 5) % 5];
    uint32_t& b = s[(6 - i % 5) % 5];
    uint32_t const c = s[(7 - i % 5) % 5];
    uint32_t const d = s[(8 - i % 5) % 5];
    uint32_t& e = s[(9 - i % 5) % 5];
    uint32_t f;
    if constexpr (i < 20)
        f = d ^ (b & (c ^ d));
    else if constexpr (i >= 40 && i < 60)
        f = (b & c) | (d & (b | c));
    else
        f = b ^ c ^ d;
    // a, made by the round before, comes last: the rest is summed meanwhile.
    e = e + wk[i] + f + RotateLeft(a, 5);
    b = RotateLeft(b, 30);
}

// The 80 rounds of one block; with a next block, its schedule step g after
// round group g.
template <bool scheduleNext, int... Groups>
GAME_SHA1_INLINE void Rounds(uint32_t (&s)[5], uint32_t const* wk, __m128i (&recent)[8], uint8_t const* nextBlock,
                             uint32_t* nextWk, std::integer_sequence<int, Groups...>)
{
    auto group = [&]<int g>(std::integral_constant<int, g>) __attribute__((always_inline))
    {
        Round<4 * g>(s, wk);
        Round<4 * g + 1>(s, wk);
        Round<4 * g + 2>(s, wk);
        Round<4 * g + 3>(s, wk);
        if constexpr (scheduleNext)
            ScheduleStep<g>(recent, nextBlock, nextWk);
    };
    (group(std::integral_constant<int, Groups>()), ...);
}

template <int... Steps>
GAME_SHA1_INLINE void Schedule(__m128i (&recent)[8], uint8_t const* block, uint32_t* wk,
                               std::integer_sequence<int, Steps...>)
{
    (ScheduleStep<Steps>(recent, block, wk), ...);
}

GAME_SHA1_INLINE void TransformVectorSchedule(uint32_t state[5], uint8_t const* blocks, size_t count)
{
    if (count == 0)
        return;
    using Groups = std::make_integer_sequence<int, 20>;
    alignas(16) uint32_t wk[2][80];
    __m128i recent[8];
    Schedule(recent, blocks, wk[0], Groups());
    // The state words as five scalars (no array copy, no loop) keep them in
    // registers across the blocks.
    uint32_t s[5] = {state[0], state[1], state[2], state[3], state[4]};
    for (size_t n = 0; n < count; ++n) {
        uint32_t const s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4];
        if (n + 1 < count)
            Rounds<true>(s, wk[n & 1], recent, blocks + SHA1::kBlockSize * (n + 1), wk[(n + 1) & 1], Groups());
        else
            Rounds<false>(s, wk[n & 1], recent, nullptr, nullptr, Groups());
        s[0] += s0;
        s[1] += s1;
        s[2] += s2;
        s[3] += s3;
        s[4] += s4;
    }
    state[0] = s[0];
    state[1] = s[1];
    state[2] = s[2];
    state[3] = s[3];
    state[4] = s[4];
}

void TransformSse2(uint32_t state[5], uint8_t const* blocks, size_t count)
{
    TransformVectorSchedule(state, blocks, count);
}

GAME_SHA1_AVX_TARGET void TransformAvx(uint32_t state[5], uint8_t const* blocks, size_t count)
{
    TransformVectorSchedule(state, blocks, count);
}

#undef GAME_SHA1_AVX_TARGET
#undef GAME_SHA1_INLINE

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

// What the transforms need of the processor, read once.
struct CpuFeatures
{
    // SHA, with the SSSE3 and SSE4.1 instructions their use needs.
    bool sha = false;
    // AVX, which the system saves the registers of, BMI and BMI2.
    bool avxBmi = false;
};

CpuFeatures DetectCpuFeatures()
{
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    bool const ssse3 = (ecx & bit_SSSE3) != 0;
    bool const sse41 = (ecx & bit_SSE4_1) != 0;
    bool avx = false;
    if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
        // The system enables the SSE and AVX register state in XCR0.
        unsigned xcr0Low = 0, xcr0High = 0;
        __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
        avx = (xcr0Low & 6) == 6;
    }
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return features;
    features.sha = ssse3 && sse41 && (ebx & bit_SHA) != 0;
    features.avxBmi = avx && (ebx & bit_BMI) != 0 && (ebx & bit_BMI2) != 0;
    return features;
}

CpuFeatures const& Cpu()
{
    static CpuFeatures const features = DetectCpuFeatures();
    return features;
}

SHA1::BlockFunction ChooseTransform(SHA1::Implementation implementation)
{
    switch (implementation) {
    case SHA1::IMPLEMENTATION_BEST:
    case SHA1::IMPLEMENTATION_CPU_INSTRUCTIONS:
        if (Cpu().sha)
            return TransformCpuInstructions;
        break;
    case SHA1::IMPLEMENTATION_PORTABLE:
        break;
    case SHA1::IMPLEMENTATION_PORTABLE_SSE2:
        return TransformSse2;
    }
    return Cpu().avxBmi ? TransformAvx : TransformSse2;
}

} // namespace

bool SHA1::HasCpuInstructions()
{
    return Cpu().sha;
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
